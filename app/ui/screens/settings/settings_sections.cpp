#include "settings_sections.h"

#include "appearance_screen.h"
#include "data_settings_screen.h"
#include "notification_settings_screen.h"
#include "profile_edit_screen.h"

#include "core/client.h"

namespace settings {

namespace {
constexpr int kAboutHeight = 560;
}

QWidget *sectionPage(pages::SettingsSection section, const UiContext &ctx)
{
    using pages::SettingsSection;
    switch (section) {
    case SettingsSection::Profile:
        // The editor edits the signed-in user; without one there is nothing to edit.
        if (!ctx.client || !ctx.client->me())
            return nullptr;
        return new ProfileEditScreen(ctx);
    case SettingsSection::Appearance:
        return new AppearanceScreen(ctx);
    case SettingsSection::Notifications:
        return new NotificationSettingsScreen(ctx);
    case SettingsSection::Data:
        return new DataSettingsScreen(ctx);
    case SettingsSection::Privacy:
    case SettingsSection::Blocked:
    case SettingsSection::Devices:
    case SettingsSection::About:
    case SettingsSection::LinkDevice:
        return nullptr;
    }
    return nullptr;
}

int sectionHeight(pages::SettingsSection section)
{
    return section == pages::SettingsSection::About ? kAboutHeight : 0;
}

} // namespace settings
