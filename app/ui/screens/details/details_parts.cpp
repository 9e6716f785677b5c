#include "details_parts.h"

#include "ui/theme.h"
#include "ui/widgets/routes.h"

#include <QPainter>

namespace details {

Divider::Divider(QWidget *parent) : QWidget(parent) { setFixedHeight(9); }

void Divider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(QRect(0, 4, width(), 1), QColors::of(this).divider);
}

bool stillShown(const QWidget *w)
{
    if (!w)
        return false;
    for (const QWidget *p = w; p; p = p->parentWidget())
        if (auto *r = qobject_cast<const common::Route *>(p); r && r->isClosed())
            return false;
    return true;
}

} // namespace details
