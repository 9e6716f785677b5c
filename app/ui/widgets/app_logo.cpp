/*
 * Draws the logo from fractions of one side length, with `AppLogo` as a fixed-size widget that
 * passes the accent of the palette governing it to the free function `paintLogo` at each paint.
 */
#include "app_logo.h"

#include "ui/theme.h"

#include <QPainter>

#include <cmath>

namespace shared {

void paintLogo(QPainter &p, const QRectF &sq, const QColor &color)
{
    // The shorter side counts and the drawing starts at the top left, not centred: a side of 96
    // gives corners of radius 24 and a ring around (42, 48).
    const qreal s = std::min(sq.width(), sq.height());
    const QPointF o = sq.topLeft();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(o, QSizeF(s, s)), 0.25 * s, 0.25 * s);
    QPen ring(Qt::white);
    ring.setWidthF(0.094 * s);
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(o.x() + 0.4375 * s, o.y() + 0.5 * s), 0.198 * s, 0.198 * s);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(o.x() + 0.771 * s, o.y() + 0.667 * s), 0.068 * s, 0.068 * s);
    p.restore();
}

AppLogo::AppLogo(qreal size, QWidget *parent) : QWidget(parent), _size(size) { setFixedSize(sizeHint()); }

void AppLogo::setOpacity(qreal opacity)
{
    _opacity = opacity;
    update();
}

QSize AppLogo::sizeHint() const
{
    const int s = int(std::ceil(_size));
    return {s, s};
}

void AppLogo::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setOpacity(_opacity);
    paintLogo(p, QRectF(0, 0, _size, _size), QColors::of(this).accent);
}

} // namespace shared
