// Interim versions of four client steps that belong to the outbox and to the read
// marks and typing modules. They are weak: the owning modules' definitions replace
// them at link time, and this file goes once both modules exist.
#include "core/client.h"

#include "core/app.h"
#include "core/store.h"

#if __has_include("core/chat_controller.h")
#include "core/chat_controller.h"
#else
#include "core/client_window_stub.h"
#endif

#define QUORVEL_INTERIM __attribute__((weak))

QUORVEL_INTERIM void QClient::_pumpAll() {}

QUORVEL_INTERIM bool QClient::_dropPending(qint64 chatId, const QString &clientId)
{
    auto it = _pending.find(chatId);
    if (it == _pending.end())
        return false;
    const qsizetype before = it->second.size();
    it->second.removeIf([&](const MessagePtr &m) { return m && m->clientId == clientId; });
    const bool shorter = it->second.size() < before;
    if (it->second.isEmpty())
        _pending.erase(it);
    store->deleteOutbox(clientId);
    return shorter;
}

QUORVEL_INTERIM void QClient::_chatChanged(const Chat &chat)
{
    store->saveChat(chat);
    dialogsVersion.raise();
    if (ChatController *w = _window(chat.id))
        w->touch();
}

QUORVEL_INTERIM void QClient::_onTyping(qint64 chatId, qint64 userId, const QString &action)
{
    auto &inChat = _typing[chatId];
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
            // Only the entry this timer belongs to expires.
            if (e == chat->second.end() || e->second.timer.get() != raw)
                return;
            e->second.timer.release()->deleteLater();
            chat->second.erase(e);
            typingVersion.raise();
        });
        raw->start(timings().typingExpiryMs);
        inChat.emplace(userId, std::move(entry));
        if (!users.contains(userId))
            app::spawn(QStringLiteral("async"), ensureUser(userId));
    }
    typingVersion.raise();
}
