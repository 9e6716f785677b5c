#pragma once
// The pages of the settings sections, built by section: one opener serves every
// `pages::SettingsPage`, and this table says which page each section is and how tall
// its card may be.

#include "ui/page_registry.h"
#include "ui/ui_context.h"

class QWidget;

namespace settings {

// The page of a section; null for a section without a page yet.
QWidget *sectionPage(pages::SettingsSection section, const UiContext &ctx);
// The card height of a section's page; 0 for the default.
int sectionHeight(pages::SettingsSection section);

} // namespace settings
