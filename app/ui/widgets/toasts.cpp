// The window's message area: one floating snack bar at a time, replaced by the next.
#include "toasts.h"

#include "core/format.h"
#include "ui/theme.h"
#include "ui/widgets/routes.h"
#include "ui/widgets/timings.h"

#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

namespace common {

namespace {
constexpr int kInsetH = 16; // from the window's left and right edges
constexpr int kInsetV = 12; // from its bottom edge
constexpr int kPadH = 16;
constexpr int kPadV = 14;
constexpr int kMinHeight = 48;
constexpr int kRadius = 14;
} // namespace

// One snack bar, which lives through enter(), the stay timer and leave(). It does not delete
// itself: the end of the stay and the end of the exit are reported through callbacks, and the host
// removes it.
class ToastHost::Bar : public QWidget {
public:
    Bar(const QString &text, QWidget *parent) : QWidget(parent), _text(text), _font(theme::font(14.5))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        _effect = new QGraphicsOpacityEffect(this);
        // With animations off nothing raises the opacity later, so the bar has to start fully
        // visible.
        _effect->setOpacity(animationsEnabled() ? 0.0 : 1.0);
        setGraphicsEffect(_effect);
    }

    QString text() const { return _text; }
    bool leaving() const { return _leaving; }

    int heightFor(int w) const
    {
        const QFontMetricsF fm(_font);
        // The tall rectangle leaves the height free, so only the width wraps the text. Text 18
        // high gives 18 + 28 = 46, raised to 48; text 36 high gives 64.
        const QRectF r = fm.boundingRect(QRectF(0, 0, w - 2 * kPadH, 10000), Qt::TextWordWrap, _text);
        return std::max(kMinHeight, int(std::ceil(r.height())) + 2 * kPadV);
    }

    // Fades in, stays for the toast time, then leaves.
    void enter(std::function<void()> expired)
    {
        _expired = std::move(expired);
        // The stay counts from the end of the fade-in, not from enter(): with the default timings
        // the bar starts to leave after 250 + 3000 ms.
        auto stay = [this] {
            _timer.setSingleShot(true);
            _timer.setInterval(timingsFor(this).toastMs);
            QObject::connect(&_timer, &QTimer::timeout, this, [this] {
                if (_expired)
                    _expired();
            });
            _timer.start();
        };
        if (!animationsEnabled()) {
            stay();
            return;
        }
        animate(0, 1, [stay] { stay(); });
    }

    void leave(std::function<void()> gone)
    {
        // A second call is dropped together with its callback; the first call's callback still
        // reports the exit.
        if (_leaving)
            return;
        _leaving = true;
        _timer.stop();
        if (!animationsEnabled()) {
            gone();
            return;
        }
        animate(_effect->opacity(), 0, std::move(gone));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const bool dark = QColors::of(this).dark;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(dark ? 0xFF2C2C31 : 0xFF26262B));
        p.drawRoundedRect(QRectF(rect()), kRadius, kRadius);
        p.setPen(Qt::white);
        p.setFont(_font);
        p.drawText(QRectF(rect()).adjusted(kPadH, kPadV, -kPadH, -kPadV),
                   Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap, _text);
    }

private:
    // The animation is a child of the bar and the bar is the context of both connections, so a bar
    // destroyed in mid-fade drops `then` without calling it.
    void animate(qreal from, qreal to, std::function<void()> then)
    {
        auto *a = new QVariantAnimation(this);
        a->setDuration(timingsFor(this).toastFadeMs);
        a->setStartValue(from);
        a->setEndValue(to);
        QObject::connect(a, &QVariantAnimation::valueChanged, this,
                         [this](const QVariant &v) { _effect->setOpacity(v.toReal()); });
        QObject::connect(a, &QVariantAnimation::finished, this, [then = std::move(then)] { then(); });
        a->start(QAbstractAnimation::DeleteWhenStopped);
    }

    QString _text;
    QFont _font;
    QGraphicsOpacityEffect *_effect;
    QTimer _timer;
    bool _leaving = false;
    std::function<void()> _expired;
};

ToastHost::ToastHost(QWidget *parent) : QWidget(parent)
{
    // The layer can lie over other widgets without taking their clicks.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

QRect ToastHost::barGeometry() const { return _bar ? _bar->geometry() : QRect(); }

// A bar that is fading out no longer counts as shown here, though barGeometry() still reports
// where it is.
QString ToastHost::currentText() const { return _bar && !_bar->leaving() ? _bar->text() : QString(); }

void ToastHost::show(const QString &text)
{
    // show(text) hides the widget's own show(), hence the qualified call.
    QWidget::show();
    raise();
    if (!_bar) {
        present(text);
        return;
    }
    // The one showing leaves with its exit animation; the newest text follows it.
    _pending = text;
    // _pending has to be set before this: with animations off the dismissal presents the next bar
    // from inside the call. With A still leaving, B and then C give A, C, because C overwrites B
    // and the repeated dismissal does nothing.
    dismissCurrent();
}

void ToastHost::dismissCurrent()
{
    if (!_bar)
        return;
    QPointer<Bar> bar = _bar;
    bar->leave([this, bar] {
        // Deferred deletion, because this callback runs from inside a method or a signal handler
        // of the bar itself.
        if (bar)
            bar->deleteLater();
        if (_bar == bar)
            _bar = nullptr;
        if (_pending) {
            // Taken out and cleared first, so the slot is empty again once the next bar is up.
            const QString next = *_pending;
            _pending.reset();
            present(next);
        }
    });
}

void ToastHost::present(const QString &text)
{
    _bar = new Bar(text, this);
    place();
    _bar->show();
    QPointer<Bar> bar = _bar;
    _bar->enter([this, bar] {
        // The stay of an earlier bar must not dismiss the one that replaced it.
        if (bar && bar == _bar)
            dismissCurrent();
    });
}

void ToastHost::setFloor(std::function<int()> floor)
{
    _floor = std::move(floor);
    place();
}

void ToastHost::reposition() { place(); }

void ToastHost::place()
{
    if (!_bar)
        return;
    // In a 400 × 600 host a bar 48 high is 368 wide with its top at 600 - 12 - 48 = 540. A floor
    // of 300 moves the top to 240; a floor of 50 would give -10, so it stops at 12.
    const int w = std::max(0, width() - 2 * kInsetH);
    const int h = _bar->heightFor(w);
    // A floor below the host's bottom edge is cut to the host's height.
    const int floor = _floor ? std::min(height(), _floor()) : height();
    // Above the floor, but never pushed out of the window's top.
    const int top = std::max(kInsetV, floor - kInsetV - h);
    _bar->setGeometry(kInsetH, top, w, h);
}

void ToastHost::resizeEvent(QResizeEvent *) { place(); }

void toast(const QWidget *context, const QString &text)
{
    RootView *root = RootView::of(context);
    if (!root)
        return; // no message area: nothing to show
    root->toasts()->show(text);
}

void copyText(const QWidget *context, const QString &text, const QString &message)
{
    if (QClipboard *cb = QGuiApplication::clipboard())
        cb->setText(text, QClipboard::Clipboard);
    toast(context, message.isEmpty() ? format::tr(QStringLiteral("Скопировано"), QStringLiteral("Copied")) : message);
}

} // namespace common
