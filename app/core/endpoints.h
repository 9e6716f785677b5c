#pragma once
// The server's HTTP interface as the client uses it: one function per call, owning
// its path, its query and its body, with the keys in the order the server expects.
// Each yields the reply map of Api::call (or throws its ApiException). The functions
// only build and send: what a reply means is for their callers.

#include "core/api.h"
#include "core/models.h"
#include "core/requests.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

#include <optional>

namespace endpoints {

// The device body of the device login and the link.
struct Device {
    QString deviceId; // 64 lower-case hex digits
    QString platform;
    QString deviceName;
    QString appVersion;
};

// Where a request goes, for the transfers that Api sends itself.
struct Target {
    QString path;
    Api::Query query;
};

// ---- authentication and own account ----------------------------------------------------
// POST /api/v1/auth/device, without the token.
QCoro::Task<json::DocPtr> loginDevice(Api &api, const Device &device);
// POST /api/v1/auth/link, without the token; `code` is sent unchanged.
QCoro::Task<json::DocPtr> linkDevice(Api &api, const Device &device, const QString &code);
// POST /api/v1/auth/logout
QCoro::Task<json::DocPtr> logout(Api &api);
// GET /api/v1/me
QCoro::Task<json::DocPtr> me(Api &api);
// DELETE /api/v1/me
QCoro::Task<json::DocPtr> deleteMe(Api &api);
// GET /api/v1/me/invite: the personal invite link; with `reset` ("reset"="1") a new one,
// and the old one stops working.
QCoro::Task<json::DocPtr> myInvite(Api &api, bool reset);

// PATCH /api/v1/me with the keys that are set, in their order.
QByteArray profileBody(const ProfileEdit &change);
QCoro::Task<json::DocPtr> updateMe(Api &api, const ProfileEdit &change);
// GET /api/v1/usernames/{username}, the name as one percent-encoded path segment.
QString usernamePath(const QString &username);
QCoro::Task<json::DocPtr> usernameAvailability(Api &api, const QString &username);

// PATCH /api/v1/me/settings with an object of exactly one key; the reply holds "settings".
QByteArray accountSettingBody(const AccountSettingEdit &setting);
QCoro::Task<json::DocPtr> patchMySettings(Api &api, const AccountSettingEdit &setting);

// ---- devices and blocking ------------------------------------------------------------------
// GET /api/v1/devices
QCoro::Task<json::DocPtr> devices(Api &api);
// DELETE /api/v1/devices/{id}
QCoro::Task<json::DocPtr> removeDevice(Api &api, qint64 deviceId);
// POST /api/v1/devices/link-code {}
QCoro::Task<json::DocPtr> linkCode(Api &api);
// GET /api/v1/blocked
QCoro::Task<json::DocPtr> blocked(Api &api);

// ---- users -------------------------------------------------------------------------------
// GET /api/v1/users/{uid}
QCoro::Task<json::DocPtr> user(Api &api, qint64 userId);
// GET /api/v1/users/{uid}/common-chats
QCoro::Task<json::DocPtr> commonChats(Api &api, qint64 userId);
// PUT /api/v1/contacts/{uid} {"name"}; "" keeps the user's own name.
QCoro::Task<json::DocPtr> putContact(Api &api, qint64 userId, const QString &name);
// DELETE /api/v1/contacts/{uid}
QCoro::Task<json::DocPtr> deleteContact(Api &api, qint64 userId);
// PUT /api/v1/blocked/{uid} {}
QCoro::Task<json::DocPtr> blockUser(Api &api, qint64 userId);

// ---- sync and chat list -------------------------------------------------------------------
// GET /api/v1/sync?pts=
QCoro::Task<json::DocPtr> sync(Api &api, qint64 pts);
// GET /api/v1/chats
QCoro::Task<json::DocPtr> chats(Api &api);

// ---- chats ------------------------------------------------------------------------------------
// GET /api/v1/chats/{id}
QCoro::Task<json::DocPtr> chat(Api &api, qint64 chatId);
// POST /api/v1/chats/private; the own id gives the saved chat.
QCoro::Task<json::DocPtr> openPrivate(Api &api, qint64 userId);
// POST /api/v1/chats/group: "title", "member_ids" (always, possibly empty), then "avatar"
// when set.
QByteArray groupBody(const QString &title, const QList<qint64> &memberIds, const QString &avatar);
QCoro::Task<json::DocPtr> createGroup(Api &api, const QString &title, const QList<qint64> &memberIds,
                                      const QString &avatar);
// POST /api/v1/chats/channel: "title", "about" (always, possibly empty), then "username"
// when not empty, as given.
QByteArray channelBody(const QString &title, const QString &about, const QString &username);
QCoro::Task<json::DocPtr> createChannel(Api &api, const QString &title, const QString &about, const QString &username);
// POST /api/v1/chats/{id}/join {}
QCoro::Task<json::DocPtr> joinChat(Api &api, qint64 chatId);
// DELETE /api/v1/blocked/{userId}
QCoro::Task<json::DocPtr> unblockUser(Api &api, qint64 userId);
// POST /api/v1/chats/{id}/leave {}
QCoro::Task<json::DocPtr> leaveChat(Api &api, qint64 chatId);
// GET /api/v1/chats/{id}/members?offset=&limit=
QCoro::Task<json::DocPtr> members(Api &api, qint64 chatId, int offset, int limit);
// POST /api/v1/chats/{id}/members {"user_ids"}
QCoro::Task<json::DocPtr> addMembers(Api &api, qint64 chatId, const QList<qint64> &userIds);
// PATCH /api/v1/chats/{id}/members/{uid} {"role"}: "admin", "member" or "owner".
QCoro::Task<json::DocPtr> setMemberRole(Api &api, qint64 chatId, qint64 userId, const QString &role);
// DELETE /api/v1/chats/{id}/members/{uid}
QCoro::Task<json::DocPtr> removeMember(Api &api, qint64 chatId, qint64 userId);
// GET /api/v1/chats/{id}/messages?pinned=1&limit=
QCoro::Task<json::DocPtr> pinnedMessages(Api &api, qint64 chatId, int limit);
// POST /api/v1/chats/{id}/read
QCoro::Task<json::DocPtr> readChat(Api &api, qint64 chatId, qint64 maxId);
// PUT /api/v1/chats/{id}/draft; the text goes untrimmed, "" clears.
QCoro::Task<json::DocPtr> putDraft(Api &api, qint64 chatId, const QString &text, qint64 replyTo);
// DELETE /api/v1/chats/{id}; "for_all"=1 deletes it for everyone, without it the chat
// goes for this account only (or it leaves the group).
QCoro::Task<json::DocPtr> deleteChat(Api &api, qint64 chatId, bool forAll);
// POST /api/v1/chats/{id}/clear
QCoro::Task<json::DocPtr> clearChat(Api &api, qint64 chatId, bool forAll);
// PATCH /api/v1/chats/{id}/settings with the set keys ("pinned", "archived",
// "unread_mark", "muted_until"; the server takes one); the reply holds the updated chat.
QByteArray chatSettingsBody(const ChatSettingsEdit &setting);
QCoro::Task<json::DocPtr> patchChatSettings(Api &api, qint64 chatId, const ChatSettingsEdit &setting);

// GET /api/v1/chats/{id}/messages: one page of the chat's history.
inline constexpr int kHistoryPage = 50;
QCoro::Task<json::DocPtr> messages(Api &api, qint64 chatId, HistoryPage page, qint64 anchorId = 0,
                                   int limit = kHistoryPage);

// The body of POST /api/v1/chats/{id}/messages: "client_id", "text", then "entities",
// "media" (plain form) and "reply_to" when set; the server derives the type.
QByteArray messageBody(const Message &message);
QCoro::Task<json::DocPtr> postMessage(Api &api, const Message &message);
// POST /api/v1/chats/{id}/messages/delete
QCoro::Task<json::DocPtr> deleteMessages(Api &api, qint64 chatId, const QList<qint64> &ids, bool forAll);
// POST /api/v1/chats/{to}/forward: "from_chat_id", "ids", "client_ids" (one per id, same order).
QByteArray forwardBody(qint64 fromChatId, const QList<qint64> &ids, const QStringList &clientIds);
QCoro::Task<json::DocPtr> forwardMessages(Api &api, qint64 toChatId, qint64 fromChatId, const QList<qint64> &ids,
                                          const QStringList &clientIds);

// ---- messages -------------------------------------------------------------------------------
// PATCH /api/v1/messages/{mid}; "entities" always, may be empty.
QCoro::Task<json::DocPtr> editMessage(Api &api, qint64 messageId, const QString &text, const QList<Entity> &entities);
// POST /api/v1/messages/{mid}/reaction; "" removes the own reaction.
QCoro::Task<json::DocPtr> react(Api &api, qint64 messageId, const QString &emoji);
// POST /api/v1/messages/{mid}/pin
QCoro::Task<json::DocPtr> pinMessage(Api &api, qint64 messageId, bool pinned);
// GET /api/v1/messages/{mid}/reactions
QCoro::Task<json::DocPtr> messageReactions(Api &api, qint64 messageId);

// ---- search, links and invites ----------------------------------------------------------
// GET /api/v1/search: "q", then "chat_id" and "limit" when set (0 leaves them out).
QCoro::Task<json::DocPtr> search(Api &api, const QString &q, qint64 chatId = 0, int limit = 0);
// GET /api/v1/resolve with exactly one of its keys.
enum class Resolve {
    username,   // "username"
    invite,     // "invite": a personal invite
    chatInvite, // "chat_invite"
};
QCoro::Task<json::DocPtr> resolve(Api &api, Resolve by, const QString &value);
// POST /api/v1/join with a chat invite's token.
QCoro::Task<json::DocPtr> join(Api &api, const QString &token);

// ---- chat editing, shared media and invite links -----------------------------------------
// PATCH /api/v1/chats/{id} with the keys that are set, in their order; "permissions"
// carries all five keys.
QByteArray chatChangeBody(const ChatEdit &change);
QCoro::Task<json::DocPtr> updateChat(Api &api, qint64 chatId, const ChatEdit &change);
// GET /api/v1/chats/{id}/messages with "filter", "limit" and, when not 0, "before".
QCoro::Task<json::DocPtr> sharedMessages(Api &api, qint64 chatId, const QString &filter, qint64 beforeId, int limit);
// GET /api/v1/chats/{id}/invite
QCoro::Task<json::DocPtr> chatInvite(Api &api, qint64 chatId);
// POST /api/v1/chats/{id}/invite {}: a new link; the old one stops working.
QCoro::Task<json::DocPtr> resetChatInvite(Api &api, qint64 chatId);

// ---- files and uploads (sent by Api's transfers) ------------------------------------------
// POST /api/v1/files with the raw bytes; "mime" left out when empty.
Target fileUpload(const QString &name, const QString &mime);
// GET /api/v1/files/{file id}; thumb 0 is the full-size file.
Target fileDownload(const QString &fileId, int thumb);
// POST /api/v1/uploads
QCoro::Task<json::DocPtr> openUpload(Api &api, const QString &name, qint64 size, const QString &mime);
// PATCH /api/v1/uploads/{upload id}?offset= with the raw piece.
Target uploadPiece(const QString &uploadId, qint64 offset);
// GET /api/v1/uploads/{upload id}
QCoro::Task<json::DocPtr> uploadStatus(Api &api, const QString &uploadId);
// DELETE /api/v1/uploads/{upload id}
QString uploadPath(const QString &uploadId);

// ---- live connection -------------------------------------------------------------------------
// The WebSocket path, after the base URL.
QString wsPath();
// The frames the client sends on it, with their keys in the order the server reads them.
// {"t":"ping"}
QByteArray pingFrame();
// {"t":"active","v":…}: whether the user is looking at the program.
QByteArray activeFrame(bool visible);
// {"t":"ack","chat_id":…,"max_id":…}: the newest message of the chat that reached the device.
QByteArray ackFrame(qint64 chatId, qint64 maxId);
// {"t":"typing","chat_id":…,"action":…}
QByteArray typingFrame(qint64 chatId, const QString &action);

} // namespace endpoints
