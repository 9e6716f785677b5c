#include "chats_pages.h"

#include "chat_picker_screen.h"

#include "ui/page_registry.h"

namespace chats {

void registerPages(pages::Registry &registry)
{
    registry.addCard<pages::ChatPicker>(
            [](UiContext ctx, const pages::ChatPicker &p) { return new pickers::ChatPickerScreen(ctx, p.title); });
}

} // namespace chats
