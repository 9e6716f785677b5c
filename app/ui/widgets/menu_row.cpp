/*
 * Measures and paints a row of icon, title, optional subtitle and optional value, and wraps it in
 * a button widget. Measuring and painting share the same text builders and column width, so the
 * height a layout reserves matches what is later drawn. The free functions work from a spec alone;
 * the widget stores one spec, asks for its height and hands it to the painter along with the
 * current theme colours.
 */
#include "menu_row.h"

#include "ui/icons.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/text_block.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace shared {

namespace {
constexpr qreal kRowPadH = 20;
constexpr qreal kRowPadV = 13;
constexpr qreal kRowIcon = 24;
constexpr qreal kRowGap = 20;
constexpr qreal kValueGap = 12;

TextBlock rowTitle(const MenuRowSpec &s) { return {s.title, theme::font(16), 0, 0, Qt::AlignLeft}; }
TextBlock rowSubtitle(const MenuRowSpec &s) { return {s.subtitle, theme::font(13.5), 1.3, 0, Qt::AlignLeft}; }
TextBlock rowValue(const MenuRowSpec &s) { return {s.value, theme::font(15), 0, 1, Qt::AlignLeft}; }

qreal valueWidth(const MenuRowSpec &s)
{
    if (s.value.isEmpty())
        return 0;
    return kValueGap + QFontMetricsF(theme::font(15)).horizontalAdvance(s.value);
}

// The icon and value keep their space and the texts get the rest. At width 360 without a value
// that is 360 - 40 - 24 - 20 = 276. The floor of 1 keeps a very narrow row from passing a zero or
// negative width to the measuring.
qreal textColumnWidth(const MenuRowSpec &s, qreal width)
{
    return std::max(1.0, width - 2 * kRowPadH - kRowIcon - kRowGap - valueWidth(s));
}

qreal columnHeight(const MenuRowSpec &s, qreal width)
{
    const qreal w = textColumnWidth(s, width);
    qreal h = measureText(rowTitle(s), w).height();
    if (!s.subtitle.isEmpty())
        h += 2 + measureText(rowSubtitle(s), w).height();
    return h;
}

} // namespace

qreal menuRowHeight(const MenuRowSpec &spec, qreal width)
{
    // The icon sets the least height: 2 * 13 + 24 = 50, and a taller text column grows the row.
    return 2 * kRowPadV + std::max(kRowIcon, columnHeight(spec, width));
}

void paintMenuRow(QPainter &p, const QRectF &rect, const MenuRowSpec &s, const QColors &c)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The danger colour wins over a custom icon colour; the secondary text colour is the fallback.
    const QColor iconColor = s.danger ? c.danger : (s.iconColor ? *s.iconColor : c.textSecondary);
    icons::paint(p, QRectF(rect.x() + kRowPadH, rect.y() + (rect.height() - kRowIcon) / 2, kRowIcon, kRowIcon), s.icon,
                 iconColor, kRowIcon);
    const qreal left = rect.x() + kRowPadH + kRowIcon + kRowGap;
    const qreal w = textColumnWidth(s, rect.width());
    const qreal colH = columnHeight(s, rect.width());
    qreal y = rect.y() + (rect.height() - colH) / 2;
    const TextBlock title = rowTitle(s);
    const qreal th = measureText(title, w).height();
    drawText(p, QRectF(left, y, w, th), title, s.danger ? c.danger : c.text);
    y += th;
    if (!s.subtitle.isEmpty()) {
        y += 2;
        const TextBlock sub = rowSubtitle(s);
        drawText(p, QRectF(left, y, w, measureText(sub, w).height()), sub, c.textSecondary);
    }
    if (!s.value.isEmpty()) {
        const TextBlock v = rowValue(s);
        // Measured at a huge width so the row's width does not limit it; the block is then placed
        // back from the right edge by its measured width.
        const QSizeF vs = measureText(v, 10000);
        drawText(p,
                 QRectF(rect.right() - kRowPadH - vs.width(), rect.y() + (rect.height() - vs.height()) / 2,
                        vs.width() + 1, vs.height()),
                 v, c.accent);
    }
    p.restore();
}

MenuRow::MenuRow(const MenuRowSpec &spec, std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent), _spec(spec), _onTap(std::move(onTap))
{
    // Painting reads the spec, so this text is not drawn here; it gives the button a name for
    // accessibility.
    setText(spec.title);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    if (_onTap) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (_onTap)
                _onTap();
        });
    } else {
        // Inert: no highlight, no taps.
        setFocusPolicy(Qt::NoFocus);
        setEnabled(true);
    }
}

void MenuRow::setSpec(const MenuRowSpec &spec)
{
    _spec = spec;
    setText(spec.title);
    // A new subtitle or value can change the height, so the layout must ask again before the
    // repaint.
    updateGeometry();
    update();
}

// Rounded up, so a fractional text height does not lose its last pixel row.
int MenuRow::heightForWidth(int w) const { return int(std::ceil(menuRowHeight(_spec, w))); }

QSize MenuRow::sizeHint() const { return {360, heightForWidth(360)}; }

void MenuRow::paintEvent(QPaintEvent *)
{
    const QColors &c = QColors::of(this);
    QPainter p(this);
    if (_onTap && (_hover || isDown() || common::keyboardFocused(this)))
        p.fillRect(rect(), isDown() ? c.divider : c.hover);
    paintMenuRow(p, QRectF(rect()), _spec, c);
}

void MenuRow::enterEvent(QEnterEvent *)
{
    _hover = true;
    update();
}

void MenuRow::leaveEvent(QEvent *)
{
    _hover = false;
    update();
}

} // namespace shared
