// The client's chat lists and names, its message windows and cached-history set, read
// marks, typing and drafts.
#include "core/client.h"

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
    _openChatId = chatId;
    if (_services)
        app::spawn(QStringLiteral("async"), _services->setOpenChat(chatId.value_or(0)));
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
    if (_store)
        _store->saveChat(chat);
    _dialogsVersion.raise();
    Q_EMIT chatChanged(chat.id);
    if (ChatController *w = _window(chat.id))
        w->touch();
}

// ---- read marks ----------------------------------------------------------------------------

void QClient::markRead(qint64 chatId, qint64 maxId)
{
    Chat *chat = _chats.find(chatId);
    if (!chat || !chat->member)
        return;
    if (maxId <= chat->readInboxMax && !chat->unreadMark && chat->unread == 0)
        return;
    chat->readInboxMax = std::max(chat->readInboxMax, maxId);
    chat->unreadMark = false;
    if (maxId >= (chat->lastMessage ? chat->lastMessage->id : 0))
        chat->unread = 0;
    const qint64 mark = chat->readInboxMax;
    _dialogsVersion.raise();
    Q_EMIT chatChanged(chatId);
    _readMax.insert(chatId, std::max(_readMax.value(chatId, 0), mark));
    const quint64 account = _account;
    _armTimer(_readTimers, chatId, timings().readMs, [this, chatId, account] {
        const qint64 value = _readMax.take(chatId);
        // After a reset the post would carry the new account's token with what the old
        // account read.
        if (_account != account)
            return;
        const quint64 post = ++_readPosts[chatId];
        app::spawn(QStringLiteral("async"), _postRead(chatId, value, post));
    });
    if (_services)
        app::spawn(QStringLiteral("async"), _services->setOpenChat(chatId));
}

QCoro::Task<> QClient::_postRead(qint64 chatId, qint64 maxId, quint64 post)
{
    if (!_api)
        co_return;
    QPointer<QClient> self(this);
    const quint64 account = _account;
    json::DocPtr reply;
    try {
        reply = co_await endpoints::readChat(*_api, chatId, maxId);
    } catch (const ApiException &) {
        // The local mark stays; the server's own read state comes with "read_inbox".
        co_return;
    }
    // A reset meanwhile may have brought another account whose chat ids repeat ours.
    if (!self || _account != account)
        co_return;
    Chat *chat = _chats.find(chatId);
    if (!chat)
        co_return;
    // A higher id asked for meanwhile brings the newer count with its own post, whether
    // that post waits for its timer or has already gone out.
    if (maxId < _readMax.value(chatId, 0) || post != _readPosts.value(chatId, 0))
        co_return;
    chat->unread = json::getInt(*reply, "unread");
    _chatChanged(*chat);
}

// ---- drafts ----------------------------------------------------------------------------------

void QClient::saveDraft(qint64 chatId, const QString &text, qint64 replyTo)
{
    Chat *chat = _chats.find(chatId);
    if (!chat || !chat->member)
        return;
    const QString old = chat->draft ? chat->draft->text : QString();
    const QString trimmed = text.trimmed();
    if (old == trimmed || (old.isEmpty() && trimmed.isEmpty()))
        return;
    if (!trimmed.isEmpty())
        chat->draft = Draft{text, replyTo, QDateTime::currentSecsSinceEpoch()};
    else
        chat->draft.reset();
    if (_store)
        _store->saveChat(*chat);
    _dialogsVersion.raise();
    Q_EMIT chatChanged(chatId);

    // Each call restarts the wait with its own text: the pending upload is cancelled
    // (erasing the entry deletes its timer), not merely restarted with the old text.
    _draftTimers.erase(chatId);
    QPointer<QClient> self(this);
    const quint64 account = _account;
    _armTimer(_draftTimers, chatId, timings().draftMs, [this, self, account, chatId, text, replyTo] {
        if (!self || !_api || _account != account)
            return;
        app::spawn(QStringLiteral("async"),
                   [](QPointer<QClient> c, qint64 id, QString t, qint64 reply) -> QCoro::Task<> {
                       try {
                           if (c && c->_api)
                               co_await endpoints::putDraft(*c->_api, id, t, reply);
                       } catch (...) {
                           // A lost draft upload is not worth a word; the next change sends again.
                       }
                   }(self, chatId, text, replyTo));
    });
}

// ---- typing ----------------------------------------------------------------------------------

void QClient::sendTyping(qint64 chatId, const QString &action)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    auto last = _typingSent.constFind(chatId);
    if (action == u"typing" && last != _typingSent.constEnd() && now - last.value() < timings().typingThrottleMs
        && now >= last.value())
        return;
    _typingSent.insert(chatId, now);
    if (!_ws)
        return;
    json::Writer w;
    w.beginObject();
    w.member("t", "typing");
    w.member("chat_id", chatId);
    w.member("action", action);
    w.endObject();
    _ws->send(w.bytes());
}

void QClient::_onTyping(qint64 chatId, qint64 userId, const QString &action)
{
    auto &inChat = _typing[chatId];
    // Replacing or removing the entry deletes its timer, so an old expiry cannot end a
    // newer entry.
    inChat.erase(userId);
    if (action != u"cancel") {
        TypingEntry entry;
        entry.action = action;
        entry.timer = std::make_unique<QTimer>();
        entry.timer->setSingleShot(true);
        QTimer *raw = entry.timer.get();
        connect(raw, &QTimer::timeout, this, [this, chatId, userId, raw] {
            auto chat = _typing.find(chatId);
            if (chat == _typing.end())
                return;
            auto e = chat->second.find(userId);
            if (e == chat->second.end() || e->second.timer.get() != raw)
                return;
            // The timer is deleted once this slot has returned.
            e->second.timer.release()->deleteLater();
            chat->second.erase(e);
            _typingVersion.raise();
            Q_EMIT typingChanged(chatId);
        });
        raw->start(timings().typingExpiryMs);
        inChat.emplace(userId, std::move(entry));
        if (!_users.contains(userId) && _api)
            app::spawn(QStringLiteral("async"), ensureUser(userId));
    }
    _typingVersion.raise();
    Q_EMIT typingChanged(chatId);
}

QHash<qint64, QString> QClient::typingIn(qint64 chatId) const
{
    QHash<qint64, QString> out;
    auto it = _typing.find(chatId);
    if (it != _typing.end())
        for (const auto &[user, entry] : it->second)
            out.insert(user, entry.action);
    return out;
}
