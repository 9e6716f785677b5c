/*
 * Builds bare profile and settings pages, both through page(), which puts a page bar above empty
 * space. The widgets are returned without a parent, so the caller must take ownership of them.
 */
#include "placeholder_pages.h"

#include "core/client.h"
#include "core/format.h"
#include "ui/nav.h"
#include "ui/widgets/common.h"
#include "ui/widgets/shared_views.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace placeholders {

QWidget *page(const QString &title, const QString &objectName)
{
    auto *w = new QWidget;
    w->setObjectName(objectName);
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(common::pageBar(w, title));
    // The stretch takes the spare height and keeps the bar at the top.
    l->addStretch(1);
    return w;
}

QWidget *userProfileScreen(qint64 userId)
{
    QWidget *w = page(format::tr(QStringLiteral("Профиль"), QStringLiteral("Profile")), QStringLiteral("userProfile"));
    w->setProperty("userId", userId);
    return w;
}

QWidget *settingsScreen()
{
    return page(format::tr(QStringLiteral("Настройки"), QStringLiteral("Settings")), QStringLiteral("settings"));
}

} // namespace placeholders
