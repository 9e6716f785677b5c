/*
 * Paints both views by hand from the theme's colours and fonts. Setters only store values and
 * request a repaint, and the paint handlers work out the layout from the current size. On the
 * button, the kind picks tooltip, colours and icon, while an animation feeds the scale that sizes
 * circle and icon together.
 */
#include "composer_parts.h"

#include "core/format.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/timings.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace composer {

// ---- ContextBar ----

ContextBar::ContextBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("qvComposerBar"));
    setFixedHeight(kHeight);
    _close = new common::IconButton(QStringLiteral("close"),
                                    format::tr(QStringLiteral("Отмена"), QStringLiteral("Cancel")), this);
    _close->setObjectName(QStringLiteral("qvComposerBarClose"));
    connect(_close, &QAbstractButton::clicked, this, &ContextBar::closeClicked);
}

// Keeps the full title and the one-line form of the text, which is also what text() returns.
// Shortening waits for painting, because it depends on the width.
void ContextBar::set(const QString &icon, const QString &title, const QString &text)
{
    _icon = icon;
    _title = title;
    // One line: line breaks show as spaces.
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QChar::LineSeparator, QLatin1Char(' '));
    _text = line;
    update();
}

void ContextBar::paintEvent(QPaintEvent *)
{
    const QColors &c = QColors::of(this);
    // Placed at each paint, so it follows the bar's width; this must come before the text's right
    // limit is read from its position.
    _close->move(width() - 8 - _close->width(), (height() - _close->height()) / 2);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal mid = height() / 2.0;
    // Icon 24 px from the left edge of the row's padding, then the stripe.
    icons::paint(p, QRectF(16, mid - 12, 24, 24), _icon, c.accent, 24);
    p.setPen(Qt::NoPen);
    p.setBrush(c.accent);
    p.drawRoundedRect(QRectF(52, mid - 17, 2.5, 34), 1.25, 1.25);
    const qreal left = 64;
    const qreal right = _close->x() - 4;
    const QFont titleFont = theme::font(14, 600);
    const QFont textFont = theme::font(14);
    const QFontMetricsF tm(titleFont), xm(textFont);
    const qreal gap = 2;
    // Centres the two lines and their gap as one block. If both fonts were 18 px high, the block
    // would be 38 px and start at 25 - 19 = 6 in the 50 px bar. Drawing at a point takes the
    // baseline, hence the added ascents.
    const qreal top = mid - (tm.height() + gap + xm.height()) / 2;
    p.setFont(titleFont);
    p.setPen(c.accent);
    p.drawText(QPointF(left, top + tm.ascent()), tm.elidedText(_title, Qt::ElideRight, right - left));
    p.setFont(textFont);
    p.setPen(c.textSecondary);
    p.drawText(QPointF(left, top + tm.height() + gap + xm.ascent()),
               xm.elidedText(_text, Qt::ElideRight, right - left));
}

// ---- ActionButton ----

ActionButton::ActionButton(QWidget *parent) : QAbstractButton(parent), _anim(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("qvComposerAction"));
    setFixedSize(46, 46);
    setCursor(Qt::PointingHandCursor);
    // Reachable with Tab, but a click leaves the keyboard focus where it was, so typing can go on.
    setFocusPolicy(Qt::TabFocus);
    _anim->setDuration(kScaleMs);
    _anim->setStartValue(0.6);
    _anim->setEndValue(1.0);
    // This curve runs past its end value before settling, so the scale briefly exceeds 1.
    _anim->setEasingCurve(QEasingCurve::OutBack);
    connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _scale = v.toReal();
        update();
    });
}

void ActionButton::setKind(const QString &kind)
{
    // Repeating the current kind must not restart the animation.
    if (kind == _kind)
        return;
    // Read before the kind is overwritten: the first kind appears at full size, without animation.
    const bool first = _kind.isEmpty();
    _kind = kind;
    if (kind == u"save")
        setToolTip(format::tr(QStringLiteral("Сохранить"), QStringLiteral("Save")));
    else if (kind == u"send")
        setToolTip(format::tr(QStringLiteral("Отправить"), QStringLiteral("Send")));
    else
        setToolTip(
                format::tr(QStringLiteral("Записать голосовое сообщение"), QStringLiteral("Record a voice message")));
    if (!first && common::animationsEnabled()) {
        // Starting an animation that is already running does nothing, so it is stopped first to
        // begin again from 0.6.
        _anim->stop();
        _anim->start();
    } else {
        _scale = 1;
    }
    update();
}

void ActionButton::paintEvent(QPaintEvent *)
{
    const QColors &c = QColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool mic = _kind == u"mic";
    const QColor bg = mic ? c.inputFill : c.accent;
    const QColor fg = mic ? c.textSecondary : c.onAccent;
    // The floating-point rectangle gives the true centre, 23 for a 46 px side, where the integer
    // one would round to 22.
    const QPointF centre = QRectF(rect()).center();
    // At scale 0.6 the radius is 13.8 and the icon 14.4 px; at 1 they are 23 and 24.
    const qreal r = 23 * _scale;
    p.setPen(Qt::NoPen);
    p.setBrush(isDown() ? theme::blend(bg, fg, 0.12) : bg);
    p.drawEllipse(centre, r, r);
    const QString icon = _kind == u"save" ? QStringLiteral("check")
            : _kind == u"send"            ? QStringLiteral("arrow_upward")
                                          : QStringLiteral("mic");
    const qreal s = 24 * _scale;
    icons::paint(p, QRectF(centre.x() - s / 2, centre.y() - s / 2, s, s), icon, fg, s);
}

} // namespace composer
