#pragma once
// The About page: the product, its version and what it is, and three facts for support
// (the server, this device, the connection) as they were when the page was built.

#include "settings_controls.h"

#include "ui/ui_context.h"

#include <QWidget>

class QLabel;

namespace settings {

inline constexpr int kAboutCardHeight = 560;

class AboutScreen : public SurfacePage {
    Q_OBJECT
public:
    explicit AboutScreen(const UiContext &ctx, QWidget *parent = nullptr);
    // The value label of a fact, by its objectName ("server", "device", "status").
    QLabel *value(const QString &name) const;
};

} // namespace settings
