#pragma once
// The pages the settings hub leads to, one per section: one opener serves every
// `pages::SettingsPage`, and this table says which page each section is and how tall
// its card may be.

#include "ui/page_registry.h"
#include "ui/ui_context.h"

class QWidget;

namespace settings {

// A new page for the section, or nullptr for a section without a page in this build.
QWidget *sectionPage(pages::SettingsSection section, const UiContext &ctx);
// The card height the section opens with (0: the default).
int sectionHeight(pages::SettingsSection section);

} // namespace settings
