/*
 * Follows the client for one chat and turns its signals into the parts of the page to draw again.
 * It keeps no copy of the chat, so whoever handles changed reads the client's current data, or
 * null. Joining and leaving run as requests tied to the view.
 */
#include "chat_details_state.h"

#include "core/ops/chats.h"
#include "core/client.h"
#include "ui/widgets/request.h"

#include <QWidget>

namespace details {

namespace {
const QString kTag = QStringLiteral("details");
} // namespace

ChatDetailsState::ChatDetailsState(const UiContext &ctx, qint64 chatId, QWidget *view)
    : QObject(view), _client(ctx.client), _view(view), _chatId(chatId)
{
    if (!_client)
        return;
    connect(_client, &QClient::chatChanged, this, [this](qint64 id, ChatChanges changes) {
        if (id != _chatId)
            return;
        // A change that touches no part of the page gives an empty set and no signal.
        if (const ChatDetailsParts parts = chatDetailsParts(changes))
            Q_EMIT changed(parts);
    });
    // Gone, or maybe gone: the page closes when it no longer finds the chat.
    connect(_client, &QClient::chatRemoved, this, [this](qint64 id) {
        if (id == _chatId)
            Q_EMIT changed(allChatDetailsParts);
    });
    // A reset names no chat, so this one may have changed or gone.
    connect(_client, &QClient::chatsReset, this, [this] { Q_EMIT changed(allChatDetailsParts); });
}

const Chat *ChatDetailsState::chat() const { return _client ? _client->chats().find(_chatId) : nullptr; }

void ChatDetailsState::join() { common::Request(_view, _client, kTag).start(ops::chats::join(_client, _chatId)); }

void ChatDetailsState::leave() { common::Request(_view, _client, kTag).start(ops::chats::leave(_client, _chatId)); }

} // namespace details
