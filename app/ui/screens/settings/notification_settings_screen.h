#pragma once
// Notifications and sounds: the five switches kept as local preferences, and start with
// Windows, which shows what the system holds as read back after every change.

#include "settings_controls.h"
#include "ui/ui_context.h"

#include <QCoro/QCoroTask>

#include <functional>

class Prefs;

namespace shared {
class SectionText;
}

namespace settings {

// The start-with-the-system entry, as the page reaches it (tests put in their own).
struct AutostartService {
    std::function<QCoro::Task<bool>()> enabled;
    std::function<QCoro::Task<>(bool on)> set;
    // The system's own entry (the Run entry on Windows; a portable stand-in elsewhere).
    static AutostartService system();
};

class NotificationSettingsScreen : public SurfacePage {
    Q_OBJECT
public:
    explicit NotificationSettingsScreen(const UiContext &ctx, AutostartService autostart = AutostartService::system(),
                                        QWidget *parent = nullptr);

    SwitchRow *row(const QString &objectName) const;
    bool autostart() const { return _autostart; }

    // Reads the start-with-system entry back; the answer shows while the page exists.
    void _check();
    void refresh();

private:
    QCoro::Task<> checkNow();
    QCoro::Task<> changeAutostart(bool on);
    // A preference change the platform's notification service must hear about.
    void setNotifying(const std::function<void(Prefs &)> &change);
    Prefs *prefs() const;

    UiContext _ctx;
    AutostartService _service;
    bool _autostart = false;
    common::PageBar *_bar;
    shared::SectionText *_windows;
    QList<SwitchRow *> _rows;
};

} // namespace settings
