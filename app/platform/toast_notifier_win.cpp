#include "toast_notifier_win.h"

#include "core/app.h"
#include "winrt_toasts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>

#include <objbase.h>
#include <objidl.h>
#include <propsys.h>
#include <roapi.h>
#include <shobjidl.h>

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <string>

using namespace winrt_toasts;

namespace desktop {

namespace {

// CLSID_ShellLink and PKEY_AppUserModel_ID, spelt out so that nothing hangs on which
// of mingw's GUID libraries defines them.
constexpr GUID kClsidShellLink{0x00021401, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr PROPERTYKEY kAppUserModelIdKey{{0x9f4c2855, 0x9f79, 0x4b39, {0xa8, 0xd0, 0xe1, 0xd4, 0x2d, 0xe1, 0xd5, 0xf3}},
                                         5};

const QString kRequireCreate = QStringLiteral("requireCreate");

std::wstring wide(const QString &text) { return text.toStdWString(); }

QString hresultText(HRESULT hr)
{
    QString text = QStringLiteral("0x%1").arg(quint32(hr), 8, 16, QLatin1Char('0'));
    wchar_t *message = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                           | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, DWORD(hr), 0, reinterpret_cast<wchar_t *>(&message), 0, nullptr);
    if (n > 0 && message) {
        const QString said = QString::fromWCharArray(message, int(n)).trimmed();
        if (!said.isEmpty())
            text += QStringLiteral(", ") + said;
    }
    if (message)
        LocalFree(message);
    return text;
}

void check(HRESULT hr, const char *what)
{
    if (FAILED(hr))
        throw std::runtime_error(std::string(what) + ": " + hresultText(hr).toStdString());
}

// Whether a file is there at all: QFileInfo takes a .lnk file for a link and answers for
// its target, so a shortcut whose program has moved (or one it cannot read) would seem
// missing and be written over.
bool fileThere(const QString &path)
{
    return GetFileAttributesW(wide(QDir::toNativeSeparators(path)).c_str()) != INVALID_FILE_ATTRIBUTES;
}

HRESULT defaultActivationFactory(const wchar_t *classId, REFIID iid, void **factory)
{
    // Qt's Windows platform has put the UI thread into a single-threaded apartment already
    // (then this only counts once more); any other thread joins one here, once.
    thread_local const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    (void)apartment;
    HString name(classId);
    if (FAILED(name.status()))
        return name.status();
    return RoGetActivationFactory(name.get(), iid, factory);
}

void createStartMenuShortcut(const QString &path, const QString &appId)
{
    ComRef<IShellLinkW> link;
    check(CoCreateInstance(kClsidShellLink, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IShellLinkW), link.putVoid()),
          "ShellLink");
    const std::wstring exe = wide(QDir::toNativeSeparators(QCoreApplication::applicationFilePath()));
    const std::wstring dir = wide(QDir::toNativeSeparators(QCoreApplication::applicationDirPath()));
    check(link->SetPath(exe.c_str()), "IShellLinkW::SetPath");
    check(link->SetWorkingDirectory(dir.c_str()), "IShellLinkW::SetWorkingDirectory");

    ComRef<IPropertyStore> store;
    check(link.query(__uuidof(IPropertyStore), store), "IPropertyStore");
    std::wstring id = wide(appId);
    PROPVARIANT value;
    PropVariantInit(&value);
    // Borrowed, not owned: the variant is not cleared.
    value.vt = VT_LPWSTR;
    value.pwszVal = id.data();
    check(store->SetValue(kAppUserModelIdKey, value), "IPropertyStore::SetValue");
    check(store->Commit(), "IPropertyStore::Commit");

    ComRef<IPersistFile> file;
    check(link.query(__uuidof(IPersistFile), file), "IPersistFile");
    QDir().mkpath(QFileInfo(path).absolutePath());
    check(file->Save(wide(QDir::toNativeSeparators(path)).c_str(), TRUE), "IPersistFile::Save");
}

// What the toasts' clicks are delivered through: lives on the notifier's thread and,
// held by the handlers, outlasts the notifier; it goes through that thread's event loop
// once the last handler lets go.
using ClickContext = std::shared_ptr<QObject>;

ClickContext makeClickContext(QThread *thread)
{
    auto *context = new QObject;
    context->moveToThread(thread);
    return ClickContext(context, [](QObject *o) { o->deleteLater(); });
}

// The Activated delegate. The system calls it on a thread of its own and keeps it as
// long as the toast lives, perhaps longer than the notifier: it only posts the click to
// the notifier's thread, where the notifier is looked at if it is still there.
class ActivatedHandler final : public IToastActivatedHandler {
public:
    ActivatedHandler(ClickContext context, QPointer<ToastNotifier> notifier, QString id)
        : _context(std::move(context)), _notifier(std::move(notifier)), _id(std::move(id))
    {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        // Agile: the system may call it from any thread without marshalling.
        if (iid == __uuidof(IUnknown) || iid == kIidToastActivatedHandler || iid == __uuidof(IAgileObject)) {
            *out = static_cast<IToastActivatedHandler *>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++_refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --_refs;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE Invoke(IInspectable *, IInspectable *) override
    {
        // Copies of the weak pointer are safe on any thread; it is read on the notifier's.
        QMetaObject::invokeMethod(
                _context.get(),
                [context = _context, notifier = _notifier, id = _id] {
                    if (notifier)
                        Q_EMIT notifier->clicked(id);
                },
                Qt::QueuedConnection);
        return S_OK;
    }

private:
    std::atomic<ULONG> _refs{1};
    const ClickContext _context;
    const QPointer<ToastNotifier> _notifier;
    const QString _id;
};

// Keeps the characters that XML 1.0 allows (others would make the whole document fail
// to load) and escapes the markup ones.
QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            continue;
        case u'<':
            out += QLatin1String("&lt;");
            continue;
        case u'>':
            out += QLatin1String("&gt;");
            continue;
        case u'"':
            out += QLatin1String("&quot;");
            continue;
        case u'\'':
            out += QLatin1String("&apos;");
            continue;
        default:
            break;
        }
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        const char16_t u = c.unicode();
        if (c.isSurrogate() || (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0xfffe || u == 0xffff)
            continue;
        out += c;
    }
    return out;
}

} // namespace

QString toastXml(const Toast &toast)
{
    return QStringLiteral("<toast><visual><binding template=\"ToastGeneric\"><text>%1</text><text>%2</text>"
                          "</binding></visual>%3</toast>")
            .arg(escaped(toast.title), escaped(toast.body),
                 toast.silent ? QStringLiteral("<audio silent=\"true\"/>") : QString());
}

struct ToastNotifier::Runtime {
    struct Shown {
        ComRef<IToastNotification> toast;
        EventRegistrationToken activated{};
    };

    ~Runtime()
    {
        // The system keeps a toast and its handlers as long as the notification centre
        // shows it; a handler of a notifier that has gone would only post into the void.
        for (Shown &shown : toasts)
            shown.toast->remove_Activated(shown.activated);
    }

    ComRef<IToastNotifier> notifier;
    ComRef<IToastNotificationFactory> toastFactory;
    ComRef<IActivationFactory> xmlFactory;
    QHash<QString, Shown> toasts;
    ClickContext clicks;
};

ToastNotifier::ToastNotifier(QObject *parent) : ToastNotifier(Services{}, parent) {}

ToastNotifier::ToastNotifier(Services services, QObject *parent) : Notifier(parent), _services(std::move(services))
{
    if (!_services.activationFactory)
        _services.activationFactory = defaultActivationFactory;
    if (!_services.createShortcut)
        _services.createShortcut = createStartMenuShortcut;
    if (!_services.setProcessAppId)
        _services.setProcessAppId = [](const wchar_t *appId) { return SetCurrentProcessExplicitAppUserModelID(appId); };
    if (!_services.log) {
        _services.log = [](const QString &tag, const QString &error) {
            qWarning("[%s] %s", qPrintable(tag), qPrintable(error));
            app::logError(tag, error);
        };
    }
    connect(&_tray, &Notifier::clicked, this, &Notifier::clicked);
}

ToastNotifier::~ToastNotifier() = default;

QString ToastNotifier::defaultShortcutPath(const QString &appName)
{
    // The current user's Start-menu programs: %APPDATA%\Microsoft\Windows\Start Menu\Programs.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation))
            .filePath(appName + QStringLiteral(".lnk"));
}

void ToastNotifier::setTray(QSystemTrayIcon *tray) { _tray.setTray(tray); }

bool ToastNotifier::usesToasts() const { return bool(_runtime); }

QStringList ToastNotifier::shownToasts() const
{
    QStringList ids = _runtime ? _runtime->toasts.keys() : QStringList();
    ids.sort();
    return ids;
}

void ToastNotifier::setUp(const QString &appName, const QString &shortcutPolicy)
{
    _runtime.reset();
    try {
        setUpToasts(appName, shortcutPolicy);
        _path = QStringLiteral("toast (%1)").arg(QString::fromWCharArray(kAppUserModelId));
    } catch (...) {
        _runtime.reset();
        const QString reason = app::errorText(std::current_exception());
        _services.log(QString::fromUtf8(kNotifierTag), reason);
        _path = QStringLiteral("tray balloon (%1)").arg(reason);
    }
    std::fprintf(stderr, "notifications: %s\n", _path.toLocal8Bit().constData());
    std::fflush(stderr);
    if (!_runtime)
        _tray.setUp(appName, shortcutPolicy);
}

void ToastNotifier::setUpToasts(const QString &appName, const QString &shortcutPolicy)
{
    auto runtime = std::make_unique<Runtime>();
    const ActivationFactory &factory = _services.activationFactory;

    ComRef<IToastNotificationManagerStatics> manager;
    check(factory(kToastNotificationManagerClass, kIidToastNotificationManagerStatics, manager.putVoid()),
          "ToastNotificationManager");
    const HString appId(kAppUserModelId);
    check(appId.status(), "WindowsCreateString");
    check(manager->CreateToastNotifierWithId(appId.get(), runtime->notifier.put()), "CreateToastNotifierWithId");
    check(factory(kToastNotificationClass, kIidToastNotificationFactory, runtime->toastFactory.putVoid()),
          "ToastNotification");
    check(factory(kXmlDocumentClass, kIidActivationFactory, runtime->xmlFactory.putVoid()), "XmlDocument");

    check(_services.setProcessAppId(kAppUserModelId), "SetCurrentProcessExplicitAppUserModelID");
    // The notification centre shows a desktop program's toasts only when a Start-menu
    // shortcut carries its application id.
    if (shortcutPolicy == kRequireCreate) {
        const QString path = _services.shortcutPath.isEmpty() ? defaultShortcutPath(appName) : _services.shortcutPath;
        if (!fileThere(path))
            _services.createShortcut(path, QString::fromWCharArray(kAppUserModelId));
    }

    runtime->clicks = makeClickContext(thread());
    _runtime = std::move(runtime);
}

QCoro::Task<> ToastNotifier::show(Toast toast)
{
    if (!_runtime) {
        // Awaited tasks are named locals: GCC 12 can destroy temporaries of a co_await
        // operand twice.
        QCoro::Task<> showing = _tray.show(std::move(toast));
        co_await showing;
        co_return;
    }
    Runtime &runtime = *_runtime;

    ComRef<IInspectable> document;
    check(runtime.xmlFactory->ActivateInstance(document.put()), "XmlDocument");
    ComRef<IXmlDocumentIO> io;
    check(document.query(kIidXmlDocumentIO, io), "IXmlDocumentIO");
    const HString xml(wide(toastXml(toast)));
    check(xml.status(), "WindowsCreateString");
    check(io->LoadXml(xml.get()), "IXmlDocumentIO::LoadXml");
    ComRef<IXmlDocument> content;
    check(document.query(kIidXmlDocument, content), "IXmlDocument");

    ComRef<IToastNotification> created;
    check(runtime.toastFactory->CreateToastNotification(content.get(), created.put()), "CreateToastNotification");
    ComRef<IToastNotification2> tagged;
    check(created.query(kIidToastNotification2, tagged), "IToastNotification2");
    const HString tag(wide(toast.id));
    const HString group(kChatToastGroup);
    check(tag.status(), "WindowsCreateString");
    check(group.status(), "WindowsCreateString");
    check(tagged->put_Tag(tag.get()), "IToastNotification2::put_Tag");
    check(tagged->put_Group(group.get()), "IToastNotification2::put_Group");

    Runtime::Shown shown{created, {}};
    const auto handler = ComRef<IToastActivatedHandler>::adopt(
            new ActivatedHandler(runtime.clicks, QPointer<ToastNotifier>(this), toast.id));
    check(created->add_Activated(handler.get(), &shown.activated), "IToastNotification::add_Activated");
    const HRESULT hr = runtime.notifier->Show(created.get());
    if (FAILED(hr)) {
        created->remove_Activated(shown.activated);
        check(hr, "IToastNotifier::Show");
    }
    // A toast of this identifier that nobody closed stays on screen (the centre replaces
    // it by tag and group), but is no longer this identifier's.
    if (auto previous = runtime.toasts.find(toast.id); previous != runtime.toasts.end())
        previous->toast->remove_Activated(previous->activated);
    runtime.toasts.insert(toast.id, shown);
    co_return;
}

QCoro::Task<> ToastNotifier::close(QString id)
{
    if (!_runtime) {
        QCoro::Task<> closing = _tray.close(std::move(id));
        co_await closing;
        co_return;
    }
    const auto it = _runtime->toasts.find(id);
    if (it == _runtime->toasts.end())
        co_return;
    const Runtime::Shown shown = *it;
    _runtime->toasts.erase(it);
    shown.toast->remove_Activated(shown.activated);
    // A failure means the toast has left the notification centre already, which is what
    // was asked.
    _runtime->notifier->Hide(shown.toast.get());
    co_return;
}

} // namespace desktop
