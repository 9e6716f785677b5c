#pragma once
// The pages of this area: the full-screen media viewer.

namespace pages {
class Registry;
}

namespace media {

void registerPages(pages::Registry &registry);

} // namespace media
