#pragma once
// The pages and panes of the conversation area.

namespace pages {
class Registry;
}

namespace conversation {

void registerPages(pages::Registry &registry);

} // namespace conversation
