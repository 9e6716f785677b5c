// Route stacks, cards, dialogs, sheets and the root view.
#include "routes.h"

#include "ui/widgets/timings.h"
#include "ui/widgets/toasts.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace common {

namespace {

// The default barrier of dialogs and sheets (black at 54 %).
const QColor kDefaultBarrier(0, 0, 0, 138);

// Gives setMask() a polygon with whole-pixel points, which clips child widgets where a painted
// corner could not. With bottomSquare, a rectangle laid over the lower half fills in its corners;
// the winding rule makes the overlap count as inside, where the odd-even rule would cut it out.
QRegion roundedRegion(const QRect &r, qreal radius, bool bottomSquare = false)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(r), radius, radius);
    if (bottomSquare)
        path.addRect(QRectF(r.x(), r.y() + r.height() / 2.0, r.width(), r.height() / 2.0));
    path.setFillRule(Qt::WindingFill);
    return QRegion(path.simplified().toFillPolygon().toPolygon());
}

} // namespace

// ---- Route ----

Route::Route(Kind kind, QWidget *parent) : QWidget(parent), _kind(kind)
{
    // Mouse events that the route ignores must not travel on to the stack and whatever holds it.
    setAttribute(Qt::WA_NoMousePropagation);
    if (isModal())
        setFocusPolicy(Qt::StrongFocus);
}

Route::~Route()
{
    if (!_closed) {
        _closed = true;
        // Deleted while on its stack: only taken off the list (no exit, no second delete).
        if (auto *s = qobject_cast<RouteStack *>(parentWidget()))
            s->forget(this);
    }
    // A route destroyed without being closed still answers its receiver, with an empty result.
    // After an earlier delivery this does nothing.
    deliver({});
}

RouteStack *Route::stack() const { return qobject_cast<RouteStack *>(parentWidget()); }

// The dismissible flag governs both ways out that the route offers itself: a tap on the barrier
// and Escape.
void Route::setBarrier(const QColor &color, bool dismissible)
{
    _barrier = color;
    _dismissible = dismissible;
    update();
}

void Route::barrierTapped()
{
    if (_dismissible)
        close({});
}

// By default the content fills the route, so no barrier is left to tap. Cards, dialogs and sheets
// return a smaller area.
QRect Route::contentRect() const { return rect(); }

// Hidden at once but deleted later from the event loop, because the call may come from one of the
// route's own handlers, such as keyPressEvent(), which still uses the object afterwards.
void Route::leave()
{
    hide();
    setGraphicsEffect(nullptr);
    deleteLater();
}

// Closing twice is harmless: the second call returns early. A route on a stack is taken off by the
// stack, which also sets _closed; one without a stack does the same steps for itself.
void Route::close(std::any result)
{
    if (_closed)
        return;
    if (RouteStack *s = stack()) {
        s->removeRoute(this, std::move(result));
    } else {
        _closed = true;
        deliver(std::move(result));
        deleteLater();
    }
}

void Route::deliver(std::any result)
{
    if (_delivered)
        return;
    _delivered = true;
    if (!_done)
        return;
    // Results arrive from the event loop, after the route has left the stack, so the
    // receiver may open the next route right away.
    auto done = std::move(_done);
    // A moved-from std::function is left in an unspecified state, so it is emptied explicitly.
    _done = nullptr;
    // The application is the timer's context, not the route: the route may be deleted before the
    // timer fires, and its timers would be dropped with it.
    QTimer::singleShot(0, qApp,
                       [done = std::move(done), result = std::move(result)]() mutable { done(std::move(result)); });
}

void Route::paintEvent(QPaintEvent *)
{
    if (_barrier.alpha() == 0)
        return;
    QPainter p(this);
    p.fillRect(rect(), _barrier);
}

// A tap on the barrier needs both press and release outside the content, so a text selection
// dragged out of a dialog does not close it.
void Route::mousePressEvent(QMouseEvent *e)
{
    _pressOnBarrier = isModal() && !contentRect().contains(e->position().toPoint());
    e->accept();
}

void Route::mouseReleaseEvent(QMouseEvent *e)
{
    const bool tap = _pressOnBarrier && !contentRect().contains(e->position().toPoint());
    _pressOnBarrier = false;
    e->accept();
    if (tap)
        barrierTapped();
}

void Route::keyPressEvent(QKeyEvent *e)
{
    if (isModal() && e->key() == Qt::Key_Escape) {
        if (_dismissible)
            close({});
        // Escape is consumed even when the route may not be dismissed, so nothing around the modal
        // route reacts to it.
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void Route::resizeEvent(QResizeEvent *) { relayout(); }

// Collects the focusable widgets inside the route in tab order and moves along them in a circle.
// With three fields, Tab on index 2 goes to (2 + 1) % 3 = 0, and Backtab on index 0 goes to (0 - 1
// + 3) % 3 = 2.
bool Route::focusNextPrevChild(bool next)
{
    if (!isModal())
        return QWidget::focusNextPrevChild(next);
    // Focus moving by keyboard stays inside the modal route.
    QList<QWidget *> chain;
    for (QWidget *w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            chain << w;
    }
    // Returning true reports the key as handled, so the focus stays put instead of leaving the
    // route.
    if (chain.isEmpty())
        return true;
    int i = int(chain.indexOf(QApplication::focusWidget()));
    // When the focus is on none of these widgets, the start index is chosen so that Tab lands on
    // the first and Backtab on the last.
    if (i < 0)
        i = next ? -1 : 0;
    i = next ? (i + 1) % int(chain.size()) : (i - 1 + int(chain.size())) % int(chain.size());
    chain[i]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

// ---- PageRoute ----

PageRoute::PageRoute(QWidget *page, QWidget *parent) : Route(Kind::Page, parent), _page(page)
{
    // Its paint covers it with an opaque fill: what lies beneath is not painted for it.
    // (While it fades in, its effect makes Qt treat it as transparent all the same.)
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    // Adding the page to the layout makes it a child of the route, which deletes it along with
    // itself. A null page gives a blank route.
    if (page)
        l->addWidget(page);
}

void PageRoute::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColors::of(this).background);
}

// ---- RouteStack ----

RouteStack::RouteStack(QWidget *parent) : QWidget(parent) {}

// Marking the routes closed only keeps them from calling forget(). Receivers still waiting get an
// empty result, since ~Route() delivers whatever the mark says.
RouteStack::~RouteStack()
{
    // The routes are deleted with this widget; they must not call back into it.
    for (Route *r : std::as_const(_routes))
        r->_closed = true;
    _routes.clear();
}

// Puts a route on top and takes ownership of it. The first route appears at once; later ones fade
// in if animations are on.
void RouteStack::push(Route *route)
{
    if (!route)
        return;
    const bool first = _routes.isEmpty();
    // setParent() also hides a widget, which is why show() has to follow.
    route->setParent(this);
    route->setGeometry(rect());
    _routes << route;
    route->show();
    route->raise();
    // Called directly, because a geometry equal to the one the route already had brings no resize
    // event.
    route->relayout();
    // A modal route takes the focus, unless a field of its page took it when shown.
    if (route->isModal() && !route->isAncestorOf(route->window()->focusWidget()))
        route->setFocus(Qt::OtherFocusReason);
    if (!first && animationsEnabled()) {
        // Pages fade in while rising slightly; modal routes fade their barrier in.
        auto *effect = new QGraphicsOpacityEffect(route);
        effect->setOpacity(0);
        route->setGraphicsEffect(effect);
        auto *anim = new QVariantAnimation(route);
        const bool page = route->kind() == Route::Kind::Page;
        const Timings &t = timingsFor(this);
        // A duration set on the route itself wins over the defaults for its kind.
        anim->setDuration(route->fadeInMs() > 0 ? route->fadeInMs() : page ? t.pageTransitionMs : t.routeFadeMs);
        anim->setStartValue(0.0);
        anim->setEndValue(1.0);
        anim->setEasingCurve(QEasingCurve::OutCubic);
        QPointer<Route> guard(route);
        // A route that leaves drops its effect at once, while this animation runs on
        // until the route's deferred delete.
        QPointer<QGraphicsOpacityEffect> fade(effect);
        QObject::connect(anim, &QVariantAnimation::valueChanged, route, [guard, fade, page](const QVariant &v) {
            if (!guard || !fade)
                return;
            const qreal t = v.toReal();
            fade->setOpacity(t);
            if (page && guard->parentWidget())
                guard->move(0, int(std::lround((1 - t) * guard->parentWidget()->height() * 0.04)));
        });
        QObject::connect(anim, &QVariantAnimation::finished, route, [guard, this] {
            if (!guard)
                return;
            // The effect has to go before updateVisibility(), which takes a route with an effect
            // for one still fading and would leave the routes beneath it visible.
            guard->setGraphicsEffect(nullptr);
            guard->move(0, 0);
            updateVisibility();
        });
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    }
    // While the new route fades in, its effect keeps the routes below shown, so there is something
    // to fade over.
    updateVisibility();
    Q_EMIT changed();
}

bool RouteStack::pop(std::any result)
{
    if (!canPop())
        return false;
    removeRoute(_routes.last(), std::move(result));
    return true;
}

// Takes out a route at any depth, not just the top one. A route no longer in the list is ignored,
// so a repeated call neither deletes nor delivers again.
void RouteStack::removeRoute(Route *route, std::any result)
{
    const auto i = _routes.indexOf(route);
    if (i < 0)
        return;
    // The list and the closed mark are updated before leave() and deliver(), so anything that
    // looks at the stack meanwhile no longer finds the route there.
    _routes.removeAt(i);
    route->_closed = true;
    route->leave();
    route->deliver(std::move(result));
    // Comes before the focus is moved: a page that was covered is hidden and must be shown again
    // before it can take the focus at once.
    updateVisibility();
    if (Route *t = top()) {
        if (t->isModal())
            t->setFocus(Qt::OtherFocusReason);
        else if (!t->isAncestorOf(QApplication::focusWidget()))
            t->setFocus(Qt::OtherFocusReason);
    }
    Q_EMIT changed();
}

void RouteStack::forget(Route *route)
{
    if (_routes.removeOne(route)) {
        updateVisibility();
        Q_EMIT changed();
    }
}

// Closes from the top down. Each route gives an empty result and changed() is emitted for each.
void RouteStack::popToFirst()
{
    while (_routes.size() > 1)
        removeRoute(_routes.last(), {});
}

// The search includes the context itself, so a stack passed in is its own answer. Inside a card
// this is the card's inner stack; root() is the way to the outer one.
RouteStack *RouteStack::nearest(const QWidget *context)
{
    for (const QWidget *w = context; w; w = w->parentWidget()) {
        if (auto *s = qobject_cast<RouteStack *>(const_cast<QWidget *>(w)))
            return s;
    }
    return nullptr;
}

// Looks at each stack on the way up, not just the nearest: a page can be topmost inside a card
// while the card itself lies under a dialog.
bool RouteStack::covered(const QWidget *context)
{
    // `below` is the child of each stack on the way up that holds `context`: its route.
    const QWidget *below = context;
    for (const QWidget *w = context ? context->parentWidget() : nullptr; w; below = w, w = w->parentWidget()) {
        const auto *stack = qobject_cast<const RouteStack *>(w);
        if (!stack)
            continue;
        const auto at = std::find(stack->_routes.cbegin(), stack->_routes.cend(), below);
        // The context may sit in a child of the stack that is not a route; such a stack says
        // nothing about being covered.
        if (at == stack->_routes.cend())
            continue;
        for (auto above = at + 1; above != stack->_routes.cend(); ++above)
            if (!(*above)->isClosed() && (*above)->coversBelow())
                return true;
    }
    return false;
}

// Prefers the stack of the root view, so that a modal route opened from within a card covers the
// whole view and not only the card. Without a root view, the outermost stack above the context
// serves.
RouteStack *RouteStack::root(const QWidget *context)
{
    if (RootView *r = RootView::of(context))
        return r->stack();
    RouteStack *outer = nullptr;
    for (const QWidget *w = context; w; w = w->parentWidget()) {
        if (auto *s = qobject_cast<RouteStack *>(const_cast<QWidget *>(w)))
            outer = s;
    }
    return outer;
}

void RouteStack::resizeEvent(QResizeEvent *)
{
    for (Route *r : std::as_const(_routes)) {
        r->setGeometry(rect());
        // A hidden widget gets its resize event only when it is next shown, so covered routes are
        // laid out directly.
        r->relayout();
    }
}

// Walks from the top down. With page A, page B and a dialog that is not opaque, the dialog and B
// stay visible, B sets the mark, and A is hidden.
void RouteStack::updateVisibility()
{
    // Routes under the topmost settled page are covered; hiding them saves painting.
    bool covered = false;
    for (auto i = _routes.size() - 1; i >= 0; --i) {
        Route *r = _routes[i];
        r->setVisible(!covered);
        // An effect means that the route is still fading in and the routes beneath must show
        // through.
        if (r->opaque() && !r->graphicsEffect())
            covered = true;
    }
}

// ---- RootView ----

RootView::RootView(QWidget *parent) : QWidget(parent), _stack(new RouteStack(this)), _toasts(new ToastHost(this))
{
    setAttribute(Qt::WA_OpaquePaintEvent); // its paint is an opaque fill of the whole view
    _toasts->raise();
    // Toasts stay above every barrier, but above the top edge of an open bottom sheet
    // rather than over its rows.
    _toasts->setFloor([this] {
        // Starts at the full height, meaning no sheet is open. Among several sheets the highest
        // top edge wins.
        int floor = height();
        for (Route *r : _stack->routes()) {
            if (r->kind() == Route::Kind::Sheet && !r->isClosed())
                floor = std::min(floor, r->mapTo(this, r->contentRect().topLeft()).y());
        }
        return floor;
    });
    // The floor depends on which routes are open, so the toasts are placed again whenever the
    // stack changes.
    connect(_stack, &RouteStack::changed, _toasts, &ToastHost::reposition);
}

// On a stack that is still empty this becomes the first route, which appears without a fade and
// which popToFirst() leaves in place.
void RootView::setHome(QWidget *home) { _stack->push(new PageRoute(home)); }

const Timings &RootView::timings() const { return _timings ? *_timings : defaultTimings(); }

RootView *RootView::of(const QWidget *context)
{
    for (const QWidget *w = context; w; w = w->parentWidget()) {
        if (auto *r = qobject_cast<RootView *>(const_cast<QWidget *>(w)))
            return r;
    }
    // A context beside or above the root view does not have it among its ancestors, so the
    // window's children are searched too. The result is null when the window has none.
    if (context && context->window())
        return context->window()->findChild<RootView *>();
    return nullptr;
}

// The view has no layout; both children are sized by hand to cover it, with the toasts on top.
void RootView::resizeEvent(QResizeEvent *)
{
    _stack->setGeometry(rect());
    _toasts->setGeometry(rect());
    _toasts->raise();
}

void RootView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColors::of(this).background);
}

// ---- CardRoute ----

CardRoute::CardRoute(QWidget *page, int maxHeight, QWidget *parent)
    : Route(Kind::Card, parent),
      _inner(new RouteStack(this)),
      _maxHeight(maxHeight > 0 ? maxHeight : kDefaultCardHeight)
{
    setBarrier(QColor(0, 0, 0, 115), true); // black at 45 %
    // The card has a stack of its own, so pages opened within it replace each other inside the
    // card while its barrier and frame stay.
    _inner->push(new PageRoute(page));
}

QRect CardRoute::contentRect() const
{
    // Centred with a margin on each side; in a window smaller than the margins the size becomes 0
    // instead of negative.
    const int w = std::max(0, std::min(maxWidth, width() - 2 * edgeMargin));
    const int h = std::max(0, std::min(_maxHeight, height() - 2 * edgeMargin));
    return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

void CardRoute::relayout()
{
    const QRect r = contentRect();
    _inner->setGeometry(r);
    // A mask uses the widget's own coordinates, hence the rectangle at 0, 0 and not at the card's
    // position.
    if (!r.isEmpty())
        _inner->setMask(roundedRegion(QRect(QPoint(0, 0), r.size()), radius));
}

// Draws the barrier first and then the card's antialiased shape, which lies beneath the inner
// stack with its hard-edged mask.
void CardRoute::paintEvent(QPaintEvent *e)
{
    Route::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColors::of(this).surface);
    p.drawRoundedRect(QRectF(contentRect()), radius, radius);
}

bool CardRoute::inside(const QWidget *context) { return containing(context) != nullptr; }

CardRoute *CardRoute::containing(const QWidget *context)
{
    for (const QWidget *w = context; w; w = w->parentWidget()) {
        if (auto *c = qobject_cast<CardRoute *>(const_cast<QWidget *>(w)))
            return c;
    }
    return nullptr;
}

// ---- DialogRoute ----

DialogRoute::DialogRoute(QWidget *content, int maxWidth, QWidget *parent)
    : Route(Kind::Dialog, parent), _content(content), _maxWidth(maxWidth)
{
    setBarrier(kDefaultBarrier, true);
    // The dialog places its content itself in relayout(), without a layout. setParent() hides the
    // content, so it has to be shown again.
    content->setParent(this);
    content->show();
}

QRect DialogRoute::contentRect() const
{
    // Leaves at least 40 free on each side. With _maxWidth 400 in a window 1000 wide, a hint of
    // 200 is raised to 280 and starts at x = 360; in a window 300 wide, only 220 is available and
    // taken.
    const int avail = std::max(0, std::min(_maxWidth, width() - 80));
    // std::clamp() requires its lower bound not to exceed the upper one, so 280 is lowered to the
    // available width in narrow windows.
    const int w = std::clamp(_content->sizeHint().width(), std::min(280, avail), avail);
    // The width is settled first, because the height of wrapping content depends on it.
    int h = _content->hasHeightForWidth() ? _content->heightForWidth(w) : _content->sizeHint().height();
    h = std::min(h, std::max(0, height() - 48));
    return QRect((width() - w) / 2, (height() - h) / 2, w, h);
}

void DialogRoute::relayout()
{
    const QRect r = contentRect();
    _content->setGeometry(r);
    if (!r.isEmpty())
        _content->setMask(roundedRegion(QRect(QPoint(0, 0), r.size()), CardRoute::radius));
}

void DialogRoute::paintEvent(QPaintEvent *e)
{
    Route::paintEvent(e);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColors::of(this).surface);
    p.drawRoundedRect(QRectF(contentRect()), CardRoute::radius, CardRoute::radius);
}

// ---- SheetRoute ----

namespace {
constexpr int kSheetHandleArea = 48; // the drag handle: 32 × 4, centred in this band
constexpr int kSheetMaxWidth = 640;
constexpr int kSheetRadius = 22;
} // namespace

SheetRoute::SheetRoute(QWidget *content, QWidget *parent) : Route(Kind::Sheet, parent), _content(content)
{
    setBarrier(kDefaultBarrier, true);
    content->setParent(this);
    content->show();
}

// The sheet stands on the bottom edge and a drag pushes it down. In a window 800 high, content of
// 300 gives a height of 348 and a top at 452; dragged by 100, the top is at 552.
QRect SheetRoute::contentRect() const
{
    const int w = std::min(kSheetMaxWidth, width());
    const int inner = _content->hasHeightForWidth() ? _content->heightForWidth(w) : _content->sizeHint().height();
    // The sheet may grow past half the window, up to the full height.
    const int h = std::min(inner + kSheetHandleArea, height());
    return QRect((width() - w) / 2, height() - h + _dragOffset, w, h);
}

void SheetRoute::relayout()
{
    const QRect r = contentRect();
    _content->setGeometry(r.x(), r.y() + kSheetHandleArea, r.width(), r.height() - kSheetHandleArea);
    // The panel and its handle are painted by the route, so moving the content alone would leave
    // them at the old place.
    update();
}

void SheetRoute::paintEvent(QPaintEvent *e)
{
    Route::paintEvent(e);
    const QColors &c = QColors::of(this);
    const QRect r = contentRect();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c.surface);
    QPainterPath path;
    path.addRoundedRect(QRectF(r), kSheetRadius, kSheetRadius);
    // The rectangle fills everything below the top corners, which leaves the bottom ones square
    // against the window's edge.
    path.addRect(QRectF(r.x(), r.y() + kSheetRadius, r.width(), r.height() - kSheetRadius));
    path.setFillRule(Qt::WindingFill);
    p.drawPath(path.simplified());
    p.setBrush(theme::withOpacity(c.textHint, 0.5));
    p.drawRoundedRect(QRectF(r.center().x() - 16, r.y() + 22, 32, 4), 2, 2);
}

void SheetRoute::mousePressEvent(QMouseEvent *e)
{
    if (contentRect().contains(e->position().toPoint())) {
        // Measured in the route's coordinates, which stay still while the sheet moves, so the
        // distance is not distorted by the drag itself. A negative value means that no drag is
        // under way.
        _dragFrom = int(e->position().y());
        e->accept();
        return;
    }
    Route::mousePressEvent(e);
}

void SheetRoute::mouseMoveEvent(QMouseEvent *e)
{
    if (_dragFrom < 0)
        return;
    // Never below 0, so the sheet cannot be pulled up past its resting place.
    _dragOffset = std::max(0, int(e->position().y()) - _dragFrom);
    relayout();
}

void SheetRoute::mouseReleaseEvent(QMouseEvent *e)
{
    if (_dragFrom < 0) {
        // Without a drag the press was on the barrier, and the base class decides whether it was a
        // tap.
        Route::mouseReleaseEvent(e);
        return;
    }
    const int h = contentRect().height();
    _dragFrom = -1;
    // Dragged down by a third of its height: dismissed, giving nothing.
    if (_dragOffset > h / 3) {
        close({});
        return;
    }
    _dragOffset = 0;
    relayout();
}

// ---- modal helpers ----

void showModal(const QWidget *context, Route *route, std::function<void(std::any)> done)
{
    // Set before the route is pushed, so the receiver is in place however early the route closes.
    if (done)
        route->setOnResult(std::move(done));
    RouteStack *root = RouteStack::root(context);
    if (!root) {
        qWarning("showModal: no route stack around the context");
        // The receiver is still answered: the deferred delete runs ~Route(), which delivers an
        // empty result.
        route->deleteLater();
        return;
    }
    root->push(route);
}

// Closes the innermost route at or above the widget: on a page inside a card that is the page's
// route, not the card. Outside any route nothing happens and the result is dropped.
void closeRoute(const QWidget *inside, std::any result)
{
    for (const QWidget *w = inside; w; w = w->parentWidget()) {
        if (auto *r = qobject_cast<Route *>(const_cast<QWidget *>(w))) {
            r->close(std::move(result));
            return;
        }
    }
}

} // namespace common
