// Read marks, delivery acknowledgements, typing and drafts.
#include "core/marks.h"
#include "core/client_record.h"
#include "core/endpoints.h"
#include "core/client_wire.h"

#include "core/app.h"
#include "core/chat_controller.h"
#include "core/json.h"
#include "core/store.h"
#include "core/ws.h"

#include <QDateTime>
#include <QPointer>

#include <algorithm>

Marks::Marks(ClientParts &parts) : _c(parts.client), _r(parts.record), _p(parts) {}

// ---- read marks ----------------------------------------------------------------------------

bool readPostChanges(const Chat &chat, qint64 maxId, qint64 lastPosted)
{
    if (chat.unreadMark)
        return true;
    // The server answers the same mark with the same count, and its answer changes the chat,
    // which brings the view's next read check: posting it again would never end.
    if (std::max(maxId, chat.readInboxMax) == lastPosted)
        return false;
    if (maxId > chat.readInboxMax)
        return true;
    return chat.unread > 0 && maxId >= (chat.lastMessage ? chat.lastMessage->id : 0);
}

void Marks::markRead(qint64 chatId, qint64 maxId)
{
    const Chat *chat = _r.chats().find(chatId);
    if (!chat || !chat->member)
        return;
    if (!readPostChanges(*chat, maxId, _readPosted.value(chatId, 0)))
        return;
    // The local mark is shown at once; the server's answer stores the chat.
    _r.updateChat(chatId,
                  [maxId](Chat &c) {
                      c.readInboxMax = std::max(c.readInboxMax, maxId);
                      c.unreadMark = false;
                      if (maxId >= (c.lastMessage ? c.lastMessage->id : 0))
                          c.unread = 0;
                  },
                  {.store = false, .touchWindow = false});
    chat = _r.chats().find(chatId);
    if (!chat)
        return;
    const qint64 mark = chat->readInboxMax;
    _readMax.insert(chatId, std::max(_readMax.value(chatId, 0), mark));
    const quint64 account = _p.account();
    armTimer(&_c, _readTimers, chatId, _c.timings().readMs, [this, chatId, account] {
        const qint64 value = _readMax.take(chatId);
        // After a reset the post would carry the new account's token with what the old
        // account read.
        if (_p.account() != account)
            return;
        const quint64 post = ++_readPosts[chatId];
        _readPosted.insert(chatId, value);
        const Chat *held = _r.chats().find(chatId);
        const qint64 last = held && held->lastMessage ? held->lastMessage->id : 0;
        app::spawn(QStringLiteral("async"), _postRead(chatId, value, post, last));
    });
    if (_p.services())
        app::spawn(QStringLiteral("async"), _p.services()->setOpenChat(chatId));
}

QCoro::Task<> Marks::_postRead(qint64 chatId, qint64 maxId, quint64 post, qint64 lastAtPost)
{
    if (!_p.api())
        co_return;
    QPointer<QClient> self(&_c);
    const quint64 account = _p.account();
    json::DocPtr reply;
    try {
        reply = co_await endpoints::readChat(*_p.api(), chatId, maxId);
    } catch (const ApiException &) {
        // The local mark stays; the server's own read state comes with "read_inbox". The
        // server may not have taken the post, so the same mark may go out again later.
        if (self && _p.account() == account && _readPosted.value(chatId, 0) == maxId)
            _readPosted.remove(chatId);
        co_return;
    }
    // A reset meanwhile may have brought another account whose chat ids repeat ours.
    if (!self || _p.account() != account)
        co_return;
    // A higher id asked for meanwhile brings the newer count with its own post, whether
    // that post waits for its timer or has already gone out.
    if (maxId < _readMax.value(chatId, 0) || post != _readPosts.value(chatId, 0))
        co_return;
    // The answer counts what the server held when it took the post. A message that came
    // in while the answer travelled has been counted here already and may not be in the
    // answer's count; the live "read_inbox" keeps the count in order with the messages.
    const Chat *chat = _r.chats().find(chatId);
    if (!chat || (chat->lastMessage ? chat->lastMessage->id : 0) != lastAtPost)
        co_return;
    const qint64 unread = json::getInt(*reply, "unread");
    _r.updateChat(chatId, [unread](Chat &c) { c.unread = unread; });
}

// ---- delivery ------------------------------------------------------------------------------

void Marks::ackDelivered(qint64 chatId, qint64 messageId)
{
    _ackMax.insert(chatId, std::max(_ackMax.value(chatId, 0), messageId));
    armTimer(&_c, _ackTimers, chatId, _c.timings().ackMs, [this, chatId] {
        auto it = _ackMax.find(chatId);
        if (it == _ackMax.end())
            return;
        const qint64 maxId = it.value();
        _ackMax.erase(it);
        if (!_p.ws())
            return;
        _p.ws()->send(endpoints::ackFrame(chatId, maxId));
    });
}

// ---- drafts ----------------------------------------------------------------------------------

void Marks::saveDraft(qint64 chatId, const QString &text, qint64 replyTo)
{
    const Chat *chat = _r.chats().find(chatId);
    if (!chat || !chat->member)
        return;
    // A keystroke only replaces the text held here: the record, the store and the
    // listeners see the draft once typing pauses (or the field loses the focus, or the
    // chat is left), not once per key. Each call restarts the wait with its own text.
    _pendingDrafts.insert(chatId, PendingDraft{text, replyTo});
    armTimer(
            &_c, _draftTimers, chatId, _c.timings().draftMs, [this, chatId] { commitDraft(chatId); }, true);
}

void Marks::flushDraft(qint64 chatId)
{
    if (!_pendingDrafts.contains(chatId))
        return;
    _draftTimers.erase(chatId);
    commitDraft(chatId);
}

namespace {
// The drafts kept at quit that never reached the server, uploaded by the next start.
const QString kUnsentDrafts = QStringLiteral("unsent_drafts");
} // namespace

void Marks::keepDraftsOnQuit()
{
    _draftTimers.clear();
    if (_pendingDrafts.isEmpty() || !_p.store())
        return;
    json::Writer unsent;
    unsent.beginArray();
    for (auto it = _pendingDrafts.cbegin(); it != _pendingDrafts.cend(); ++it) {
        unsent.beginObject();
        unsent.member("chat_id", it.key());
        unsent.member("text", it->text);
        unsent.member("reply_to", it->replyTo);
        unsent.endObject();
    }
    unsent.endArray();
    try {
        _p.store()->set(kUnsentDrafts, QString::fromUtf8(unsent.bytes()));
    } catch (...) {
        app::logError(QStringLiteral("store"), std::current_exception());
    }
    for (auto it = _pendingDrafts.cbegin(); it != _pendingDrafts.cend(); ++it) {
        const Chat *chat = _r.chats().find(it.key());
        if (!chat || !chat->member || !_p.store())
            continue;
        const QString text = it->text;
        const qint64 replyTo = it->replyTo;
        try {
            // Nobody listens any more: kept, not told.
            _r.updateChat(it.key(),
                          [&](Chat &c) {
                              if (!text.trimmed().isEmpty())
                                  c.draft = Draft{text, replyTo, QDateTime::currentSecsSinceEpoch()};
                              else
                                  c.draft.reset();
                          },
                          {.announce = false});
        } catch (...) {
            app::logError(QStringLiteral("store"), std::current_exception());
        }
    }
    _pendingDrafts.clear();
}

void Marks::resumeUnsentDrafts()
{
    if (!_p.store())
        return;
    const std::optional<QString> text = _p.store()->get(kUnsentDrafts);
    if (!text || text->isEmpty())
        return;
    _p.store()->set(kUnsentDrafts, QString());
    const json::DocPtr list = json::parse(text->toUtf8());
    if (!list || !list->IsArray())
        return;
    // The server may still hold an older text, and the start's own refresh may bring it
    // back over the stored one: each goes out again even where the record already shows it.
    json::forEachObjectIn(*list, [this](const json::Value &d) {
        const qint64 chatId = json::getInt(d, "chat_id");
        if (chatId == 0)
            return;
        _pendingDrafts.insert(chatId, PendingDraft{json::getString(d, "text"), json::getInt(d, "reply_to"), true});
        armTimer(
                &_c, _draftTimers, chatId, _c.timings().draftMs, [this, chatId] { commitDraft(chatId); }, true);
    });
}

void Marks::commitDraft(qint64 chatId)
{
    const auto pending = _pendingDrafts.constFind(chatId);
    if (pending == _pendingDrafts.constEnd())
        return;
    const QString text = pending->text;
    const qint64 replyTo = pending->replyTo;
    const bool unsent = pending->unsent;
    _pendingDrafts.erase(pending);
    const Chat *chat = _r.chats().find(chatId);
    if (!chat || !chat->member)
        return;
    const QString old = chat->draft ? chat->draft->text : QString();
    const QString trimmed = text.trimmed();
    const bool same = old == trimmed || (old.isEmpty() && trimmed.isEmpty());
    if (same && !unsent)
        return;
    if (!same)
        _r.updateChat(chatId, [&](Chat &c) {
            if (!trimmed.isEmpty())
                c.draft = Draft{text, replyTo, QDateTime::currentSecsSinceEpoch()};
            else
                c.draft.reset();
        });

    QPointer<QClient> self(&_c);
    if (!_p.api())
        return;
    app::spawn(QStringLiteral("async"), [](QPointer<QClient> c, qint64 id, QString t, qint64 reply) -> QCoro::Task<> {
        try {
            if (Api *api = c ? client_wire::api(*c) : nullptr)
                co_await endpoints::putDraft(*api, id, t, reply);
        } catch (...) {
            // A lost draft upload is not worth a word; the next change sends again.
        }
    }(self, chatId, text, replyTo));
}

void Marks::cancelDraftUpload(qint64 chatId)
{
    _draftTimers.erase(chatId);
    _pendingDrafts.remove(chatId);
}

// ---- typing ----------------------------------------------------------------------------------

void Marks::sendTyping(qint64 chatId, const QString &action)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    auto last = _typingSent.constFind(chatId);
    if (action == u"typing" && last != _typingSent.constEnd() && now - last.value() < _c.timings().typingThrottleMs
        && now >= last.value())
        return;
    _typingSent.insert(chatId, now);
    if (!_p.ws())
        return;
    _p.ws()->send(endpoints::typingFrame(chatId, action));
}

void Marks::onTyping(qint64 chatId, qint64 userId, const QString &action)
{
    auto &inChat = _typing[chatId];
    const auto previous = inChat.find(userId);
    const quint64 since = previous != inChat.end() ? previous->second.since : ++_typingStarts;
    // Replacing or removing the entry deletes its timer, so an old expiry cannot end a
    // newer entry.
    inChat.erase(userId);
    if (action != u"cancel") {
        TypingEntry entry;
        entry.action = action;
        entry.since = since;
        entry.timer = std::make_unique<QTimer>();
        entry.timer->setSingleShot(true);
        QTimer *raw = entry.timer.get();
        QObject::connect(raw, &QTimer::timeout, &_c, [this, chatId, userId, raw] {
            auto chat = _typing.find(chatId);
            if (chat == _typing.end())
                return;
            auto e = chat->second.find(userId);
            if (e == chat->second.end() || e->second.timer.get() != raw)
                return;
            // The timer is deleted once this slot has returned.
            e->second.timer.release()->deleteLater();
            chat->second.erase(e);
            _r.typingChanged(chatId);
        });
        raw->start(_c.timings().typingExpiryMs);
        inChat.emplace(userId, std::move(entry));
        if (!_r.users().contains(userId) && _p.api())
            app::spawn(QStringLiteral("async"), _c.ensureUser(userId));
    }
    _r.typingChanged(chatId);
}

void Marks::endTyping(qint64 chatId, qint64 userId)
{
    auto typing = _typing.find(chatId);
    if (typing != _typing.end() && typing->second.erase(userId) > 0) {
        _r.typingChanged(chatId);
    }
}

void Marks::dropAllTyping()
{
    QList<qint64> typingChats;
    for (const auto &[chatId, typists] : _typing)
        if (!typists.empty())
            typingChats.append(chatId);
    _typing.clear();
    _r.typingChanged(typingChats);
}

QHash<qint64, QString> Marks::typingIn(qint64 chatId) const
{
    QHash<qint64, QString> out;
    auto it = _typing.find(chatId);
    if (it != _typing.end())
        for (const auto &[user, entry] : it->second)
            out.insert(user, entry.action);
    return out;
}

QList<qint64> Marks::typersIn(qint64 chatId) const
{
    std::vector<std::pair<quint64, qint64>> bySince;
    if (auto it = _typing.find(chatId); it != _typing.end())
        for (const auto &[user, entry] : it->second)
            bySince.emplace_back(entry.since, user);
    std::sort(bySince.begin(), bySince.end());
    QList<qint64> out;
    for (const auto &[since, user] : bySince)
        out.append(user);
    return out;
}

void Marks::reset()
{
    // Drafts typed for the old account are not written into the new one.
    _draftTimers.clear();
    _pendingDrafts.clear();
    _typing.clear();
    _readPosted.clear();
    _ackTimers.clear();
    _ackMax.clear();
}
