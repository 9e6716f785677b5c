// The Windows notifier on the notification centre's toasts, against a fake Windows
// Runtime: the activation factory hands out fake manager, notifier, toast and XML
// objects that write what is done to them into one journal. The one-toast-per-chat and
// click rules are checked through a real Desktop; the real runtime is tried once (under
// wine it is absent, and the notifier has to fall back to the tray cleanly).
#include "../task_wait.h"
#include "platform/desktop.h"
#include "platform/toast_notifier_win.h"
#include "platform/winrt_toasts.h"
#include "../task_throws.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QXmlStreamReader>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace desktop;
using namespace winrt_toasts;

namespace {

// Waits until every call queued on the main thread so far (a click handed over from the
// system's thread among them) has run.
[[nodiscard]] bool queuedCallsRan()
{
    // Works by putting a marker at the end of the queue. Events of the same priority are delivered
    // to a thread in the order they were posted, so once the marker has run, the calls queued
    // before it have run too.
    bool ran = false;
    QMetaObject::invokeMethod(
            qApp, [&ran] { ran = true; }, Qt::QueuedConnection);
    return testwait::until([&ran] { return ran; });
}

// The length is passed on explicitly, so the text does not depend on a terminating null.
QString text(HSTRING s)
{
    const std::wstring_view v = view(s);
    return QString::fromWCharArray(v.data(), qsizetype(v.size()));
}

// A fake COM object: reference counted, answering QueryInterface through find(). Its
// IInspectable methods are there for the interfaces that are IInspectable.
template<class... Interfaces>
class ComObject : public Interfaces... {
public:
    // Virtual because Release() deletes through this base, and the derived fake's strings and
    // references have to be freed with it.
    virtual ~ComObject() = default;
    // On success the caller owns one more reference and has to release it. On failure the out
    // pointer is null, since find() has returned null.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        *out = find(iid);
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++_refs; }
    // The count is kept in a local, because after the delete the members must not be touched any
    // more.
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --_refs;
        if (left == 0)
            delete this;
        return left;
    }
    // These three carry no override, so that the template also compiles for an interface that has
    // only the IUnknown methods.
    HRESULT STDMETHODCALLTYPE GetIids(ULONG *, IID **) { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING *) { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel *) { return E_NOTIMPL; }

protected:
    // Has to cast to the exact interface asked for before the pointer becomes void. With several
    // bases each interface sits at its own address, and a plain this would lead calls into the
    // wrong table.
    virtual void *find(REFIID iid) = 0;

private:
    // Starts at one: whoever calls new holds the first reference and must either pass it on or
    // release it. The count is atomic so that more than one thread may hold and release an object.
    std::atomic<ULONG> _refs{1};
};

// What the fake runtime was asked, and how it is to answer.
struct World {
    // Entries read like "show chat1 #1" or "hide chat1 #1": the step, the toast's tag and its
    // serial. The serial tells two toasts of the same chat apart.
    QStringList journal;
    // Failures by runtime class name, and of single calls.
    QHash<QString, HRESULT> failingClasses;
    // These results are read at each call, not when the factory is handed out, so a test can
    // change them on a rig that is already built.
    HRESULT createNotifier = S_OK;
    HRESULT showResult = S_OK;
    QStringList appIds;
    QStringList loadedXml;
    // The toasts on screen, by tag.
    QStringList onScreen;
    // Every toast made, in order.
    std::vector<ComRef<IToastNotification>> made;

    // The function returned keeps a pointer to this World, and the fakes keep references to it, so
    // the World has to stay where it is and outlive them.
    ToastNotifier::ActivationFactory factory();
};

class FakeXmlDocument final : public ComObject<IXmlDocumentIO, IXmlDocument> {
public:
    explicit FakeXmlDocument(World &world) : _world(world) {}
    // The text is kept twice: in the document, where FakeToastFactory picks it up for the toast,
    // and in the World, where a test sees how many documents were loaded.
    HRESULT STDMETHODCALLTYPE LoadXml(HSTRING xml) override
    {
        this->xml = text(xml);
        _world.loadedXml << this->xml;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE LoadXmlWithSettings(HSTRING, IInspectable *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SaveToFileAsync(IInspectable *, IInspectable **) override { return E_NOTIMPL; }
    QString xml;

protected:
    void *find(REFIID iid) override
    {
        // IUnknown and IInspectable are answered through the same base each time. COM requires one
        // IUnknown pointer per object, and here two bases could each supply one.
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IInspectable) || iid == kIidXmlDocumentIO)
            return static_cast<IXmlDocumentIO *>(this);
        if (iid == kIidXmlDocument)
            return static_cast<IXmlDocument *>(this);
        return nullptr;
    }

private:
    World &_world;
};

class FakeXmlFactory final : public ComObject<IActivationFactory> {
public:
    explicit FakeXmlFactory(World &world) : _world(world) {}
    // The reference from new passes to the caller. The cast goes through IXmlDocumentIO, the same
    // base that find() gives for IInspectable.
    HRESULT STDMETHODCALLTYPE ActivateInstance(IInspectable **instance) override
    {
        *instance = static_cast<IXmlDocumentIO *>(new FakeXmlDocument(_world));
        return S_OK;
    }

protected:
    void *find(REFIID iid) override
    {
        return iid == __uuidof(IUnknown) || iid == kIidActivationFactory ? static_cast<IActivationFactory *>(this)
                                                                         : nullptr;
    }

private:
    World &_world;
};

// Made by FakeToastFactory and kept alive by World::made, so its tag, group and click handler can
// still be looked at after the notifier has let go of it.
class FakeToast final : public ComObject<IToastNotification, IToastNotification2> {
public:
    FakeToast(int serial, QString xml) : serial(serial), xml(std::move(xml)) {}
    HRESULT STDMETHODCALLTYPE get_Content(IXmlDocument **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_ExpirationTime(IInspectable *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ExpirationTime(IInspectable **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_Dismissed(IUnknown *, EventRegistrationToken *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_Dismissed(EventRegistrationToken) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_Activated(IToastActivatedHandler *handler, EventRegistrationToken *token) override
    {
        // The system holds the delegate; it is asked for as the exact delegate type.
        ComRef<IToastActivatedHandler> typed;
        // A handler that does not answer to this IID is refused here, with its own error code, and
        // nothing is stored. On success the toast holds its own reference to the handler.
        const HRESULT hr = handler->QueryInterface(kIidToastActivatedHandler, typed.putVoid());
        if (FAILED(hr))
            return hr;
        activated = typed;
        // A fixed token is enough, as a toast holds one handler. remove_Activated() accepts no
        // other value, so a notifier that loses its token fails to take the handler off, and the
        // handler stays visible to the test.
        token->value = 4242;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_Activated(EventRegistrationToken token) override
    {
        if (token.value != 4242)
            return E_INVALIDARG;
        // An empty reference here is what the tests take as proof that the handler was removed.
        activated.reset();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_Failed(IUnknown *, EventRegistrationToken *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE remove_Failed(EventRegistrationToken) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE put_Tag(HSTRING value) override
    {
        // Copied into a string of the toast's own, since the HSTRING belongs to the caller and may
        // be gone after the call.
        tag = text(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Tag(HSTRING *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_Group(HSTRING value) override
    {
        group = text(value);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Group(HSTRING *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_SuppressPopup(boolean) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_SuppressPopup(boolean *) override { return E_NOTIMPL; }

    // A click on the toast, as the system delivers it.
    HRESULT click() { return activated->Invoke(static_cast<IToastNotification *>(this), nullptr); }

    // Counts from 1 in the order of creation. The same number appears after the # in the journal
    // and is the argument of NotifierRig::toast().
    const int serial;
    const QString xml;
    QString tag;
    QString group;
    // Null before add_Activated() and again after remove_Activated(). click() goes through it
    // unchecked, so it may be called only while a handler is attached.
    ComRef<IToastActivatedHandler> activated;

protected:
    void *find(REFIID iid) override
    {
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IInspectable) || iid == kIidToastNotification)
            return static_cast<IToastNotification *>(this);
        if (iid == kIidToastNotification2)
            return static_cast<IToastNotification2 *>(this);
        return nullptr;
    }
};

// An unchecked downcast. It holds because the toasts here all come from FakeToastFactory; a toast
// of the real runtime must not be passed in.
FakeToast *fake(IToastNotification *toast) { return static_cast<FakeToast *>(toast); }

class FakeToastFactory final : public ComObject<IToastNotificationFactory> {
public:
    explicit FakeToastFactory(World &world) : _world(world) {}
    // The serial is the number of toasts made so far plus one, so the first toast is #1. The
    // content is taken to be a FakeXmlDocument without a check, which holds as long as the
    // document comes from FakeXmlFactory.
    HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument *content, IToastNotification **toast) override
    {
        *toast = new FakeToast(int(_world.made.size()) + 1, static_cast<FakeXmlDocument *>(content)->xml);
        // Two references are needed: the World adopts the one from new, and the AddRef below makes
        // the caller's. Without the second, the caller's release would leave the World with a
        // dangling entry.
        _world.made.push_back(ComRef<IToastNotification>::adopt(*toast));
        (*toast)->AddRef();
        return S_OK;
    }

protected:
    void *find(REFIID iid) override
    {
        return iid == __uuidof(IUnknown) || iid == kIidToastNotificationFactory
                ? static_cast<IToastNotificationFactory *>(this)
                : nullptr;
    }

private:
    World &_world;
};

class FakeToastNotifier final : public ComObject<IToastNotifier> {
public:
    explicit FakeToastNotifier(World &world) : _world(world) {}
    // A failing result returns before anything is written, so a refused toast appears neither in
    // the journal nor on the screen list.
    HRESULT STDMETHODCALLTYPE Show(IToastNotification *toast) override
    {
        if (FAILED(_world.showResult))
            return _world.showResult;
        _world.journal << QStringLiteral("show %1 #%2").arg(fake(toast)->tag).arg(fake(toast)->serial);
        _world.onScreen << fake(toast)->tag;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Hide(IToastNotification *toast) override
    {
        _world.journal << QStringLiteral("hide %1 #%2").arg(fake(toast)->tag).arg(fake(toast)->serial);
        // Takes away one entry only. If a chat's second toast were shown without hiding the first,
        // its tag would be listed twice and the comparison would fail.
        _world.onScreen.removeOne(fake(toast)->tag);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Setting(int *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AddToSchedule(IInspectable *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveFromSchedule(IInspectable *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetScheduledToastNotifications(IInspectable **) override { return E_NOTIMPL; }

protected:
    void *find(REFIID iid) override
    {
        return iid == __uuidof(IUnknown) || iid == kIidToastNotifier ? static_cast<IToastNotifier *>(this) : nullptr;
    }

private:
    World &_world;
};

class FakeManager final : public ComObject<IToastNotificationManagerStatics> {
public:
    explicit FakeManager(World &world) : _world(world) {}
    HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier **) override { return E_NOTIMPL; }
    // The id is noted before the refusal, so appIds also counts attempts that failed. On success
    // the new notifier's first reference passes to the caller.
    HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING appId, IToastNotifier **notifier) override
    {
        _world.appIds << text(appId);
        if (FAILED(_world.createNotifier))
            return _world.createNotifier;
        *notifier = new FakeToastNotifier(_world);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTemplateContent(int, IXmlDocument **) override { return E_NOTIMPL; }

protected:
    void *find(REFIID iid) override
    {
        return iid == __uuidof(IUnknown) || iid == kIidToastNotificationManagerStatics
                ? static_cast<IToastNotificationManagerStatics *>(this)
                : nullptr;
    }

private:
    World &_world;
};

ToastNotifier::ActivationFactory World::factory()
{
    return [this](const wchar_t *classId, REFIID iid, void **out) -> HRESULT {
        *out = nullptr;
        const QString name = QString::fromWCharArray(classId);
        // Looked up at each call and before any object is made, so a class can be made to fail
        // after the rig is built, with nothing left to release.
        if (const auto failing = failingClasses.constFind(name); failing != failingClasses.constEnd())
            return *failing;
        IUnknown *made = nullptr;
        if (name == QString::fromWCharArray(kToastNotificationManagerClass))
            made = static_cast<IToastNotificationManagerStatics *>(new FakeManager(*this));
        else if (name == QString::fromWCharArray(kToastNotificationClass))
            made = static_cast<IToastNotificationFactory *>(new FakeToastFactory(*this));
        else if (name == QString::fromWCharArray(kXmlDocumentClass))
            made = static_cast<IActivationFactory *>(new FakeXmlFactory(*this));
        else
            return REGDB_E_CLASSNOTREG;
        // A successful query adds the caller's reference, and the Release below then drops the one
        // from new. If the interface is not answered, that Release frees the object and the out
        // pointer stays null.
        const HRESULT hr = made->QueryInterface(iid, out);
        made->Release();
        return hr;
    };
}

using tests::throws;

// A notifier on the fake runtime, with a shortcut folder of its own.
struct NotifierRig {
    // The services capture this, so a rig must not be copied or moved once it is built. The
    // notifier itself may be moved out, as DesktopRig does.
    NotifierRig()
    {
        ToastNotifier::Services services;
        services.activationFactory = world.factory();
        services.shortcutPath = shortcut();
        // Writes no file and only notes the path and the id. The failure text is read when the
        // call comes, so a test may set it at any point before setUp().
        services.createShortcut = [this](const QString &path, const QString &appId) {
            if (!shortcutFailure.isEmpty())
                throw std::runtime_error(shortcutFailure.toStdString());
            shortcutsMade << path + QStringLiteral(" ") + appId;
        };
        services.setProcessAppId = [this](const wchar_t *appId) {
            processAppId = QString::fromWCharArray(appId);
            return S_OK;
        };
        services.log = [this](const QString &tag, const QString &error) { logs << tag + QStringLiteral(": ") + error; };
        notifier = std::make_unique<ToastNotifier>(std::move(services));
    }
    QString shortcut() const { return dir.filePath(QStringLiteral("Programs/Quorvel.lnk")); }
    // Serial 1 is index 0. A toast that was never made throws std::out_of_range instead of reading
    // past the end.
    FakeToast *toast(int serial) const { return fake(world.made.at(std::size_t(serial - 1)).get()); }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // notifier goes while the World, the folder and the logs it writes to still exist.
    World world;
    QTemporaryDir dir;
    QString shortcutFailure;
    QStringList shortcutsMade;
    QString processAppId;
    QStringList logs;
    std::unique_ptr<ToastNotifier> notifier;
};

// Records only show and focus, the two steps a click is expected to cause; the other calls do
// nothing.
class FakeWindow : public Window {
public:
    explicit FakeWindow(QStringList &journal) : _journal(journal) {}
    void prepare(QSize, QSize, const QString &) override {}
    void setPreventClose(bool) override {}
    void setListener(WindowListener *) override {}
    void show(bool) override { record(QStringLiteral("show")); }
    bool isMinimized() const override { return false; }
    void restore() override {}
    void focus() override { record(QStringLiteral("focus")); }
    void hide() override {}
    void destroy() override {}
    void record(const QString &step)
    {
        _journal << step;
        // The extra entry makes an exact comparison of the journal fail when a step runs on the
        // wrong thread.
        if (QThread::currentThread() != qApp->thread())
            _journal << QStringLiteral("(off the UI thread)");
    }

private:
    QStringList &_journal;
};

// A real Desktop around a notifier on the fake runtime and a fake window; the window's
// steps and the hooks write into one journal.
struct DesktopRig {
    DesktopRig()
    {
        Desktop::Services services;
        services.isForeground = [] { return false; };
        services.flashTaskbar = [this] { journal << QStringLiteral("flash"); };
        services.trayAvailable = [] { return true; };
        services.log = [this](const QString &tag, const QString &) { logs << tag; };
        services.exit = [](int) {};
        desktop = std::make_unique<Desktop>(std::move(services));
        desktop->setWindow(std::make_unique<FakeWindow>(journal));
        // The pointer is taken before ownership moves to the Desktop. From the next line on
        // rig.notifier is null, and tests with this rig have to use d.notifier.
        notifier = rig.notifier.get();
        desktop->setNotifier(std::move(rig.notifier));
        // No icon there: the run goes on without a tray, which toasts do not need.
        desktop->setAssetDir(rig.dir.path());
        desktop->setOnOpenChat([this](qint64 chat) {
            journal << QStringLiteral("open chat %1").arg(chat);
            if (QThread::currentThread() != qApp->thread())
                journal << QStringLiteral("(off the UI thread)");
        });
        desktop->init(false);
        // Clears away what init() wrote, so that a test can compare the whole journal with only
        // its own steps.
        journal.clear();
        logs.removeAll(QString::fromUtf8(kTrayTag));
    }
    void notify(qint64 chat, const QString &body = QStringLiteral("b"))
    {
        // The tests compare the journals as soon as this returns, so the notification has to be
        // carried through here and not merely started.
        testwait::finish(desktop->notify(body, chat, false, QStringLiteral("T")));
    }

    // Declared first and the Desktop last, so the Desktop, which owns the notifier by then, is
    // destroyed while the World and the journals are still there.
    NotifierRig rig;
    QStringList journal;
    QStringList logs;
    ToastNotifier *notifier = nullptr;
    std::unique_ptr<Desktop> desktop;
};

} // namespace

class TestToastNotifierWin : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The delegate's IID is the one the system derives from its generic signature; a
    // wrong one makes add_Activated fail or, worse, the clicks never arrive.
    void activatedHandlerIid()
    {
        // The interface id is a name-based UUID: the SHA-1 of a namespace followed by the
        // signature text. The signature enters the hash byte for byte, so even a space more would
        // give another id.
        const QByteArray ns = QByteArray::fromHex("11f47ad57b7342c0abae878b1e16adee");
        const QByteArray signature
                = "pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};"
                  "rc(Windows.UI.Notifications.ToastNotification;{997e2675-059e-4e60-8b06-1760917c8b80});"
                  "cinterface(IInspectable))";
        // SHA-1 yields 20 bytes and a UUID has 16, so the last four are dropped.
        QByteArray uuid = QCryptographicHash::hash(ns + signature, QCryptographicHash::Sha1).left(16);
        // The upper four bits become the version, 5 for SHA-1 names: 0xab turns into 0x5b.
        uuid[6] = char((uchar(uuid[6]) & 0x0f) | 0x50);
        // The top two bits become the UUID variant, binary 10: 0xff turns into 0xbf.
        uuid[8] = char((uchar(uuid[8]) & 0x3f) | 0x80);
        const GUID &iid = kIidToastActivatedHandler;
        QByteArray ours(16, '\0');
        // Data1 to Data3 are integers, stored low byte first on Windows, while the hash is in
        // reading order. Shifting by 24, 16, 8 and 0 turns 0x9de1c534 into 9d e1 c5 34; copying
        // the memory would give it reversed. Data4 is already a byte array.
        for (int i = 0; i < 4; ++i)
            ours[i] = char(iid.Data1 >> (24 - 8 * i));
        ours[4] = char(iid.Data2 >> 8);
        ours[5] = char(iid.Data2);
        ours[6] = char(iid.Data3 >> 8);
        ours[7] = char(iid.Data3);
        for (int i = 0; i < 8; ++i)
            ours[8 + i] = char(iid.Data4[i]);
        QCOMPARE(ours.toHex(), uuid.toHex());
    }

    void setUp_data()
    {
        QTest::addColumn<QString>("policy");
        QTest::addColumn<bool>("shortcutThere");
        QTest::addColumn<bool>("created");
        QTest::newRow("requireCreate, missing: made") << "requireCreate" << false << true;
        // The file put there is plain text, not a shortcut. Its presence alone has to keep the
        // notifier from making another.
        QTest::newRow("requireCreate, there (one that does not resolve): left alone")
                << "requireCreate" << true << false;
        // The policy decides only about the shortcut; the toasts are expected to be set up all the
        // same.
        QTest::newRow("another policy: never made") << "ignore" << false << false;
    }
    void setUp()
    {
        QFETCH(QString, policy);
        QFETCH(bool, shortcutThere);
        QFETCH(bool, created);
        NotifierRig rig;
        if (shortcutThere) {
            QVERIFY(QDir(rig.dir.path()).mkpath(QStringLiteral("Programs")));
            QFile file(rig.shortcut());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("a shortcut of the user's");
        }
        rig.notifier->setUp(QStringLiteral("Quorvel"), policy);

        QVERIFY(rig.notifier->usesToasts());
        QCOMPARE(rig.notifier->path(), QStringLiteral("toast (Quorvel.Desktop)"));
        // Exactly one entry, so the runtime was asked for a notifier once, and with the same id
        // that the process and the shortcut get.
        QCOMPARE(rig.world.appIds, QStringList{"Quorvel.Desktop"});
        QCOMPARE(rig.processAppId, QStringLiteral("Quorvel.Desktop"));
        QCOMPARE(rig.shortcutsMade,
                 created ? QStringList{rig.shortcut() + QStringLiteral(" Quorvel.Desktop")} : QStringList());
        // The fake createShortcut writes no file, so this catches a notifier that changes the
        // existing one by some other way.
        if (shortcutThere) {
            QFile file(rig.shortcut());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("a shortcut of the user's"));
        }
        QVERIFY(rig.logs.isEmpty());
    }

    // Whatever step of the set-up fails, the reason is logged under the notifier's tag
    // and the toasts go to the tray: nothing more reaches the runtime.
    void fallsBackToTheTray_data()
    {
        // Each row breaks one step and leaves the others working. The reason names the step
        // followed by its HRESULT: 0x80040154 is a class that is not registered, 0x80070005 is
        // access denied.
        QTest::addColumn<QString>("failingClass");
        QTest::addColumn<HRESULT>("createNotifier");
        QTest::addColumn<QString>("shortcutFailure");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no notification manager (wine)") << QString::fromWCharArray(kToastNotificationManagerClass)
                                                        << S_OK << QString() << "ToastNotificationManager: 0x80040154";
        QTest::newRow("no toast class") << QString::fromWCharArray(kToastNotificationClass) << S_OK << QString()
                                        << "ToastNotification: 0x80040154";
        QTest::newRow("no XML document class")
                << QString::fromWCharArray(kXmlDocumentClass) << S_OK << QString() << "XmlDocument: 0x80040154";
        QTest::newRow("notifier refused")
                << QString() << HRESULT(E_ACCESSDENIED) << QString() << "CreateToastNotifierWithId: 0x80070005";
        QTest::newRow("shortcut cannot be written") << QString() << S_OK << "the disk is full"
                                                    << "the disk is full";
    }
    void fallsBackToTheTray()
    {
        QFETCH(QString, failingClass);
        QFETCH(HRESULT, createNotifier);
        QFETCH(QString, shortcutFailure);
        QFETCH(QString, reason);
        NotifierRig rig;
        // An empty name means that no class fails. The three failures have to be in place before
        // setUp(), which is where they take effect.
        if (!failingClass.isEmpty())
            rig.world.failingClasses.insert(failingClass, REGDB_E_CLASSNOTREG);
        rig.world.createNotifier = createNotifier;
        rig.shortcutFailure = shortcutFailure;
        QSystemTrayIcon tray;
        rig.notifier->setTray(&tray);
        rig.notifier->setUp(QStringLiteral("Quorvel"), QStringLiteral("requireCreate"));

        QVERIFY(!rig.notifier->usesToasts());
        QCOMPARE(rig.logs.size(), 1);
        // Compared by its beginning only, so the log may say more after the code.
        QVERIFY2(rig.logs.first().startsWith(QString::fromUtf8(kNotifierTag) + QStringLiteral(": ") + reason),
                 qPrintable(rig.logs.first()));
        QVERIFY2(rig.notifier->path().startsWith(QStringLiteral("tray balloon (") + reason),
                 qPrintable(rig.notifier->path()));

        // The tray's messageClicked carries no argument, so the notifier has to remember which tag
        // it showed last. The signal is sent by hand below, and the tag has to come back as chat1.
        QSignalSpy clicked(rig.notifier.get(), &Notifier::clicked);
        QVERIFY(!throws(rig.notifier->show({"chat1", "T", "b", false})));
        // With "notifier refused" the toast and XML classes do work, so this also shows that a
        // half-finished set-up is not used to make toasts.
        QVERIFY(rig.world.made.empty());
        QVERIFY(rig.world.journal.isEmpty());
        Q_EMIT tray.messageClicked();
        QCOMPARE(clicked.count(), 1);
        QCOMPARE(clicked.first().first().toString(), QStringLiteral("chat1"));
    }

    void toastDocument_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("xml");
        // What the document reads back as; empty: the body as given.
        QTest::addColumn<QString>("bodyRead");
        // The expected documents are written out in full and compared as text, so the order of the
        // elements and the way characters are escaped are fixed as well.
        const QString head = QStringLiteral("<toast><visual><binding template=\"ToastGeneric\">");
        const QString tail = QStringLiteral("</binding></visual>");
        QTest::newRow("plain") << "Anna"
                               << "see you" << false
                               << head + "<text>Anna</text><text>see you</text>" + tail + "</toast>" << QString();
        QTest::newRow("silent") << "Anna"
                                << "see you" << true
                                << head + "<text>Anna</text><text>see you</text>" + tail
                        + "<audio silent=\"true\"/></toast>"
                                << QString();
        QTest::newRow("markup characters") << "R&D <team>"
                                           << "if a < b && c > \"d\" 'e'" << false
                                           << head
                        + "<text>R&amp;D &lt;team&gt;</text>"
                          "<text>if a &lt; b &amp;&amp; c &gt; &quot;d&quot; &apos;e&apos;</text>"
                        + tail + "</toast>" << QString();
        // Escaping keeps the body inside its text element; unescaped, it would end the binding and
        // add a sound of its own.
        QTest::newRow("a body that closes the element") << "x"
                                                        << "</text></binding><audio src=\"ms-winsoundevent:Alarm\"/>"
                                                        << false
                                                        << head
                        + "<text>x</text><text>&lt;/text&gt;&lt;/binding&gt;&lt;audio "
                          "src=&quot;ms-winsoundevent:Alarm&quot;/&gt;</text>"
                        + tail + "</toast>" << QString();
        QTest::newRow("characters XML cannot carry are dropped")
                << "t"
                << QString::fromUtf16(u"a\u0001b\tc\nd\u001f\uffffe\xd800"
                                      u"f")
                << false << head + QString::fromUtf16(u"<text>t</text><text>ab\tc\ndef</text>") + tail + "</toast>"
                << QString::fromUtf16(u"ab\tc\ndef");
        // The emoji is a pair of surrogates in UTF-16 and has to survive, unlike the lone one
        // above. The empty body still gets its text element.
        QTest::newRow("emoji kept") << QString::fromUtf16(u"\U0001F600 chat") << "" << false
                                    << head + QString::fromUtf16(u"<text>\U0001F600 chat</text><text></text>") + tail
                        + "</toast>" << QString();
    }
    void toastDocument()
    {
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(bool, silent);
        QFETCH(QString, xml);
        QFETCH(QString, bodyRead);
        NotifierRig rig;
        rig.notifier->setUp(QStringLiteral("Quorvel"), QStringLiteral("requireCreate"));
        QVERIFY(!throws(rig.notifier->show({"chat5", title, body, silent})));
        // One document per toast; the check below shows that the toast was made from that same
        // document.
        QCOMPARE(rig.world.loadedXml, QStringList{xml});
        QCOMPARE(rig.toast(1)->xml, xml);
        QCOMPARE(rig.toast(1)->tag, QStringLiteral("chat5"));
        QCOMPARE(rig.toast(1)->group, QStringLiteral("chats"));

        // The document is well formed and its two texts are the title and the body.
        QXmlStreamReader reader(xml);
        QStringList texts;
        while (!reader.atEnd()) {
            reader.readNext();
            // readElementText() undoes the escaping and moves on to the end tag, so &amp; comes
            // back as & and the texts can be compared with the input.
            if (reader.isStartElement() && reader.name() == QLatin1String("text"))
                texts << reader.readElementText();
        }
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
        QCOMPARE(texts, (QStringList{title, bodyRead.isEmpty() ? body : bodyRead}));
    }

    void oneToastPerChat_data()
    {
        QTest::addColumn<QList<qint64>>("chats");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("onScreen");
        QTest::newRow("one chat twice: the first hidden before the second shows")
                << QList<qint64>{1, 1} << QStringList{"show chat1 #1", "hide chat1 #1", "show chat1 #2"}
                << QStringList{"chat1"};
        QTest::newRow("two chats: two toasts") << QList<qint64>{1, 2} << QStringList{"show chat1 #1", "show chat2 #2"}
                                               << QStringList{"chat1", "chat2"};
        // Chat 1 returns while chat 2 stays up, so only #1 is hidden. The negative id keeps its
        // sign in the tag, and chat-7 sorts before chat1 because the minus comes before the
        // digits.
        QTest::newRow("back to the first chat")
                << QList<qint64>{1, 2, 1, -7}
                << QStringList{"show chat1 #1", "show chat2 #2", "hide chat1 #1", "show chat1 #3", "show chat-7 #4"}
                << QStringList{"chat-7", "chat1", "chat2"};
    }
    void oneToastPerChat()
    {
        QFETCH(QList<qint64>, chats);
        QFETCH(QStringList, steps);
        QFETCH(QStringList, onScreen);
        DesktopRig d;
        for (qint64 chat : chats)
            d.notify(chat);
        QCOMPARE(d.rig.world.journal, steps);
        // The fake lists tags in the order they were shown, here chat2, chat1, chat-7 for the last
        // row, so it is sorted first. shownToasts() is compared as it comes and has to be in
        // sorted order already.
        QStringList screen = d.rig.world.onScreen;
        screen.sort();
        QCOMPARE(screen, onScreen);
        QCOMPARE(d.notifier->shownToasts(), onScreen);
        // One flash for each notification, also when it replaces a toast of the same chat.
        QCOMPARE(d.journal, QStringList(chats.size(), QStringLiteral("flash")));
        QVERIFY(d.logs.isEmpty());
        // A hidden toast no longer has the click handler.
        if (chats == QList<qint64>{1, 1})
            QVERIFY(!d.rig.toast(1)->activated);
    }

    void failedShowIsLogged()
    {
        DesktopRig d;
        // Set after the rig is built, so the set-up has succeeded and only Show fails.
        d.rig.world.showResult = E_FAIL;
        d.notify(3);
        // The failure has to come out of the notifier and reach the Desktop, which logs it under
        // the toast tag.
        QCOMPARE(d.logs, QStringList{QString::fromUtf8(kToastTag)});
        QVERIFY(d.journal.isEmpty()); // no flash
        QVERIFY(d.notifier->shownToasts().isEmpty());
        // The toast was made although it was never shown, and the World still holds it. A click
        // handler put on it before the failed Show must have been taken off again.
        QVERIFY(!d.rig.toast(1)->activated);
    }

    // The system delivers a click on a thread of its own: the window is shown and the chat
    // opened on the UI thread, in that order.
    void clickFromAnotherThread()
    {
        // The older of two toasts is clicked, so the chat has to come from the toast itself; a
        // notifier that only remembered the last one would open chat 8.
        DesktopRig d;
        d.notify(7);
        d.notify(8);
        FakeToast *toast = d.rig.toast(1);
        QCOMPARE(toast->tag, QStringLiteral("chat7"));
        d.journal.clear();
        HRESULT hr = E_FAIL;
        std::thread system([&] { hr = toast->click(); });
        // Joined before hr and the journal are read, so the two threads never use them at once. No
        // events are processed on the main thread during the join, so an entry found right after
        // it could only come from the other thread.
        system.join();
        QCOMPARE(hr, S_OK);
        QVERIFY(d.journal.isEmpty()); // nothing ran on the system's thread
        // Processes events until the queued click has run. A step on the wrong thread would leave
        // an extra entry, and the lists would not match.
        QTRY_COMPARE(d.journal, (QStringList{"show", "focus", "open chat 7"}));
    }

    // A handler the system still holds must not reach a notifier that has gone.
    void clickAfterTheNotifierHasGone()
    {
        // Uses the notifier without a Desktop, so that the test alone decides when it is
        // destroyed.
        NotifierRig rig;
        rig.notifier->setUp(QStringLiteral("Quorvel"), QStringLiteral("requireCreate"));
        QVERIFY(!throws(rig.notifier->show({"chat1", "T", "b", false})));
        QVERIFY(!throws(rig.notifier->show({"chat2", "T", "b", false})));
        // Held as the system would hold it, past the notifier.
        ComRef<IToastActivatedHandler> handler = rig.toast(1)->activated;
        QVERIFY(handler);

        // A click queued before the notifier goes, and one after.
        QVERIFY(SUCCEEDED(handler->Invoke(nullptr, nullptr)));
        // No events are processed between the click above and this reset, so the click is still in
        // the queue when the notifier is destroyed and comes up only in the wait below.
        rig.notifier.reset();
        // Toast 2 can still be read because the World has a reference of its own.
        QVERIFY(!rig.toast(2)->activated); // the notifier took its handlers off its toasts
        // This click comes from a thread of its own, as the system's would, and finds no notifier
        // from the start.
        std::thread system([&] { handler->Invoke(nullptr, nullptr); });
        system.join();
        QVERIFY(queuedCallsRan());
        // Gives up the test's own reference, then lets the queue run once more for anything the
        // release may have put there.
        handler.reset();
        QVERIFY(queuedCallsRan());
    }

    // The system's own runtime: under wine it has no notification manager, and the
    // notifier must land on the tray, logged; on Windows it sets up toasts.
    void realRuntime()
    {
        // The activation factory, the shortcut maker and the process id setter are left unset, so
        // the notifier works with its own. The shortcut goes to a temporary folder to leave the
        // user's menu alone.
        QTemporaryDir dir;
        ToastNotifier::Services services;
        services.shortcutPath = dir.filePath(QStringLiteral("Quorvel.lnk"));
        QStringList logs;
        services.log = [&](const QString &tag, const QString &error) { logs << tag + QStringLiteral(": ") + error; };
        ToastNotifier notifier(services);
        QSystemTrayIcon tray;
        notifier.setTray(&tray);
        notifier.setUp(QStringLiteral("Quorvel"), QStringLiteral("requireCreate"));
        // Either outcome passes, so this line in the output is how to tell which branch a run has
        // covered.
        qInfo("the system's runtime: %s", qPrintable(notifier.path()));
        if (notifier.usesToasts()) {
            QVERIFY(logs.isEmpty());
            QVERIFY(QFileInfo::exists(services.shortcutPath));
        } else {
            QCOMPARE(logs.size(), 1);
            QVERIFY(logs.first().startsWith(QString::fromUtf8(kNotifierTag)));
            QVERIFY(notifier.path().startsWith(QStringLiteral("tray balloon (")));
        }
        // Both routes have to take show() and close() without throwing, whether or not a
        // notification centre is there. The toast is silent and is closed at once.
        QVERIFY(!throws(notifier.show({"chat1", "Quorvel", "a test toast", true})));
        QVERIFY(!throws(notifier.close(QStringLiteral("chat1"))));
    }
};

QTEST_MAIN(TestToastNotifierWin)
#include "tst_toast_notifier_win.moc"
