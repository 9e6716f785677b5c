#include "my_link_state.h"

#include "core/client.h"
#include "core/errors.h"
#include "core/ops/links.h"
#include "ui/screens/chats/new_chat_rules.h"

namespace new_chat {

MyLinkState::MyLinkState(const UiContext &ctx, QObject *parent) : QObject(parent), _client(ctx.client)
{
    if (_client)
        connect(_client, &QClient::meChanged, this, &MyLinkState::changed);
}

QCoro::Task<> MyLinkState::load(bool reset)
{
    QPointer<MyLinkState> self(this);
    QPointer<QClient> client(_client);
    if (!client)
        co_return;
    if (!reset)
        if (const std::optional<QString> own = usernameLink(client->me(), client->publicUrl())) {
            _link = own;
            Q_EMIT changed();
            co_return;
        }
    try {
        const std::optional<QString> url = co_await ops::links::myInvite(client, reset);
        if (!self)
            co_return;
        if (url)
            self->_link = url;
        else if (!self->_link)
            // An answer without a link: the first load has failed. A reset keeps the link shown.
            self->_error = genericErrorText();
    } catch (const ApiException &e) {
        if (!self)
            co_return;
        self->_error = e.message;
    } catch (const CancelledException &) {
        co_return;
    }
    Q_EMIT self->changed();
}

} // namespace new_chat
