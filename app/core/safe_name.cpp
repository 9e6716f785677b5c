#include "safe_name.h"

#include <QStringList>

namespace safename {

namespace {

bool replaced(char32_t c)
{
    switch (c) {
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
        return true;
    default:
        break;
    }
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true;
    // Bidi overrides and marks let "a\u202Eexe.txt" show as "atxt.exe"; the other
    // format characters (zero-width joiners, BOM) and line separators hide parts of a name.
    if (c == 0x2028 || c == 0x2029)
        return true;
    return QChar::category(c) == QChar::Other_Format;
}

bool trailingJunk(QChar c) { return c == QLatin1Char('.') || c.isSpace(); }

} // namespace

bool isReservedDeviceName(const QString &name)
{
    static const QStringList fixed = {QStringLiteral("CON"), QStringLiteral("PRN"),    QStringLiteral("AUX"),
                                      QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    // Windows drops the extension, and blanks before it, when it matches device names.
    QString base = name.section(QLatin1Char('.'), 0, 0);
    while (!base.isEmpty() && base.back().isSpace())
        base.chop(1);
    base = base.toUpper();
    if (fixed.contains(base))
        return true;
    if (base.size() == 4 && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT")))) {
        const QChar d = base.at(3);
        // Digits 1-9 and the superscripts Windows also maps to ports.
        return (d >= QLatin1Char('1') && d <= QLatin1Char('9')) || d == QChar(0xB9) || d == QChar(0xB2)
                || d == QChar(0xB3);
    }
    return false;
}

QString segment(const QString &name, const QString &fallback)
{
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate()) {
            const char32_t cp = QChar::surrogateToUcs4(c, name.at(i + 1));
            if (replaced(cp)) {
                out.append(QLatin1Char('_'));
            } else {
                out.append(c);
                out.append(name.at(i + 1));
            }
            ++i;
            continue;
        }
        if (c.isSurrogate() || replaced(c.unicode()))
            out.append(QLatin1Char('_'));
        else
            out.append(c);
    }

    // Blanks around the name go first, so the cut below keeps 120 units of the name itself.
    out = out.trimmed();
    // Keep the end, so the extension survives, without splitting a surrogate pair.
    auto cutTo = [&out](qsizetype keep) {
        if (out.size() <= keep)
            return;
        out = out.right(keep);
        if (!out.isEmpty() && out.front().isLowSurrogate())
            out.remove(0, 1);
    };
    cutTo(kMaxUnits);
    while (out.toUtf8().size() > kMaxBytes)
        cutTo(out.size() - 1);

    out = out.trimmed();
    // Win32 strips trailing dots and blanks silently; names of dots only ("." and
    // "..") would address the directory itself or its parent.
    while (!out.isEmpty() && trailingJunk(out.back()))
        out.chop(1);
    if (out.isEmpty())
        return fallback;
    if (isReservedDeviceName(out))
        out.prepend(QLatin1Char('_'));
    return out;
}

} // namespace safename
