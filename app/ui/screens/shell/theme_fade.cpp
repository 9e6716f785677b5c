#include "theme_fade.h"

#include "ui/widgets/timings.h"

#include <QEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace shell {

ThemeFade::ThemeFade(QWidget *window) : QWidget(window), _animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("themeFade"));
    // A picture only: input goes through to the window underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
    window->installEventFilter(this);
    _animation->setDuration(kDurationMs);
    _animation->setStartValue(1.0);
    _animation->setEndValue(0.0);
    _animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _opacity = v.toReal();
        update();
    });
    connect(_animation, &QVariantAnimation::finished, this, &ThemeFade::finish);
}

void ThemeFade::capture()
{
    QWidget *window = parentWidget();
    // Hidden or animations off (tests): the change shows at once.
    if (!window || !window->isVisible() || !common::animationsEnabled() || window->size().isEmpty()) {
        _old = QPixmap();
        return;
    }
    // A change in the middle of a fade starts from what shows now, overlay included.
    _old = window->grab();
}

void ThemeFade::start()
{
    if (_old.isNull())
        return;
    setGeometry(parentWidget()->rect());
    raise();
    _opacity = 1;
    show();
    _animation->stop();
    _animation->start();
}

bool ThemeFade::running() const { return _animation->state() == QAbstractAnimation::Running; }

void ThemeFade::finish()
{
    _old = QPixmap();
    _opacity = 0;
    hide();
}

void ThemeFade::paintEvent(QPaintEvent *)
{
    if (_old.isNull() || _opacity <= 0)
        return;
    QPainter p(this);
    p.setOpacity(_opacity);
    p.drawPixmap(rect(), _old);
}

bool ThemeFade::eventFilter(QObject *watched, QEvent *event)
{
    // A window resized mid-fade would stretch the old picture: the new look shows at once.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        _animation->stop();
        finish();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace shell
