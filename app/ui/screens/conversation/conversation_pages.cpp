/*
 * Binds the conversation page to a factory that builds a new chat screen from the page's fields.
 */
#include "conversation_pages.h"

#include "chat_screen.h"

#include "ui/page_registry.h"

namespace conversation {

void registerPages(pages::Registry &registry)
{
    registry.addPane<pages::Conversation>(
            [](UiContext ctx, const pages::Conversation &p) { return new ChatScreen(ctx, p.chatId, p.embedded); });
}

} // namespace conversation
