// The client's chat lists and names, its message windows and cached-history set, and
// the removal of a chat across the parts.
#include "core/client.h"

#include "core/client_directory.h"
#include "core/client_outbox.h"

#include "core/app.h"
#include "core/chat_controller.h"
#include "core/format.h"
#include "core/store.h"

#include <QDateTime>

#include <algorithm>

namespace {

// At most this many message windows exist after each creation.
constexpr int kMaxWindows = 6;

qint64 activityOf(const Chat &c)
{
    const qint64 base = c.lastMessage ? c.lastMessage->date : c.createdAt * 1000;
    const qint64 draft = c.draft ? c.draft->date * 1000 : 0;
    return std::max(base, draft);
}

} // namespace

// ---- lists and names ---------------------------------------------------------------------

QList<Chat> QClient::_sorted(QList<Chat> list) const
{
    // Stable, so that chats of equal rank keep the map's order instead of flickering.
    std::stable_sort(list.begin(), list.end(), [](const Chat &a, const Chat &b) {
        const bool pa = a.pinned > 0, pb = b.pinned > 0;
        if (pa != pb)
            return pa;
        if (pa && a.pinned != b.pinned)
            return a.pinned > b.pinned;
        return activityOf(a) > activityOf(b);
    });
    return list;
}

QList<Chat> QClient::mainChats() const
{
    if (!_mainSorted) {
        QList<Chat> out;
        _chats.forEach([&](qint64, const Chat &c) {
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
        _chats.forEach([&](qint64, const Chat &c) {
            if (c.member && c.archived)
                out.append(c);
        });
        _archivedSorted = _sorted(std::move(out));
    }
    return *_archivedSorted;
}

int QClient::unreadChats() const
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    int n = 0;
    _chats.forEach([&](qint64, const Chat &c) {
        if (c.member && !c.archived && !c.mutedAt(now) && (c.unread >= 1 || c.unreadMark))
            ++n;
    });
    return n;
}

QString QClient::userName(qint64 userId) const
{
    if (_me && _me->id == userId)
        return _me->name;
    const User *it = _users.find(userId);
    if (!it)
        return QStringLiteral("\u2026");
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
    if (userId == (_me ? _me->id : 0))
        return format::tr(QStringLiteral("Вы"), QStringLiteral("You"));
    return userName(userId);
}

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

std::optional<User> QClient::user(qint64 userId) const
{
    if (const User *u = _users.find(userId))
        return *u;
    return std::nullopt;
}

// ---- windows and the cached-history set ----------------------------------------------------

std::shared_ptr<ChatController> QClient::controller(qint64 chatId)
{
    if (std::shared_ptr<ChatController> *found = _controllers.find(chatId); found && *found)
        return *found;
    auto window = std::make_shared<ChatController>(this, chatId);
    _controllers.set(chatId, window);
    if (_controllers.size() > size_t(kMaxWindows)) {
        qint64 victim = 0;
        bool any = false;
        for (qint64 id : _controllers.keys())
            if (id != chatId && !(_openChatId && *_openChatId == id)) {
                victim = id;
                any = true;
                break;
            }
        if (any) {
            // Whoever still holds the evicted window keeps a disposed, silent object.
            std::shared_ptr<ChatController> old = *_controllers.find(victim);
            _controllers.erase(victim);
            if (old)
                old->dispose();
        }
    }
    return window;
}

void QClient::setOpenChat(std::optional<qint64> chatId)
{
    const std::optional<qint64> before = _openChatId;
    _openChatId = chatId;
    if (_services)
        app::spawn(QStringLiteral("async"), _services->setOpenChat(chatId.value_or(0)));
    if (before == chatId)
        return;
    // The rows of both chats show differently now (a draft shows only outside the open
    // chat). Only the chats are named: nothing else about the list changed, and this also
    // runs while a chat's page goes, inside the teardown of the views around it.
    for (const std::optional<qint64> &id : {before, chatId})
        if (id && _chats.contains(*id))
            Q_EMIT chatChanged(*id);
}

bool QClient::isCached(qint64 chatId) const { return _cachedChats.contains(chatId); }

void QClient::markCached(qint64 chatId) { _cachedChats.insert(chatId); }

void QClient::dropCache(qint64 chatId)
{
    _cachedChats.remove(chatId);
    if (_store)
        _store->clearChatMessages(chatId);
}

void QClient::_chatChanged(const Chat &chat)
{
    if (_chatBatch > 0) {
        if (!_batchedSet.contains(chat.id)) {
            _batchedSet.insert(chat.id);
            _batchedChats.append(chat.id);
        }
        _batchedDialogs = true;
        return;
    }
    if (_store)
        _store->saveChat(chat);
    _dialogsVersion.raise();
    Q_EMIT chatChanged(chat.id);
    if (ChatController *w = _window(chat.id))
        w->touch();
}

void QClient::_beginChatBatch() { ++_chatBatch; }

void QClient::_storeChatBatch()
{
    if (!_store)
        return;
    for (qint64 id : std::as_const(_batchedChats))
        if (const Chat *c = _chats.find(id))
            _store->saveChat(*c);
}

void QClient::_endChatBatch()
{
    if (_chatBatch == 0 || --_chatBatch > 0)
        return;
    const QList<qint64> ids = std::exchange(_batchedChats, {});
    _batchedSet.clear();
    const bool dialogs = std::exchange(_batchedDialogs, false);
    // Listeners run synchronously and may remove chats: each is looked up afresh.
    for (qint64 id : ids) {
        if (!_chats.find(id))
            continue;
        Q_EMIT chatChanged(id);
        if (ChatController *w = _window(id))
            w->touch();
    }
    if (dialogs)
        _dialogsVersion.raise();
}

void QClient::_dialogsChanged()
{
    if (_chatBatch > 0)
        _batchedDialogs = true;
    else
        _dialogsVersion.raise();
}

ChatController *QClient::_window(qint64 chatId) const
{
    if (chatId == 0)
        return nullptr;
    const std::shared_ptr<ChatController> *w = _controllers.find(chatId);
    return w && *w ? w->get() : nullptr;
}

// ---- the removal of a chat -------------------------------------------------------------------

void QClient::_removeChat(qint64 chatId)
{
    // Its senders stop before anything else goes: a sender still delivering here
    // would write its outbox row back. Typing, marks and their timers stay: their own
    // expiry and the account check end them.
    _outbox->forgetChat(chatId);
    _chats.erase(chatId);
    _cachedChats.remove(chatId);
    _directory->forgetChat(chatId);
    _store->deleteChat(chatId);
    if (std::shared_ptr<ChatController> *w = _controllers.find(chatId)) {
        std::shared_ptr<ChatController> window = std::move(*w);
        _controllers.erase(chatId);
        if (window)
            window->dispose();
    }
    _dialogsVersion.raise();
    Q_EMIT chatRemoved(chatId);
    emitEvent(ChatRemoved{chatId});
    if (_services)
        app::spawn(QStringLiteral("async"), _services->setOpenChat(chatId));
}
