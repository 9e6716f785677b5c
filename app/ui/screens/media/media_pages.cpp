#include "media_pages.h"

#include "ui/page_registry.h"

namespace media {

void registerPages(pages::Registry &)
{
}

} // namespace media
