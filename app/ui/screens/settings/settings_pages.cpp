#include "settings_pages.h"

#include "enter_code_screen.h"
#include "settings_sections.h"

#include "ui/page_registry.h"
#include "ui/widgets/pages.h"
#include "ui/screens/placeholders/placeholder_pages.h"

namespace settings {

void registerPages(pages::Registry &registry)
{
    registry.addCard<pages::Settings>(
            [](UiContext, const pages::Settings &) { return placeholders::settingsScreen(); });
    registry.addCard<pages::EnterCode>([](UiContext ctx, const pages::EnterCode &) { return new EnterCodeScreen(ctx); },
                                       kCodeCardHeight);
    registry.add<pages::SettingsPage>(
            [](QWidget *context, UiContext ctx, pages::SettingsPage page) -> QCoro::Task<std::any> {
                QWidget *w = sectionPage(page.section, ctx);
                if (!w)
                    co_return std::any();
                const int height = sectionHeight(page.section);
                co_return co_await common::openPage(context, w, height > 0 ? height : common::kDefaultCardHeight);
            });
}

} // namespace settings
