#pragma once
// Texts every screen shares: the Russian/English pair, plurals and counters, markup and
// entities, the link pattern, dates, sizes, durations and one-line message previews.
// Everything here is synchronous, keeps no state beyond the UI language and never fails.

#include "core/models.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <QTimeZone>

#include <functional>

namespace L {

// The UI language, "ru" or "en" once setLanguage has run (before that, "en").
const QString &lang();
// The locale of every date text; follows lang().
const QString &dateLocale();

// "ru" and "en" are taken as given; anything else (the empty text included) follows the
// system language, with the languages of the Russian-reading audience mapped to "ru".
void setLanguage(const QString &code);
// The same with the system language given, so that the choice can be made without
// touching the process locale.
void setLanguage(const QString &code, const QString &systemLanguage);
// The choice alone: "ru" or "en".
QString chooseLanguage(const QString &code, const QString &systemLanguage);
// The system locale's language code as Qt reports it ("ru", "de", "C"...).
QString systemLanguage();

} // namespace L

namespace format {

// --- pairs, plurals and counters -------------------------------------------------------

// The Russian text when the UI language is Russian, otherwise the English one.
QString tr(const QString &ru, const QString &en);

// Russian forms for one, few and many; English falls back to the Russian one/many forms.
QString plural(qint64 n, const QString &one, const QString &few, const QString &many);
QString plural(qint64 n, const QString &one, const QString &few, const QString &many, const QString &enOne,
               const QString &enMany);

QString countMembers(qint64 n);
QString countSubscribers(qint64 n);
// Compact badge counter: 999, 1.2K, 12K, 2.5M.
QString formatCount(qint64 n);

// `v` in fixed point with `decimals` decimals, the exact binary value rounded to the
// nearest, halves away from zero (printf rounds ties to even). The mark is a point.
QString fixedHalfAway(double v, int decimals);

// --- markup ----------------------------------------------------------------------------

// Typed markup read as plain text with entity ranges. Markers, by precedence: ``` pre,
// ** bold, __ italic, ~~ strike, || spoiler, ` code.
struct ParsedText {
    QString text;           // without the markers taken, trimmed at both ends
    QList<Entity> entities; // one per taken pair, sorted by offset
    bool operator==(const ParsedText &) const = default;
};

ParsedText parseMarkup(const QString &text);
// Markers put back around the entities that have a markup form and fit the text.
// Nothing is escaped: marker characters already in the text read as markup again.
QString toMarkup(const QString &text, const QList<Entity> &entities);

// --- white space, links and emoji -------------------------------------------------------

// White space as ECMAScript counts it (\s): tab, line feed, VT, FF, CR, space, NBSP,
// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and U+FEFF.
bool isWhiteSpace(char32_t cp);

// Finds web and in-app links (group 1), usernames (group 2) and e-mail addresses
// (group 3). ASCII word characters and case-insensitive schemes only. Built once.
const QRegularExpression &linkRe();
// All matches of linkRe() over `text`. PCRE refuses a subject holding an unpaired
// surrogate (and would then find no link at all), so such units are matched as U+FFFD;
// offsets and lengths stay those of `text`.
QRegularExpressionMatchIterator findLinks(const QString &text);

// How many emoji the text is made of (a flag, a skin-toned or joined sequence counts
// once); 0 when anything else is in it or it is longer than 40 UTF-16 units.
int emojiOnlyCount(const QString &text);

// --- dates -----------------------------------------------------------------------------

// Where "now" and the local zone come from. The system clock and zone unless a test
// replaces them; an empty function or an invalid zone restores the system's.
void setClock(std::function<qint64()> nowMsSinceEpoch);
void setTimeZone(const QTimeZone &zone);
// The current time in the date zone.
QDateTime now();
// `t` as a date-time of the date zone.
QDateTime toLocal(const QDateTime &t);

// `t` through a CLDR skeleton ("Hm", "MMMMd", ...) in the current date locale.
QString formatSkeleton(const QDateTime &t, QStringView skeleton);

QString formatTime(const QDateTime &t);     // 14:05
QString formatDay(const QDateTime &t);      // Today, Yesterday, March 5, March 5, 2024
QString formatListDate(const QDateTime &t); // 14:05, Tue, Mar 5, 05.03.24
QString formatFullDate(const QDateTime &t); // Mar 5, 2024, 14:05

// --- sizes and durations ---------------------------------------------------------------

QString formatSize(qint64 bytes);       // 1.5 KB (Russian 1,5 КБ)
QString formatDuration(double seconds); // 0:05, 12:34, 1:02:03

// --- presence, service texts and previews ---------------------------------------------

// The presence line of a user: online, last seen 5 min ago, last seen at 14:05...
QString formatLastSeen(const User &user);

// Maps a user id to the name to show (QClient::userName or QClient::actorName).
using NameFn = std::function<QString(qint64 userId)>;

// One line for a service message ("Anna added Boris"); empty for unknown actions.
QString serviceText(const Message &msg, const NameFn &nameOf);
// One line for any message: chat rows, search results, notifications, reply headers.
QString messagePreview(const Message &msg, const NameFn &nameOf);

// --- avatars ---------------------------------------------------------------------------

// One or two capitals for a fallback avatar: "Anna Petrova" gives "AP".
QString initials(const QString &name);

} // namespace format
