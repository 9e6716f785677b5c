// The client's chat lists and names, and its reads of the record.
#include "core/client.h"

#include "core/client_record.h"

#include "core/app.h"
#include "core/chat_controller.h"
#include "core/chat_order.h"
#include "core/format.h"
#include "core/store.h"

#include <QDateTime>

#include <algorithm>

// ---- lists and names ---------------------------------------------------------------------

QList<Chat> QClient::_sorted(QList<Chat> list) const
{
    // Stable, so that chats of equal rank keep the map's order instead of flickering.
    std::stable_sort(list.begin(), list.end(), [](const Chat &a, const Chat &b) {
        // Only a positive pin counts as pinned, and pins that are equal fall through to the
        // activity. Four chats given as pin 0 with activity 500, pin 1 with 900, pin 0 with 700
        // and pin 2 with 100 come out as pin 2, pin 1, then 700, then 500.
        const bool pa = a.pinned > 0, pb = b.pinned > 0;
        if (pa != pb)
            return pa;
        if (pa && a.pinned != b.pinned)
            return a.pinned > b.pinned;
        return chatActivity(a) > chatActivity(b);
    });
    return list;
}

QList<Chat> QClient::mainChats() const
{
    // Filtered and sorted on the first call after the list was dropped; later calls return the
    // kept copy. A change to a chat that drops neither list would leave this one stale.
    if (!_mainSorted) {
        QList<Chat> out;
        chats().forEach([&](qint64, const Chat &c) {
            if (c.member && !c.archived)
                out.append(c);
        });
        _mainSorted = _sorted(std::move(out));
    }
    return *_mainSorted;
}

QList<Chat> QClient::archivedChats() const
{
    if (!_archivedSorted) {
        QList<Chat> out;
        chats().forEach([&](qint64, const Chat &c) {
            if (c.member && c.archived)
                out.append(c);
        });
        _archivedSorted = _sorted(std::move(out));
    }
    return *_archivedSorted;
}

// Counts chats, not messages: a chat with 40 unread messages adds 1, and so does one with none but
// the unread mark. The result is not kept like the lists, since a mute is judged against the clock
// and can end without any chat changing.
int QClient::unreadChats() const
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    int n = 0;
    chats().forEach([&](qint64, const Chat &c) {
        if (c.member && !c.archived && !c.mutedAt(now) && (c.unread >= 1 || c.unreadMark))
            ++n;
    });
    return n;
}

QString QClient::userName(qint64 userId) const
{
    // The own name comes from the account's record, so it is right even when `users` does not hold
    // the signed-in user.
    if (me() && me()->id == userId)
        return me()->name;
    const User *it = users().find(userId);
    if (!it)
        return QStringLiteral("\u2026");
    // Tested ahead of the names, so a deleted user who still has a contact name is shown as
    // deleted.
    if (it->deleted)
        return QStringLiteral("Удалённый аккаунт");
    if (!it->contactName.isEmpty())
        return it->contactName;
    if (!it->name.isEmpty())
        return it->name;
    return QStringLiteral("Без имени");
}

QString QClient::actorName(qint64 userId) const
{
    if (userId == _record->myId())
        return format::tr(QStringLiteral("Вы"), QStringLiteral("You"));
    return userName(userId);
}

// Saved and private chats are named here and their own `title` is ignored; a private chat takes
// its peer's name through userName, so a changed contact name shows in the title as well.
QString QClient::chatTitle(const Chat &chat) const
{
    if (chat.type == u"saved")
        return QStringLiteral("Избранное");
    if (chat.type == u"private")
        return userName(chat.peerId);
    return chat.title;
}

std::optional<User> QClient::peerOf(const Chat &chat) const
{
    if (chat.type != u"private" && chat.type != u"saved")
        return std::nullopt;
    return user(chat.peerId);
}

// Gives a copy, which stays valid when the map changes later, unlike the pointer that find()
// returns.
std::optional<User> QClient::user(qint64 userId) const
{
    if (const User *u = users().find(userId))
        return *u;
    return std::nullopt;
}

// ---- the record's reads, windows and the cached-history set ---------------------------------

const std::optional<User> &QClient::me() const { return _record->me(); }
// A reference into the live record, as with the users and chats below: copy what must survive a
// wait or a change.
const AccountSettings &QClient::settings() const { return _record->settings(); }
ConnState QClient::conn() const { return _record->conn(); }
const OrderedMap<qint64, User> &QClient::users() const { return _record->users(); }
const OrderedMap<qint64, Chat> &QClient::chats() const { return _record->chats(); }
const VersionCounter &QClient::dialogsVersion() const { return _record->dialogsVersion(); }
const VersionCounter &QClient::typingVersion() const { return _record->typingVersion(); }
qint64 QClient::pts() const { return _record->pts(); }
std::optional<qint64> QClient::openChatId() const { return _record->openChatId(); }

std::shared_ptr<ChatController> QClient::controller(qint64 chatId) { return _record->controller(chatId); }

void QClient::setOpenChat(std::optional<qint64> chatId)
{
    // Read before the record moves on, because the row of the chat being left has to be announced
    // too.
    const std::optional<qint64> before = _record->openChatId();
    const bool moved = _record->setOpenChat(chatId);
    // The device services hear of every call, even one that moves nothing; 0 stands for no open
    // chat.
    if (_services)
        app::spawn(QStringLiteral("async"), _services->setOpenChat(chatId.value_or(0)));
    if (!moved)
        return;
    // The rows of both chats show differently now (a draft shows only outside the open
    // chat). Only the chats are named: nothing else about the list changed, and this also
    // runs while a chat's page goes, inside the teardown of the views around it.
    for (const std::optional<qint64> &id : {before, chatId})
        if (id && chats().contains(*id))
            _record->announceChat(*id, ChatChange::draft, false);
}

bool QClient::isCached(qint64 chatId) const { return _record->isCached(chatId); }

void QClient::markCached(qint64 chatId) { _record->markCached(chatId); }

// The cached mark goes before the rows, so the chat does not count as cached once its messages are
// deleted. The store is null until init has set it.
void QClient::dropCache(qint64 chatId)
{
    _record->dropCached(chatId);
    if (_store)
        _store->clearChatMessages(chatId);
}
