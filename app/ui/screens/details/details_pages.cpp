#include "details_pages.h"

#include "ui/page_registry.h"
#include "ui/screens/placeholders/placeholder_pages.h"

namespace details {

void registerPages(pages::Registry &registry)
{
    registry.addCard<pages::UserProfile>(
            [](UiContext, const pages::UserProfile &p) { return placeholders::userProfileScreen(p.userId); });
}

} // namespace details
