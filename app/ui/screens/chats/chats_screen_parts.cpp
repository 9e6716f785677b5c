/*
 * Paints the small pieces of the chat list by hand with QPainter: a cross-fading title, a spinning
 * arc, a status strip and a round button. The title and the arc each own a QVariantAnimation whose
 * valueChanged handler stores one number and calls update(); paintEvent() then draws from that
 * number. The strip holds an arc as a child and places it beside its centred text. The font
 * helpers at the top serve both measuring and painting, so the two agree.
 */
#include "chats_screen_parts.h"

#include "core/format.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/widgets/common.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QVariantAnimation>

namespace chats {

namespace {
QFont titleFont() { return theme::font(21, 700, -0.4); }
QFont stripFont() { return theme::font(13.5, 500); }
constexpr int kStripHeight = 34;
constexpr qreal kStripRing = 12, kStripStroke = 1.6, kStripGap = 10;
} // namespace

FadingTitle::FadingTitle(QWidget *parent) : QWidget(parent), _anim(new QVariantAnimation(this))
{
    _anim->setStartValue(0.0);
    _anim->setEndValue(1.0);
    _anim->setDuration(kTitleFadeMs);
    connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _t = v.toReal();
        update();
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

// Setting the text already shown returns early, so repeated refreshes neither restart a running
// fade nor cut it short.
void FadingTitle::setText(const QString &text, bool fade)
{
    if (text == _text)
        return;
    // The outgoing text becomes the one to fade from. A change in the middle of a fade drops the
    // older text and starts from the one that was fading in, at full opacity.
    _old = std::exchange(_text, text);
    _anim->stop();
    if (fade && common::animationsEnabled()) {
        _t = 0;
        _anim->start();
    } else {
        // Full progress hides the old text, because draw() skips zero opacity.
        _t = 1;
    }
    update();
}

bool FadingTitle::fading() const { return _anim->state() == QAbstractAnimation::Running; }

QSize FadingTitle::sizeHint() const { return {200, int(std::ceil(QFontMetricsF(titleFont()).height()))}; }

void FadingTitle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColors &c = QColors::of(this);
    p.setFont(titleFont());
    const QFontMetricsF m(titleFont());
    // Centres the line vertically and gives its baseline: a widget height of 40, a font height of
    // 25 and an ascent of 20 give 7.5 + 20 = 27.5.
    const qreal base = (height() - m.height()) / 2 + m.ascent();
    auto draw = [&](const QString &t, qreal opacity) {
        if (opacity <= 0 || t.isEmpty())
            return;
        p.setOpacity(opacity);
        p.setPen(c.text);
        p.drawText(QPointF(0, base), m.elidedText(t, Qt::ElideRight, width()));
    };
    // The two opacities add up to 1: at _t = 0.25 the old text is drawn at 0.75 and the new one at
    // 0.25.
    draw(_old, 1 - _t);
    draw(_text, _t);
}

ProgressRing::ProgressRing(qreal diameter, qreal stroke, std::function<QColor(const QColors &)> color, QWidget *parent)
    : QWidget(parent), _d(diameter), _stroke(stroke), _color(std::move(color)), _spin(new QVariantAnimation(this))
{
    _spin->setStartValue(0.0);
    _spin->setEndValue(360.0);
    _spin->setDuration(1100);
    // Loops until stopped, so hideEvent() has to stop it, or it would keep running for a hidden
    // ring.
    _spin->setLoopCount(-1);
    connect(_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _angle = v.toReal();
        update();
    });
    setFixedSize(sizeHint());
}

QSize ProgressRing::sizeHint() const { return QSize(int(std::ceil(_d)), int(std::ceil(_d))); }

void ProgressRing::showEvent(QShowEvent *)
{
    // With animations off the ring stays a still arc at its last angle.
    if (common::animationsEnabled())
        _spin->start();
}

void ProgressRing::hideEvent(QHideEvent *) { _spin->stop(); }

void ProgressRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(_color(QColors::of(this)), _stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // The pen straddles the outline, so half the stroke is taken off each side: a diameter of 12
    // and a stroke of 1.6 leave a square of 10.4.
    const qreal inset = _stroke / 2;
    const QRectF r = QRectF(0, 0, _d, _d).adjusted(inset, inset, -inset, -inset);
    // drawArc() counts sixteenths of a degree counter-clockwise, so the negated angle turns the
    // arc clockwise.
    p.drawArc(r, int(-_angle * 16), 270 * 16);
}

StatusStrip::StatusStrip(QWidget *parent)
    : QWidget(parent),
      _ring(new ProgressRing(
              kStripRing, kStripStroke, [](const QColors &c) { return c.accent; }, this))
{
    setFixedHeight(kStripHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void StatusStrip::setText(const QString &text)
{
    _text = text;
    update();
}

QSize StatusStrip::sizeHint() const { return {200, kStripHeight}; }

void StatusStrip::resizeEvent(QResizeEvent *)
{
    const QFontMetricsF m(stripFont());
    const qreal w = kStripRing + kStripGap + m.horizontalAdvance(_text);
    _ring->move(int((width() - w) / 2), int((height() - kStripRing) / 2));
}

void StatusStrip::paintEvent(QPaintEvent *)
{
    const QColors &c = QColors::of(this);
    QPainter p(this);
    p.fillRect(rect(), c.accentSoft);
    const QFontMetricsF m(stripFont());
    // Ring, gap and text are centred as one block: at a width of 400 a text of 120 gives w = 142,
    // x = 129 and text from 151.
    const qreal w = kStripRing + kStripGap + m.horizontalAdvance(_text);
    const qreal x = (width() - w) / 2;
    // Placed here as well as in resizeEvent(), because setText() only asks for a repaint while a
    // new text width shifts the block.
    _ring->move(int(x), int((height() - kStripRing) / 2));
    p.setFont(stripFont());
    p.setPen(c.accent);
    p.drawText(QPointF(x + kStripRing + kStripGap, (height() - m.height()) / 2 + m.ascent()), _text);
}

NewMessageButton::NewMessageButton(QWidget *parent) : QAbstractButton(parent)
{
    const QString label = format::tr(QStringLiteral("Новое сообщение"), QStringLiteral("New message"));
    setToolTip(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void NewMessageButton::paintEvent(QPaintEvent *)
{
    const QColors &c = QColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A soft shadow under the disc.
    for (int i = 3; i >= 1; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 12 * i));
        p.drawEllipse(QRectF(rect()).adjusted(4 - i, 5 - i + 1, -(4 - i), -(3 - i)));
    }
    // Leaves a disc of 48 by 48 in the 56 pixel button; the larger bottom margin gives the shadow
    // room.
    const QRectF disc = QRectF(rect()).adjusted(4, 3, -4, -5);
    // Pressed wins over hovered, since both hold during a click.
    p.setBrush(isDown()         ? theme::blend(c.accent, Qt::black, 0.12)
                       : _hover ? theme::blend(c.accent, Qt::white, 0.08)
                                : c.accent);
    p.drawEllipse(disc);
    icons::paint(p, disc, u"edit", c.onAccent, 24);
}

void NewMessageButton::enterEvent(QEnterEvent *)
{
    _hover = true;
    update();
}

void NewMessageButton::leaveEvent(QEvent *)
{
    _hover = false;
    update();
}

} // namespace chats
