// quorvel-test-server [--port N] [--seed] [--log-requests] [--token-lifetime S] [--backlog N]
// [--cut-forward-answers N [--cut-forward-sockets]]: runs the in-memory server on 127.0.0.1 until interrupted. With --port 0 (the default) a free port is chosen; the chosen port is printed as
// "listening <port>". With --log-requests every request is printed as "request <METHOD> <path>", so that a
// client in another process (or under wine) can be followed from outside. With --token-lifetime every bearer
// token stops working S seconds after it was issued, so that a client's silent re-login can be watched. With
// --backlog every new account (without --seed) is put in a group holding N messages it has not read. With
// --cut-forward-answers the first N forward requests are carried out and their answers lost (the sockets of the account
// dropped too with --cut-forward-sockets), so that a forward's lost answer and its retry can be watched.

#include "testserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvel-test-server"));
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0 = any free)."),
                                     QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption seedOpt(QStringLiteral("seed"), QStringLiteral("Create a small demo world."));
    parser.addOption(portOpt);
    const QCommandLineOption logOpt(QStringLiteral("log-requests"),
                                    QStringLiteral("Print every request's method and path."));
    const QCommandLineOption lifetimeOpt(
            QStringLiteral("token-lifetime"),
            QStringLiteral("Seconds a bearer token works after it is issued (0 = always)."), QStringLiteral("S"),
            QStringLiteral("0"));
    const QCommandLineOption backlogOpt(QStringLiteral("backlog"),
                                        QStringLiteral("Unread messages in a group of every new account."),
                                        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption cutOpt(
            QStringLiteral("cut-forward-answers"),
            QStringLiteral("Forward requests whose answer is lost after they were carried out."), QStringLiteral("N"),
            QStringLiteral("0"));
    const QCommandLineOption cutSocketsOpt(QStringLiteral("cut-forward-sockets"),
                                           QStringLiteral("With a lost forward answer, drop the account's sockets."));
    parser.addOption(seedOpt);
    parser.addOption(logOpt);
    parser.addOption(lifetimeOpt);
    parser.addOption(backlogOpt);
    parser.addOption(cutOpt);
    parser.addOption(cutSocketsOpt);
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOpt).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "quorvel-test-server: bad port\n");
        return 2;
    }
    const int lifetime = parser.value(lifetimeOpt).toInt(&ok);
    if (!ok || lifetime < 0 || lifetime > 86400 * 365) {
        std::fprintf(stderr, "quorvel-test-server: bad token lifetime\n");
        return 2;
    }
    testserver::TestServer server;
    server.setTokenLifetime(lifetime * 1000);
    if (!server.start(quint16(port))) {
        std::fprintf(stderr, "quorvel-test-server: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    if (parser.isSet(seedOpt)) {
        server.seedDemo();
    } else if (const int backlog = parser.value(backlogOpt).toInt(); backlog > 0) {
        const qint64 anna = server.createUser(QStringLiteral("Anna Backlog"), QStringLiteral("anna_backlog")).userId;
        server.setNewAccountHook([&server, anna, backlog](qint64 uid) {
            const qint64 group = server.createGroup(anna, QStringLiteral("Backlog"), {uid});
            for (int i = 1; i <= backlog; ++i)
                server.sendMessage(anna, group, QStringLiteral("Backlog message %1").arg(i));
        });
    }
    // Counted in requests: the network layer may send a request again by itself when its connection closes
    // before the answer, so one attempt of the user can take up to three.
    int cuts = parser.value(cutOpt).toInt();
    const bool cutSockets = parser.isSet(cutSocketsOpt);
    QObject::connect(&server, &testserver::TestServer::requestReceived,
                     [&server, &cuts, cutSockets](const QString &method, const QString &path) {
                         if (cuts <= 0 || method != u"POST" || !path.endsWith(u"/forward"))
                             return;
                         --cuts;
                         server.dropReplyAfterHandling(testserver::Match(path, method, 1));
                         if (!cutSockets)
                             return;
                         const QList<testserver::LoggedRequest> seen = server.requests(path);
                         const QString token = QString::fromLatin1(seen.last().authorization).section(u' ', 1);
                         server.dropSockets(server.userIdForToken(token));
                     });
    if (parser.isSet(logOpt)) {
        QObject::connect(&server, &testserver::TestServer::requestReceived,
                         [](const QString &method, const QString &path) {
                             std::printf("request %s %s\n", qPrintable(method), qPrintable(path));
                             std::fflush(stdout);
                         });
    }
    std::printf("listening %u\n", unsigned(server.port()));
    std::fflush(stdout);
    return app.exec();
}
