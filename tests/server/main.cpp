// quorvel-test-server [--port N] [--seed] [--log-requests] [--token-lifetime S]: runs the in-memory server on
// 127.0.0.1 until interrupted. With --port 0 (the default) a free port is chosen; the chosen port is printed as
// "listening <port>". With --log-requests every request is printed as "request <METHOD> <path>", so that a
// client in another process (or under wine) can be followed from outside. With --token-lifetime every bearer
// token stops working S seconds after it was issued, so that a client's silent re-login can be watched.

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
    parser.addOption(seedOpt);
    parser.addOption(logOpt);
    parser.addOption(lifetimeOpt);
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
    if (parser.isSet(seedOpt))
        server.seedDemo();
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
