// The security sweep: secrets stay out of URLs, errors and the log; paths built from
// outside values stay in their directories; SQL is bound; TLS errors fail the request;
// redirects stay on the origin; only web and mail links leave the app.

#include "../task_wait.h"
#include "../build_paths.h"

#include "chat_fixture.h"

#include "core/api.h"
#include "core/app.h"
#include "core/files.h"
#include "core/links.h"
#include "core/media_prep.h"
#include "core/safe_name.h"
#include "core/store.h"
#include "core/ws.h"

#include <QCoro/QCoroTask>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

const QString kToken = QStringLiteral("tok-5e3f0a9c1b7d4e2f8a6c");
const QString kSecret = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");

Api::Timing quick()
{
    Api::Timing t;
    t.headers = t.body = t.downloadHeaders = t.downloadStall = std::chrono::milliseconds(3000);
    t.downloadRetryUnit = t.uploadRetryUnit = std::chrono::milliseconds(1);
    t.sleep = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
    return t;
}

// Answers each request with `respond(head)` and keeps every head it saw.
class Scripted : public QTcpServer {
public:
    std::function<QByteArray(const QByteArray &head)> respond = [](const QByteArray &) {
        return QByteArray("HTTP/1.1 500 Internal Server Error\r\nContent-Type: application/json\r\n"
                          "Content-Length: 27\r\n\r\n{\"error\":\"boom\",\"code\":\"x\"}");
    };
    QList<QByteArray> heads;

    Scripted()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    const QByteArray head = s->readAll();
                    heads.append(head);
                    s->write(respond(head));
                    s->disconnectFromHost();
                });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:") + QString::number(serverPort()); }
};

// A TLS server with a self-signed certificate: the handshake is all it may see.
class SelfSigned : public QTcpServer {
public:
    QList<QByteArray> received;
    bool ready = false;

    SelfSigned()
    {
        QFile crt(QString::fromUtf8(buildpaths::testData) + QStringLiteral("/security/selfsigned.crt"));
        QFile key(QString::fromUtf8(buildpaths::testData) + QStringLiteral("/security/selfsigned.key"));
        ready = crt.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly);
        cert = QSslCertificate(crt.readAll());
        pkey = QSslKey(key.readAll(), QSsl::Rsa);
        ready = ready && !cert.isNull() && !pkey.isNull() && listen(QHostAddress::LocalHost, 0);
    }
    QString base() const { return QStringLiteral("https://127.0.0.1:") + QString::number(serverPort()); }

protected:
    void incomingConnection(qintptr fd) override
    {
        auto *s = new QSslSocket(this);
        if (!s->setSocketDescriptor(fd)) {
            delete s;
            return;
        }
        s->setLocalCertificate(cert);
        s->setPrivateKey(pkey);
        s->setPeerVerifyMode(QSslSocket::VerifyNone);
        connect(s, &QSslSocket::readyRead, s, [this, s] { received.append(s->readAll()); });
        connect(s, &QSslSocket::sslErrors, s, [](const QList<QSslError> &) {});
        s->startServerEncryption();
    }

private:
    QSslCertificate cert;
    QSslKey pkey;
};

struct Outcome {
    json::DocPtr reply;
    std::optional<ApiException> error;
};

QCoro::Task<Outcome> capture(QCoro::Task<json::DocPtr> task)
{
    Outcome o;
    try {
        o.reply = co_await task;
    } catch (const ApiException &e) {
        o.error = e;
    } catch (...) {
        o.error = ApiException(-1, QStringLiteral("other"), QStringLiteral("other"));
    }
    co_return o;
}

Outcome run(QCoro::Task<json::DocPtr> task) { return testwait::finish(capture(std::move(task))); }

QCoro::Task<std::optional<QString>> downloadError(Api *api, QString fileId, QString target)
{
    try {
        co_await api->download(fileId, target, std::make_shared<CancelToken>());
    } catch (const std::exception &e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
}

// The request line of an HTTP head: "GET /path?query HTTP/1.1".
QByteArray requestLine(const QByteArray &head) { return head.left(head.indexOf("\r\n")); }

class SecretDevice : public IdleDevice {
public:
    QCoro::Task<DeviceIdentity> identity() override
    {
        co_return DeviceIdentity{kSecret, QStringLiteral("windows"), QStringLiteral("Тест")};
    }
};

// Sources of the core, for the rules that a behavioural test cannot reach everywhere.
QList<QPair<QString, QString>> sources(const QString &dir, const QStringList &filters)
{
    QList<QPair<QString, QString>> out;
    QDirIterator it(dir, filters, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            out.append({f.fileName(), QString::fromUtf8(f.readAll())});
    }
    return out;
}

const QString kAppDir = QString::fromUtf8(buildpaths::testData) + QStringLiteral("/../../../app");

} // namespace

class TestSecurity : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // ---- secrets -------------------------------------------------------------------

    // The token travels in the Authorization header only: never in the request line,
    // never in the error that a failed call throws, never in the log that records it.
    void tokenOnlyInTheAuthorizationHeader()
    {
        QTemporaryDir dir;
        app::setLogPath(dir.filePath(QStringLiteral("quorvel.log")));
        Scripted server;
        Api api(server.base(), quick());
        api.setToken(kToken);
        const Outcome failed
                = run(api.get(QStringLiteral("/api/v1/sync"), {{QStringLiteral("pts"), QStringLiteral("5")}}));
        QVERIFY(failed.error);
        app::logError(QStringLiteral("async"), *failed.error);
        const QString downloadFailure
                = testwait::finish(downloadError(&api, QStringLiteral("f1"), dir.filePath(QStringLiteral("f1.bin"))))
                          .value_or(QString());

        QVERIFY(!server.heads.isEmpty());
        for (const QByteArray &head : std::as_const(server.heads)) {
            QVERIFY2(!requestLine(head).contains(kToken.toUtf8()), head.constData());
            QVERIFY(head.contains("Authorization: Bearer " + kToken.toUtf8()));
        }
        QVERIFY(!failed.error->message.contains(kToken));
        QVERIFY(!QString::fromUtf8(failed.error->what()).contains(kToken));
        QVERIFY(!downloadFailure.contains(kToken));
        QFile log(app::logPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(!log.readAll().contains(kToken.toUtf8()));
        // The live connection's address carries no token either; it goes in a header.
        QVERIFY(!WsConnection::urlFor(server.base()).contains(kToken));
        app::setLogPath({});
    }

    // The device secret goes in the login body, never into the URL, the start error
    // that the screen shows, or the log.
    void deviceSecretOnlyInTheLoginBody()
    {
        QTemporaryDir dir;
        Scripted server;
        SecretDevice device;
        auto prefs = Prefs::loadFile(dir.filePath(QStringLiteral("prefs.ini")));
        ClientOptions options;
        options.dataDir = dir.filePath(QStringLiteral("data"));
        options.server = server.base();
        options.timings.api = quick();
        QClient client(prefs.get(), &device, options);
        testwait::finish(client.init());
        app::logError(QStringLiteral("init"), client.startError().value_or(QString()));

        QVERIFY(client.startError());
        QVERIFY(!client.startError()->contains(kSecret));
        bool sawLogin = false;
        for (const QByteArray &head : std::as_const(server.heads)) {
            QVERIFY(!requestLine(head).contains(kSecret.toUtf8()));
            if (head.startsWith("POST /api/v1/auth/device"))
                sawLogin = true;
        }
        QVERIFY(sawLogin);
        QFile log(QDir(options.dataDir).filePath(QString::fromLatin1(app::kLogFileName)));
        if (log.open(QIODevice::ReadOnly))
            QVERIFY(!log.readAll().contains(kSecret.toUtf8()));
        app::setLogPath({});
    }

    // ---- paths ---------------------------------------------------------------------

    void hostilePathsStayInside_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("parent") << "..";
        QTest::newRow("dot") << ".";
        QTest::newRow("dots") << "...";
        QTest::newRow("traversal") << "../../../etc/passwd";
        QTest::newRow("windows traversal") << "..\\..\\Windows\\system32";
        QTest::newRow("absolute") << "/etc/passwd";
        QTest::newRow("drive") << "C:\\boot.ini";
        QTest::newRow("unc") << "\\\\server\\share\\x";
        QTest::newRow("device") << "CON";
        QTest::newRow("device with extension") << "nul.txt";
        QTest::newRow("nul byte") << QStringLiteral("a") + QChar(0) + QStringLiteral("/../b");
        QTest::newRow("bidi override") << QStringLiteral("a") + QChar(0x202E) + QStringLiteral("gpj.exe");
        QTest::newRow("trailing dots and blanks") << "evil.exe. . .";
        QTest::newRow("dot dot slash at end") << "x/..";
        QTest::newRow("only separators") << "///";
        QTest::newRow("long") << QString(400, u'a') + QStringLiteral("/../x");
    }
    // A server file id or name never leads out of the media directory, and a name
    // joined to a chosen save folder (or the outgoing folder) stays a child of it.
    void hostilePathsStayInside()
    {
        QFETCH(QString, value);
        QTemporaryDir dir;
        const QString media = QDir::cleanPath(dir.filePath(QStringLiteral("media")));
        FileManager files(nullptr, media);
        for (int thumb : {0, 320}) {
            for (const auto &[id, name] : {std::pair{value, QStringLiteral("x.jpg")},
                                           std::pair{QStringLiteral("f1"), value}, std::pair{value, value}}) {
                const QString path = files.pathFor(id, name, thumb);
                QVERIFY2(path.startsWith(media + (thumb ? QStringLiteral("/thumbs/") : QStringLiteral("/files/"))),
                         qPrintable(path));
                QCOMPARE(QDir::cleanPath(path), path);
                QCOMPARE(path.count(u'/'), media.count(u'/') + (thumb ? 2 : 3));
            }
        }
        const QString folder = QDir::cleanPath(dir.filePath(QStringLiteral("saved")));
        const QString saved = QDir::cleanPath(QDir(folder).filePath(FileManager::_safe(value)));
        QCOMPARE(QFileInfo(saved).absolutePath(), folder);
        const QString seg = safename::segment(value);
        QVERIFY(seg != u"." && seg != u".." && !seg.contains(u'/') && !seg.contains(u'\\'));
    }

    // Temporary files of outgoing media are named by the app (time and a random
    // number), never after the picked file or anything else from outside.
    void outgoingFilesStayInTheOutgoingDirectory()
    {
        QTemporaryDir dir;
        MediaPrep prep(dir.path());
        const QString out = QDir::cleanPath(prep._outDir());
        for (const QString &ext : {QStringLiteral("png"), QStringLiteral("jpg")}) {
            const QString path = QDir::cleanPath(testwait::finish(prep._tmpFile(ext)));
            QCOMPARE(QFileInfo(path).absolutePath(), out);
        }
        const QString voice = QDir::cleanPath(testwait::finish(prep.newVoiceFile()));
        QCOMPARE(QFileInfo(voice).absolutePath(), out);
    }

    // ---- SQL -------------------------------------------------------------------------

    // Hostile values go through bound parameters: they are stored as they are and the
    // schema stays whole.
    void hostileValuesAreBound()
    {
        QTemporaryDir dir;
        auto store = LocalStore::open(dir.filePath(QStringLiteral("quorvel.db")));
        const QString evil = QStringLiteral("x'); DROP TABLE messages; --\"; DELETE FROM kv; ?1 :a @b $c");
        store->set(evil, evil);
        QCOMPARE(store->get(evil), std::optional<QString>(evil));
        Message m;
        m.id = 1;
        m.chatId = 5;
        m.text = evil;
        m.clientId = evil;
        store->saveMessage(m);
        Message pending = m;
        pending.id = 0;
        pending.state = SendState::sending;
        store->saveOutbox(pending);
        store->deleteOutbox(QStringLiteral("' OR '1'='1"));
        QCOMPARE(store->loadMessage(5, 1)->text, evil);
        QCOMPARE(store->loadOutbox().size(), 1);
        QCOMPARE(store->loadOutbox().front().clientId, evil);
        User u;
        u.id = 2;
        u.name = evil;
        store->saveUser(u);
        QCOMPARE(store->loadUsers().front().name, evil);
        QCOMPARE(store->getInt(QStringLiteral("1 OR 1=1"), -7), -7);
        for (const char *table : {"kv", "users", "chats", "messages", "outbox"}) {
            sqlite::Query q = store->database().query("SELECT count(*) FROM sqlite_schema WHERE name = ?");
            q->bind(1, table);
            QVERIFY(q->step());
            QCOMPARE(q->int64(0), 1);
        }
    }

    // Every statement of the core is a literal (or a named literal constant): no SQL
    // text is assembled from values. The wrapper takes only `const char *`, so a
    // QString built with arg() or + cannot reach it without a visible conversion,
    // which this scan refuses too.
    void sqlIsNeverAssembled()
    {
        const auto files = sources(kAppDir + QStringLiteral("/core"), {QStringLiteral("*.cpp")});
        QVERIFY(!files.isEmpty());
        int statements = 0;
        const QRegularExpression call(QStringLiteral("(?:\\.|->)(?:query|prepare|exec)\\("));
        for (const auto &[name, text] : files) {
            // Only modules that talk to the database; the wrapper itself forwards its
            // parameter.
            if (name.endsWith(QLatin1String("/sqlite.cpp")) || !text.contains(QLatin1String("sqlite")))
                continue;
            auto it = call.globalMatch(text);
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                qsizetype i = m.capturedEnd();
                while (i < text.size() && text[i].isSpace())
                    ++i;
                if (i < text.size() && text[i] == u')')
                    continue; // no argument: not a statement
                const QString where = name + QStringLiteral(": ") + text.mid(m.capturedStart(), 60);
                if (text[i] == u'k') {
                    // A named constant, then the closing parenthesis.
                    while (i < text.size() && (text[i].isLetterOrNumber() || text[i] == u'_'))
                        ++i;
                } else {
                    // One or more adjacent literals, then the closing parenthesis.
                    QVERIFY2(text[i] == u'"', qPrintable(where));
                    while (i < text.size() && text[i] == u'"') {
                        ++i;
                        while (i < text.size() && text[i] != u'"') {
                            if (text[i] == u'\\')
                                ++i;
                            ++i;
                        }
                        ++i;
                        while (i < text.size() && text[i].isSpace())
                            ++i;
                    }
                }
                while (i < text.size() && text[i].isSpace())
                    ++i;
                QVERIFY2(i < text.size() && text[i] == u')', qPrintable(where));
                ++statements;
            }
        }
        QVERIFY(statements > 20);
    }

    // ---- TLS -----------------------------------------------------------------------

    // A certificate that does not verify ends the request as a connection failure; the
    // server never sees the request, so the token never leaves.
    void tlsErrorsFailTheRequest()
    {
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        SelfSigned server;
        QVERIFY(server.ready);
        Api api(server.base(), quick());
        api.setToken(kToken);
        const Outcome o = run(api.get(QStringLiteral("/api/v1/me")));
        QVERIFY(o.error);
        QCOMPARE(o.error->status, 0);
        for (const QByteArray &b : std::as_const(server.received))
            QVERIFY(!b.contains(kToken.toUtf8()));
    }

    void noTlsErrorIsIgnoredAnywhere()
    {
        const auto files = sources(kAppDir, {QStringLiteral("*.cpp"), QStringLiteral("*.h")});
        QVERIFY(!files.isEmpty());
        for (const auto &[name, text] : files) {
            QVERIFY2(!text.contains(QLatin1String("ignoreSslErrors")), qPrintable(name));
            QVERIFY2(!text.contains(QLatin1String("VerifyNone")), qPrintable(name));
        }
    }

    // ---- redirects -----------------------------------------------------------------

    // A redirect to another origin is refused for JSON calls and for downloads; the
    // other origin sees nothing, the token least of all.
    void redirectsStayOnTheOrigin()
    {
        Scripted other;
        other.respond = [](const QByteArray &) { return QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"); };
        Scripted origin;
        const QByteArray away = other.base().toUtf8() + "/api/v1/files/f1";
        origin.respond = [away](const QByteArray &) {
            return "HTTP/1.1 302 Found\r\nLocation: " + away + "\r\nContent-Length: 0\r\n\r\n";
        };
        Api api(origin.base(), quick());
        api.setToken(kToken);
        QTemporaryDir dir;
        const Outcome json = run(api.get(QStringLiteral("/api/v1/me")));
        QVERIFY(json.error);
        const std::optional<QString> download
                = testwait::finish(downloadError(&api, QStringLiteral("f1"), dir.filePath(QStringLiteral("f1.bin"))));
        QVERIFY(download);
        QVERIFY(!origin.heads.isEmpty());
        QVERIFY(other.heads.isEmpty());
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("f1.bin"))));
    }

    // ---- links ---------------------------------------------------------------------

    void onlyWebAndMailLinksLeaveTheApp_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("external");
        QTest::newRow("http") << "http://example.com/a" << true;
        QTest::newRow("https") << "https://example.com/a?b=c#d" << true;
        QTest::newRow("scheme in capitals") << "HTTPS://EXAMPLE.COM" << true;
        QTest::newRow("mailto") << "mailto:anna@example.com" << true;
        QTest::newRow("mailto without address") << "mailto:" << false;
        QTest::newRow("http without host") << "http:///path" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("windows share") << "file://server/share/run.exe" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
        QTest::newRow("custom handler") << "ms-settings:privacy" << false;
        QTest::newRow("search handler") << "search-ms:query=x" << false;
        QTest::newRow("ftp") << "ftp://example.com/x" << false;
        QTest::newRow("in-app scheme") << "qvrl://user?u=anna" << false;
        QTest::newRow("relative") << "/u/anna" << false;
        QTest::newRow("no scheme") << "www.example.com" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("smb") << "smb://server/share" << false;
    }
    void onlyWebAndMailLinksLeaveTheApp()
    {
        QFETCH(QString, url);
        QFETCH(bool, external);
        QCOMPARE(links::mayOpenExternally(QUrl(url)), external);
    }
};

QTEST_GUILESS_MAIN(TestSecurity)
#include "tst_security.moc"
