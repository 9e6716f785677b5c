#pragma once
// The pages of this area: the settings hub and its pages, device linking and code entry.

namespace pages {
class Registry;
}

namespace settings {

void registerPages(pages::Registry &registry);

} // namespace settings
