#include "settings_pages.h"

#include "enter_code_screen.h"
#include "settings_screen.h"
#include "settings_sections.h"

#include "ui/page_registry.h"
#include "ui/widgets/pages.h"

namespace settings {

void registerPages(pages::Registry &registry)
{
    registry.addCard<pages::Settings>([](UiContext ctx, const pages::Settings &) { return new SettingsScreen(ctx); });
    // Every section through one opener; the hub's own context opens it, so in the wide
    // layout the section stacks inside the hub's card.
    registry.add<pages::SettingsPage>(
            [](QWidget *context, UiContext ctx, pages::SettingsPage page) -> QCoro::Task<std::any> {
                const Section *entry = section(page.section);
                QWidget *made = entry && entry->page ? entry->page(ctx) : nullptr;
                if (!made)
                    co_return std::any();
                const int height = entry->height > 0 ? entry->height : common::kDefaultCardHeight;
                co_return co_await common::openPage(context, made, height);
            });
    registry.addCard<pages::EnterCode>([](UiContext ctx, const pages::EnterCode &) { return new EnterCodeScreen(ctx); },
                                       kCodeCardHeight);
}

} // namespace settings
