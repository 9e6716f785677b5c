/*
 * Wraps text into lines a fixed step apart, for measuring and for painting. Both paths run
 * layoutBlock with the same width clamp, so a measured height matches what is painted in a rect
 * that wide. Painting differs only in the last line of a cut text, which is redrawn elided.
 */
#include "text_block.h"

#include "ui/theme.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>

namespace shared {

namespace {

qreal fontPx(const QFont &f) { return theme::lineHeight(f, 1.0); }

struct Lines {
    // Handles into the QTextLayout that made them, so the layout must outlive them.
    QList<QTextLine> lines;
    qreal height = 0;
    qreal width = 0;
};

// Lays the text out at `width`, applying the line height and the line limit.
void layoutBlock(QTextLayout &layout, const TextBlock &b, qreal width, Lines &out)
{
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    opt.setAlignment(b.align);
    layout.setTextOption(opt);
    layout.setFont(b.font);
    const QFontMetricsF fm(b.font);
    // A step of 26 over a font height of 20 gives a lead of 3; a step below the height makes it
    // negative.
    const qreal step = b.lineHeight > 0 ? fontPx(b.font) * b.lineHeight : fm.lineSpacing();
    // Text sits centred in its line box, as with a line-height factor elsewhere.
    const qreal lead = (step - fm.height()) / 2;
    layout.beginLayout();
    qreal y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y + lead));
        out.lines << line;
        out.width = std::max(out.width, line.naturalTextWidth());
        y += step;
        if (b.maxLines > 0 && out.lines.size() >= b.maxLines)
            break;
    }
    layout.endLayout();
    out.height = y;
}

} // namespace

QSizeF measureText(const TextBlock &b, qreal width)
{
    if (b.text.isEmpty())
        return {0, 0};
    QTextLayout layout(b.text);
    Lines lines;
    layoutBlock(layout, b, std::max(1.0, width), lines);
    return {std::min(width, lines.width), lines.height};
}

void drawText(QPainter &p, const QRectF &rect, const TextBlock &b, const QColor &color)
{
    if (b.text.isEmpty())
        return;
    QTextLayout layout(b.text);
    Lines lines;
    layoutBlock(layout, b, std::max(1.0, rect.width()), lines);
    p.save();
    p.setPen(color);
    // Layout stops at maxLines, so characters left past the last line's end mean the text was cut.
    const bool truncated = b.maxLines > 0 && lines.lines.size() == b.maxLines
            && lines.lines.last().textStart() + lines.lines.last().textLength() < b.text.size();
    for (int i = 0; i < lines.lines.size(); ++i) {
        const QTextLine &line = lines.lines[i];
        if (truncated && i == lines.lines.size() - 1) {
            // Takes everything from the last line's start, not just that line, so elidedText has
            // an overflow to shorten.
            const QString rest = b.text.mid(line.textStart()).simplified();
            const QFontMetricsF fm(b.font);
            const QString elided = fm.elidedText(rest, Qt::ElideRight, rect.width());
            p.setFont(b.font);
            qreal x = rect.x();
            if (b.align & Qt::AlignHCenter)
                x += (rect.width() - fm.horizontalAdvance(elided)) / 2;
            // This drawText overload wants the baseline, hence the ascent; line.y() already
            // includes the lead.
            p.drawText(QPointF(x, rect.y() + line.y() + line.ascent()), elided);
        } else {
            line.draw(&p, rect.topLeft());
        }
    }
    p.restore();
}

} // namespace shared
