/*
 * Turns a message's text and entities into consecutive runs of one style each, and decides which
 * link targets may be followed. buildSpans gathers ranges from the entities, then from the links
 * found in the text, cuts the text at each range's bounds and gives every piece the styles of the
 * ranges covering it. It does not filter targets by scheme, so a target has to pass
 * isAllowedLinkTarget before it is opened.
 */
#include "message_spans.h"

#include "core/format.h"

#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <vector>

namespace message_text {
namespace {

struct Range {
    int start;
    int end;
    QString type;
    QString url;
};

// A type listed here also needs a branch in buildSpans; without one its range would split runs and
// style nothing.
bool isStyleType(const QString &t)
{
    static const QStringList kTypes
            = {QStringLiteral("bold"), QStringLiteral("italic"), QStringLiteral("underline"), QStringLiteral("strike"),
               QStringLiteral("code"), QStringLiteral("pre"),    QStringLiteral("spoiler"),   QStringLiteral("link"),
               QStringLiteral("url"),  QStringLiteral("mention")};
    return kTypes.contains(t);
}

bool isLinkType(const QString &t) { return t == u"link" || t == u"url" || t == u"mention"; }

// Moves a bound that falls between the two halves of a surrogate pair outward, so no
// run starts or ends inside a code point.
int widenStart(const QString &text, int at)
{
    if (at > 0 && at < text.size() && text[at].isLowSurrogate() && text[at - 1].isHighSurrogate())
        return at - 1;
    return at;
}
// With a pair at units 4 and 5, a start of 5 becomes 4 and an end of 5 becomes 6.
int widenEnd(const QString &text, int at)
{
    if (at > 0 && at < text.size() && text[at].isLowSurrogate() && text[at - 1].isHighSurrogate())
        return at + 1;
    return at;
}

QString targetOf(const QRegularExpressionMatch &m)
{
    const QString all = m.captured(0);
    if (m.capturedStart(2) >= 0)
        return QStringLiteral("qvrl://user?u=") + all.mid(1);
    if (m.capturedStart(3) >= 0)
        return QStringLiteral("mailto:") + all;
    if (all.startsWith(u"www.", Qt::CaseInsensitive))
        return QStringLiteral("https://") + all;
    return all;
}

Span runOf(int start, int end)
{
    Span s;
    s.start = start;
    s.end = end;
    return s;
}

} // namespace

QList<Span> buildSpans(const QString &text, const QList<Entity> &entities)
{
    const int n = int(text.size());
    if (n == 0)
        return {};
    std::vector<Range> ranges;
    for (const Entity &e : entities) {
        // A misfit is dropped whole, not clipped: offset 8 with length 3 in a 10-unit text goes.
        if (e.offset < 0 || e.length <= 0 || e.offset + e.length > n || !isStyleType(e.type))
            continue;
        ranges.push_back({widenStart(text, int(e.offset)), widenEnd(text, int(e.offset + e.length)), e.type, e.url});
    }
    // Found links join the same vector, so this count keeps the code test below to entities.
    const size_t entityCount = ranges.size();
    auto it = format::findLinks(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const int s = int(m.capturedStart(0));
        const bool inCode = std::any_of(ranges.begin(), ranges.begin() + qsizetype(entityCount), [&](const Range &r) {
            return (r.type == u"code" || r.type == u"pre") && r.start <= s && s < r.end;
        });
        if (!inCode)
            ranges.push_back({s, int(m.capturedEnd(0)), QStringLiteral("link"), targetOf(m)});
    }
    if (ranges.empty())
        return {runOf(0, n)};

    // Bold 0-5 and a link 3-8 in 10 units cut at 0, 3, 5, 8, 10: four runs.
    std::vector<int> cuts = {0, n};
    for (const Range &r : ranges) {
        cuts.push_back(r.start);
        cuts.push_back(r.end);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    QList<Span> out;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        Span s = runOf(cuts[i], cuts[i + 1]);
        // Later ranges overwrite link and spoiler, which is how found links, appended last, win.
        for (const Range &r : ranges) {
            if (r.start > s.start || r.end < s.end)
                continue;
            if (r.type == u"bold")
                s.bold = true;
            else if (r.type == u"italic")
                s.italic = true;
            else if (r.type == u"underline")
                s.underline = true;
            else if (r.type == u"strike")
                s.strike = true;
            else if (r.type == u"code" || r.type == u"pre")
                s.mono = true;
            else if (r.type == u"spoiler")
                s.spoiler = r.start;
            else if (isLinkType(r.type))
                s.link = r.url.isEmpty() ? text.mid(r.start, r.end - r.start) : r.url;
        }
        // Waits until all ranges are merged, as an underline may come after the link.
        if (!s.link.isEmpty())
            s.underline = s.strike = false;
        out.append(s);
    }
    return out;
}

bool isAllowedLinkTarget(const QString &target)
{
    const QUrl url(target.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    // A target without a scheme, such as "example.org", is refused.
    return scheme == u"http" || scheme == u"https" || scheme == u"mailto" || scheme == u"qvrl";
}

} // namespace message_text
