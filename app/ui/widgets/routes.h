#pragma once
// The route stacks a window shows: pages, and above them the modal routes (cards,
// dialogs, sheets, menus), each a widget with its barrier.
//
// The window holds one RootView: the root route stack and the toast layer. Dialogs and
// menus are overlays in the window completing through callbacks or coroutines, never
// nested event loops, so nothing can be deleted under a running dialog.

#include "ui/theme.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <any>
#include <functional>

namespace common {

// The largest height of a card when the caller names none.
inline constexpr int kDefaultCardHeight = 720;

class RouteStack;

// One entry of a route stack: a page, or a modal overlay with its barrier.
class Route : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Page, Card, Dialog, Sheet, Popup };

    Route(Kind kind, QWidget *parent = nullptr);
    ~Route() override;

    Kind kind() const { return _kind; }
    bool opaque() const { return _kind == Kind::Page; }
    bool isModal() const { return _kind != Kind::Page; }
    RouteStack *stack() const;

    // Called once, from the event loop, with the result the route closed with (an empty
    // std::any for "nothing"); also when the route is destroyed without being closed.
    void setOnResult(std::function<void(std::any)> done) { _done = std::move(done); }

    // The barrier: its colour and whether a tap on it closes the route with nothing.
    void setBarrier(const QColor &color, bool dismissible);
    QColor barrierColor() const { return _barrier; }
    bool barrierDismissible() const { return _dismissible; }
    // Where the barrier is tapped: closes the route when dismissible, else nothing.
    virtual void barrierTapped();
    // The rectangle of the route's content, in route coordinates; taps outside it hit the barrier.
    virtual QRect contentRect() const;
    // Re-lays the content out for the current size of the stack.
    virtual void relayout() {}
    // Whether what lies under the route is out of the person's sight while it is open:
    // pages, cards, dialogs, sheets and the media viewer hide or shade it; a context menu
    // leaves the rows around it in view.
    virtual bool coversBelow() const { return true; }

    // The fade-in on push, when the route has its own (0: the stack's timings).
    void setFadeInMs(int ms) { _fadeInMs = ms; }
    int fadeInMs() const { return _fadeInMs; }
    // Removes this route from its stack and delivers `result`.
    void close(std::any result = {});
    bool isClosed() const { return _closed; }

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void resizeEvent(QResizeEvent *) override;
    bool focusNextPrevChild(bool next) override;
    // Called when the route has left its stack: hides it and deletes it later. A route
    // with an exit animation runs it first (taps no longer reach it by then).
    virtual void leave();

private:
    friend class RouteStack;
    void deliver(std::any result);

    Kind _kind;
    QColor _barrier = Qt::transparent;
    bool _dismissible = false;
    bool _closed = false;
    bool _delivered = false;
    bool _pressOnBarrier = false;
    int _fadeInMs = 0;
    std::function<void(std::any)> _done;
};

// A page route: the page filling the stack, on the page background.
class PageRoute : public Route {
    Q_OBJECT
public:
    explicit PageRoute(QWidget *page, QWidget *parent = nullptr);
    QWidget *page() const { return _page; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QPointer<QWidget> _page;
};

// A stack of routes filling its parent; the root view has one, and every card another.
class RouteStack : public QWidget {
    Q_OBJECT
public:
    explicit RouteStack(QWidget *parent = nullptr);
    ~RouteStack() override;

    void push(Route *route);
    // Pops the top route with `result`; false when there is nothing above the first route.
    bool pop(std::any result = {});
    bool canPop() const { return _routes.size() > 1; }
    Route *top() const { return _routes.isEmpty() ? nullptr : _routes.last(); }
    const QList<Route *> &routes() const { return _routes; }
    int count() const { return int(_routes.size()); }
    // Pops every route above the first page, with no results.
    void popToFirst();

    // The route stack that holds `context`, and the window's root stack.
    static RouteStack *nearest(const QWidget *context);
    static RouteStack *root(const QWidget *context);
    // Whether a route that covers what lies below it is open above `context` in any
    // stack that holds it.
    static bool covered(const QWidget *context);

    void removeRoute(Route *route, std::any result);
    // Takes a route that is being deleted off the list.
    void forget(Route *route);

Q_SIGNALS:
    void changed();

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void updateVisibility();
    QList<Route *> _routes;
};

class ToastHost;
struct Timings;

// The application's root view: the root route stack with the toast layer above it.
class RootView : public QWidget {
    Q_OBJECT
public:
    explicit RootView(QWidget *parent = nullptr);
    RouteStack *stack() const { return _stack; }
    ToastHost *toasts() const { return _toasts; }
    // Puts `home` as the first page of the root stack.
    void setHome(QWidget *home);
    // The timings of the toasts and route animations in this view; null gives the
    // defaults. The caller keeps them alive while the view lives.
    void setTimings(const Timings *timings) { _timings = timings; }
    const Timings &timings() const;

    static RootView *of(const QWidget *context);

protected:
    void resizeEvent(QResizeEvent *) override;
    void paintEvent(QPaintEvent *) override;

private:
    RouteStack *_stack;
    ToastHost *_toasts;
    const Timings *_timings = nullptr;
};

// A card: a barrier, and a rounded sheet holding its own route stack.
class CardRoute : public Route {
    Q_OBJECT
public:
    CardRoute(QWidget *page, int maxHeight, QWidget *parent = nullptr);
    RouteStack *innerStack() const { return _inner; }
    QRect contentRect() const override;
    void relayout() override;

    // Whether `context` lies inside a card (looked up along its parents, no subscription).
    static bool inside(const QWidget *context);
    static CardRoute *containing(const QWidget *context);

    static constexpr int maxWidth = 480;
    static constexpr int edgeMargin = 24;
    static constexpr int radius = 22;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    RouteStack *_inner;
    int _maxHeight;
};

// A centred dialog box (surface, radius 22) on a barrier.
class DialogRoute : public Route {
    Q_OBJECT
public:
    DialogRoute(QWidget *content, int maxWidth, QWidget *parent = nullptr);
    QRect contentRect() const override;
    void relayout() override;
    QWidget *content() const { return _content; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QWidget *_content;
    int _maxWidth;
};

// A bottom sheet: top corners radius 22, a drag handle; dragging it down dismisses it.
class SheetRoute : public Route {
    Q_OBJECT
public:
    explicit SheetRoute(QWidget *content, QWidget *parent = nullptr);
    QRect contentRect() const override;
    void relayout() override;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    QWidget *_content;
    int _dragFrom = -1;
    int _dragOffset = 0;
};

// Shows `route` over the window of `context` (on the root stack).
void showModal(const QWidget *context, Route *route, std::function<void(std::any)> done = {});
// Closes the route that holds `inside` (a dialog's button, a sheet's row) with `result`.
void closeRoute(const QWidget *inside, std::any result = {});

} // namespace common
