#include "my_link_state.h"

#include "core/client.h"
#include "core/errors.h"
#include "core/ops/links.h"
#include "ui/widgets/request.h"
#include "ui/screens/chats/new_chat_rules.h"

namespace new_chat {

MyLinkState::MyLinkState(const UiContext &ctx, QObject *parent) : QObject(parent), _client(ctx.client)
{
    if (_client)
        connect(_client, &QClient::meChanged, this, &MyLinkState::changed);
}

QCoro::Task<> MyLinkState::load(bool reset)
{
    QPointer<QClient> client(_client);
    if (!client)
        co_return;
    if (!reset)
        if (const std::optional<QString> own = usernameLink(client->me(), client->publicUrl())) {
            _link = own;
            Q_EMIT changed();
            co_return;
        }
    common::Request request(this, client.data(), QStringLiteral("async"));
    // The server's text in place of the link (a reset keeps the link shown); no toast.
    request.onError([this](const QString &text) {
        _error = text;
        Q_EMIT changed();
    });
    QCoro::Task<std::optional<std::optional<QString>>> asking = request.run(ops::links::myInvite(client, reset));
    const std::optional<std::optional<QString>> url = co_await std::move(asking);
    // Failed, called off, or this page's state gone meanwhile.
    if (!url)
        co_return;
    if (*url)
        _link = *url;
    else if (!_link)
        // An answer without a link: the first load has failed. A reset keeps the link shown.
        _error = genericErrorText();
    Q_EMIT changed();
}

} // namespace new_chat
