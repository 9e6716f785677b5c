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
    if (_client)
        connect(&_client->dialogsVersion(), &VersionCounter::changed, this,
                [this] { Q_EMIT changed(allChatDetailsParts); });
}

const Chat *ChatDetailsState::chat() const { return _client ? _client->chats().find(_chatId) : nullptr; }

void ChatDetailsState::join() { common::Request(_view, kTag).start(ops::chats::join(_client, _chatId)); }

void ChatDetailsState::leave() { common::Request(_view, kTag).start(ops::chats::leave(_client, _chatId)); }

} // namespace details
