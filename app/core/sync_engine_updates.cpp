// Update application: one server update (live or from the catch-up) brought into the
// client's maps, the store, the open message windows and the event stream.
#include "core/sync_engine.h"
#include "core/client_record.h"

#include "core/directory.h"
#include "core/marks.h"
#include "core/outbox.h"

#include "core/app.h"
#include "core/chat_controller.h"
#include "core/store.h"

namespace {

// The bytes are copied by length, as a string_view need not end in a zero byte.
QByteArray keyName(std::string_view key) { return QByteArray(key.data(), qsizetype(key.size())); }

// The reference points into `u`, so it is good only as long as the update itself lives.
const json::Value &requiredObject(const json::Value &u, std::string_view key)
{
    const json::Value *v = json::getObject(u, key);
    if (!v)
        throw UpdateError("update without an object under " + keyName(key));
    return *v;
}

qint64 requiredNumber(const json::Value &u, std::string_view key)
{
    const json::Value *v = json::field(u, key);
    if (!v || !v->IsNumber())
        throw UpdateError("update without a numeric " + keyName(key));
    return json::toInt(v);
}

// A missing key gives an empty list, while a value that is no list throws. One non-number throws
// too, so a caller gets the whole list or nothing and never acts on part of it.
QList<qint64> numberList(const json::Value &u, std::string_view key)
{
    QList<qint64> out;
    const json::Value *v = json::field(u, key);
    if (!v)
        return out;
    if (!v->IsArray())
        throw UpdateError("update whose " + keyName(key) + " is not a list");
    for (const json::Value &e : v->GetArray()) {
        if (!e.IsNumber())
            throw UpdateError("update whose " + keyName(key) + " holds a non-number");
        out.append(json::toInt(&e));
    }
    return out;
}

} // namespace

// Picks the branch by the update's type; an unknown type matches none and changes nothing. Each
// branch reads its required keys before its first change, so an UpdateError thrown for one leaves
// the maps and the store as they were. A new branch should keep that order.
void SyncEngine::apply(const json::Value &u, bool live)
{
    const QString type = json::getString(u, "type");
    // The message, edit and whole-chat branches don't use this id: they go by the one inside their
    // own object.
    const qint64 chatId = json::getInt(u, "chat_id");

    if (type == u"message") {
        // A message from the catch-up is applied like a live one but marked silent, a flag that
        // travels on to the IncomingMessage event.
        _onMessage(Message::fromJson(requiredObject(u, "message")), !live);
    } else if (type == u"message_edit") {
        _onMessageEdit(Message::fromJson(requiredObject(u, "message")));
    } else if (type == u"messages_delete") {
        _onMessagesDelete(chatId, numberList(u, "ids"));
    } else if (type == u"reactions") {
        _onReactions(chatId, requiredNumber(u, "id"), u);
    } else if (type == u"read_inbox") {
        const qint64 maxId = requiredNumber(u, "max_id");
        const qint64 unread = json::getInt(u, "unread");
        const bool known = _r.chats().contains(chatId);
        _r.updateChat(chatId, [&](Chat &c) {
            // The read mark only moves forward: with it at 50, a late update for 40 leaves 50. The
            // unread count has no such order and is replaced by the one sent.
            c.readInboxMax = std::max(c.readInboxMax, maxId);
            c.unread = unread;
            c.unreadMark = false;
        });
        if (known && unread == 0 && _p.services())
            app::spawn(QStringLiteral("async"), _p.services()->setOpenChat(chatId));
    } else if (type == u"read_outbox") {
        const qint64 maxId = requiredNumber(u, "max_id");
        _r.updateChat(chatId, [&](Chat &c) {
            c.readOutboxMax = std::max(c.readOutboxMax, maxId);
            // What was read was also delivered: a read mark of 30 lifts a delivered mark of 25 to
            // 30, while one already at 35 stays.
            c.deliveredMax = std::max(c.deliveredMax, c.readOutboxMax);
        });
    } else if (type == u"delivered") {
        const qint64 maxId = requiredNumber(u, "max_id");
        _r.updateChat(chatId, [&](Chat &c) { c.deliveredMax = std::max(c.deliveredMax, maxId); });
    } else if (type == u"chat") {
        const json::Value &obj = requiredObject(u, "chat");
        // The users are merged before the chat is put and announced after it, so whoever hears of
        // them finds the new chat in the map.
        const Directory::ChangedUsers merged = _p.directory->upsertUsers(json::field(u, "users"));
        Chat chat = Chat::fromJson(obj);
        // `old` points into the map, so what is carried over must be copied before putChat
        // replaces the entry. A known invite survives an update that brings none, and the online
        // count is always the one held here.
        if (const Chat *old = _r.chats().find(chat.id)) {
            if (chat.invite.isEmpty())
                chat.invite = old->invite;
            chat.onlineCount = old->onlineCount;
        }
        _r.putChat(std::move(chat));
        _p.directory->announceUsers(merged);
    } else if (type == u"chat_info") {
        // Title, member count, owner and permissions keep their values when the update lacks them;
        // about, avatar and username are overwritten every time.
        _r.updateChat(chatId, [&](Chat &c) {
            if (const json::Value *v = json::field(u, "title"); v && v->IsString())
                c.title = json::toQString(*v);
            c.about = json::getString(u, "about");
            c.avatar = json::getString(u, "avatar");
            c.username = json::getString(u, "username");
            if (const json::Value *v = json::field(u, "members_count"); v && !v->IsNull())
                c.membersCount = json::toInt(v, c.membersCount);
            if (const json::Value *v = json::field(u, "owner_id"); v && !v->IsNull())
                c.ownerId = json::toInt(v, c.ownerId);
            if (const json::Value *p = json::getObject(u, "permissions"))
                c.permissions = Permissions::fromJson(*p);
        });
    } else if (type == u"chat_delete") {
        _r.removeChat(chatId);
    } else if (type == u"history_clear") {
        const qint64 maxId = requiredNumber(u, "max_id");
        _p.store()->deleteMessagesUpTo(chatId, maxId);
        if (ChatController *w = _r.window(chatId))
            w->onHistoryCleared(maxId);
        _r.updateChat(chatId, [&](Chat &c) {
            // The last message goes only if the cleared range reaches it: with max_id 100, message
            // 90 is dropped and 120 stays. A chat without one counts as 0.
            if (maxId >= (c.lastMessage ? c.lastMessage->id : 0))
                c.lastMessage.reset();
            c.unread = 0;
        });
    } else if (type == u"draft") {
        if (_r.chats().contains(chatId)) {
            // An update without a draft object means that the draft is gone: the empty value goes
            // to both the chat and the window.
            const json::Value *d = json::getObject(u, "draft");
            const std::optional<Draft> draft = d ? std::optional<Draft>(Draft::fromJson(*d)) : std::nullopt;
            _r.updateChat(chatId, [&](Chat &c) { c.draft = draft; });
            if (ChatController *w = _r.window(chatId))
                w->onDraftFromServer(draft);
        }
    } else if (type == u"user") {
        if (const json::Value *obj = json::getObject(u, "user"))
            _onUser(*obj, live);
    } else if (type == u"settings") {
        if (const json::Value *obj = json::getObject(u, "settings")) {
            _r.setSettings(AccountSettings::fromJson(*obj));
            // The text is made from the settings just set, not from the update's own JSON, so the
            // store holds what the client holds.
            _p.store()->set(QStringLiteral("settings"), QString::fromUtf8(_r.settings().toJsonText()));
            Q_EMIT _c.changed();
        }
    } else if (type == u"device") {
        const json::Value *obj = json::getObject(u, "device");
        // Device events count only while live; those from the catch-up are dropped, as are those
        // about this client's own device.
        if (obj && live) {
            DeviceInfo d = DeviceInfo::fromJson(*obj);
            if (!(_c.device() && _c.device()->id == d.id))
                _c.emitEvent(DeviceChanged{json::getString(u, "event"), std::move(d)});
        }
    }
}

// An own message first settles its pending copy; then the message goes to the chat, the store and
// the window, in that order, and only then are changes announced and the notification rule asked.
// For an unknown chat nothing is written here: the fetch takes over.
void SyncEngine::_onMessage(const Message &message, bool silent)
{
    const qint64 chatId = message.chatId;
    const qint64 myId = _r.myId();
    const bool mine = message.senderId == myId;
    if (mine && !message.clientId.isEmpty())
        _p.outbox->noteOwnCopy(message.clientId);
    if (!_r.chats().contains(chatId)) {
        // The fetched chat brings this message as its last one; the fetch then
        // reports it, so the first message of a new chat is not missed.
        if (!mine && message.type != MessageType::service)
            _p.directory->notifyAfterFetch(chatId, silent);
        _c.refreshDialog(chatId, true);
        return;
    }
    if (message.senderId > 0 && !_r.users().contains(message.senderId))
        app::spawn(QStringLiteral("async"), _c.ensureUser(message.senderId));
    // The pending copy this message replaces leaves the chat's row with it.
    const bool droppedPending = mine && !message.clientId.isEmpty() && _p.outbox->dropPending(chatId, message.clientId);
    // The server's echo of our own message once its confirmation has applied it (stored,
    // shown, the chat's last message): nothing is left to write or to tell.
    if (const Chat *known = _r.chats().find(chatId); mine && known->lastMessage && *known->lastMessage == message)
        return;

    // The chat takes the message before the window does, so that the window's listeners
    // (the read check) find it there; both are told once the window holds it.
    const ChatChanges changes = _r.updateChat(chatId,
                                              [&](Chat &chat) {
                                                  // A message no newer than the last one leaves the
                                                  // chat alone: with 200 as last, a repeated 200 or a
                                                  // late 195 neither replaces it nor adds to the
                                                  // unread count. It still goes on to the store and
                                                  // the window below.
                                                  if (message.id <= (chat.lastMessage ? chat.lastMessage->id : 0))
                                                      return;
                                                  chat.lastMessage = message;
                                                  if (!mine && message.type != MessageType::service)
                                                      chat.unread += 1;
                                                  // Another user's message, a service one included,
                                                  // brings an unmuted chat out of the archive; a muted
                                                  // chat stays there.
                                                  if (chat.archived && !chat.muted() && !mine)
                                                      chat.archived = false;
                                              },
                                              {.store = false, .announce = false});
    if (_r.isCached(chatId))
        _p.store()->saveMessage(message);
    ChatController *w = _r.window(chatId);
    // When the window reports that it took the message, settleChat is asked not to touch it a
    // second time.
    const bool told = w && w->onServerMessage(std::make_shared<Message>(message));
    // The window's listeners run synchronously and may have changed the map.
    if (changes)
        _r.settleChat(chatId, droppedPending ? changes | ChatChange::pending : changes, {.touchWindow = !told});
    else if (droppedPending)
        _r.announceChat(chatId, ChatChange::pending);
    // Searched again instead of reusing `known`, which the listeners may have left dangling; if
    // the chat is gone, there is nothing to acknowledge or report.
    const Chat *chat = _r.chats().find(chatId);
    if (!chat)
        return;
    if (!mine && message.type != MessageType::service) {
        if (chat->type == u"private")
            _p.marks->ackDelivered(chatId, message.id);
        notifyIncoming(*chat, message, silent);
    }
    _p.marks->endTyping(chatId, message.senderId);
}

// The floor is the highest id already reported for the chat or, before the first report, its read
// mark. With a read mark of 80, message 80 stays quiet and 85 is reported; 83 arriving after that
// stays quiet too.
void SyncEngine::notifyIncoming(const Chat &chat, const Message &message, bool silent)
{
    auto it = _notifiedMax.find(chat.id);
    const qint64 floor = it != _notifiedMax.end() ? it.value() : chat.readInboxMax;
    if (message.id <= floor)
        return;
    // Raised before the event goes out, so that a handler leading back here with the same message
    // does not report it twice.
    _notifiedMax.insert(chat.id, message.id);
    _c.emitEvent(IncomingMessage{chat, message, silent});
}

void SyncEngine::_onMessageEdit(const Message &message)
{
    const qint64 chatId = message.chatId;
    // Only a copy the store already holds is replaced: a chat that is not cached
    // keeps no messages, and a partial history must not gain a stray one.
    if (_r.isCached(chatId) && _p.store()->loadMessage(chatId, message.id))
        _p.store()->saveMessage(message);
    if (ChatController *w = _r.window(chatId))
        w->onMessageChanged(message);
    if (!_r.chats().contains(chatId))
        return;
    // The chat keeps its own copy of its last message, which neither the store's nor the window's
    // change reaches.
    _r.updateChat(chatId, [&](Chat &chat) {
        if (chat.lastMessage && chat.lastMessage->id == message.id)
            chat.lastMessage = message;
    });
    _c.refreshDialog(chatId);
}

// The store must delete first, as the chat's new last message is looked up there: if 12 was last
// and is deleted while 10 and 11 remain, 11 takes its place. With nothing left in the store the
// chat has no last message until the refresh.
void SyncEngine::_onMessagesDelete(qint64 chatId, const QList<qint64> &ids)
{
    _p.store()->deleteMessages(chatId, ids);
    if (ChatController *w = _r.window(chatId))
        w->onMessagesDeleted(ids);
    if (!_r.chats().contains(chatId))
        return;
    _r.updateChat(chatId, [&](Chat &chat) {
        if (!chat.lastMessage || !ids.contains(chat.lastMessage->id))
            return;
        const QList<Message> newest = _p.store()->loadMessages(chatId, 1);
        if (newest.isEmpty())
            chat.lastMessage.reset();
        else
            chat.lastMessage = newest.last();
    });
    _c.refreshDialog(chatId);
}

void SyncEngine::_onReactions(qint64 chatId, qint64 messageId, const json::Value &update)
{
    const qint64 actor = json::getInt(update, "actor_id");
    const QString emoji = json::getString(update, "emoji");
    QList<Reaction> list;
    json::forEachObject(update, "reactions", [&](const json::Value &r) { list.append(Reaction::fromJson(r)); });
    const qint64 myId = _r.myId();

    // The `me` marks in the sent list are ignored and worked out per copy: the pick already marked
    // on the message stays unless this user is the actor. Another user's reaction thus leaves our
    // mark where it was; our own moves it to the new emoji, and an empty emoji removes it. All is
    // captured by value, so the patch doesn't depend on this call's locals.
    auto patch = [actor, emoji, list, myId](Message &m) {
        std::optional<QString> mine;
        for (const Reaction &r : std::as_const(m.reactions))
            if (r.me)
                mine = r.emoji;
        if (actor == myId)
            mine = emoji.isEmpty() ? std::nullopt : std::optional<QString>(emoji);
        QList<Reaction> fresh;
        fresh.reserve(list.size());
        // A pick whose emoji is not in the new list marks nothing.
        for (const Reaction &r : list)
            fresh.append(Reaction{r.emoji, r.count, mine && r.emoji == *mine});
        m.reactions = std::move(fresh);
    };

    if (_r.isCached(chatId)) {
        // A message the store does not hold is not added; the window and the chat below are
        // patched all the same.
        if (std::optional<Message> stored = _p.store()->loadMessage(chatId, messageId)) {
            patch(*stored);
            _p.store()->saveMessage(*stored);
        }
    }
    if (ChatController *w = _r.window(chatId))
        w->onReactions(messageId, patch);
    // Nothing a chat's row or the lists show: the chat's copy of its last message is
    // kept quietly, and its next write stores it.
    _r.updateChat(chatId,
                  [&](Chat &chat) {
                      if (chat.lastMessage && chat.lastMessage->id == messageId)
                          patch(*chat.lastMessage);
                  },
                  {.store = false, .announce = false});
}

void SyncEngine::_onUser(const json::Value &obj, bool live)
{
    User user = User::fromJson(obj);
    // An object without an id names nobody.
    if (user.id <= 0)
        return;
    const User *old = _r.users().find(user.id);
    if (old && !user.contact) {
        const json::Value *contact = json::field(obj, "contact");
        // Without a contact value the object says nothing of our relation to the user, so the
        // known contact, name and block are kept. An explicit false skips this, and the fields are
        // taken as sent.
        if (!contact || contact->IsNull()) {
            user.contact = old->contact;
            user.contactName = old->contactName;
            user.blocked = old->blocked;
            // A zero last-seen time does not erase a known one.
            if (user.lastSeen == 0)
                user.lastSeen = old->lastSeen;
            // An online state replayed by the catch-up may be long past, so the current one stays.
            if (!live)
                user.online = old->online;
        }
    }
    // `old` must not be used from here on, as storing may replace the entry it points to.
    const ClientRecord::StoredUser stored = _r.storeUser(user);
    if (stored.own)
        Q_EMIT _c.changed();
    _r.announceUser(user.id, stored.changes);
}
