// Time, day, list-date and full-date texts through CLDR skeletons.

#include "format.h"

#include <QLocale>

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <map>
#include <memory>

namespace format {

namespace {

std::function<qint64()> &clockFn()
{
    static std::function<qint64()> fn;
    return fn;
}

QTimeZone &zoneRef()
{
    static QTimeZone zone;
    return zone;
}

icu::UnicodeString toIcu(QStringView s)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(s.utf16()), int32_t(s.size()));
}

QString fromIcu(const icu::UnicodeString &s)
{
    return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
}

// Formatters are costly to build and are not safe to share between threads, so each
// thread keeps its own, one per locale and skeleton. ICU formats in UTC here: the
// wall-clock time is computed by Qt, which stays the one source of the time zone.
const icu::SimpleDateFormat *formatterFor(const QString &locale, QStringView skeleton)
{
    thread_local std::map<QString, std::unique_ptr<icu::SimpleDateFormat>> cache;
    const QString key = locale + u'|' + skeleton.toString();
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second.get();

    // The generator loads the locale's whole pattern data: one per locale serves every
    // skeleton, and a locale without data is not asked again.
    thread_local std::map<QString, std::unique_ptr<icu::DateTimePatternGenerator>> generators;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale(locale.toLatin1().constData());
    auto gen = generators.find(locale);
    if (gen == generators.end()) {
        std::unique_ptr<icu::DateTimePatternGenerator> made(
                icu::DateTimePatternGenerator::createInstance(icuLocale, status));
        if (U_FAILURE(status))
            made.reset();
        gen = generators.emplace(locale, std::move(made)).first;
    }
    icu::DateTimePatternGenerator *generator = gen->second.get();
    std::unique_ptr<icu::SimpleDateFormat> fmt;
    if (generator) {
        const icu::UnicodeString pattern = generator->getBestPattern(toIcu(skeleton), status);
        if (U_SUCCESS(status)) {
            fmt = std::make_unique<icu::SimpleDateFormat>(pattern, icuLocale, status);
            if (U_SUCCESS(status))
                fmt->adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
            else
                fmt.reset();
        }
    }
    // A failure (no locale data) is cached too, so it is not retried on every text.
    return cache.emplace(key, std::move(fmt)).first->second.get();
}

// Used only when ICU has no data: the same texts as CLDR 42 for the skeletons in use.
QString fallbackFormat(const QDateTime &local, QStringView skeleton)
{
    const bool ru = L::dateLocale() == u"ru";
    const QLocale locale(ru ? QLocale::Russian : QLocale::English);
    QString pattern;
    if (skeleton == u"Hm")
        pattern = QStringLiteral("HH:mm");
    else if (skeleton == u"MMMMd")
        pattern = ru ? QStringLiteral("d MMMM") : QStringLiteral("MMMM d");
    else if (skeleton == u"yMMMMd")
        pattern = ru ? QStringLiteral("d MMMM yyyy\u202F'г'.") : QStringLiteral("MMMM d, yyyy");
    else if (skeleton == u"MMMd")
        pattern = ru ? QStringLiteral("d MMM") : QStringLiteral("MMM d");
    else if (skeleton == u"yMMMd")
        pattern = ru ? QStringLiteral("d MMM yyyy\u202F'г'.") : QStringLiteral("MMM d, yyyy");
    else if (skeleton == u"E")
        pattern = QStringLiteral("ddd");
    else
        return locale.toString(local, QLocale::ShortFormat);
    return locale.toString(local, pattern);
}

bool sameYear(const QDate &a, const QDate &b) { return a.year() == b.year(); }

QString shortNumericDate(const QDate &d)
{
    const int yy = ((d.year() % 100) + 100) % 100;
    return QString::asprintf("%02d.%02d.%02d", d.day(), d.month(), yy);
}

} // namespace

void setClock(std::function<qint64()> nowMsSinceEpoch) { clockFn() = std::move(nowMsSinceEpoch); }

void setTimeZone(const QTimeZone &zone) { zoneRef() = zone; }

QDateTime toLocal(const QDateTime &t)
{
    if (!t.isValid())
        return t;
    const QTimeZone &zone = zoneRef();
    return zone.isValid() ? t.toTimeZone(zone) : t.toLocalTime();
}

QDateTime now()
{
    const auto &fn = clockFn();
    const qint64 ms = fn ? fn() : QDateTime::currentMSecsSinceEpoch();
    return toLocal(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
}

QString formatSkeleton(const QDateTime &t, QStringView skeleton)
{
    const QDateTime local = toLocal(t);
    if (!local.isValid())
        return {};
    const icu::SimpleDateFormat *fmt = formatterFor(L::dateLocale(), skeleton);
    if (!fmt)
        return fallbackFormat(local, skeleton);
    // The wall-clock fields of the local time, read as UTC by the UTC formatter.
    const QDateTime wall(local.date(), local.time(), Qt::UTC);
    icu::UnicodeString out;
    fmt->format(UDate(double(wall.toMSecsSinceEpoch())), out);
    return fromIcu(out);
}

QString formatTime(const QDateTime &t) { return formatSkeleton(t, u"Hm"); }

QString formatDay(const QDateTime &t)
{
    const QDateTime local = toLocal(t);
    if (!local.isValid())
        return {};
    const QDate today = now().date();
    const QDate day = local.date();
    if (day == today)
        return tr(QStringLiteral("Сегодня"), QStringLiteral("Today"));
    // The calendar day before today: "now minus 24 hours" lands two days back on the
    // morning after a 23-hour daylight-saving day.
    if (day == today.addDays(-1))
        return tr(QStringLiteral("Вчера"), QStringLiteral("Yesterday"));
    return formatSkeleton(local, sameYear(day, today) ? u"MMMMd" : u"yMMMMd");
}

QString formatListDate(const QDateTime &t)
{
    const QDateTime local = toLocal(t);
    if (!local.isValid())
        return {};
    const QDate today = now().date();
    const QDate day = local.date();
    if (day == today)
        return formatTime(local);
    // Calendar days, not 24-hour spans: a week that holds a daylight-saving change is
    // still seven days. Dates after today count negative and show the weekday too.
    if (day.daysTo(today) <= 6)
        return formatSkeleton(local, u"E");
    if (sameYear(day, today))
        return formatSkeleton(local, u"MMMd");
    return shortNumericDate(day);
}

QString formatFullDate(const QDateTime &t)
{
    const QDateTime local = toLocal(t);
    if (!local.isValid())
        return {};
    return formatSkeleton(local, u"yMMMd") + QStringLiteral(", ") + formatTime(local);
}

QString formatLastSeen(const User &user)
{
    if (user.deleted)
        return tr(QStringLiteral("удалённый аккаунт"), QStringLiteral("deleted account"));
    if (user.online)
        return tr(QStringLiteral("в сети"), QStringLiteral("online"));
    if (user.lastSeen == -1)
        return tr(QStringLiteral("был(а) недавно"), QStringLiteral("last seen recently"));
    if (user.lastSeen < 1)
        return tr(QStringLiteral("был(а) давно"), QStringLiteral("last seen a long time ago"));
    const QDateTime current = now();
    // lastSeen is at least 1 here, so the difference cannot overflow; a time in the
    // future (a clock ahead of ours, or garbage) reads as just now before it is ever
    // turned into a date.
    const qint64 secondsAgo = current.toSecsSinceEpoch() - user.lastSeen;
    if (secondsAgo < 60)
        return tr(QStringLiteral("был(а) только что"), QStringLiteral("last seen just now"));
    const qint64 minutes = secondsAgo / 60;
    if (minutes < 60) {
        return tr(QStringLiteral("был(а) ") + QString::number(minutes) + u' '
                          + plural(minutes, QStringLiteral("минуту"), QStringLiteral("минуты"), QStringLiteral("минут"))
                          + QStringLiteral(" назад"),
                  QStringLiteral("last seen ") + QString::number(minutes) + QStringLiteral(" min ago"));
    }
    const QDateTime seen = toLocal(QDateTime::fromSecsSinceEpoch(user.lastSeen, Qt::UTC));
    const QDate today = current.date();
    const QDate day = seen.date();
    if (day == today)
        return tr(QStringLiteral("был(а) в "), QStringLiteral("last seen at ")) + formatTime(seen);
    if (day == today.addDays(-1))
        return tr(QStringLiteral("был(а) вчера в "), QStringLiteral("last seen yesterday at ")) + formatTime(seen);
    const QString date = sameYear(day, today) ? formatSkeleton(seen, u"MMMd") : shortNumericDate(day);
    return tr(QStringLiteral("был(а) "), QStringLiteral("last seen ")) + date;
}

} // namespace format
