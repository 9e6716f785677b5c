/*
 * Paints a turning arc and an accent-filled push button that holds one as a child. The arc's timer
 * starts on its show event and stops on its hide event, so toggling the child's visibility is all
 * the button does to run the animation. When busy, the button paints its fill and stops before the
 * label, and the child draws on top. Colours are looked up at each paint, so a palette change
 * needs a repaint and nothing else.
 */
#include "ui/widgets/filled_button.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <algorithm>

#include <QFontMetricsF>
#include <QPainter>
#include <QTimer>

namespace common {

namespace {
constexpr int kSpinnerTickMs = 16;
constexpr int kSpinnerStepDeg = 6;
constexpr int kIconSize = 20;
constexpr int kIconGap = 8;
// The theme's filled button: at least 64 by 50, the label inset 22 at each side.
constexpr int kMinWidth = 64, kHeight = 50, kInset = 22;
constexpr qreal kLabelPx = 16;
} // namespace

Spinner::Spinner(int size, std::function<QColor(const QColors &)> role, QWidget *parent)
    : QWidget(parent), _size(size), _role(std::move(role)), _timer(new QTimer(this))
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _timer->setInterval(kSpinnerTickMs);
    connect(_timer, &QTimer::timeout, this, [this] {
        // Sixty ticks of 6 degrees make a turn, so one round takes about 0.96 s; the modulo keeps
        // the angle bounded.
        _angle = (_angle + kSpinnerStepDeg) % 360;
        update();
    });
}

void Spinner::showEvent(QShowEvent *) { _timer->start(); }
void Spinner::hideEvent(QHideEvent *) { _timer->stop(); }

void Spinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColors &c = QColors::of(this);
    const qreal stroke = std::max(2.0, _size / 10.0);
    QPen pen(_role ? _role(c) : c.accent, stroke, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    // A pen stroke lies half outside its path, so the inset keeps the round caps within the
    // widget: size 20 gives stroke 2 and an arc box from 2 to 18.
    const QRectF r = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    // Qt takes sixteenths of a degree, counter-clockwise; the negated start makes the arc turn
    // clockwise.
    p.drawArc(r, -_angle * 16, 270 * 16);
}

FilledButton::FilledButton(const QString &label, QWidget *parent)
    : QAbstractButton(parent),
      _spinner(new Spinner(
              20, [](const QColors &) { return QColor(Qt::white); }, this))
{
    setText(label);
    setFont(theme::font(kLabelPx, 600));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(kMinWidth, kHeight);
    _spinner->hide();
}

void FilledButton::setBusy(bool busy)
{
    _busy = busy;
    // Leaving the busy state enables the button whatever its enabled state was before.
    setEnabled(!busy);
    _spinner->setVisible(busy);
    update();
}

void FilledButton::setIconName(const QString &name)
{
    _icon = name;
    updateGeometry();
    update();
}

QSize FilledButton::sizeHint() const
{
    const QFontMetrics fm(font());
    const int label = fm.horizontalAdvance(text()) + (_icon.isEmpty() ? 0 : kIconSize + kIconGap);
    // A 100 px label with an icon asks for 100 + 28 + 44 = 172; a bare 10 px label gives 54 and is
    // raised to 64.
    return {std::max(kMinWidth, label + 2 * kInset), kHeight};
}

void FilledButton::resizeEvent(QResizeEvent *)
{
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
}

void FilledButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColors &c = QColors::of(this);
    QColor fill = c.accent;
    // A busy button is disabled too but keeps the full accent; the faded fill is for one that is
    // disabled and idle.
    if (!isEnabled() && !_busy)
        fill = theme::withOpacity(c.accent, 0.4);
    else if (isDown())
        fill = fill.darker(110);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()), 14, 14);
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        p.setPen(QPen(c.onAccent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 12, 12);
    }
    if (_busy)
        return;
    p.setPen(c.onAccent);
    p.setFont(font());
    if (_icon.isEmpty()) {
        p.drawText(rect(), Qt::AlignCenter, text());
        return;
    }
    const QFontMetricsF fm(font());
    const qreal w = kIconSize + kIconGap + fm.horizontalAdvance(text());
    const qreal left = (width() - w) / 2;
    icons::paint(p, QRectF(left, (height() - kIconSize) / 2.0, kIconSize, kIconSize), _icon, c.onAccent, kIconSize);
    // The box runs past the right edge, which is harmless to the placing: the text is
    // left-aligned, so its start alone counts.
    p.drawText(QRectF(left + kIconSize + kIconGap, 0, width(), height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace common
