/*
 * Changes three things about the Fusion style and passes everything else on to it: the tooltip
 * delay, the size of check box indicators and their painting. Check boxes in widgets and in item
 * views both end in paintCheckBox, which other painting code can also call directly.
 * installApplicationStyle puts the style in place and needs an existing QApplication.
 */
#include "app_style.h"

#include "ui/theme.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

#include <algorithm>

namespace theme {

namespace {

constexpr qreal kMarkWidth = 2;
constexpr qreal kDisabledOpacity = 0.38;

class QuorvelStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *ret) const override
    {
        // Tooltips show after the pointer has rested 600 ms.
        if (hint == SH_ToolTip_WakeUpDelay)
            return 600;
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        // Layouts reserve this size, so it has to agree with the side that paintCheckBox draws.
        if (metric == PM_IndicatorWidth || metric == PM_IndicatorHeight)
            return int(kCheckBoxSide);
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element == PE_IndicatorCheckBox || element == PE_IndicatorItemViewItemCheck) {
            // State_NoChange is tested first, so a partly checked box gets its dash even if
            // State_On is set too.
            const Qt::CheckState state = option->state & State_NoChange ? Qt::PartiallyChecked
                    : option->state & State_On                          ? Qt::Checked
                                                                        : Qt::Unchecked;
            paintCheckBox(*painter, QRectF(option->rect), state, QColors::of(widget), option->state & State_Enabled);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

} // namespace

void paintCheckBox(QPainter &p, const QRectF &rect, Qt::CheckState state, const QColors &c, bool enabled)
{
    // Shrinks to fit but never grows: a 12 by 30 rect gives a 12-wide box, a 40 by 40 rect an
    // 18-wide one centred in it.
    const qreal side = std::min({kCheckBoxSide, rect.width(), rect.height()});
    const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (!enabled)
        p.setOpacity(kDisabledOpacity);
    if (state == Qt::Unchecked) {
        // The stroke lies inside the box: its outer edge is the box's edge.
        const qreal half = kCheckBoxBorder / 2;
        QPen pen(c.textHint, kCheckBoxBorder);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Qt centres a stroke on its path. Insetting by 0.8 and cutting the radius from 5 to 4.2
        // keeps the outer corner in line with the filled box.
        p.drawRoundedRect(box.adjusted(half, half, -half, -half), kCheckBoxRadius - half, kCheckBoxRadius - half);
        p.restore();
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(c.accent);
    p.drawRoundedRect(box, kCheckBoxRadius, kCheckBoxRadius);
    QPen mark(c.onAccent, kMarkWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(mark);
    p.setBrush(Qt::NoBrush);
    // The mark's points are laid out for a side of 18; a side of 9 gives 0.5, so (4, 9) becomes
    // (2, 4.5). Pen width and corner radius stay unscaled.
    const qreal k = side / kCheckBoxSide;
    const QPointF o = box.topLeft();
    if (state == Qt::PartiallyChecked) {
        p.drawLine(o + QPointF(4, 9) * k, o + QPointF(14, 9) * k);
    } else {
        QPainterPath tick;
        tick.moveTo(o + QPointF(3.8, 9.2) * k);
        tick.lineTo(o + QPointF(7.3, 12.6) * k);
        tick.lineTo(o + QPointF(14.2, 5.6) * k);
        p.drawPath(tick);
    }
    p.restore();
}

void installApplicationStyle()
{
    if (!qApp || dynamic_cast<QuorvelStyle *>(QApplication::style()))
        return;
    // The proxy takes ownership of the Fusion style, and the application of the proxy.
    QApplication::setStyle(new QuorvelStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
}

} // namespace theme
