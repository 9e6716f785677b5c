#include "core/ops/account.h"

#include "core/endpoints.h"
#include "core/ops/reply.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <cmath>
#include <coroutine>
#include <deque>

namespace ops::account {

namespace {

// A reply that lacks what the call promises came with a success status.
constexpr int kAnsweredStatus = 200;

Api &apiOf(QClient *client) { return reply::apiOrNetworkError(client); }

// Changes of the settings reach the server one at a time. Each reply holds the whole
// settings as the server had them after that change; two in flight on two connections
// can come back in either order, and the older, applied last, would undo the newer.
class SettingsTurns : public QObject {
public:
    explicit SettingsTurns(QObject *parent) : QObject(parent) { setObjectName(QStringLiteral("settingsTurns")); }

    static SettingsTurns &of(QClient &client)
    {
        for (QObject *child : client.children())
            if (auto *turns = dynamic_cast<SettingsTurns *>(child))
                return *turns;
        return *new SettingsTurns(&client);
    }

    // The caller's turn: at once when nobody holds it, else when the holder before it lets go.
    struct Wait {
        SettingsTurns &turns;
        bool await_ready() const noexcept
        {
            if (turns._held)
                return false;
            turns._held = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> next) { turns._waiting.push_back(next); }
        void await_resume() const noexcept {}
    };
    Wait wait() { return Wait{*this}; }

    // Hands the turn to the next waiter, from the event loop (not from inside the ending
    // holder); a waiter left when the client goes is never resumed.
    void release()
    {
        if (_waiting.empty()) {
            _held = false;
            return;
        }
        const std::coroutine_handle<> next = _waiting.front();
        _waiting.pop_front();
        QMetaObject::invokeMethod(
                this, [next] { next.resume(); }, Qt::QueuedConnection);
    }

private:
    bool _held = false;
    std::deque<std::coroutine_handle<>> _waiting;
};

// Holds a turn until it goes out of scope, a throw included.
class Turn {
public:
    explicit Turn(SettingsTurns &turns) : _turns(&turns) {}
    Turn(const Turn &) = delete;
    Turn &operator=(const Turn &) = delete;
    ~Turn()
    {
        if (_turns)
            _turns->release();
    }

private:
    QPointer<SettingsTurns> _turns;
};

// Sign-out and deletion differ only in their server call.
QCoro::Task<> leave(QClient *c, bool deletion)
{
    QPointer<QClient> client(c);
    if (!client || !client_wire::startLeaving(*client))
        co_return;
    struct Done {
        QPointer<QClient> client;
        ~Done()
        {
            if (client)
                client_wire::leavingDone(*client);
        }
    } done{client};
    Api &api = *client_wire::api(*client);
    if (deletion)
        co_await endpoints::deleteMe(api);
    else
        co_await endpoints::logout(api);
    if (client)
        co_await client_wire::endSession(*client);
}

} // namespace

QCoro::Task<> linkWithCode(QClient *c, QString code)
{
    QPointer<QClient> client(c);
    Api &api = apiOf(client);
    const endpoints::Device described = client_wire::deviceDescription(*client);
    json::DocPtr answer = co_await endpoints::linkDevice(api, described, code);
    if (!client)
        co_return;
    co_await client_wire::adoptLink(*client, std::move(answer));
}

QCoro::Task<> logout(QClient *client) { return leave(client, false); }

QCoro::Task<> deleteAccount(QClient *client) { return leave(client, true); }

std::optional<LinkCode> readLinkCode(const json::Value &answer)
{
    const json::Value *code = json::field(answer, "code");
    const json::Value *expires = json::field(answer, "expires");
    if (!code || !code->IsString() || !expires || !expires->IsNumber())
        return std::nullopt;
    LinkCode out;
    out.code = json::toQString(*code);
    if (const json::Value *uri = json::field(answer, "uri"); uri && uri->IsString())
        out.uri = json::toQString(*uri);
    if (expires->IsInt64())
        out.expires = expires->GetInt64();
    else if (const double d = expires->GetDouble(); std::isfinite(d) && std::abs(d) < 9.0e15)
        out.expires = qint64(std::trunc(d));
    else
        return std::nullopt;
    return out;
}

QCoro::Task<LinkCode> linkCode(QClient *client)
{
    const json::DocPtr answer = co_await endpoints::linkCode(apiOf(client));
    std::optional<LinkCode> code = readLinkCode(*answer);
    if (!code)
        reply::badReply(kAnsweredStatus);
    co_return std::move(*code);
}

QList<DeviceInfo> readDevices(const json::Value &answer)
{
    QList<DeviceInfo> out;
    json::forEachObject(answer, "devices", [&](const json::Value &d) { out.append(DeviceInfo::fromJson(d)); });
    return out;
}

QCoro::Task<QList<DeviceInfo>> devices(QClient *client)
{
    const json::DocPtr answer = co_await endpoints::devices(apiOf(client));
    co_return readDevices(*answer);
}

QCoro::Task<> disconnectDevice(QClient *client, qint64 deviceId)
{
    co_await endpoints::removeDevice(apiOf(client), deviceId);
}

QCoro::Task<AccountSettings> changeSetting(QClient *client, SettingChange change)
{
    QPointer<QClient> self(client);
    const quint64 accountNow = client ? client_wire::account(*client) : 0;
    apiOf(client); // no client fails at once, before waiting for a turn
    SettingsTurns &turns = SettingsTurns::of(*client);
    co_await turns.wait();
    const Turn held(turns);
    // A change asked for by the account before is not sent for the one after it.
    if (!self || client_wire::account(*self) != accountNow)
        throw CancelledException();
    const json::DocPtr answer = co_await endpoints::patchMySettings(apiOf(self), change);
    const json::Value *settings = json::getObject(*answer, "settings");
    if (!settings)
        reply::badReply(kAnsweredStatus);
    AccountSettings applied = AccountSettings::fromJson(*settings);
    // The old account's settings stay out of the account that came after it.
    if (self && client_wire::account(*self) == accountNow)
        self->adoptSettings(applied);
    co_return applied;
}

QCoro::Task<QList<User>> blocked(QClient *client)
{
    QPointer<QClient> self(client);
    const json::DocPtr answer = co_await endpoints::blocked(apiOf(client));
    QList<User> out;
    const json::Value *list = json::field(*answer, "users");
    if (self && list)
        client_wire::adoptUsers(*self, *list);
    if (list && list->IsArray())
        json::forEachObjectIn(*list, [&](const json::Value &u) { out.append(User::fromJson(u)); });
    co_return out;
}

QCoro::Task<> unblock(QClient *client, qint64 userId)
{
    QPointer<QClient> self(client);
    co_await endpoints::unblockUser(apiOf(client), userId);
    if (self && self->users().contains(userId))
        self->updateUser(userId, [](User &u) { u.blocked = false; });
}

} // namespace ops::account
