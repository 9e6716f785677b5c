/*
 * Turns account actions (link code, device list, settings, blocked users) into server calls and
 * typed results. Each coroutine gets its Api through apiOf, awaits one endpoint, and parses the
 * JSON reply; failures reach the caller as exceptions. Calls that also update the client do so
 * after the server has answered, with a QPointer guarding against a client destroyed meanwhile.
 */
#include "core/account_ops.h"

#include "core/api.h"
#include "core/client.h"
#include "core/client_record.h"
#include "core/client_wire.h"
#include "core/endpoints.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/store.h"

#include <QPointer>

#include <cmath>

namespace account {

namespace {

[[noreturn]] void badReply() { throw ApiException(200, QStringLiteral("bad_reply"), Api::genericErrorText()); }

Api &apiOf(QClient *client)
{
    // Status 0 with "network" is the same pair Api gives a lost connection, so callers handle a
    // missing client like being offline.
    if (!client || !client_wire::api(*client))
        throw ApiException(0, QStringLiteral("network"), Api::genericErrorText());
    return *client_wire::api(*client);
}

} // namespace

// Both "code" and a numeric "expires" are required, while a missing "uri" just leaves that field
// at its default.
std::optional<LinkCode> readLinkCode(const json::Value &reply)
{
    const json::Value *code = json::field(reply, "code");
    const json::Value *expires = json::field(reply, "expires");
    if (!code || !code->IsString() || !expires || !expires->IsNumber())
        return std::nullopt;
    LinkCode out;
    out.code = json::toQString(*code);
    if (const json::Value *uri = json::field(reply, "uri"); uri && uri->IsString())
        out.uri = json::toQString(*uri);
    // A fractional expiry is cut toward zero, so 12.7 becomes 12. The bound lies below 2^53, where
    // doubles still hold whole numbers exactly, and keeps the cast within qint64; larger or
    // non-finite values reject the whole reply.
    if (expires->IsInt64())
        out.expires = expires->GetInt64();
    else if (const double d = expires->GetDouble(); std::isfinite(d) && std::abs(d) < 9.0e15)
        out.expires = qint64(std::trunc(d));
    else
        return std::nullopt;
    return out;
}

QCoro::Task<LinkCode> fetchLinkCode(QClient *client)
{
    const json::DocPtr reply = co_await endpoints::linkCode(apiOf(client));
    std::optional<LinkCode> code = readLinkCode(*reply);
    if (!code)
        badReply();
    co_return std::move(*code);
}

QList<DeviceInfo> readDevices(const json::Value &reply)
{
    QList<DeviceInfo> out;
    json::forEachObject(reply, "devices", [&](const json::Value &d) { out.append(DeviceInfo::fromJson(d)); });
    return out;
}

QCoro::Task<QList<DeviceInfo>> devices(QClient *client)
{
    const json::DocPtr reply = co_await endpoints::devices(apiOf(client));
    co_return readDevices(*reply);
}

QCoro::Task<> disconnectDevice(QClient *client, qint64 deviceId)
{
    co_await endpoints::removeDevice(apiOf(client), deviceId);
}

QByteArray settingBody(const SettingChange &change)
{
    json::Writer w;
    w.beginObject();
    w.key(change.key.toStdString());
    // The visitor writes whichever type the variant holds, so a boolean goes out as a JSON boolean
    // and not as text.
    std::visit([&](const auto &v) { w.value(v); }, change.value);
    w.endObject();
    return w.bytes();
}

QCoro::Task<AccountSettings> changeSetting(QClient *client, SettingChange change)
{
    QPointer<QClient> self(client);
    // Taken before the request leaves, for comparison once the reply is in.
    const quint64 account = client ? client_wire::account(*client) : 0;
    const json::DocPtr reply = co_await endpoints::patchMySettings(apiOf(client), settingBody(change));
    const json::Value *settings = json::getObject(*reply, "settings");
    if (!settings)
        badReply();
    AccountSettings applied = AccountSettings::fromJson(*settings);
    // The old account's settings stay out of the account that came after it.
    if (self && client_wire::account(*self) == account)
        self->adoptSettings(applied);
    co_return applied;
}

QCoro::Task<QList<User>> blockedUsers(QClient *client)
{
    QPointer<QClient> self(client);
    const json::DocPtr reply = co_await endpoints::blocked(apiOf(client));
    QList<User> out;
    const json::Value *list = json::field(*reply, "users");
    // Runs only while the client lives; the returned list is built from the reply either way.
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
    // Reached only if the server accepted, since a failure throws above. Users the client doesn't
    // hold are skipped.
    if (self && self->users().contains(userId))
        self->updateUser(userId, [](User &u) { u.blocked = false; });
}

} // namespace account

void QClient::adoptSettings(const AccountSettings &settings)
{
    _record->setSettings(settings);
    // Written only when a store and a signed-in user exist; the record is updated regardless,
    // before changed() tells listeners to look.
    if (_store && me())
        _store->set(QStringLiteral("settings"), QString::fromUtf8(settings.toJsonText()));
    Q_EMIT changed();
}
