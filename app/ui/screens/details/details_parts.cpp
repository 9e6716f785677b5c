/*
 * Paints a one-pixel line through a strip nine pixels high, leaving four clear on either side.
 */
#include "details_parts.h"

#include "ui/theme.h"

#include <QPainter>

namespace details {

Divider::Divider(QWidget *parent) : QWidget(parent) { setFixedHeight(9); }

void Divider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(QRect(0, 4, width(), 1), QColors::of(this).divider);
}

} // namespace details
