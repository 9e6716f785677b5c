#pragma once
// Bare stand-in pages for following the shell's navigation without building a real
// screen: a page bar with its title over an empty body.

#include "core/format.h"
#include "ui/widgets/pages.h"

#include <QVBoxLayout>
#include <QWidget>

namespace stand_in {

inline QWidget *page(const QString &title, const QString &objectName)
{
    auto *w = new QWidget;
    w->setObjectName(objectName);
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(common::pageBar(w, title));
    l->addStretch(1);
    return w;
}

inline QWidget *settingsPage()
{
    return page(format::tr(QStringLiteral("Настройки"), QStringLiteral("Settings")), QStringLiteral("settings"));
}

} // namespace stand_in
