#pragma once
// The pages of this area that other areas open: the personal link page.

namespace pages {
class Registry;
}

namespace chats {

void registerPages(pages::Registry &registry);

} // namespace chats
