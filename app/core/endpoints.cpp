// The paths, queries and bodies of the server calls.
#include "core/endpoints.h"

namespace endpoints {

namespace {

// Turns each server call into a path under one common prefix, a query or JSON body where the call
// has one, and a request handed to `Api`. The task from `Api` goes back to the caller unawaited,
// so replies and failures pass through unseen and no state is kept here. Path, query and body are
// built during the call itself, before anyone awaits the task. The file transfers and the live
// connection's frames are only described or encoded; their senders are elsewhere. Optional parts
// follow two patterns: left out when unset, or written even when empty because the server reads
// the empty value.
const QString kPrefix = QStringLiteral("/api/v1");

// Numeric ids take the same route into a path as typed text, through `Api::segment`, so 42 becomes
// the single segment "42".
QString id(qint64 value) { return Api::segment(QString::number(value)); }

// `rest` is appended as it stands, without escaping, so it must be a fixed suffix with its own
// leading slash and never typed text. `chatPath(42, "/read")` gives "/api/v1/chats/42/read";
// without `rest` the path is the chat itself.
QString chatPath(qint64 chatId, const QString &rest = {})
{
    return kPrefix + QStringLiteral("/chats/") + id(chatId) + rest;
}

// Messages are addressed by their own id, without the chat's, so editing, reacting and pinning
// need no chat id. `rest` follows the same rule as in `chatPath`: `messagePath(7, "/pin")` gives
// "/api/v1/messages/7/pin".
QString messagePath(qint64 messageId, const QString &rest = {})
{
    return kPrefix + QStringLiteral("/messages/") + id(messageId) + rest;
}

// Shared by `loginDevice` and `linkDevice`. The login passes an empty code, which drops the "code"
// key altogether instead of sending it as "".
QByteArray deviceBody(const Device &device, const QString &code)
{
    json::Writer w;
    w.beginObject();
    w.member("device_id", device.deviceId);
    w.member("platform", device.platform);
    w.member("device_name", device.deviceName);
    w.member("app_version", device.appVersion);
    if (!code.isEmpty())
        w.member("code", code);
    w.endObject();
    return w.bytes();
}

// Needs an object already open in `w`, as it adds one member to it. The key is written even for an
// empty list, so a caller that wants it left out must test first, as `messageBody` does.
void writeEntities(json::Writer &w, const QList<Entity> &entities)
{
    w.key("entities");
    w.beginArray();
    for (const Entity &e : entities)
        e.toJson(w);
    w.endArray();
}

} // namespace

QCoro::Task<json::DocPtr> loginDevice(Api &api, const Device &device)
{
    // The `false` is what sends the request without the token. `linkDevice` does the same; the
    // other requests use the shorter `Api` methods, which take no such flag.
    return api.call(QStringLiteral("POST"), kPrefix + QStringLiteral("/auth/device"), false, deviceBody(device, {}));
}

QCoro::Task<json::DocPtr> linkDevice(Api &api, const Device &device, const QString &code)
{
    return api.call(QStringLiteral("POST"), kPrefix + QStringLiteral("/auth/link"), false, deviceBody(device, code));
}

QCoro::Task<json::DocPtr> logout(Api &api)
{
    // There is nothing to say, yet the body is an empty JSON object, not zero bytes. The other
    // posts without arguments do the same.
    return api.post(kPrefix + QStringLiteral("/auth/logout"), QByteArrayLiteral("{}"));
}

QCoro::Task<json::DocPtr> me(Api &api) { return api.get(kPrefix + QStringLiteral("/me")); }

QCoro::Task<json::DocPtr> deleteMe(Api &api) { return api.del(kPrefix + QStringLiteral("/me")); }

// Each test asks whether a field is set, not whether it holds text. A bio set to "" is sent as
// {"bio":""}, while an unset one is absent; with nothing set the body is {}.
QByteArray profileBody(const ProfileEdit &change)
{
    json::Writer w;
    w.beginObject();
    if (change.name)
        w.member("name", *change.name);
    if (change.bio)
        w.member("bio", *change.bio);
    if (change.username)
        w.member("username", *change.username);
    if (change.avatar)
        w.member("avatar", *change.avatar);
    w.endObject();
    return w.bytes();
}

QCoro::Task<json::DocPtr> updateMe(Api &api, const ProfileEdit &change)
{
    return api.patch(kPrefix + QStringLiteral("/me"), profileBody(change));
}

QString usernamePath(const QString &username)
{
    // Typed text: "/", "?" or "%" in it must not reach another route or a query.
    return kPrefix + QStringLiteral("/usernames/") + Api::segment(username);
}

QCoro::Task<json::DocPtr> usernameAvailability(Api &api, const QString &username)
{
    return api.get(usernamePath(username));
}

QCoro::Task<json::DocPtr> myInvite(Api &api, bool reset)
{
    // The key is present only for a reset; there is no "reset"="0". Although this is a GET, with
    // the key it replaces the link, so repeating the request replaces it once more.
    Api::Query query;
    if (reset)
        query.append({QStringLiteral("reset"), QStringLiteral("1")});
    return api.get(kPrefix + QStringLiteral("/me/invite"), query);
}

QByteArray accountSettingBody(const AccountSettingEdit &setting)
{
    json::Writer w;
    w.beginObject();
    // The key is data from the edit here, not a literal, and goes out unchanged, so the caller
    // must name a setting the server knows.
    w.key(setting.key.toStdString());
    // The generic lambda picks the `Writer::value` overload for whichever type the variant holds,
    // so the value keeps its JSON type. A type added to the variant needs an overload that accepts
    // it, or this stops compiling.
    std::visit([&](const auto &v) { w.value(v); }, setting.value);
    w.endObject();
    return w.bytes();
}

QCoro::Task<json::DocPtr> patchMySettings(Api &api, const AccountSettingEdit &setting)
{
    return api.patch(kPrefix + QStringLiteral("/me/settings"), accountSettingBody(setting));
}

QCoro::Task<json::DocPtr> devices(Api &api) { return api.get(kPrefix + QStringLiteral("/devices")); }

QCoro::Task<json::DocPtr> removeDevice(Api &api, qint64 deviceId)
{
    return api.del(kPrefix + QStringLiteral("/devices/") + id(deviceId));
}

QCoro::Task<json::DocPtr> linkCode(Api &api)
{
    return api.post(kPrefix + QStringLiteral("/devices/link-code"), QByteArrayLiteral("{}"));
}

QCoro::Task<json::DocPtr> blocked(Api &api) { return api.get(kPrefix + QStringLiteral("/blocked")); }

QCoro::Task<json::DocPtr> user(Api &api, qint64 userId)
{
    return api.get(kPrefix + QStringLiteral("/users/") + id(userId));
}

QCoro::Task<json::DocPtr> sync(Api &api, qint64 pts)
{
    // Sent even when 0, unlike the optional ids in `search` and `sharedMessages`.
    return api.get(kPrefix + QStringLiteral("/sync"), {{QStringLiteral("pts"), QString::number(pts)}});
}

QCoro::Task<json::DocPtr> chats(Api &api) { return api.get(kPrefix + QStringLiteral("/chats")); }

QCoro::Task<json::DocPtr> chat(Api &api, qint64 chatId) { return api.get(chatPath(chatId)); }

QCoro::Task<json::DocPtr> joinChat(Api &api, qint64 chatId)
{
    return api.post(chatPath(chatId) + QStringLiteral("/join"), QByteArrayLiteral("{}"));
}

QCoro::Task<json::DocPtr> unblockUser(Api &api, qint64 userId)
{
    return api.del(kPrefix + QStringLiteral("/blocked/") + id(userId));
}

QCoro::Task<json::DocPtr> leaveChat(Api &api, qint64 chatId)
{
    return api.post(chatPath(chatId) + QStringLiteral("/leave"), QByteArrayLiteral("{}"));
}

QCoro::Task<json::DocPtr> members(Api &api, qint64 chatId, int offset, int limit)
{
    // Members are paged by position, while the message lists are paged by message id. Both numbers
    // are sent even when 0.
    return api.get(chatPath(chatId) + QStringLiteral("/members"),
                   Api::Query{{QStringLiteral("offset"), QString::number(offset)},
                              {QStringLiteral("limit"), QString::number(limit)}});
}

// An empty list still sends a request, with {"user_ids":[]}; ids go in the given order and
// repeated ones are kept.
QCoro::Task<json::DocPtr> addMembers(Api &api, qint64 chatId, const QList<qint64> &userIds)
{
    json::Writer w;
    w.beginObject();
    w.key("user_ids");
    w.beginArray();
    for (qint64 u : userIds)
        w.value(u);
    w.endArray();
    w.endObject();
    return api.post(chatPath(chatId) + QStringLiteral("/members"), w.bytes());
}

QCoro::Task<json::DocPtr> setMemberRole(Api &api, qint64 chatId, qint64 userId, const QString &role)
{
    json::Writer w;
    w.beginObject();
    w.member("role", role);
    w.endObject();
    return api.patch(chatPath(chatId) + QStringLiteral("/members/") + id(userId), w.bytes());
}

QCoro::Task<json::DocPtr> removeMember(Api &api, qint64 chatId, qint64 userId)
{
    return api.del(chatPath(chatId) + QStringLiteral("/members/") + id(userId));
}

QCoro::Task<json::DocPtr> pinnedMessages(Api &api, qint64 chatId, int limit)
{
    // The same route as `messages` and `sharedMessages`; the "pinned" key selects the list. There
    // is no anchor, so a caller gets one page and cannot ask for the next.
    return api.get(chatPath(chatId) + QStringLiteral("/messages"),
                   Api::Query{{QStringLiteral("pinned"), QStringLiteral("1")},
                              {QStringLiteral("limit"), QString::number(limit)}});
}

QCoro::Task<json::DocPtr> commonChats(Api &api, qint64 userId)
{
    return api.get(kPrefix + QStringLiteral("/users/") + id(userId) + QStringLiteral("/common-chats"));
}

QCoro::Task<json::DocPtr> putContact(Api &api, qint64 userId, const QString &name)
{
    json::Writer w;
    w.beginObject();
    // Written even when empty: "" is a meaningful value here, so an emptiness test would change
    // the call.
    w.member("name", name);
    w.endObject();
    return api.put(kPrefix + QStringLiteral("/contacts/") + id(userId), w.bytes());
}

QCoro::Task<json::DocPtr> deleteContact(Api &api, qint64 userId)
{
    return api.del(kPrefix + QStringLiteral("/contacts/") + id(userId));
}

QCoro::Task<json::DocPtr> blockUser(Api &api, qint64 userId)
{
    return api.put(kPrefix + QStringLiteral("/blocked/") + id(userId), QByteArrayLiteral("{}"));
}

QCoro::Task<json::DocPtr> openPrivate(Api &api, qint64 userId)
{
    json::Writer w;
    w.beginObject();
    w.member("user_id", userId);
    w.endObject();
    return api.post(kPrefix + QStringLiteral("/chats/private"), w.bytes());
}

// An empty avatar is left out, but an empty member list is not. Title "Trip", members 5 and 9 and
// no avatar give {"title":"Trip","member_ids":[5,9]}.
QByteArray groupBody(const QString &title, const QList<qint64> &memberIds, const QString &avatar)
{
    json::Writer w;
    w.beginObject();
    w.member("title", title);
    w.key("member_ids");
    w.beginArray();
    for (qint64 i : memberIds)
        w.value(i);
    w.endArray();
    if (!avatar.isEmpty())
        w.member("avatar", avatar);
    w.endObject();
    return w.bytes();
}

QCoro::Task<json::DocPtr> createGroup(Api &api, const QString &title, const QList<qint64> &memberIds,
                                      const QString &avatar)
{
    return api.post(kPrefix + QStringLiteral("/chats/group"), groupBody(title, memberIds, avatar));
}

// Only the username depends on being filled in. Title "News" with the other two empty gives
// {"title":"News","about":""}.
QByteArray channelBody(const QString &title, const QString &about, const QString &username)
{
    json::Writer w;
    w.beginObject();
    w.member("title", title);
    w.member("about", about);
    if (!username.isEmpty())
        w.member("username", username);
    w.endObject();
    return w.bytes();
}

QCoro::Task<json::DocPtr> createChannel(Api &api, const QString &title, const QString &about, const QString &username)
{
    return api.post(kPrefix + QStringLiteral("/chats/channel"), channelBody(title, about, username));
}

QCoro::Task<json::DocPtr> readChat(Api &api, qint64 chatId, qint64 maxId)
{
    json::Writer w;
    w.beginObject();
    w.member("max_id", maxId);
    w.endObject();
    return api.post(chatPath(chatId, QStringLiteral("/read")), w.bytes());
}

QCoro::Task<json::DocPtr> putDraft(Api &api, qint64 chatId, const QString &text, qint64 replyTo)
{
    json::Writer w;
    w.beginObject();
    w.member("text", text);
    // 0 is written too, where `messageBody` leaves it out, so a draft that no longer replies to
    // anything says so. A cleared draft is {"text":"","reply_to":0}.
    w.member("reply_to", replyTo);
    w.endObject();
    return api.put(chatPath(chatId, QStringLiteral("/draft")), w.bytes());
}

QCoro::Task<json::DocPtr> deleteChat(Api &api, qint64 chatId, bool forAll)
{
    // The flag travels in the query, as "1" or not at all. `clearChat` and `deleteMessages` put it
    // in the body instead, as a boolean that is written when false too.
    Api::Query query;
    if (forAll)
        query.append({QStringLiteral("for_all"), QStringLiteral("1")});
    return api.del(chatPath(chatId), query);
}

QCoro::Task<json::DocPtr> clearChat(Api &api, qint64 chatId, bool forAll)
{
    json::Writer w;
    w.beginObject();
    w.member("for_all", forAll);
    w.endObject();
    return api.post(chatPath(chatId, QStringLiteral("/clear")), w.bytes());
}

// The tests look at presence, not at the value: unpinning is `pinned` set to false and gives
// {"pinned":false}. Testing the value itself would make it impossible to unpin, unarchive or clear
// the unread mark.
QByteArray chatSettingsBody(const ChatSettingsEdit &setting)
{
    json::Writer w;
    w.beginObject();
    if (setting.pinned)
        w.member("pinned", *setting.pinned);
    if (setting.archived)
        w.member("archived", *setting.archived);
    if (setting.unreadMark)
        w.member("unread_mark", *setting.unreadMark);
    if (setting.mutedUntil)
        w.member("muted_until", *setting.mutedUntil);
    w.endObject();
    return w.bytes();
}

QCoro::Task<json::DocPtr> patchChatSettings(Api &api, qint64 chatId, const ChatSettingsEdit &setting)
{
    return api.patch(chatPath(chatId, QStringLiteral("/settings")), chatSettingsBody(setting));
}

// As in `profileBody`, a field set to an empty text is still sent, which lets a caller empty it,
// while an unset field is absent.
QByteArray chatChangeBody(const ChatEdit &change)
{
    json::Writer w;
    w.beginObject();
    if (change.title)
        w.member("title", *change.title);
    if (change.about)
        w.member("about", *change.about);
    if (change.avatar)
        w.member("avatar", *change.avatar);
    if (change.username)
        w.member("username", *change.username);
    if (change.permissions) {
        w.key("permissions");
        // Writes the complete value for the key just opened, so nothing may come between the two
        // lines.
        change.permissions->toJson(w);
    }
    w.endObject();
    return w.bytes();
}

QCoro::Task<json::DocPtr> updateChat(Api &api, qint64 chatId, const ChatEdit &change)
{
    return api.patch(chatPath(chatId), chatChangeBody(change));
}

QCoro::Task<json::DocPtr> sharedMessages(Api &api, qint64 chatId, const QString &filter, qint64 beforeId, int limit)
{
    Api::Query query{{QStringLiteral("filter"), filter}, {QStringLiteral("limit"), QString::number(limit)}};
    // 0 asks for the first page. For the next one the caller passes an id as the bound: 900 with
    // limit 30 adds "before"=900 after "limit"=30.
    if (beforeId != 0)
        query.append({QStringLiteral("before"), QString::number(beforeId)});
    return api.get(chatPath(chatId, QStringLiteral("/messages")), query);
}

QCoro::Task<json::DocPtr> chatInvite(Api &api, qint64 chatId)
{
    return api.get(chatPath(chatId, QStringLiteral("/invite")));
}

// Shares its path with `chatInvite`; only the method separates reading the link from replacing it.
// The personal link differs: `myInvite` uses GET for both.
QCoro::Task<json::DocPtr> resetChatInvite(Api &api, qint64 chatId)
{
    return api.post(chatPath(chatId, QStringLiteral("/invite")), QByteArrayLiteral("{}"));
}

QCoro::Task<json::DocPtr> messages(Api &api, qint64 chatId, HistoryPage page, qint64 anchorId, int limit)
{
    Api::Query query{{QStringLiteral("limit"), QString::number(limit)}};
    const QString anchor = QString::number(anchorId);
    // Exactly one anchor key is added, or none for the newest page, where `anchorId` is ignored.
    // `before` with 900 and the default limit gives "limit"=50, "before"=900. A new kind of page
    // needs its own case, or its request would carry the limit alone and look like the newest
    // page.
    switch (page) {
    case HistoryPage::newest:
        break;
    case HistoryPage::before:
        query.append({QStringLiteral("before"), anchor});
        break;
    case HistoryPage::after:
        query.append({QStringLiteral("after"), anchor});
        break;
    case HistoryPage::around:
        query.append({QStringLiteral("around"), anchor});
        break;
    }
    return api.get(chatPath(chatId, QStringLiteral("/messages")), query);
}

// The chat id is not in the body; `postMessage` puts it in the path. The client id comes from the
// message and is not made here, so building the body again for the same message repeats it. Client
// id "c1", text "hi" and a reply to 7 give {"client_id":"c1","text":"hi","reply_to":7}.
QByteArray messageBody(const Message &m)
{
    json::Writer w;
    w.beginObject();
    w.member("client_id", m.clientId);
    w.member("text", m.text);
    if (!m.entities.isEmpty())
        writeEntities(w, m.entities);
    // Media go as an array in the message's order, even when there is only one.
    if (!m.media.isEmpty()) {
        w.key("media");
        w.beginArray();
        for (const Media &media : m.media)
            media.toJson(w, models::Form::plain);
        w.endArray();
    }
    if (m.replyToId != 0)
        w.member("reply_to", m.replyToId);
    w.endObject();
    return w.bytes();
}

QCoro::Task<json::DocPtr> postMessage(Api &api, const Message &message)
{
    return api.post(chatPath(message.chatId, QStringLiteral("/messages")), messageBody(message));
}

QCoro::Task<json::DocPtr> deleteMessages(Api &api, qint64 chatId, const QList<qint64> &ids, bool forAll)
{
    json::Writer w;
    w.beginObject();
    w.key("ids");
    w.beginArray();
    for (qint64 i : ids)
        w.value(i);
    w.endArray();
    w.member("for_all", forAll);
    w.endObject();
    return api.post(chatPath(chatId, QStringLiteral("/messages/delete")), w.bytes());
}

// The two arrays are matched by position, so the caller must keep them equally long and in the
// same order: ids 11, 12 with client ids "a", "b" pair 11 with "a". The body names the source
// chat; the target is in the path.
QByteArray forwardBody(qint64 fromChatId, const QList<qint64> &ids, const QStringList &clientIds)
{
    json::Writer w;
    w.beginObject();
    w.member("from_chat_id", fromChatId);
    w.key("ids");
    w.beginArray();
    for (qint64 i : ids)
        w.value(i);
    w.endArray();
    w.key("client_ids");
    w.beginArray();
    for (const QString &c : clientIds)
        w.value(c);
    w.endArray();
    w.endObject();
    return w.bytes();
}

QCoro::Task<json::DocPtr> forwardMessages(Api &api, qint64 toChatId, qint64 fromChatId, const QList<qint64> &ids,
                                          const QStringList &clientIds)
{
    return api.post(chatPath(toChatId, QStringLiteral("/forward")), forwardBody(fromChatId, ids, clientIds));
}

QCoro::Task<json::DocPtr> editMessage(Api &api, qint64 messageId, const QString &text, const QList<Entity> &entities)
{
    json::Writer w;
    w.beginObject();
    w.member("text", text);
    // Without the emptiness test of `messageBody`, so an edit that leaves no entities sends
    // "entities":[] and states it openly.
    writeEntities(w, entities);
    w.endObject();
    return api.patch(messagePath(messageId), w.bytes());
}

QCoro::Task<json::DocPtr> react(Api &api, qint64 messageId, const QString &emoji)
{
    json::Writer w;
    w.beginObject();
    // Must be written when empty as well, since "" is how the own reaction is removed.
    w.member("emoji", emoji);
    w.endObject();
    return api.post(messagePath(messageId, QStringLiteral("/reaction")), w.bytes());
}

// Pinning and unpinning are one route; false in the body is the unpin.
QCoro::Task<json::DocPtr> pinMessage(Api &api, qint64 messageId, bool pinned)
{
    json::Writer w;
    w.beginObject();
    w.member("pinned", pinned);
    w.endObject();
    return api.post(messagePath(messageId, QStringLiteral("/pin")), w.bytes());
}

QCoro::Task<json::DocPtr> messageReactions(Api &api, qint64 messageId)
{
    return api.get(messagePath(messageId, QStringLiteral("/reactions")));
}

// Both optional keys are left out at 0, but the tests differ: a negative limit is dropped as well,
// while any chat id other than 0 is sent. "cat" in no particular chat with limit 20 gives "q"=cat,
// "limit"=20.
QCoro::Task<json::DocPtr> search(Api &api, const QString &q, qint64 chatId, int limit)
{
    Api::Query query{{QStringLiteral("q"), q}};
    if (chatId != 0)
        query.append({QStringLiteral("chat_id"), QString::number(chatId)});
    if (limit > 0)
        query.append({QStringLiteral("limit"), QString::number(limit)});
    return api.get(kPrefix + QStringLiteral("/search"), query);
}

QCoro::Task<json::DocPtr> resolve(Api &api, Resolve by, const QString &value)
{
    QString key;
    // There is no default, so a new enumerator needs its case here; otherwise the key stays empty
    // and the value goes out unnamed.
    switch (by) {
    case Resolve::username:
        key = QStringLiteral("username");
        break;
    case Resolve::invite:
        key = QStringLiteral("invite");
        break;
    case Resolve::chatInvite:
        key = QStringLiteral("chat_invite");
        break;
    }
    return api.get(kPrefix + QStringLiteral("/resolve"), {{key, value}});
}

// For a caller that holds an invite's token instead of the chat's id; with the id, `joinChat` is
// the call.
QCoro::Task<json::DocPtr> join(Api &api, const QString &token)
{
    json::Writer w;
    w.beginObject();
    w.member("token", token);
    w.endObject();
    return api.post(kPrefix + QStringLiteral("/join"), w.bytes());
}

// The name and type go in the query because the request body is the file's bytes and has no room
// for JSON.
Target fileUpload(const QString &name, const QString &mime)
{
    Target t{kPrefix + QStringLiteral("/files"), {{QStringLiteral("name"), name}}};
    if (!mime.isEmpty())
        t.query.append({QStringLiteral("mime"), mime});
    return t;
}

// The file id is text, so it goes through `Api::segment` directly and not through `id`. A thumb of
// 0 or less adds no query at all.
Target fileDownload(const QString &fileId, int thumb)
{
    Target t{kPrefix + QStringLiteral("/files/") + Api::segment(fileId), {}};
    if (thumb > 0)
        t.query.append({QStringLiteral("thumb"), QString::number(thumb)});
    return t;
}

// Comes first in an upload by pieces: `uploadPiece`, `uploadStatus` and `uploadPath` all need the
// upload's id, and this call does not. The type is sent even when empty, unlike in `fileUpload`.
QCoro::Task<json::DocPtr> openUpload(Api &api, const QString &name, qint64 size, const QString &mime)
{
    json::Writer w;
    w.beginObject();
    w.member("name", name);
    w.member("size", size);
    w.member("mime", mime);
    w.endObject();
    return api.post(kPrefix + QStringLiteral("/uploads"), w.bytes());
}

// The offset is sent for the first piece too, as "offset"=0.
Target uploadPiece(const QString &uploadId, qint64 offset)
{
    return {uploadPath(uploadId), {{QStringLiteral("offset"), QString::number(offset)}}};
}

QCoro::Task<json::DocPtr> uploadStatus(Api &api, const QString &uploadId) { return api.get(uploadPath(uploadId)); }

// One address serves sending a piece, asking for the status and giving up the upload; only the
// HTTP method differs, so a change here affects all three.
QString uploadPath(const QString &uploadId) { return kPrefix + QStringLiteral("/uploads/") + Api::segment(uploadId); }

QString wsPath() { return kPrefix + QStringLiteral("/ws"); }

// A literal, as nothing in it varies. Like the other frames it names its kind under "t", which
// comes first.
QByteArray pingFrame() { return QByteArrayLiteral(R"({"t":"ping"})"); }

// Both states are sent: false reports that the user has looked away.
QByteArray activeFrame(bool visible)
{
    json::Writer w;
    w.beginObject();
    w.member("t", "active");
    w.member("v", visible);
    w.endObject();
    return w.bytes();
}

// Reports arrival on the device, not reading; `readChat` does that, over HTTP. One id covers the
// chat, so no list of messages is sent.
QByteArray ackFrame(qint64 chatId, qint64 maxId)
{
    json::Writer w;
    w.beginObject();
    w.member("t", "ack");
    w.member("chat_id", chatId);
    w.member("max_id", maxId);
    w.endObject();
    return w.bytes();
}

QByteArray typingFrame(qint64 chatId, const QString &action)
{
    json::Writer w;
    w.beginObject();
    w.member("t", "typing");
    w.member("chat_id", chatId);
    w.member("action", action);
    w.endObject();
    return w.bytes();
}

} // namespace endpoints
