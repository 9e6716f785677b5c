#pragma once
// What the benchmarks that run a real QClient share: an in-memory device and a wait that
// turns the event loop until a condition holds.

#include "core/client.h"
#include "core/device.h"
#include "core/prefs.h"

#include "testserver.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>

#include <optional>

class BenchDevice : public DeviceServices {
public:
    BenchDevice()
    {
        for (int i = 0; i < 64; ++i)
            ident.deviceId.append(QLatin1Char("0123456789abcdef"[QRandomGenerator::global()->bounded(16)]));
        ident.platform = QStringLiteral("windows");
        ident.deviceName = QStringLiteral("Тест bench");
    }
    void useDataDir(const QString &) override {}
    QCoro::Task<DeviceIdentity> identity() override { co_return DeviceIdentity(ident); }
    QCoro::Task<std::optional<QString>> readToken() override { co_return std::optional<QString>(token); }
    QCoro::Task<> writeToken(std::optional<QString> t) override
    {
        token = t;
        co_return;
    }
    QCoro::Task<> configureService(ServiceConfig) override { co_return; }
    QCoro::Task<> setAppVisible(bool) override { co_return; }
    QCoro::Task<> setOpenChat(qint64) override { co_return; }
    QCoro::Task<bool> notificationsAllowed() override { co_return true; }

    DeviceIdentity ident;
    std::optional<QString> token;
};

// A client of `server` for `device`, with its store under `dir`.
inline std::unique_ptr<QClient> makeClient(Prefs *prefs, BenchDevice &device, const QTemporaryDir &dir,
                                           const QString &server)
{
    ClientOptions options;
    options.dataDir = dir.filePath(QStringLiteral("data"));
    options.server = server;
    return std::make_unique<QClient>(prefs, &device, options);
}

// Runs the event loop until `done` holds or `limitMs` passed; false on time-out.
template<typename F>
bool spinUntil(F &&done, int limitMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs)
            return false;
        QTimer wake;
        wake.setSingleShot(true);
        wake.start(5);
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The local test server and one QClient signed in against it and online, in a data
// directory of its own.
struct BenchRig {
    testserver::TestServer server;
    BenchDevice device;
    QTemporaryDir dir;
    std::unique_ptr<Prefs> prefs;
    std::unique_ptr<QClient> client;

    // False, with the reason on stderr, when the server or the client did not come up.
    bool start()
    {
        if (!server.start()) {
            std::fprintf(stderr, "cannot start the test server\n");
            return false;
        }
        prefs = Prefs::loadFile(dir.filePath(QStringLiteral("prefs.ini")));
        client = makeClient(prefs.get(), device, dir, server.baseUrlText());
        QCoro::waitFor(client->init());
        if (!client->loggedIn() || !spinUntil([this] { return client->conn() == ConnState::online; }, 10000)) {
            std::fprintf(stderr, "the client did not get online\n");
            return false;
        }
        return true;
    }
};
