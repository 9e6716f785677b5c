/*
 * Measures, shortens and draws single lines of text that may mix letters with emoji. Text without
 * a pictograph goes straight through QFontMetricsF and drawText; the rest goes through a one-line
 * QTextLayout whose pictograph runs carry the emoji font. drawElided asks elided for the text to
 * show, and elided measures its candidates with advance. Measuring and drawing share layOut, so
 * the width used for the cut is the width painted.
 */
#include "emoji_text.h"

#include "ui/theme.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>

namespace emoji_text {

namespace {

const QChar kEllipsis(0x2026);

// One unwrapped line of `text`, its pictographs in the emoji families.
void layOut(QTextLayout &layout, const QString &text, const QFont &font)
{
    layout.setText(text);
    layout.setFont(font);
    // The formats have to be set before beginLayout, because the line is shaped with them. NoWrap
    // then lets the single createLine take the whole text.
    layout.setFormats(ranges(text, font));
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
}

} // namespace

bool isPictograph(char32_t cp)
{
    // Plain digits do not count: in a keycap made of 1, U+FE0F and U+20E3 only the last two match,
    // so the digit keeps the text font.
    return (cp >= 0x1F000 && cp <= 0x1FAFF) || (cp >= 0x2600 && cp <= 0x27BF) || (cp >= 0x2B00 && cp <= 0x2BFF)
            || cp == 0x200D || cp == 0xFE0F || cp == 0x20E3 || (cp >= 0xE0020 && cp <= 0xE007F);
}

// Half a surrogate pair is enough for a yes, so a rare ideograph outside the BMP also answers
// true. That only sends the text through the layout, where ranges decodes the pair and finds no
// run.
bool hasPictograph(const QString &text, int start, int end)
{
    for (int at = start; at < end; ++at) {
        const char16_t u = text[at].unicode();
        // Every pictograph is above U+2000 (in the BMP, or as a surrogate pair).
        if (u >= 0x2000 && (QChar::isSurrogate(u) || isPictograph(u)))
            return true;
    }
    return false;
}

QFont runFont(const QFont &base)
{
    QFont f = base;
    f.setFamilies(theme::emojiFamilies() + base.families());
    return f;
}

QList<QTextLayout::FormatRange> ranges(const QString &text, const QFont &base)
{
    QList<QTextLayout::FormatRange> out;
    QTextCharFormat emoji;
    emoji.setFont(runFont(base), QTextCharFormat::FontPropertiesAll);
    // Positions count UTF-16 units, as QTextLayout does. For "A", two emoji of two units each and
    // "b", the run opens at 1, closes at 5 and is stored as start 1, length 4.
    int at = 0, runStart = -1;
    const int end = int(text.size());
    while (at < end) {
        char32_t cp = text[at].unicode();
        int units = 1;
        if (text[at].isHighSurrogate() && at + 1 < end && text[at + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[at], text[at + 1]);
            units = 2;
        }
        const bool e = isPictograph(cp);
        if (e && runStart < 0)
            runStart = at;
        else if (!e && runStart >= 0) {
            out.append({runStart, at - runStart, emoji});
            runStart = -1;
        }
        at += units;
    }
    // A run that reaches the end of the text meets no letter to close it.
    if (runStart >= 0)
        out.append({runStart, end - runStart, emoji});
    return out;
}

qreal advance(const QString &text, const QFont &font)
{
    if (!hasPictograph(text))
        return QFontMetricsF(font).horizontalAdvance(text);
    QTextLayout layout;
    layOut(layout, text, font);
    return layout.lineAt(0).naturalTextWidth();
}

QString elided(const QString &text, const QFont &font, qreal width)
{
    if (!hasPictograph(text))
        return QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
    if (advance(text, font) <= width)
        return text;
    // The longest start, cut between graphemes, that fits with the ellipsis.
    QList<int> cuts;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    for (int at = int(graphemes.toNextBoundary()); at > 0 && at < text.size(); at = int(graphemes.toNextBoundary()))
        cuts.append(at);
    // lo is the number of cuts known to fit, and mid rounds up so that lo = mid makes progress and
    // cuts[mid - 1] stays in range. With cuts {1, 3}, mid is first 1; if that fits, mid becomes 2,
    // and if that is too wide the text is cut at 1.
    qsizetype lo = 0, hi = cuts.size();
    while (lo < hi) {
        const qsizetype mid = (lo + hi + 1) / 2;
        if (advance(text.left(cuts[mid - 1]) + kEllipsis, font) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo == 0 ? QString(kEllipsis) : text.left(cuts[lo - 1]) + kEllipsis;
}

qreal drawElided(QPainter &p, const QPointF &baseline, qreal width, const QString &text, const QFont &font,
                 const QColor &color)
{
    if (width <= 0 || text.isEmpty())
        return 0;
    const QString shown = elided(text, font, width);
    p.setFont(font);
    p.setPen(color);
    // The cut may have removed the only emoji, so the shortened text is tested again.
    if (!hasPictograph(shown)) {
        p.drawText(baseline, shown);
        return QFontMetricsF(font).horizontalAdvance(shown);
    }
    QTextLayout layout;
    layOut(layout, shown, font);
    const QTextLine line = layout.lineAt(0);
    // The emoji font may raise the line; its baseline stays where the text font's is.
    layout.draw(&p, QPointF(baseline.x(), baseline.y() - line.ascent()));
    return line.naturalTextWidth();
}

} // namespace emoji_text
