#include "section_texts.h"

#include "ui/theme.h"

#include <QPainter>

#include <cmath>

namespace shared {

SectionTitle::SectionTitle(const QString &text, QWidget *parent) : QWidget(parent), _text(text)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

TextBlock SectionTitle::block() const { return {_text, theme::font(14, 600), 0, 0, Qt::AlignLeft}; }

int SectionTitle::heightForWidth(int w) const
{
    return int(std::ceil(20 + measureText(block(), std::max(1, w - 40)).height() + 8));
}

QSize SectionTitle::sizeHint() const
{
    const QSizeF s = measureText(block(), 10000);
    return {int(std::ceil(s.width() + 40)), int(std::ceil(s.height() + 28))};
}

void SectionTitle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    drawText(p, QRectF(20, 20, width() - 40, height() - 28), block(), QColors::of(this).accent);
}

SectionHint::SectionHint(const QString &text, QWidget *parent) : QWidget(parent), _text(text)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

TextBlock SectionHint::block() const { return {_text, theme::font(13), 1.35, 0, Qt::AlignLeft}; }

int SectionHint::heightForWidth(int w) const
{
    return int(std::ceil(6 + measureText(block(), std::max(1, w - 40)).height() + 4));
}

QSize SectionHint::sizeHint() const
{
    const QSizeF s = measureText(block(), 360);
    return {int(std::ceil(s.width() + 40)), int(std::ceil(s.height() + 10))};
}

void SectionHint::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    drawText(p, QRectF(20, 6, width() - 40, height() - 10), block(), QColors::of(this).textSecondary);
}

} // namespace shared
