#pragma once
// What a group's or channel's details page knows and does: the chat as the client holds
// it, and joining and leaving. It follows the client and says which parts of the page to
// draw again (all of them when the chat has gone); the page draws and asks.

#include "details_rules.h"

#include "core/models.h"
#include "ui/ui_context.h"

#include <QObject>
#include <QPointer>

class QClient;
class QWidget;

namespace details {

class ChatDetailsState : public QObject {
    Q_OBJECT
public:
    // `view` is the page: the parent, and what the actions' errors show on.
    ChatDetailsState(const UiContext &ctx, qint64 chatId, QWidget *view);

    qint64 chatId() const { return _chatId; }
    // The chat, or null once the client no longer has it.
    const Chat *chat() const;

    void join();
    void leave();

Q_SIGNALS:
    void changed(ChatDetailsParts parts);

private:
    QPointer<QClient> _client;
    QWidget *_view;
    qint64 _chatId;
};

} // namespace details
