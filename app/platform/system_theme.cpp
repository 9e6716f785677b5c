/*
 * Decides between dark and light by asking sources in turn, where the first with an answer ends
 * the search and an empty optional passes the question on.
 */
#include "system_theme.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace platform {

std::optional<bool> gtkPrefersDark(const QByteArray &gtkThemeEnv, const QString &configHome)
{
    const QByteArray gtkTheme = gtkThemeEnv.toLower();
    // A set variable always decides: "Adwaita:dark" gives true, plain "Adwaita" gives false
    // without a look at settings.ini.
    if (!gtkTheme.isEmpty())
        return gtkTheme.contains(":dark") || gtkTheme.endsWith("-dark");
    const QString ini = configHome + QStringLiteral("/gtk-3.0/settings.ini");
    if (configHome.isEmpty() || !QFile::exists(ini))
        return std::nullopt;
    QSettings s(ini, QSettings::IniFormat);
    const QString prefer = s.value(QStringLiteral("Settings/gtk-application-prefer-dark-theme")).toString().toLower();
    // Only a yes decides here; with "0" the theme name is still asked, so "Adwaita-dark" gives
    // true.
    if (prefer == u"1" || prefer == u"true")
        return true;
    const QString name = s.value(QStringLiteral("Settings/gtk-theme-name")).toString().toLower();
    if (!name.isEmpty())
        return name.contains(u"dark");
    return std::nullopt;
}

bool systemPrefersDark(double windowLightness)
{
#ifdef Q_OS_WIN
    QSettings personalize(
            QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
            QSettings::NativeFormat);
    const QVariant v = personalize.value(QStringLiteral("AppsUseLightTheme"));
    // Without the value the window's lightness decides.
    if (v.isValid())
        return v.toInt() == 0;
#else
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    if (const std::optional<bool> gtk = gtkPrefersDark(qgetenv("GTK_THEME"), config))
        return *gtk;
#endif
    // Exactly 0.5 counts as light.
    return windowLightness < 0.5;
}

} // namespace platform
