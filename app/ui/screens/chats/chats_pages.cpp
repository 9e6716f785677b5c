#include "chats_pages.h"

#include "ui/page_registry.h"
#include "ui/screens/chats/my_link_screen.h"

namespace chats {

void registerPages(pages::Registry &registry)
{
    registry.addCard<pages::MyLink>(
            [](UiContext ctx, const pages::MyLink &) { return new new_chat::MyLinkScreen(ctx); },
            new_chat::kMyLinkCardHeight);
}

} // namespace chats
