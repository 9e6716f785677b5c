// The outbox: what the user writes is queued here, kept in the store's outbox table
// until the server has it, and sent by one sender per chat.
//
// A pending message is one shared Message object: the queue (`_pending`), the chat's
// window and the views all hold the same pointer, so the sender changes its state,
// progress and file ids in place and then tells the window.
//
// Every wait of a sender may see the world change under it: the user cancels, a live
// update confirms the message first, the chat goes away, the account is reset, or the
// client itself is destroyed. So after each wait the sender checks, in this order, that
// the client still exists, that it serves the same account, and that the very message
// object is still queued; only then does it write the message's outbox row. A row
// written for a message that is no longer queued would come back as a ghost at the
// next start.

#include "core/outbox.h"
#include "core/client_record.h"

#include "core/endpoints.h"
#include "core/marks.h"
#include "core/message_kinds.h"

#include "core/app.h"
#include "core/chat_controller.h"
#include "core/files.h"
#include "core/media_prep.h"
#include "core/store.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <algorithm>
#include <stdexcept>

namespace {

// The quoted text of a reply is cut to this many UTF-16 code units.
constexpr qsizetype kSnippetMax = 160;

// The core's own texts are Russian only.
QString sendFailedText() { return QStringLiteral("Не удалось отправить"); }
QString missingText() { return QStringLiteral("Файл больше не найден на устройстве"); }
QString unreadableText(const QString &name) { return QStringLiteral("Не удалось прочитать файл: ") + name; }
QString tooLargeText(const QString &name) { return QStringLiteral("Файл слишком большой: ") + name; }

// No connection, or a gateway that failed without a code of the server's own: the
// message is fine, the way to the server is not.
bool isRetryable(const ApiException &e) { return answerLost(e); }

// The attachment must still be a readable regular file within the server's limit;
// checked before anything is sent, so that a file that cannot go whole never starts.
void checkAttachment(const QString &path, const QString &name, qint64 maxSize)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || !info.isFile())
        throw ApiException(400, QStringLiteral("file_missing"), missingText());
    const QString shown = name.isEmpty() ? info.fileName() : name;
    if (maxSize > 0 && info.size() > maxSize)
        throw ApiException(413, QStringLiteral("too_large"), tooLargeText(shown));
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly))
        throw ApiException(400, QStringLiteral("file_unreadable"), unreadableText(shown));
}

QCoro::Task<> runCleanup(std::shared_ptr<MediaPrep> prep, QSet<QString> keep)
{
    co_await prep->cleanup(std::move(keep));
}

} // namespace

Outbox::Outbox(ClientParts &parts) : _c(parts.client), _r(parts.record), _p(parts)
{
    _retryTimer.setSingleShot(true);
    QObject::connect(&_retryTimer, &QTimer::timeout, &_c, [this] { pumpAll(); });
}

// ---- queueing ----------------------------------------------------------------------------

QString Outbox::newClientId()
{
    quint32 words[3];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray bytes(reinterpret_cast<const char *>(words), sizeof(words));
    return QString::fromLatin1(bytes.toHex());
}

QString Outbox::snippet(const Message &message)
{
    if (!message.text.isEmpty()) {
        if (message.text.size() <= kSnippetMax)
            return message.text;
        // Never end on the first half of a surrogate pair: it would be written as a
        // replacement character.
        qsizetype cut = kSnippetMax;
        if (message.text.at(cut - 1).isHighSurrogate())
            --cut;
        return message.text.left(cut);
    }
    if (!message.media.isEmpty()) {
        const Media &first = message.media.first();
        if (message_kinds::facts(first.kind).quotesName)
            return first.name;
    }
    return QString();
}

MessagePtr Outbox::send(qint64 chatId, const MessagePtr &replyTo, QClient::Outgoing content)
{
    auto m = std::make_shared<Message>();
    m->chatId = chatId;
    m->id = 0;
    m->senderId = _r.myId();
    m->date = QDateTime::currentMSecsSinceEpoch();
    if (!content.media.isEmpty())
        m->type = message_kinds::facts(content.media.first().kind).messageType;
    m->text = std::move(content.text);
    m->entities = std::move(content.entities);
    for (const OutgoingMedia &o : std::as_const(content.media))
        m->media.append(Media::fromOutgoing(o));
    if (replyTo) {
        ReplyInfo r;
        r.id = replyTo->id;
        r.senderId = replyTo->senderId;
        r.type = replyTo->type;
        r.unknownType = replyTo->unknownType;
        r.text = snippet(*replyTo);
        r.thumb = replyTo->media.isEmpty() ? QString() : replyTo->media.first().thumb;
        r.deleted = false;
        m->reply = r;
        m->replyToId = replyTo->id;
    }
    m->clientId = newClientId();
    m->state = SendState::sending;

    // The row comes first: the client id it fixes is the one every attempt sends, and a
    // store that cannot take it fails the send here, before the composer lets go of
    // the text.
    if (!_p.store())
        throw std::runtime_error("the client has not started");
    _p.store()->saveOutbox(*m);
    _pending[chatId].append(m);

    ChatChanges changes = ChatChange::pending;
    if (_r.chats().contains(chatId)) {
        _p.marks->cancelDraftUpload(chatId);
        // The stored row would otherwise bring the sent text back as a draft after a
        // restart before the server's copy arrives. Told below with the pending message.
        try {
            changes |= _r.updateChat(chatId, [](Chat &c) { c.draft.reset(); }, {.announce = false});
        } catch (...) {
            // The draft is cleared in memory; the row catches up at its next write.
            changes |= ChatChange::draft;
        }
    }

    if (ChatController *w = _r.window(chatId))
        w->onPendingAdded(m);
    _r.announceChat(chatId, changes);
    app::spawn(QStringLiteral("async"), _pump(chatId));
    return m;
}

QList<MessagePtr> Outbox::pendingIn(qint64 chatId) const
{
    auto it = _pending.find(chatId);
    return it == _pending.end() ? QList<MessagePtr>() : it->second;
}

void Outbox::load(const QList<Message> &rows)
{
    for (const Message &m : rows)
        _pending[m.chatId].append(std::make_shared<Message>(m));
}

void Outbox::reset()
{
    _pending.clear();
    // Forwards of the old account: their waits end through the account check.
    _forwards.clear();
    _copiesSeen.clear();
    // Senders of the old account stop; their messages were the old account's.
    for (const CancelTokenPtr &t : std::as_const(_cancelTokens))
        if (t)
            t->cancel();
}

void Outbox::forgetChat(qint64 chatId)
{
    // A sender still delivering here would write its outbox row back.
    if (auto p = _pending.find(chatId); p != _pending.end())
        for (const MessagePtr &m : std::as_const(p->second))
            if (m)
                if (CancelTokenPtr t = _cancelTokens.value(m->clientId))
                    t->cancel();
    _pending.erase(chatId);
}

QSet<QString> Outbox::outboxFiles() const
{
    QSet<QString> out;
    for (const auto &[chatId, queue] : _pending)
        for (const MessagePtr &m : queue)
            if (m)
                for (const Media &media : std::as_const(m->media))
                    if (media.localPath && !media.localPath->isEmpty())
                        out.insert(*media.localPath);
    return out;
}

void Outbox::cleanOutgoing()
{
    // Until the outbox is loaded nobody knows which files it still needs.
    if (!_c.loggedIn() || _c.dataDir().isEmpty()) {
        _outgoingCleanupWanted = true;
        return;
    }
    _outgoingCleanupWanted = false;
    auto prep = std::make_shared<MediaPrep>(_c.dataDir(), _c.maxFileSize());
    app::spawn(QStringLiteral("async"), runCleanup(std::move(prep), outboxFiles()));
}

// ---- the senders -------------------------------------------------------------------------

void Outbox::pumpAll()
{
    if (!_p.api() || !_p.store())
        return;
    if (_outgoingCleanupWanted && _c.loggedIn())
        cleanOutgoing();
    // A sender may change the queues before its first wait; walk a copy of the keys.
    std::vector<qint64> ids;
    for (const auto &[chatId, queue] : _pending)
        if (std::any_of(queue.begin(), queue.end(),
                        [](const MessagePtr &m) { return m && m->state == SendState::sending; }))
            ids.push_back(chatId);
    for (qint64 id : ids)
        app::spawn(QStringLiteral("async"), _pump(id));
}

void Outbox::_armRetry() { _retryTimer.start(_c.timings().outboxRetryMs); }

MessagePtr Outbox::_nextToSend(qint64 chatId) const
{
    auto it = _pending.find(chatId);
    if (it == _pending.end())
        return nullptr;
    for (const MessagePtr &m : it->second)
        if (m && m->state == SendState::sending)
            return m;
    return nullptr;
}

bool Outbox::_queued(const MessagePtr &message) const
{
    if (!message)
        return false;
    auto it = _pending.find(message->chatId);
    return it != _pending.end() && it->second.contains(message);
}

void Outbox::_saveRow(const MessagePtr &message)
{
    if (_queued(message))
        _p.store()->saveOutbox(*message);
}

void Outbox::_markFailed(const MessagePtr &message, const QString &error, bool bumpList)
{
    if (!_queued(message))
        return;
    message->state = SendState::failed;
    message->error = error;
    try {
        _saveRow(message);
    } catch (...) {
        // The message shows as failed either way; a restart sends it again, which the
        // server's de-duplication by client id absorbs.
    }
    if (ChatController *w = _r.window(message->chatId))
        w->onPendingChanged(message);
    if (bumpList) {
        _r.announceChat(message->chatId, ChatChange::pending);
    }
}

QCoro::Task<> Outbox::_pump(qint64 chatId)
{
    if (_pumping.contains(chatId))
        co_return;
    _pumping.insert(chatId);
    QPointer<QClient> self(&_c);
    const quint64 account = _p.account();
    // However the loop ends (an unexpected error included) the chat may get a sender again.
    auto release = qScopeGuard([&] {
        if (self)
            _pumping.remove(chatId);
    });

    bool staleAccount = false;
    for (;;) {
        MessagePtr message = _nextToSend(chatId);
        if (!message)
            break;
        const QString clientId = message->clientId;
        CancelTokenPtr token = makeCancelToken();
        _cancelTokens.insert(clientId, token);
        std::exception_ptr error;
        try {
            QCoro::Task<> delivery = _deliver(message, token);
            co_await std::move(delivery);
        } catch (...) {
            error = std::current_exception();
        }
        if (!self)
            co_return;
        if (_cancelTokens.value(clientId) == token)
            _cancelTokens.remove(clientId);
        if (_p.account() != account) {
            staleAccount = true;
            break;
        }
        if (!error)
            continue;

        // A cancel wins over whatever error the interrupted attempt ended with; a
        // retry would otherwise send what the user took back.
        if (token->cancelled()) {
            _forget(message);
            continue;
        }
        try {
            std::rethrow_exception(error);
        } catch (const CancelledException &) {
            _forget(message);
        } catch (const ApiException &e) {
            if (isRetryable(e)) {
                _armRetry();
                break;
            }
            _markFailed(message, e.message, true);
        } catch (...) {
            _markFailed(message, sendFailedText(), false);
        }
    }

    release.dismiss();
    _pumping.remove(chatId);
    // A sender of the previous account held this chat id while the new account queued
    // messages under it; those must not wait for the next restart of all senders.
    if (staleAccount && _nextToSend(chatId))
        app::spawn(QStringLiteral("async"), _pump(chatId));
}

QCoro::Task<> Outbox::_deliver(MessagePtr message, CancelTokenPtr token)
{
    QPointer<QClient> self(&_c);
    const quint64 account = _p.account();
    const qint64 chatId = message->chatId;
    // The window may be evicted or disposed while the files go up.
    const std::weak_ptr<ChatController> window = _r.windowRef(chatId);
    const auto gone = [&] { return !self || _p.account() != account; };

    qint64 total = 0;
    for (const Media &m : std::as_const(message->media))
        if (m.fileId.isEmpty())
            total += std::max<qint64>(m.size, 1);
    qint64 uploaded = 0;

    for (qsizetype i = 0; i < message->media.size(); ++i) {
        if (!message->media[i].fileId.isEmpty())
            continue; // an earlier attempt uploaded it
        const Media media = message->media[i];
        const QString path = media.localPath.value_or(QString());
        checkAttachment(path, media.name, _c.maxFileSize());

        const qint64 counted = std::max<qint64>(media.size, 1);
        const qint64 before = uploaded;
        Api::Progress progress = [self, message, window, before, total](qint64 sent, qint64) {
            if (!self)
                return;
            message->uploadProgress = total > 0 ? std::min(1.0, double(before + sent) / double(total)) : 0.0;
            if (std::shared_ptr<ChatController> w = window.lock())
                w->onUploadProgress(message);
        };
        QCoro::Task<json::DocPtr> upload
                = _p.api()->uploadFile(path, token, media.mime, media.name, std::move(progress));
        json::DocPtr file = co_await std::move(upload);
        if (gone() || token->cancelled() || !_queued(message))
            throw CancelledException();

        uploaded += counted;
        const QString fileId = json::getString(*file, "id");
        if (fileId.isEmpty())
            throw std::runtime_error("the upload reply has no file id");
        Media &stored = message->media[i];
        stored.fileId = fileId;
        if (const json::Value *size = json::field(*file, "size"))
            stored.size = json::toInt(size);
        // After a restart this attachment is not uploaded again.
        _saveRow(message);
        if (_c.files())
            app::spawn(QStringLiteral("async"), _c.files()->adopt(fileId, stored.name, path));
    }

    if (token->cancelled() || !_queued(message))
        throw CancelledException();
    message->uploadProgress = 1;
    if (!message->media.isEmpty())
        if (std::shared_ptr<ChatController> w = window.lock())
            w->onUploadProgress(message);

    QCoro::Task<json::DocPtr> post = endpoints::postMessage(*_p.api(), *message);
    json::DocPtr reply = co_await std::move(post);
    if (gone())
        co_return;
    const json::Value *obj = json::getObject(*reply, "message");
    if (!obj)
        throw std::runtime_error("the reply has no message");
    Message confirmed = Message::fromJson(*obj);
    if (confirmed.id <= 0)
        throw std::runtime_error("the reply's message has no id");
    // The server's copy is matched by what this client queued, even when the reply
    // leaves the client id out: otherwise the message would stay queued and be posted
    // again and again.
    confirmed.chatId = chatId;
    confirmed.clientId = message->clientId;
    _confirmSent(confirmed);
}

// ---- confirmation, retry, cancel ---------------------------------------------------------

void Outbox::_confirmSent(const Message &message)
{
    const bool removed = dropPending(message.chatId, message.clientId);
    // The server's echo came first and applied this very copy: stored, shown, told.
    if (const Chat *known = _r.chats().find(message.chatId);
        !removed && known && known->lastMessage && *known->lastMessage == message)
        return;
    // Stored now, told once the window holds the message.
    ChatChanges changes = _r.updateChat(message.chatId,
                                        [&](Chat &chat) {
                                            if ((chat.lastMessage ? chat.lastMessage->id : 0) < message.id)
                                                chat.lastMessage = message;
                                        },
                                        {.announce = false});
    if (removed)
        changes |= ChatChange::pending;
    if (_r.isCached(message.chatId))
        _p.store()->saveMessage(message);
    if (removed)
        if (ChatController *w = _r.window(message.chatId))
            w->onServerMessage(std::make_shared<Message>(message));
    _r.announceChat(message.chatId, changes);
}

bool Outbox::dropPending(qint64 chatId, const QString &clientId)
{
    bool shorter = false;
    auto it = _pending.find(chatId);
    if (it != _pending.end()) {
        const qsizetype before = it->second.size();
        it->second.removeIf([&](const MessagePtr &m) { return m && m->clientId == clientId; });
        shorter = it->second.size() < before;
        if (it->second.isEmpty())
            _pending.erase(it);
    }
    // Deleted even when no queue held it: a row without its message in memory could
    // only come back as a ghost at the next start.
    if (_p.store() && !clientId.isEmpty())
        _p.store()->deleteOutbox(clientId);
    return shorter;
}

void Outbox::_forget(const MessagePtr &message)
{
    if (!message)
        return;
    dropPending(message->chatId, message->clientId);
    if (ChatController *w = _r.window(message->chatId))
        w->onPendingRemoved(message);
    _r.announceChat(message->chatId, ChatChange::pending);
}

void Outbox::retrySend(const MessagePtr &message)
{
    // A confirmed, cancelled or dropped message is not ours to bring back.
    if (!_queued(message))
        return;
    message->state = SendState::sending;
    message->error.clear();
    _saveRow(message);
    if (ChatController *w = _r.window(message->chatId))
        w->onPendingChanged(message);
    app::spawn(QStringLiteral("async"), _pump(message->chatId));
}

void Outbox::cancelSend(const MessagePtr &message)
{
    if (!message)
        return;
    const CancelTokenPtr token = _cancelTokens.value(message->clientId);
    if (token)
        token->cancel();
    if (message->state == SendState::failed || !token)
        _forget(message);
}
