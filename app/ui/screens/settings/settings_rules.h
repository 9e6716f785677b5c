#pragma once
// What the settings pages show, as plain functions of the values they read: tested from
// tables without widgets.

#include "core/models.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace settings {

// ---- hub ----
inline const QString kVersion = QStringLiteral("1.0.0");
// The "Language" row's value for a stored preference: "English", "Русский", else "system".
QString languageValue(const QString &pref);
// The choice sheet's values, in order: the system's, Russian, English.
QStringList languageChoices();
// The profile card's name line: the name, or "No name".
QString cardName(const User &me);
// The card's second line: "@" + username, or "Set a username" (shown in the accent colour).
QString cardUsername(const User &me);
bool cardUsernameIsPrompt(const User &me);

// ---- profile editor ----
inline constexpr int kNameMax = 64;
inline constexpr int kUsernameMax = 32;
inline constexpr int kBioMax = 200;
// Characters the username field takes: A-Z, a-z, 0-9, "_" and "@".
bool usernameChar(char32_t c);
QString usernameHint();
QString usernameAvailableText();
// The note for an unavailable name: the server's reason, else "Taken".
QString usernameTakenText(const QString &reason);
// Whether a typed username needs asking the server: not empty after normalising and not
// the user's own current name.
bool usernameNeedsCheck(const QString &normalized, const QString &current);

// ---- appearance ----
// The stored theme as a segment (0 system, 1 light, 2 dark) and back.
int themeSegment(const QString &pref);
QString themeValue(int segment);
// The accent or background swatch that shows the mark: the stored index itself, so an
// index outside the table marks none.
inline bool swatchMarked(int stored, int index) { return stored == index; }
// A background's name under its tile: the preset's Russian name in Russian, else English.
QString wallpaperName(int index, const QString &lang);
// The slider's value for a stored size (13..22, to the nearest whole number).
int textSizeStep(double stored);
QString enterSubtitle(bool enterSends);

// ---- data ----
// The size row's value: "…" until measured, else the size.
QString cacheValue(std::optional<qint64> measured);
QString clearConfirmText(std::optional<qint64> measured);
QString fileLimitText(qint64 bytes);

} // namespace settings
