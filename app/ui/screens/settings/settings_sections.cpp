#include "settings_sections.h"

#include "about_screen.h"
#include "blocked_screen.h"
#include "devices_screen.h"
#include "link_device_screen.h"
#include "privacy_screen.h"

namespace settings {

QWidget *sectionPage(pages::SettingsSection section, const UiContext &ctx)
{
    using S = pages::SettingsSection;
    switch (section) {
    case S::Profile:
    case S::Appearance:
    case S::Notifications:
    case S::Data:
        return nullptr;
    case S::Privacy:
        return new PrivacySettingsScreen(ctx);
    case S::Blocked:
        return new BlockedScreen(ctx);
    case S::Devices:
        return new DevicesScreen(ctx);
    case S::About:
        return new AboutScreen(ctx);
    case S::LinkDevice:
        return new LinkDeviceScreen(ctx);
    }
    return nullptr;
}

int sectionHeight(pages::SettingsSection section)
{
    using S = pages::SettingsSection;
    switch (section) {
    case S::About:
        return kAboutCardHeight;
    case S::LinkDevice:
        return kLinkCardHeight;
    case S::Profile:
    case S::Appearance:
    case S::Notifications:
    case S::Data:
    case S::Privacy:
    case S::Blocked:
    case S::Devices:
        break;
    }
    return 0;
}

} // namespace settings
