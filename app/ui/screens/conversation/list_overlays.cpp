/*
 * Draws and animates what floats over the message list: a round button with a count badge, a day
 * pill and a drop hint. Button and pill each keep a target (0 or 1) and a current value. A setter
 * changes the target, the animation moves the current value, and visibility follows that value, so
 * a widget going away stays visible until it reaches 0. The pill and the hint let the mouse
 * through to what lies beneath them.
 */
#include "list_overlays.h"

#include "core/format.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/widgets/common.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace conversation {

DownButton::DownButton(int scaleMs, QWidget *parent)
    : QAbstractButton(parent), _scaleMs(scaleMs), _anim(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("toBottom"));
    setCursor(Qt::PointingHandCursor);
    setToolTip(format::tr(QStringLiteral("Вниз"), QStringLiteral("To the newest")));
    // 44 + 8 = 52 px leaves 4 px around the circle. The widest shadow ring has radius 23.8 and
    // sits 2.1 lower, so it ends 25.9 from the centre, just inside the 26 available.
    setFixedSize(kSize + 8, kSize + 8); // room for the shadow
    _anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { applyScale(v.toDouble()); });
    // The badge is a sibling of the button, not a child, so it can stick out above it. The button
    // therefore has to show, hide, move and raise it itself.
    _count = new shared::CountBadge({}, parentWidget());
    _count->setObjectName(QStringLiteral("toBottomBadge"));
    _count->setAttribute(Qt::WA_TransparentForMouseEvents);
    _count->hide();
    hide();
}

void DownButton::setShown(bool on)
{
    const double target = on ? 1 : 0;
    // A repeated call leaves a running animation alone instead of starting it again.
    if (target == _target)
        return;
    _target = target;
    _anim->stop();
    if (!common::animationsEnabled() || _scaleMs <= 0) {
        applyScale(target);
        return;
    }
    _anim->setDuration(_scaleMs);
    // Starts from the current scale, so a reversal halfway does not jump: hiding at 0.4 runs from
    // 0.4 to 0.
    _anim->setStartValue(_scale);
    _anim->setEndValue(target);
    _anim->start();
}

void DownButton::setBadge(qint64 count)
{
    _badge = count;
    _count->setSpec({count, false, false});
    _count->adjustSize();
    // A count above 0 and a visible button are both needed; applyScale() repeats the test when the
    // scale is what changes. Only place() centres the badge, so a count of another width needs it
    // called again.
    _count->setVisible(count > 0 && _scale > 0);
}

void DownButton::applyScale(double s)
{
    _scale = s;
    setVisible(s > 0);
    _count->setVisible(_badge > 0 && s > 0);
    update();
}

void DownButton::place(const QRect &area)
{
    // QRect::right() is one pixel short of the edge, hence the + 1; the 4 is the shadow margin.
    // With an area 400 wide at 0, x is 340 and the circle spans 344 to 388, 12 from the edge.
    const QPoint topLeft(area.right() + 1 - kInset - kSize - 4, area.bottom() + 1 - kInset - kSize - 4);
    move(topLeft);
    raise();
    const QSize b = _count->sizeHint();
    const QPoint centre = geometry().center();
    // The centre of a 52 px wide rect rounds down by one, which the + 1 makes up for. The badge's
    // top lies 8 px above the circle's.
    _count->setGeometry(centre.x() - b.width() / 2 + 1, topLeft.y() + 4 - 8, b.width(), b.height());
    // Raised after the button, which would otherwise cover it.
    _count->raise();
}

void DownButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColors &c = QColors::of(this);
    const QPointF centre(width() / 2.0, height() / 2.0);
    p.translate(centre);
    p.scale(_scale, _scale);
    const double r = kSize / 2.0;
    for (int i = 3; i >= 1; --i) { // elevation 3: a soft shadow under the circle
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 14));
        p.drawEllipse(QPointF(0, i * 0.7), r + i * 0.6, r + i * 0.6);
    }
    p.setBrush(isDown() ? c.hover : c.raised);
    p.drawEllipse(QPointF(0, 0), r, r);
    icons::paint(p, QRectF(-14, -14, 28, 28), u"keyboard_arrow_down", c.textSecondary, 28);
}

DayLabel::DayLabel(int fadeMs, QWidget *parent) : QWidget(parent), _anim(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("dayLabel"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _anim->setDuration(fadeMs);
    connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _opacity = v.toDouble();
        setVisible(_opacity > 0);
        update();
    });
    hide();
}

void DayLabel::set(const QString &text, bool shown)
{
    // An empty text counts as hidden whatever `shown` says.
    const double target = shown && !text.isEmpty() ? 1 : 0;
    if (text == _text && target == _target)
        return;
    // The text is replaced before the fade runs, so a caller that wants the words to fade out
    // passes the same text with `shown` false.
    _text = text;
    _target = target;
    // Must be the font paintEvent() uses, or the text no longer fits the pill; 24 adds 12 px at
    // each side.
    QFontMetricsF fm(theme::font(13.5, 500));
    resize(int(fm.horizontalAdvance(_text) + 24), 24);
    // A new text changes the width: centred again in the area last given.
    if (_area.isValid())
        place(_area);
    else if (parentWidget())
        place(parentWidget()->rect());
    _anim->stop();
    if (!common::animationsEnabled()) {
        _opacity = target;
        setVisible(target > 0);
        update();
        return;
    }
    _anim->setStartValue(_opacity);
    _anim->setEndValue(target);
    _anim->start();
    // With a new text on a fully shown pill the animation goes from 1 to 1 and changes nothing, so
    // the repaint is asked for here.
    update();
}

void DayLabel::place(const QRect &area)
{
    _area = area;
    move(area.left() + (area.width() - width()) / 2, area.top() + kTop);
    raise();
}

void DayLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(_opacity);
    const QColors &c = QColors::of(this);
    p.setPen(Qt::NoPen);
    p.setBrush(c.pill);
    p.drawRoundedRect(rect(), height() / 2.0, height() / 2.0);
    p.setPen(c.pillText);
    p.setFont(theme::font(13.5, 500));
    p.drawText(rect(), Qt::AlignCenter, _text);
}

DropOverlay::DropOverlay(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dropOverlay"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void DropOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColors &c = QColors::of(this);
    p.fillRect(rect(), theme::withOpacity(c.background, 0.88));
    const QRectF box = QRectF(rect()).adjusted(28, 28, -28, -28);
    p.setPen(QPen(c.accent, 2));
    p.setBrush(c.accentSoft);
    // A 2 px pen is centred on its path; moving in by 1 keeps the whole line inside the box.
    p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 22, 22);
    const QFont f = theme::font(18, 600);
    const double textH = QFontMetricsF(f).height();
    // Icon, gap and text are centred as one block. With a text height of 24 the block is 88 tall
    // and starts 44 above the centre; the text begins 64 below that start.
    const double top = box.center().y() - (52 + 12 + textH) / 2;
    icons::paint(p, QRectF(box.center().x() - 26, top, 52, 52), u"upload_file", c.accent, 52);
    p.setPen(c.text);
    p.setFont(f);
    p.drawText(QRectF(box.left(), top + 64, box.width(), textH), Qt::AlignCenter,
               format::tr(QStringLiteral("Отпустите файлы, чтобы отправить"), QStringLiteral("Drop files to send")));
}

} // namespace conversation
