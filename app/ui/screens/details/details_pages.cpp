#include "details_pages.h"

#include "core/client.h"
#include "ui/page_registry.h"
#include "ui/screens/details/chat_editor_screen.h"
#include "ui/screens/details/invite_link_screen.h"
#include "ui/screens/details/shared_media_screen.h"
#include "ui/screens/placeholders/placeholder_pages.h"

namespace details {

void registerPages(pages::Registry &registry)
{
    registry.addCard<pages::UserProfile>(
            [](UiContext, const pages::UserProfile &p) { return placeholders::userProfileScreen(p.userId); });

    registry.addCard<pages::SharedMedia>(
            [](UiContext ctx, const pages::SharedMedia &p) { return new SharedMediaScreen(ctx, p.chatId); });
    // The editor works on the chat as the client holds it when it opens: no chat, no editor.
    registry.addCard<pages::ChatEditor>([](UiContext ctx, const pages::ChatEditor &p) -> QWidget * {
        if (!ctx.client || !ctx.client->chats().find(p.chatId))
            return nullptr;
        return new EditChatScreen(ctx, p.chatId);
    });
    registry.add<pages::InviteLink>([](QWidget *context, UiContext ctx, pages::InviteLink p) {
        return openInviteLink(context, std::move(ctx), p.chatId);
    });
}

} // namespace details
