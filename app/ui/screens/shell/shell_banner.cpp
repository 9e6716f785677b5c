/*
 * Draws the new-message card and turns mouse input on it into a tap or a dismissal. One value,
 * _progress, drives both the fade and the slide: each animation step stores it, updates the
 * opacity and calls place(), which also runs when the overlay is resized. The banner only emits
 * its signals; hiding or deleting it is left to whoever receives them.
 */
#include "shell_banner.h"

#include "ui/theme.h"
#include "ui/widgets/common.h"
#include "ui/widgets/shared_views.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace shell {

namespace {
constexpr int kShadow = 8; // room around the card for its painted shadow
}

Banner::Banner(const UiContext &ui, const Chat &chat, QString title, QString preview, qint64 messageId,
               QWidget *overlay, int slideMs)
    : QWidget(overlay),
      _chatId(chat.id),
      _title(std::move(title)),
      _preview(std::move(preview)),
      _avatar(new shared::Avatar(shared::AvatarSpec::forChat(ui, chat, kAvatar), this))
{
    setObjectName(QStringLiteral("banner%1").arg(messageId));
    setCursor(Qt::PointingHandCursor);
    _avatar->setFileManager(ui.fileManager());
    _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    _avatar->setGeometry(kShadow + 14, kShadow + (kHeight - kAvatar) / 2, kAvatar, kAvatar);
    overlay->installEventFilter(this);
    // With no animation _progress keeps its initial 1, so place() puts the card straight at its
    // final position.
    if (common::animationsEnabled() && slideMs > 0) {
        _progress = 0;
        _opacity = new QGraphicsOpacityEffect(this);
        _opacity->setOpacity(0);
        setGraphicsEffect(_opacity);
        auto *anim = new QVariantAnimation(this);
        anim->setDuration(slideMs);
        anim->setStartValue(0.0);
        anim->setEndValue(1.0);
        anim->setEasingCurve(QEasingCurve::OutCubic);
        connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            _progress = v.toReal();
            if (_opacity)
                _opacity->setOpacity(_progress);
            place();
        });
        // setGraphicsEffect(nullptr) deletes the effect, so the pointer must be cleared with it.
        // From then on the card is painted directly.
        connect(anim, &QVariantAnimation::finished, this, [this] {
            setGraphicsEffect(nullptr);
            _opacity = nullptr;
        });
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    }
    place();
    show();
    raise();
}

void Banner::place()
{
    QWidget *overlay = parentWidget();
    if (!overlay)
        return;
    // The widget is larger than the card by kShadow on each side. An overlay 400 wide gives a
    // widget 396 wide at x = 2, so the card spans 10 to 390.
    const int w = std::max(0, overlay->width() - 2 * kSideMargin) + 2 * kShadow;
    // At progress 0 y is -90, almost wholly above the overlay; at 1 it is 0, which puts the card's
    // top edge at kTopMargin.
    const int y = kTopMargin - kShadow - int(std::lround((1 - _progress) * kSlide));
    setGeometry(kSideMargin - kShadow, y, w, kHeight + 2 * kShadow);
}

bool Banner::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    // The overlay must still handle its own events, so nothing is consumed.
    return false;
}

void Banner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColors &c = QColors::of(this);
    const QRectF card = QRectF(rect()).adjusted(kShadow, kShadow, -kShadow, -kShadow);
    // A soft shadow painted in rings, since the widget's one effect is the fade.
    for (int i = kShadow; i > 0; --i) {
        // The filled rings overlap, so the shade builds up towards the card: alpha goes from 1 for
        // the outermost to 14 for the innermost.
        QColor s(0, 0, 0, int(28.0 * (kShadow - i + 1) / kShadow / 2));
        p.setPen(Qt::NoPen);
        p.setBrush(s);
        p.drawRoundedRect(card.adjusted(-i, -i + 2, i, i + 2), kRadius + i, kRadius + i);
    }
    p.setBrush(c.raised);
    p.drawRoundedRect(card, kRadius, kRadius);
    // The 14 must match the avatar's left offset set in the constructor.
    const qreal textX = card.left() + 14 + kAvatar + 12;
    const qreal textW = card.right() - 14 - textX;
    shared::TextBlock title{_title, theme::font(15, 600), 0, 1};
    shared::TextBlock body{_preview, theme::font(14), 1.2, 2};
    const qreal titleH = shared::measureText(title, textW).height();
    const qreal bodyH = shared::measureText(body, textW).height();
    const qreal top = card.top() + (card.height() - titleH - 2 - bodyH) / 2;
    shared::drawText(p, QRectF(textX, top, textW, titleH), title, c.text);
    shared::drawText(p, QRectF(textX, top + titleH + 2, textW, bodyH), body, c.textSecondary);
}

void Banner::mousePressEvent(QMouseEvent *e)
{
    _pressY = int(e->position().y());
    _dragged = false;
    e->accept();
}

void Banner::mouseMoveEvent(QMouseEvent *e)
{
    // After a dismissal _dragged blocks further moves, so one press emits dismissed() at most
    // once. A press at y = 50 dismisses at 26 or above.
    if (_pressY < 0 || _dragged)
        return;
    if (_pressY - e->position().y() >= kDragDismiss) {
        _dragged = true;
        Q_EMIT dismissed();
    }
}

void Banner::mouseReleaseEvent(QMouseEvent *e)
{
    // Worked out before _pressY is reset. A release outside the widget, or after a dismissing
    // drag, is no tap.
    const bool tap = _pressY >= 0 && !_dragged && rect().contains(e->position().toPoint());
    _pressY = -1;
    if (tap)
        Q_EMIT tapped();
}

} // namespace shell
