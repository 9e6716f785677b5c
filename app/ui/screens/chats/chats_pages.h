#pragma once
// The pages of this area other areas open: the chat picker.

namespace pages {
class Registry;
}

namespace chats {

void registerPages(pages::Registry &registry);

} // namespace chats
