#pragma once
// An in-memory device for client tests (identity, token entry, background hand-over),
// and a rig that starts real QClients against the local test server with short
// timings, each in its own data directory.

#include "../task_wait.h"
#include "../client_access.h"
#include "core/client.h"
#include "core/api.h"

#include <QNetworkReply>
#include "core/prefs.h"
#include "core/store.h"

#include "testserver.h"

#include <QCoro/QCoroTask>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

inline QString randomDeviceId()
{
    QString s;
    for (int i = 0; i < 64; ++i)
        s.append(QLatin1Char("0123456789abcdef"[QRandomGenerator::global()->bounded(16)]));
    return s;
}

class FakeDevice : public DeviceServices {
public:
    explicit FakeDevice(QString deviceId = randomDeviceId())
    {
        ident.deviceId = std::move(deviceId);
        ident.platform = QStringLiteral("windows");
        ident.deviceName = QStringLiteral("Тест rig");
    }

    DeviceIdentity ident;
    std::optional<QString> token; // the stored entry
    QString rawDataDir;
    int tokenDeletes = 0;
    QList<ServiceConfig> configs;
    QList<bool> visibility;
    bool failIdentity = false;

    void useDataDir(const QString &raw) override { rawDataDir = raw; }
    QCoro::Task<DeviceIdentity> identity() override
    {
        if (failIdentity)
            throw std::runtime_error("no device secret");
        // A copy: QCoro moves from an lvalue given to co_return.
        co_return DeviceIdentity(ident);
    }
    QCoro::Task<std::optional<QString>> readToken() override { co_return std::optional<QString>(token); }
    QCoro::Task<> writeToken(std::optional<QString> t) override
    {
        if (!t || t->isEmpty()) {
            token.reset();
            ++tokenDeletes;
        } else {
            token = t;
        }
        co_return;
    }
    QCoro::Task<> configureService(ServiceConfig c) override
    {
        configs.append(c);
        co_return;
    }
    QCoro::Task<> setAppVisible(bool v) override
    {
        visibility.append(v);
        co_return;
    }
    QCoro::Task<> setOpenChat(qint64) override { co_return; }
    QCoro::Task<bool> notificationsAllowed() override { co_return true; }
};

inline ClientTimings fastTimings()
{
    ClientTimings t;
    t.ptsSaveMs = 40;
    t.syncRetryMs = 300;
    t.ackMs = 60;
    t.refreshMs = 120;
    t.readMs = 60;
    t.draftMs = 80;
    t.typingExpiryMs = 300;
    t.typingThrottleMs = 200;
    t.outboxRetryMs = 300;
    t.ws.backoffMs = {30, 60, 90, 120, 150, 200};
    t.ws.attemptTimeoutMs = 2000;
    t.api.headers = std::chrono::milliseconds(3000);
    t.api.body = std::chrono::milliseconds(3000);
    return t;
}

// Runs a task to its end on the event loop and gives its result or rethrows its error.
// (QCoro::waitFor never returns for a task that fails before its first wait.)
// The outcome lives on the heap: a task that outlasts the wait still finishes into it
// after the caller has given up, never into a stack frame that is gone.
template<typename T>
struct AwaitState {
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
};
template<typename T>
QCoro::Task<> awaitInto(std::shared_ptr<AwaitState<T>> state, QCoro::Task<T> task)
{
    try {
        state->result.emplace(co_await std::move(task));
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
}
inline QCoro::Task<> awaitInto(std::shared_ptr<AwaitState<bool>> state, QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
}
template<typename T>
void waitDone(const std::shared_ptr<AwaitState<T>> &state, int ms = 30000)
{
    if (!testwait::until([&state] { return state->done; }, ms))
        throw std::runtime_error("task did not finish");
    if (state->error)
        std::rethrow_exception(state->error);
}

template<typename T>
T await(QCoro::Task<T> task)
{
    auto state = std::make_shared<AwaitState<T>>();
    QCoro::Task<> running = awaitInto<T>(state, std::move(task));
    waitDone(state);
    return std::move(*state->result);
}
inline void await(QCoro::Task<> task, int ms = 30000)
{
    auto state = std::make_shared<AwaitState<bool>>();
    QCoro::Task<> running = awaitInto(state, std::move(task));
    waitDone(state, ms);
}

// Waits until none of the client's requests is in flight: whatever it sent by now has
// reached the server and its answer has been taken in.
[[nodiscard]] inline bool idle(QClient *client)
{
    return !client || !inside(client).api()
            || testwait::until([client] { return inside(client).api()->findChildren<QNetworkReply *>().isEmpty(); });
}

// True when nothing the client has set going is still under way: no request in flight, no
// read, delivery, draft or refresh timer armed, no fetch, catch-up or save of its place
// pending. What a step would do on its own has been done by then.
inline bool settled(QClient *client)
{
    QClientTestAccess c(client);
    return c.api()->findChildren<QNetworkReply *>().isEmpty() && c.readTimers().empty() && c.ackTimers().empty()
            && c.draftTimers().empty() && c.refreshTimers().empty() && c.userFetches().empty()
            && c.dialogFetches().empty() && !c.ptsTimer().isActive() && !c.syncing();
}

// Waits until `client` is settled (above).
[[nodiscard]] inline bool quiet(QClient *client)
{
    return testwait::until([client] { return settled(client); });
}

// Waits until every call queued on `object` so far has run: the client's events are
// delivered that way, so one emitted by now has reached its receivers.
[[nodiscard]] inline bool drained(QObject *object) { return testwait::turns(1, object); }

// Waits until the server has read every frame `client` sent on its live connection so far:
// a ping sent after them has come through.
[[nodiscard]] inline bool framesIn(QClient *client, testserver::TestServer *server)
{
    static int marks = 0;
    const int mark = ++marks;
    bool seen = false;
    const QMetaObject::Connection c = QObject::connect(
            server, &testserver::TestServer::frameReceived, [&seen, mark](qint64, const QJsonObject &f) {
                seen = seen || f.value(QStringLiteral("mark")).toInt() == mark;
            });
    inside(client).ws()->send(QByteArrayLiteral("{\"t\":\"ping\",\"mark\":") + QByteArray::number(mark) + '}');
    const bool ok = testwait::until([&seen] { return seen; });
    QObject::disconnect(c);
    return ok;
}

// One device with its own data directory and preferences; `start` builds a fresh
// QClient over them (as a restart of the program would).
struct ClientRig {
    explicit ClientRig(testserver::TestServer *server, QString deviceId = randomDeviceId())
        : server(server), device(std::move(deviceId))
    {
        prefs = Prefs::loadFile(dir.filePath(QStringLiteral("prefs.ini")));
    }

    ClientOptions options() const
    {
        ClientOptions o;
        o.dataDir = dir.filePath(QStringLiteral("data"));
        o.server = serverUrl.isEmpty() ? server->baseUrlText() : serverUrl;
        o.timings = timings;
        return o;
    }

    // The client goes once the requests it still has in flight have ended (bounded): a
    // reply that never finishes would leave its coroutines suspended for good, which the
    // leak checker reports as lost frames. A restart through start() stays abrupt, as a
    // killed process would be.
    ~ClientRig()
    {
        // Past the bound the client goes all the same: the leak checker then names the reply.
        if (client && !idle())
            qWarning("the client goes with requests in flight");
    }

    // No request in flight (::idle).
    [[nodiscard]] bool idle() const { return ::idle(client.get()); }

    // Builds the client and runs its start to the end.
    QClient *start()
    {
        client.reset();
        client = std::make_unique<QClient>(prefs.get(), &device, options());
        // A rig that lets its server take longer to answer (a heavy first login under slow
        // builds) waits as long for the start.
        await(client->init(), std::max(30000, int(timings.api.headers.count())));
        return client.get();
    }

    // Started, logged in, with the live connection in step with the server.
    QClient *startOnline(int waitMs = 5000)
    {
        QClient *c = start();
        if (!testwait::until([c] { return inside(c).conn() == ConnState::online; }, waitMs))
            qWarning("client did not get online");
        return c;
    }

    qint64 userId() const { return client && client->me() ? inside(client).me()->id : 0; }

    testserver::TestServer *server;
    ClientTimings timings = fastTimings();
    QTemporaryDir dir;
    std::unique_ptr<Prefs> prefs;
    FakeDevice device;
    QString serverUrl; // empty: the server's own
    std::unique_ptr<QClient> client;
};

// The events of one kind that a client emitted, as seen by a spy on appEvent.
template<typename Kind>
QList<Kind> eventsOf(const QSignalSpy &spy)
{
    QList<Kind> out;
    for (const QList<QVariant> &args : spy) {
        const AppEvent e = args.value(0).value<AppEvent>();
        if (const Kind *k = std::get_if<Kind>(&e))
            out.append(*k);
    }
    return out;
}

// JSON text written with single quotes (moc cannot read raw string literals).
inline QByteArray jq(const char *text)
{
    QByteArray b(text);
    b.replace('\'', '"');
    return b;
}

inline json::DocPtr parseJson(const QByteArray &text)
{
    json::DocPtr d = json::parse(text);
    return d ? d : json::emptyObject();
}
