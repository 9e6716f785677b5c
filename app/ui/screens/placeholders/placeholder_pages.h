#pragma once
// Stand-ins for the pages the shell opens before their own screens exist: a user's
// profile and the settings hub. Each has its page bar and its title, so navigation
// can be followed.

#include "ui/ui_context.h"

#include <QPointer>
#include <QWidget>

namespace placeholders {

// A page with a page bar titled `title` and an empty body.
QWidget *page(const QString &title, const QString &objectName);
QWidget *userProfileScreen(qint64 userId);
QWidget *settingsScreen();

} // namespace placeholders
