/*
 * Measures and paints a rounded count badge, either as a widget or straight into another widget's
 * painter. badgeSize supplies the geometry for both ways, and a new spec resizes the widget before
 * it repaints.
 */
#include "count_badge.h"

#include "core/format.h"

#include <QPainter>

#include <algorithm>

namespace shared {

namespace {
constexpr qreal kBadgeMin = 22;
constexpr qreal kBadgeInset = 6.5;
constexpr qreal kBadgeFont = 12.5;
} // namespace

QSizeF badgeSize(const BadgeSpec &spec)
{
    qreal content = 6;
    if (!spec.dotOnly) {
        const QFontMetricsF fm(theme::font(kBadgeFont, 600));
        content = fm.horizontalAdvance(format::formatCount(spec.count));
    }
    // The width never drops below the height: a count 7 wide gives 20, raised to 22, so the badge
    // is round, while one 20 wide gives 33.
    return {std::max(kBadgeMin, content + 2 * kBadgeInset), kBadgeMin};
}

void paintBadge(QPainter &p, const QPointF &topLeft, const BadgeSpec &spec, const QColors &c)
{
    const QSizeF s = badgeSize(spec);
    const QRectF r(topLeft, s);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(spec.muted ? c.badgeMuted : c.accent);
    p.drawRoundedRect(r, 11, 11);
    if (!spec.dotOnly) {
        p.setFont(theme::font(kBadgeFont, 600));
        p.setPen(spec.muted ? QColor(Qt::white) : c.onAccent);
        p.drawText(r, Qt::AlignCenter, format::formatCount(spec.count));
    }
    p.restore();
}

CountBadge::CountBadge(const BadgeSpec &spec, QWidget *parent) : QWidget(parent) { setSpec(spec); }

void CountBadge::setSpec(const BadgeSpec &spec)
{
    _spec = spec;
    setFixedSize(sizeHint());
    update();
}

// Rounds to whole pixels; paintEvent then centres the exact size in the result.
QSize CountBadge::sizeHint() const { return badgeSize(_spec).toSize().expandedTo(QSize(22, 22)); }

void CountBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QSizeF s = badgeSize(_spec);
    paintBadge(p, QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), _spec, QColors::of(this));
}

} // namespace shared
