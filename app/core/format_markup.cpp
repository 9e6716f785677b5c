// Typed markup to plain text with entities and back, the link pattern and the
// emoji-only count. All offsets are UTF-16 code units, the unit of QString.

#include "format.h"

#include <algorithm>
#include <array>

namespace format {

namespace {

struct Marker {
    QStringView text;
    QStringView type;
    bool code;
};

// In the order they are tried, which is their precedence: the triple backtick must be
// seen before the single one, and "**" before a lone "*" could ever matter.
constexpr std::array<Marker, 6> kMarkers = {{
        {u"```", u"pre", true},
        {u"**", u"bold", false},
        {u"__", u"italic", false},
        {u"~~", u"strike", false},
        {u"||", u"spoiler", false},
        {u"`", u"code", true},
}};

QStringView markerFor(const QString &type)
{
    for (const Marker &m : kMarkers)
        if (m.type == type)
            return m.text;
    return {};
}

bool isWhiteSpaceUnit(QChar c) { return isWhiteSpace(char32_t(c.unicode())); }

} // namespace

bool isWhiteSpace(char32_t cp)
{
    switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return cp >= 0x2000 && cp <= 0x200A;
    }
}

ParsedText parseMarkup(const QString &input)
{
    const QStringView in(input);
    const qsizetype n = in.size();
    QString out;
    out.reserve(n);
    QList<Entity> entities;
    // Output offset at which each marker was opened; -1 while it is not open.
    std::array<qsizetype, kMarkers.size()> openAt;
    openAt.fill(-1);
    const auto codeOpen = [&] { return openAt[0] >= 0 || openAt[5] >= 0; };

    qsizetype p = 0;
    while (p < n) {
        bool acted = false;
        for (size_t i = 0; i < kMarkers.size(); ++i) {
            const Marker &m = kMarkers[i];
            if (!in.sliced(p).startsWith(m.text))
                continue;
            // Inside code only an open marker acts, and only as a closer: this lets a
            // bold opened before the code end inside it, and keeps "**" in code literal.
            if (codeOpen() && openAt[i] < 0)
                continue;
            if (openAt[i] >= 0) {
                if (openAt[i] < out.size()) {
                    Entity e;
                    e.type = m.type.toString();
                    e.offset = openAt[i];
                    e.length = out.size() - openAt[i];
                    entities.append(std::move(e));
                }
                openAt[i] = -1;
                p += m.text.size();
                acted = true;
                break;
            }
            // Opens only when the same marker occurs again later in the raw input with
            // something between: "****" is not an empty pair.
            const qsizetype a = p + m.text.size();
            if (in.indexOf(m.text, a) > a) {
                openAt[i] = out.size();
                p = a;
                acted = true;
                break;
            }
        }
        if (!acted)
            out.append(in[p++]);
    }
    // Markers still open produce nothing; their characters stay consumed.

    qsizetype lead = 0;
    while (lead < out.size() && isWhiteSpaceUnit(out[lead]))
        ++lead;
    qsizetype end = out.size();
    while (end > lead && isWhiteSpaceUnit(out[end - 1]))
        --end;
    ParsedText result;
    result.text = out.sliced(lead, end - lead);
    const qint64 len = result.text.size();
    // Markers between the halves of a surrogate pair (lone surrogates that join once the
    // markers go) would leave a bound inside one character, which printing cannot keep:
    // such a bound moves inwards past the half it would cut. Moving inwards (not widening)
    // keeps neighbouring entities from overlapping.
    const auto splitsPair = [&result](qint64 at) {
        return at > 0 && at < result.text.size() && result.text[at - 1].isHighSurrogate()
                && result.text[at].isLowSurrogate();
    };
    for (Entity &e : entities) {
        qint64 start = std::max<qint64>(0, e.offset - lead);
        qint64 stop = std::min<qint64>(len, e.offset + e.length - lead);
        if (stop <= start)
            continue;
        if (splitsPair(start))
            ++start;
        if (splitsPair(stop))
            --stop;
        if (stop <= start)
            continue;
        e.offset = start;
        e.length = stop - start;
        result.entities.append(std::move(e));
    }
    std::stable_sort(result.entities.begin(), result.entities.end(),
                     [](const Entity &a, const Entity &b) { return a.offset < b.offset; });
    return result;
}

QString toMarkup(const QString &text, const QList<Entity> &entities)
{
    if (entities.isEmpty())
        return text;
    struct Insertion {
        qsizetype pos;
        qint64 rank;
        QStringView marker;
        bool code;
    };
    std::vector<Insertion> insertions;
    const qint64 len = text.size();
    qint64 k = 0;
    for (const Entity &e : entities) {
        const QStringView marker = markerFor(e.type);
        if (marker.isEmpty())
            continue;
        // Entities come from the server: an empty or negative range would put markers
        // into the text that no longer parse back, and offset + length may overflow.
        if (e.offset < 0 || e.length <= 0 || e.offset > len - e.length)
            continue;
        qsizetype start = qsizetype(e.offset);
        qsizetype stop = qsizetype(e.offset + e.length);
        // A marker between the two halves of a surrogate pair would break the character.
        if (start > 0 && text[start].isLowSurrogate() && text[start - 1].isHighSurrogate())
            --start;
        if (stop < len && text[stop].isLowSurrogate() && text[stop - 1].isHighSurrogate())
            ++stop;
        const bool code = marker.startsWith(u'`');
        insertions.push_back({start, 2 * k, marker, code});
        insertions.push_back({stop, -(2 * k + 1), marker, code});
        ++k;
    }
    if (insertions.empty())
        return text;
    // Inserting from the end, highest rank first at a shared position, leaves the
    // markers of one position in ascending rank from left to right: the closers of
    // later entities first, then the openers of earlier ones. Built left to right here.
    // One exception: an opening code marker goes after every other opener of its
    // position. Inside code no other marker opens, so a bold that starts together with
    // a code span and outlasts it would otherwise print as "`**" and read back as
    // literal asterisks.
    std::sort(insertions.begin(), insertions.end(), [](const Insertion &a, const Insertion &b) {
        if (a.pos != b.pos)
            return a.pos < b.pos;
        if (a.rank >= 0 && b.rank >= 0 && a.code != b.code)
            return b.code;
        return a.rank < b.rank;
    });
    QString out;
    out.reserve(text.size() + qsizetype(insertions.size()) * 3);
    qsizetype at = 0;
    for (const Insertion &ins : insertions) {
        out.append(QStringView(text).sliced(at, ins.pos - at));
        out.append(ins.marker);
        at = ins.pos;
    }
    out.append(QStringView(text).sliced(at));
    return out;
}

const QRegularExpression &linkRe()
{
    // ECMAScript's \s and ASCII \w written out: PCRE's \s without Unicode properties is
    // ASCII only, and with them \w would take Cyrillic letters. The case-insensitive
    // words are spelled in both cases because PCRE's caseless mode folds U+017F and
    // U+212A into s and k, which a non-Unicode ECMAScript pattern does not.
    static const QRegularExpression re = [] {
        const QString ws = QStringLiteral(
                "\\x{09}-\\x{0D}\\x{20}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
                "\\x{3000}\\x{FEFF}");
        const QString w = QStringLiteral("A-Za-z0-9_");
        const QString link = QStringLiteral("((?:[Hh][Tt][Tt][Pp][Ss]?://|[Ww][Ww][Ww]\\.)")
                + QStringLiteral("[^%1<>\"\\x{AB}\\x{BB}]*[^%1<>\"\\x{AB}\\x{BB}.,;:!?)\\]}]").arg(ws)
                + QStringLiteral("|[Qq][Vv][Rr][Ll]://[^%1]+)").arg(ws);
        const QString username = QStringLiteral("(?<![%1@])(@[A-Za-z][A-Za-z0-9_]{3,31})(?![%1])").arg(w);
        const QString email = QStringLiteral("([%1.+\\-]+@[%1\\-]+(?:\\.[%1\\-]+)+)").arg(w);
        QRegularExpression r(link + u'|' + username + u'|' + email);
        r.optimize();
        return r;
    }();
    return re;
}

QRegularExpressionMatchIterator findLinks(const QString &text)
{
    QString subject = text;
    const qsizetype n = subject.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = subject[i];
        if (c.isHighSurrogate() && i + 1 < n && subject[i + 1].isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            subject[i] = QChar::ReplacementCharacter;
    }
    return linkRe().globalMatch(subject);
}

namespace {

bool isEmojiCodePoint(char32_t cp)
{
    return (cp >= 0x1F300 && cp <= 0x1FAFF) || (cp >= 0x2600 && cp <= 0x27BF) || (cp >= 0x1F000 && cp <= 0x1F2FF)
            || (cp >= 0x2190 && cp <= 0x21FF) || (cp >= 0x2B00 && cp <= 0x2BFF) || (cp >= 0x2300 && cp <= 0x23FF)
            || (cp >= 0x1F1E6 && cp <= 0x1F1FF) || cp == 0x200D || cp == 0xFE0F || cp == 0x20E3
            || (cp >= 0xE0020 && cp <= 0xE007F) || cp == 0x2764 || cp == 0xA9 || cp == 0xAE
            || (cp >= 0x1F3FB && cp <= 0x1F3FF) || isWhiteSpace(cp);
}

} // namespace

int emojiOnlyCount(const QString &text)
{
    static constexpr qsizetype kMaxUnits = 40;
    const qsizetype n = text.size();
    if (n == 0 || n > kMaxUnits)
        return 0;
    int count = 0;
    int regional = 0;
    bool joined = false;
    for (qsizetype i = 0; i < n; ++i) {
        char32_t cp = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        // An unpaired surrogate is a code point of its own, and no emoji.
        if (!isEmojiCodePoint(cp))
            return 0;
        if (cp >= 0x1F1E6 && cp <= 0x1F1FF)
            ++regional;
        // Every white space separates emoji rather than being one (a tab or a CR of a
        // pasted line break would otherwise count as an emoji).
        if (isWhiteSpace(cp) || cp == 0x20E3 || cp == 0xFE0F || (cp >= 0x1F3FB && cp <= 0x1F3FF)
            || (cp >= 0xE0020 && cp <= 0xE007F))
            continue;
        if (cp == 0x200D) {
            joined = true;
            continue;
        }
        if (joined)
            joined = false;
        else
            ++count;
    }
    // A flag is two regional indicators and counts once.
    return count - regional / 2;
}

} // namespace format
