// The UI language, text pairs, plurals, counters, sizes and durations.

#include "format.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace L {

namespace {
QString &langRef()
{
    static QString lang = QStringLiteral("en");
    return lang;
}
QString &dateLocaleRef()
{
    static QString locale = QStringLiteral("en");
    return locale;
}
} // namespace

const QString &lang() { return langRef(); }
const QString &dateLocale() { return dateLocaleRef(); }

QString chooseLanguage(const QString &code, const QString &systemLanguage)
{
    if (code == u"ru" || code == u"en")
        return code;
    // Readers of these languages read Russian far more often than English.
    static const QStringList russianReaders
            = {QStringLiteral("ru"), QStringLiteral("kk"), QStringLiteral("uk"), QStringLiteral("be")};
    return russianReaders.contains(systemLanguage) ? QStringLiteral("ru") : QStringLiteral("en");
}

QString systemLanguage()
{
    // Qt already maps deprecated codes (iw, in, ji...) to their current ones.
    return QLocale::languageToCode(QLocale::system().language());
}

void setLanguage(const QString &code, const QString &systemLanguage)
{
    const QString chosen = chooseLanguage(code, systemLanguage);
    langRef() = chosen;
    dateLocaleRef() = chosen;
}

void setLanguage(const QString &code)
{
    // The system is asked only when the code does not decide by itself.
    if (code == u"ru" || code == u"en")
        setLanguage(code, QString());
    else
        setLanguage(code, systemLanguage());
}

} // namespace L

namespace format {

QString tr(const QString &ru, const QString &en) { return L::lang() == u"ru" ? ru : en; }

namespace {
enum class PluralForm { One, Few, Many };

PluralForm russianForm(qint64 n)
{
    const qint64 m10 = ((n % 10) + 10) % 10;
    const qint64 m100 = ((n % 100) + 100) % 100;
    if (m10 == 1 && m100 != 11)
        return PluralForm::One;
    // 11 falls through to "many" with 12 to 14, as 111 does with 112 to 114.
    if (m10 >= 2 && m10 <= 4 && !(m100 >= 12 && m100 <= 14))
        return PluralForm::Few;
    return PluralForm::Many;
}
} // namespace

QString plural(qint64 n, const QString &one, const QString &few, const QString &many)
{
    return plural(n, one, few, many, one, many);
}

QString plural(qint64 n, const QString &one, const QString &few, const QString &many, const QString &enOne,
               const QString &enMany)
{
    if (L::lang() == u"ru") {
        switch (russianForm(n)) {
        case PluralForm::One:
            return one;
        case PluralForm::Few:
            return few;
        case PluralForm::Many:
            return many;
        }
    }
    return n == 1 ? enOne : enMany;
}

QString countMembers(qint64 n)
{
    return QString::number(n) + u' '
            + plural(n, QStringLiteral("участник"), QStringLiteral("участника"), QStringLiteral("участников"),
                     QStringLiteral("member"), QStringLiteral("members"));
}

QString countSubscribers(qint64 n)
{
    return QString::number(n) + u' '
            + plural(n, QStringLiteral("подписчик"), QStringLiteral("подписчика"), QStringLiteral("подписчиков"),
                     QStringLiteral("subscriber"), QStringLiteral("subscribers"));
}

QString fixedHalfAway(double v, int decimals)
{
    if (!std::isfinite(v))
        return QString::number(v);
    decimals = std::clamp(decimals, 0, 20);
    // glibc prints the exact decimal expansion of a double when given enough digits
    // (at most 1074 after the point), so the digit after the last kept one, read from
    // the exact expansion, decides the rounding without any binary error.
    static constexpr int kExactDigits = 1100;
    char buf[kExactDigits + 340];
    const int len = std::snprintf(buf, sizeof buf, "%.*f", kExactDigits, std::fabs(v));
    if (len <= 0 || len >= int(sizeof buf))
        return QString::number(v, 'f', decimals);
    const char *dot = std::strchr(buf, '.');
    const int intLen = int(dot - buf);
    QByteArray digits(buf, intLen);
    digits.append(dot + 1, decimals);
    if (dot[1 + decimals] >= '5') {
        int i = int(digits.size()) - 1;
        for (; i >= 0; --i) {
            if (digits[i] == '9') {
                digits[i] = '0';
            } else {
                ++digits[i];
                break;
            }
        }
        if (i < 0) {
            digits.prepend('1');
        }
    }
    const int newIntLen = int(digits.size()) - decimals;
    QString out = QString::fromLatin1(digits.constData(), newIntLen);
    if (decimals > 0)
        out += u'.' + QString::fromLatin1(digits.constData() + newIntLen, decimals);
    const bool zero = digits.count('0') == digits.size();
    if (v < 0 && !zero)
        out.prepend(u'-');
    return out;
}

namespace {
// n / unit with `decimals` (0 or 1) decimals, halves away from zero, in integers:
// n / 1000 is not exact in binary, so 1450 would otherwise round down to 1.4.
QString scaledHalfAway(qint64 n, qint64 unit, int decimals)
{
    const qint64 step = decimals ? unit / 10 : unit;
    const qint64 q = n / step, r = n % step;
    const qint64 steps = q + (r * 2 >= step ? 1 : 0);
    if (!decimals)
        return QString::number(steps);
    return QString::number(steps / 10) + u'.' + QString::number(steps % 10);
}
} // namespace

QString formatCount(qint64 n)
{
    if (n < 1000)
        return QString::number(n);
    if (n >= 1000000)
        return scaledHalfAway(n, 1000000, 1).remove(QStringLiteral(".0")) + u'M';
    return scaledHalfAway(n, 1000, n < 10000 ? 1 : 0).remove(QStringLiteral(".0")) + u'K';
}

QString formatSize(qint64 bytes)
{
    if (bytes < 1024)
        return QString::number(bytes) + u' ' + tr(QStringLiteral("Б"), QStringLiteral("B"));
    static const QString ruUnits[] = {QStringLiteral("КБ"), QStringLiteral("МБ"), QStringLiteral("ГБ")};
    static const QString enUnits[] = {QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB")};
    double value = double(bytes) / 1024.0;
    int unit = 0;
    while (value >= 1024.0 && unit < 2) {
        value /= 1024.0;
        ++unit;
    }
    const bool whole = value == std::floor(value);
    QString number = fixedHalfAway(value, value >= 100.0 || whole ? 0 : 1);
    if (L::lang() == u"ru")
        number.replace(u'.', u',');
    return number + u' ' + tr(ruUnits[unit], enUnits[unit]);
}

QString formatDuration(double seconds)
{
    // Durations come from the server: a negative, NaN or absurd value must still give a
    // readable text (and a huge one must not overflow the integer conversion).
    static constexpr double kMaxSeconds = 1e9;
    if (!(seconds > 0))
        seconds = 0;
    seconds = std::min(seconds, kMaxSeconds);
    const qint64 total = std::llround(seconds);
    const qint64 h = total / 3600;
    const qint64 mm = (total % 3600) / 60;
    const qint64 ss = total % 60;
    const QString ssText = QStringLiteral("%1").arg(ss, 2, 10, QLatin1Char('0'));
    if (h == 0)
        return QString::number(mm) + u':' + ssText;
    return QString::number(h) + u':' + QStringLiteral("%1").arg(mm, 2, 10, QLatin1Char('0')) + u':' + ssText;
}

} // namespace format
