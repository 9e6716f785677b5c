/*
 * Paints the switch row and the joined segments by hand and builds the skeleton of a settings
 * page. Neither control changes its own position on a tap: it emits a signal with what was asked
 * for, and the page answers with setOn() or setSelected(), which store the value and repaint.
 * Measuring and painting share the same helpers, textWidth() for the row and segmentRect() for the
 * segments, so the height, the drawing and the hit areas agree.
 */
#include "settings_controls.h"

#include "ui/widgets/common.h"
#include "ui/widgets/text_block.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace settings {

namespace {
constexpr qreal kPadH = 20;
constexpr qreal kPadV = 12;
constexpr qreal kTrackW = 46, kTrackH = 28, kKnobOn = 20, kKnobOff = 14;
constexpr qreal kGap = 16;
constexpr int kSegmentHeight = 40;

shared::TextBlock titleBlock(const QString &t) { return {t, theme::font(16), 0, 0, Qt::AlignLeft}; }
shared::TextBlock subtitleBlock(const QString &t) { return {t, theme::font(13.5), 1.3, 0, Qt::AlignLeft}; }

// What is left for text beside the switch: a row 360 wide gives 360 - 40 - 46 - 16 = 258. The
// floor of 1 keeps a very narrow row from measuring text at zero or negative width.
qreal textWidth(qreal width) { return std::max<qreal>(1, width - 2 * kPadH - kTrackW - kGap); }
} // namespace

SwitchRow::SwitchRow(const QString &objectName, QWidget *parent) : QAbstractButton(parent)
{
    setObjectName(objectName);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Emits the opposite of the current position and leaves _on as it is; only setOn() moves the
    // switch.
    connect(this, &QAbstractButton::clicked, this, [this] { Q_EMIT toggleRequested(!_on); });
}

void SwitchRow::setTexts(const QString &title, const QString &subtitle)
{
    if (title == _title && subtitle == _subtitle)
        return;
    _title = title;
    _subtitle = subtitle;
    setAccessibleName(title);
    // New texts may wrap to another number of lines, so the layout has to ask for the height
    // again. setOn() skips this because the position does not affect the size.
    updateGeometry();
    update();
}

void SwitchRow::setOn(bool on)
{
    if (on == _on)
        return;
    _on = on;
    update();
}

// The taller of text and track, plus the padding. A title 20 high with a subtitle 18 high gives 24
// + (20 + 2 + 18) = 64; the title alone is lower than the track and gives 24 + 28 = 52. Rounding
// up keeps the last line from being cut.
int SwitchRow::heightForWidth(int w) const
{
    const qreal tw = textWidth(w);
    qreal h = shared::measureText(titleBlock(_title), tw).height();
    if (!_subtitle.isEmpty())
        h += 2 + shared::measureText(subtitleBlock(_subtitle), tw).height();
    return int(std::ceil(2 * kPadV + std::max(kTrackH, h)));
}

QSize SwitchRow::sizeHint() const { return {360, heightForWidth(360)}; }

void SwitchRow::paintEvent(QPaintEvent *)
{
    const QColors &c = QColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        p.setOpacity(0.45);
    const qreal tw = textWidth(width());
    const qreal th = shared::measureText(titleBlock(_title), tw).height();
    // Includes the gap of 2 above the subtitle, so the two lines are centred as one block; the gap
    // is taken off again where the subtitle is drawn.
    const qreal sh = _subtitle.isEmpty() ? 0 : 2 + shared::measureText(subtitleBlock(_subtitle), tw).height();
    qreal y = (height() - th - sh) / 2;
    shared::drawText(p, QRectF(kPadH, y, tw, th), titleBlock(_title), c.text);
    if (!_subtitle.isEmpty())
        shared::drawText(p, QRectF(kPadH, y + th + 2, tw, sh - 2), subtitleBlock(_subtitle), c.textSecondary);

    // At a width of 360 the track starts at 294, exactly kGap after the text's right edge at 278.
    const QRectF track(width() - kPadH - kTrackW, (height() - kTrackH) / 2, kTrackW, kTrackH);
    p.setPen(_on ? Qt::NoPen : QPen(c.textSecondary, 2));
    p.setBrush(_on ? c.accent : Qt::transparent);
    // The outline is 2 wide and centred on its path, so an inset of 1 keeps it inside the track.
    // The radius shrinks by the same 1 to keep the ends fully round.
    p.drawRoundedRect(track.adjusted(1, 1, -1, -1), kTrackH / 2 - 1, kTrackH / 2 - 1);
    const qreal knob = _on ? kKnobOn : kKnobOff;
    // The knob sits at the centre of the rounded end, 14 from the edge: at 326 when on and 308
    // when off in a row 360 wide.
    const qreal cx = _on ? track.right() - kTrackH / 2 : track.left() + kTrackH / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(_on ? c.onAccent : c.textSecondary);
    p.drawEllipse(QPointF(cx, track.center().y()), knob / 2, knob / 2);
}

// ---- Segments ----

Segments::Segments(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kSegmentHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Segments::setLabels(const QStringList &labels)
{
    _labels = labels;
    update();
}

void Segments::setSelected(int index)
{
    _selected = index;
    update();
}

QRectF Segments::segmentRect(int index) const
{
    // Counts at least one segment, so a control without labels does not divide by zero. Three
    // labels in 360 give 120 each, and index 1 starts at 120.
    const int n = std::max<int>(1, int(_labels.size()));
    const qreal w = qreal(width()) / n;
    return {index * w, 0, w, qreal(height())};
}

QSize Segments::sizeHint() const { return {360, kSegmentHeight}; }

void Segments::paintEvent(QPaintEvent *)
{
    const QColors &c = QColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in on each side puts the 1 px outline on whole pixels.
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal r = outer.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(outer, r, r);
    // The clip gives the fill of an end segment the rounded corners. It is dropped before the
    // outline is drawn, since it would cut off the outer half of that line.
    p.save();
    p.setClipPath(shape);
    // setSelected() takes any index; one outside the labels simply highlights nothing.
    if (_selected >= 0 && _selected < _labels.size())
        p.fillRect(segmentRect(_selected), c.accentSoft);
    p.restore();
    p.setPen(QPen(c.divider, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
    for (int i = 1; i < _labels.size(); ++i) {
        const qreal x = segmentRect(i).left();
        p.drawLine(QPointF(x, outer.top()), QPointF(x, outer.bottom()));
    }
    p.setFont(theme::font(14, 500));
    for (int i = 0; i < _labels.size(); ++i) {
        p.setPen(i == _selected ? c.accent : c.text);
        p.drawText(segmentRect(i), Qt::AlignCenter, _labels[i]);
    }
}

void Segments::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // A tap on the selected segment emits nothing, and neither does a release outside the control,
    // which no segment contains.
    for (int i = 0; i < _labels.size(); ++i)
        if (segmentRect(i).contains(e->position()) && i != _selected)
            Q_EMIT chosen(i);
}

// ---- page column ----

PageColumn pageColumn(QWidget *page, const QString &title, const QList<QWidget *> &actions)
{
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    PageColumn out;
    out.bar = common::pageBar(page, title, actions);
    outer->addWidget(out.bar);
    auto *body = new QWidget;
    QScrollArea *scroll = common::plainScrollArea(body);
    // The stretch gives the scroll area all the height under the bar, so the bar stays in place
    // while the rows scroll.
    outer->addWidget(scroll, 1);
    out.column = new QVBoxLayout(body);
    out.column->setContentsMargins(0, 0, 0, 16);
    out.column->setSpacing(0);
    return out;
}

// Fills the whole page itself, because a plain QWidget subclass draws no background of its own by
// default.
void SurfacePage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColors::of(this).surface);
}

} // namespace settings
