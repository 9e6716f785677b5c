#pragma once
// Whether the system prefers dark colours. Qt 6.4 has no colour-scheme query, so each
// platform is asked in its own way: on Windows the "AppsUseLightTheme" value; elsewhere
// the GTK setting (GTK_THEME, then the gtk-3.0 settings.ini); when neither says, the
// lightness of the window colour the platform's palette gave at start.

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

// `windowLightness` is the HSL lightness (0..1) of the platform palette's window colour,
// taken before the application set a palette of its own.
bool systemPrefersDark(double windowLightness);

// The GTK preference from the GTK_THEME value and the settings.ini under `configHome`
// (the XDG config directory); nothing when neither names one.
std::optional<bool> gtkPrefersDark(const QByteArray &gtkThemeEnv, const QString &configHome);

} // namespace platform
