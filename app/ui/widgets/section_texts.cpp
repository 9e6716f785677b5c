/*
 * Measures and paints section headings and hints, both as free functions for a row rectangle and
 * as a widget. Both routes build their text through the same block helpers, so a heading looks
 * alike in a delegate and in a SectionText. The heights add the same margins that the painting
 * later takes off; changing one side alone would cut or shift the text.
 */
#include "section_texts.h"

#include "ui/theme.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace shared {

namespace {
constexpr qreal kTitleTop = 20, kTitleBottom = 8, kTitleSide = 20;
TextBlock titleBlock(const QString &text) { return {text, theme::font(14, 600), 0, 0, Qt::AlignLeft}; }
TextBlock hintBlock(const QString &text) { return {text, theme::font(13), 1.35, 0, Qt::AlignLeft}; }
} // namespace

qreal sectionTitleHeight(const QString &text, qreal width)
{
    return kTitleTop + measureText(titleBlock(text), std::max<qreal>(1, width - 2 * kTitleSide)).height()
            + kTitleBottom;
}

void paintSectionTitle(QPainter &p, const QRectF &row, const QString &text, const QColor &color)
{
    drawText(p, row.adjusted(kTitleSide, kTitleTop, -kTitleSide, -kTitleBottom), titleBlock(text), color);
}

SectionText::SectionText(Kind kind, const QString &text, QWidget *parent) : QWidget(parent), _kind(kind), _text(text)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

TextBlock SectionText::block() const { return _kind == Kind::Title ? titleBlock(_text) : hintBlock(_text); }

void SectionText::setText(const QString &text)
{
    if (text == _text)
        return;
    _text = text;
    updateGeometry();
    update();
}

int SectionText::heightForWidth(int w) const
{
    if (_kind == Kind::Title)
        return int(std::ceil(sectionTitleHeight(_text, w)));
    // The 6 above, 4 below and 20 at each side match the rectangle in paintEvent; a text 36 high
    // gives 46.
    return int(std::ceil(6 + measureText(block(), std::max(1, w - 40)).height() + 4));
}

QSize SectionText::sizeHint() const
{
    if (_kind == Kind::Title) {
        // Measuring at 10000 keeps an ordinary heading on one line, so the hint is its natural
        // width; 28 is the 20 above plus the 8 below.
        const QSizeF s = measureText(block(), 10000);
        return {int(std::ceil(s.width() + 40)), int(std::ceil(s.height() + 28))};
    }
    const QSizeF s = measureText(block(), 360);
    return {int(std::ceil(s.width() + 40)), int(std::ceil(s.height() + 10))};
}

void SectionText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (_kind == Kind::Title)
        paintSectionTitle(p, QRectF(rect()), _text, QColors::of(this).accent);
    else
        drawText(p, QRectF(20, 6, width() - 40, height() - 10), block(), QColors::of(this).textSecondary);
}

} // namespace shared
