#pragma once
// The pages of this area: the details of chats and users: chat info, details, profiles, members, the editor, invite links, shared media.

namespace pages {
class Registry;
}

namespace details {

void registerPages(pages::Registry &registry);

} // namespace details
