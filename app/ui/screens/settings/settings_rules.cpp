/*
 * Turns stored preferences and user fields into the texts and control positions that the settings
 * pages show. The functions keep no state: each works from its arguments, and the bilingual texts
 * also depend on the language format::tr uses at the moment of the call. A page therefore has to
 * ask again after either the value or the language changes.
 */
#include "settings_rules.h"

#include "core/format.h"
#include "ui/theme.h"

#include <algorithm>
#include <cmath>

namespace settings {

QString languageValue(const QString &pref)
{
    // Both language names stay untranslated, so they read the same in either interface language;
    // only the fallback below goes through format::tr.
    if (pref == u"en")
        return QStringLiteral("English");
    if (pref == u"ru")
        return QStringLiteral("Русский");
    return format::tr(QStringLiteral("как в системе"), QStringLiteral("system"));
}

// chooseLanguage pairs these values with its labels by index, so a change of order or number has
// to be made there too.
QStringList languageChoices() { return {QString(), QStringLiteral("ru"), QStringLiteral("en")}; }

QString cardName(const User &me)
{
    return me.name.isEmpty() ? format::tr(QStringLiteral("Без имени"), QStringLiteral("No name")) : me.name;
}

bool cardUsernameIsPrompt(const User &me) { return me.username.isEmpty(); }

QString cardUsername(const User &me)
{
    if (me.username.isEmpty())
        return format::tr(QStringLiteral("Задать имя пользователя"), QStringLiteral("Set a username"));
    return QStringLiteral("@") + me.username;
}

bool usernameChar(char32_t c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '@';
}

QString usernameHint()
{
    return format::tr(QStringLiteral("По имени пользователя вас находят в поиске. Латинские буквы, цифры и «_», от 4 "
                                     "символов. Можно не задавать."),
                      QStringLiteral("People find you by username. Latin letters, digits and “_”, at least 4 "
                                     "characters. Optional."));
}

QString usernameAvailableText()
{
    return format::tr(QStringLiteral("Имя свободно"), QStringLiteral("This username is available"));
}

QString usernameTakenText(const QString &reason)
{
    if (!reason.isEmpty())
        return reason;
    return format::tr(QStringLiteral("Имя занято"), QStringLiteral("Taken"));
}

bool usernameNeedsCheck(const QString &normalized, const QString &current)
{
    return !normalized.isEmpty() && normalized != current;
}

int themeSegment(const QString &pref)
{
    if (pref == u"light")
        return 1;
    if (pref == u"dark")
        return 2;
    // An unknown value lands on the system segment, and themeValue(0) then gives "system": the
    // round trip keeps "light" and "dark" but not a foreign string.
    return 0;
}

QString themeValue(int segment)
{
    switch (segment) {
    case 1:
        return QStringLiteral("light");
    case 2:
        return QStringLiteral("dark");
    default:
        return QStringLiteral("system");
    }
}

QString wallpaperName(int index, const QString &lang)
{
    const auto &presets = theme::wallpaperPresets();
    // The check comes before the casts to size_t below, where -1 would turn into a huge index.
    if (index < 0 || index >= int(presets.size()))
        return {};
    return lang == u"ru" ? presets[size_t(index)].name : presets[size_t(index)].label;
}

// Rounds first and clamps after: 15.5 gives 16, 12.4 gives 12 and then 13, and 30 gives 22.
int textSizeStep(double stored) { return std::clamp(int(std::lround(stored)), 13, 22); }

QString enterSubtitle(bool enterSends)
{
    return enterSends
            ? format::tr(QStringLiteral("новая строка — Shift+Enter"), QStringLiteral("new line — Shift+Enter"))
            : format::tr(QStringLiteral("отправка — Ctrl+Enter"), QStringLiteral("send — Ctrl+Enter"));
}

QString cacheValue(std::optional<qint64> measured)
{
    return measured ? format::formatSize(*measured) : QStringLiteral("…");
}

QString clearConfirmText(std::optional<qint64> measured)
{
    // An unmeasured cache is worded as size 0 here, while cacheValue shows "…" for it.
    const QString size = format::formatSize(measured.value_or(0));
    return format::tr(QStringLiteral("Освободится ") + size + QStringLiteral(". Сообщения и чаты не пострадают."),
                      QStringLiteral("This frees ") + size + QStringLiteral(". Messages and chats are not affected."));
}

QString fileLimitText(qint64 bytes)
{
    const QString size = format::formatSize(bytes);
    return format::tr(QStringLiteral("Предел размера одного файла — ") + size + QStringLiteral("."),
                      QStringLiteral("Maximum size of one file is ") + size + QStringLiteral("."));
}

} // namespace settings
