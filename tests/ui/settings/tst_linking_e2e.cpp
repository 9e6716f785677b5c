// Two devices in two processes against one local test server. This process is device A
// (signed in, named, with a chat) and hosts the server; device B is this same program
// started again in the role "second device", with its own data directory and test device
// id, the real client and the whole root view. A shows a link code, B enters it on its
// welcome page's code entry and becomes a device of A's account with the same chats; A's
// devices page lists B and disconnects it; B then explains that with the disconnect
// dialog and ends on the welcome page of a new, empty account.
//
// B reports on stdout, one JSON object a line: {"page":"welcome"|"chats"|"startup",
// "user":id,"chats":[ids],"dialog":bool}; it reads commands on stdin: "code <text>",
// "quit". For trying it by hand in real windows, the role "A" runs a whole device that
// opens its devices page once it shows the chats, and reads nothing.
#include "../quiet_desktop.h"
#include "../chats/pages_rig.h"

#include "core/app.h"
#include "core/prefs.h"
#include "platform/native_services.h"
#include "ui/page_registry.h"
#include "ui/screens/settings/account_views.h"
#include "ui/screens/settings/devices_screen.h"
#include "ui/screens/settings/enter_code_screen.h"
#include "ui/screens/settings/link_device_screen.h"
#include "ui/screens/settings/settings_pages.h"
#include "ui/screens/shell/root_view.h"

#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>
#include <QSocketNotifier>

#include <cstdio>

using namespace settings;

namespace {

const char *kRole = "QUORVEL_E2E_ROLE";

// ---- device B ------------------------------------------------------------------------

int runDevice(int argc, char **argv, bool first)
{
    QApplication qapp(argc, argv);
    fixUiForTests();
    QTemporaryDir prefsDir;
    auto prefs = Prefs::loadFile(prefsDir.filePath(QStringLiteral("prefs.ini")));
    NativeServices services;
    QClient client(prefs.get(), &services);
    QuietDesktop desktop;
    ShellServices shellServices;
    shellServices.desktop = &desktop;
    QuorvelApp root(&client, prefs.get(), shellServices);
    root.themeService()->setApplyToApplication(false);
    root.resize(1000, 700);
    root.show();

    QByteArray last;
    auto report = [&] {
        QJsonArray chats;
        for (const Chat &c : client.mainChats())
            chats.append(c.id);
        const shell::Page page = root.shell()->page();
        const QJsonObject o{{QStringLiteral("page"),
                             page == shell::Page::Welcome         ? QStringLiteral("welcome")
                                     : page == shell::Page::Chats ? QStringLiteral("chats")
                                                                  : QStringLiteral("startup")},
                            {QStringLiteral("user"), client.me() ? client.me()->id : 0},
                            {QStringLiteral("chats"), chats},
                            {QStringLiteral("dialog"), root.shell()->disconnectDialogShowing()}};
        const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact);
        if (line == last)
            return;
        last = line;
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    };
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &root, report);
    poll.start(50);

    bool devicesShown = false;
    if (first)
        QObject::connect(&poll, &QTimer::timeout, &root, [&] {
            if (!devicesShown && root.shell()->page() == shell::Page::Chats) {
                devicesShown = true;
                pages::show(root.shell(), root.context(), pages::SettingsPage{QStringLiteral("devices")});
            }
        });
    QSocketNotifier input(0, QSocketNotifier::Read);
    input.setEnabled(!first);
    QObject::connect(&input, &QSocketNotifier::activated, &root, [&] {
        char buf[256];
        if (!std::fgets(buf, sizeof buf, stdin)) {
            qapp.quit();
            return;
        }
        const QString cmd = QString::fromUtf8(buf).trimmed();
        if (cmd == u"quit") {
            qapp.quit();
        } else if (cmd.startsWith(u"code ")) {
            // As the user does it: "I already have an account", the code, Enter.
            auto *have = root.findChild<QAbstractButton *>(QStringLiteral("haveAccount"));
            if (have)
                QTest::mouseClick(have, Qt::LeftButton);
            EnterCodeScreen *entry = nullptr;
            if (!testwait::until([&] { return (entry = root.findChild<EnterCodeScreen *>()) && entry->isVisible(); })) {
                qWarning("the code entry never showed");
                return;
            }
            QTest::keyClicks(entry->field(), cmd.mid(5));
            QTest::keyClick(entry->field(), Qt::Key_Return);
        }
    });
    app::spawn(QStringLiteral("init"), client.init());
    return qapp.exec();
}

// ---- device A --------------------------------------------------------------------------

class SecondDevice {
public:
    explicit SecondDevice(const QString &server)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kRole), QStringLiteral("B"));
        env.insert(QStringLiteral("QUORVEL_DATA"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("QUORVEL_DEVICE_ID"), QStringLiteral("second-device-") + randomDeviceId().left(16));
        env.insert(QStringLiteral("QUORVEL_SERVER"), server);
        env.insert(QStringLiteral("HOME"), dir.path()); // its secret and token stores stay in here
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        proc.setProcessEnvironment(env);
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&proc, &QProcess::readyReadStandardOutput, [this] {
            while (proc.canReadLine()) {
                const QJsonObject o = QJsonDocument::fromJson(proc.readLine()).object();
                if (!o.isEmpty())
                    states.append(o);
            }
        });
        proc.start(QCoreApplication::applicationFilePath(), {});
    }
    ~SecondDevice()
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.write("quit\n");
            if (!proc.waitForFinished(testwait::ceiling(5000)))
                proc.kill();
            proc.waitForFinished(testwait::ceiling(2000));
        }
    }
    QJsonObject state() const { return states.isEmpty() ? QJsonObject() : states.last(); }
    // Some report so far matched.
    bool saw(const std::function<bool(const QJsonObject &)> &pred) const
    {
        return std::any_of(states.begin(), states.end(), pred);
    }
    void send(const QByteArray &line) { proc.write(line + '\n'); }

    QTemporaryDir dir;
    QProcess proc;
    QList<QJsonObject> states;
};

QList<qint64> ids(const QJsonArray &a)
{
    QList<qint64> out;
    for (const QJsonValue &v : a)
        out.append(v.toInteger());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

class TstLinkingE2e : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { fixUiForTests(); }
    void linkThenDisconnect();
};

void TstLinkingE2e::linkThenDisconnect()
{
    PagesRig a;
    pages::Registry registry;
    settings::registerPages(registry);
    a.r->context.pages = &registry;
    a.server().updateProfile(a.me(), QJsonObject{{QStringLiteral("name"), QStringLiteral("Alice")}});
    const qint64 bob = a.knownUser(QStringLiteral("Bob"));
    const qint64 group = a.server().createGroup(bob, QStringLiteral("Hikers"), {a.me()});
    QVERIFY(a.r->waitChat(group));
    QList<qint64> aChats;
    for (const Chat &c : a.client()->mainChats())
        aChats.append(c.id);
    std::sort(aChats.begin(), aChats.end());

    auto *link = a.open(new LinkDeviceScreen(a.context()), kLinkCardHeight);
    QPointer<LinkDeviceScreen> linkPage(link);
    QTRY_VERIFY(link->code().has_value());

    SecondDevice b(a.server().baseUrlText());
    QTRY_VERIFY_WITH_TIMEOUT(b.state().value(QStringLiteral("page")).toString() == u"welcome", 20000);
    const qint64 firstAccount = b.state().value(QStringLiteral("user")).toInteger();
    QVERIFY(firstAccount != 0 && firstAccount != a.me());

    // B joins with the code as shown (with its blank).
    b.send("code " + link->codeButton()->text().toUtf8());
    QTRY_VERIFY_WITH_TIMEOUT(b.state().value(QStringLiteral("page")).toString() == u"chats"
                                     && b.state().value(QStringLiteral("user")).toInteger() == a.me()
                                     && ids(b.state().value(QStringLiteral("chats")).toArray()) == aChats,
                             20000);
    // A's link page closed itself with its toast.
    QTRY_VERIFY(!linkPage || !mounted(linkPage));
    QVERIFY(a.toast().endsWith(QStringLiteral("” linked")) || a.toast().contains(QStringLiteral("was linked")));

    // A lists B and disconnects it.
    auto *devices = a.open(new DevicesScreen(a.context()));
    QTRY_VERIFY(devices->loaded() && devices->devices()->size() == 2);
    DeviceInfo other;
    for (const DeviceInfo &d : *devices->devices())
        if (!d.current)
            other = d;
    QVERIFY(other.id);
    QTest::mouseClick(devices->row(other.id), Qt::LeftButton);
    QAbstractButton *yes = nullptr;
    QTRY_VERIFY((yes = a.root->findChild<QAbstractButton *>(QStringLiteral("qvConfirmAction"))) && yes->isVisible());
    QTest::mouseClick(yes, Qt::LeftButton);
    QTRY_COMPARE(devices->devices()->size(), 1);

    // B explains it, then shows the welcome page of a new, empty account.
    QTRY_VERIFY_WITH_TIMEOUT(b.saw([](const QJsonObject &o) { return o.value(QStringLiteral("dialog")).toBool(); }),
                             20000);
    QTRY_VERIFY_WITH_TIMEOUT(b.state().value(QStringLiteral("page")).toString() == u"welcome", 20000);
    if (qEnvironmentVariableIsSet("QUORVEL_E2E_TRACE"))
        for (const QJsonObject &o : b.states)
            qInfo("%s", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
    const qint64 after = b.state().value(QStringLiteral("user")).toInteger();
    QVERIFY(after != 0 && after != a.me() && after != firstAccount);
}

int main(int argc, char **argv)
{
    const QString role = qEnvironmentVariable(kRole);
    if (role == u"A" || role == u"B")
        return runDevice(argc, argv, role == u"A");
    QApplication app(argc, argv);
    TstLinkingE2e t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_linking_e2e.moc"
