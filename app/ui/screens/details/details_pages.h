#pragma once
// The pages of this area: the details of chats and users: chat info, details, profiles, members, the editor, invite links, shared media.

#include "core/models.h"
#include "ui/page_registry.h"

namespace details {

// Which page the details of a chat are: the saved chat's shared media, a private chat's
// profile of the peer, the details page of a group or channel.
pages::Page chatInfoPage(const Chat &chat);

void registerPages(pages::Registry &registry);

} // namespace details
