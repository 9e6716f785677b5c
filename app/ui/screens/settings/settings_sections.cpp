#include "settings_sections.h"

#include "about_screen.h"
#include "appearance_screen.h"
#include "blocked_screen.h"
#include "data_settings_screen.h"
#include "devices_screen.h"
#include "link_device_screen.h"
#include "notification_settings_screen.h"
#include "privacy_screen.h"
#include "profile_edit_screen.h"

#include "core/client.h"

namespace settings {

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
        return new PrivacySettingsScreen(ctx);
    case SettingsSection::Blocked:
        return new BlockedScreen(ctx);
    case SettingsSection::Devices:
        return new DevicesScreen(ctx);
    case SettingsSection::About:
        return new AboutScreen(ctx);
    case SettingsSection::LinkDevice:
        return new LinkDeviceScreen(ctx);
    }
    return nullptr;
}

int sectionHeight(pages::SettingsSection section)
{
    using pages::SettingsSection;
    switch (section) {
    case SettingsSection::About:
        return kAboutCardHeight;
    case SettingsSection::LinkDevice:
        return kLinkCardHeight;
    case SettingsSection::Profile:
    case SettingsSection::Appearance:
    case SettingsSection::Notifications:
    case SettingsSection::Data:
    case SettingsSection::Privacy:
    case SettingsSection::Blocked:
    case SettingsSection::Devices:
        break;
    }
    return 0;
}

} // namespace settings
