#pragma once
// Temporary: the calls the client makes into a chat's message window, until the
// window's own header exists. Deleted when app/core/chat_controller.h lands.
#include "core/models.h"

#include <functional>
#include <optional>

class ChatController {
public:
    void dispose() { disposed_ = true; }
    bool disposed() const { return disposed_; }
    void touch() {}
    void reload() {}
    void onServerMessage(const MessagePtr &) {}
    void onMessageChanged(const Message &) {}
    void onMessagesDeleted(const QList<qint64> &) {}
    void onReactions(qint64, const std::function<void(Message &)> &) {}
    void onHistoryCleared(qint64) {}
    void onDraftFromServer(const std::optional<Draft> &) {}

private:
    bool disposed_ = false;
};
