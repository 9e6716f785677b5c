#include "settings_pages.h"

#include "ui/page_registry.h"
#include "ui/screens/placeholders/placeholder_pages.h"

namespace settings {

namespace {
constexpr int kCodeCardHeight = 640;
}

void registerPages(pages::Registry &registry)
{
    registry.addCard<pages::Settings>([](UiContext, const pages::Settings &) { return placeholders::settingsScreen(); });
    registry.addCard<pages::EnterCode>([](UiContext, const pages::EnterCode &) { return placeholders::enterCodeScreen(); },
                                       kCodeCardHeight);
}

} // namespace settings
