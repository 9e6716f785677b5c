#pragma once
// How pages open and close, and the small ways a screen asks and tells the user.
//
// The window holds one RootView: the root route stack (pages, and above them the modal
// routes: cards, dialogs, sheets, menus) and the toast layer. Secondary pages open as a
// centred card with its own stack in the wide layout and as a full page in the narrow one.
// Dialogs and menus are overlays in the window completing through callbacks or coroutines,
// never nested event loops, so nothing can be deleted under a running dialog.

#include "ui/theme.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <any>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace common {

// Timings a test would otherwise wait for.
struct Timings {
    int toastMs = 3000;        // how long a toast stays
    int toastFadeMs = 250;     // its enter and exit animation
    int pageTransitionMs = 220; // fade-in while the page rises slightly
    int routeFadeMs = 150;     // barrier and modal content fade-in
};
Timings &timings();
// Turns every animation of the UI foundation off (tests check end states).
void setAnimationsEnabled(bool on);
bool animationsEnabled();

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
    // Pops the modal routes on top (dialogs, menus, cards), leaving the pages.
    void popModalRoutes();

    // The route stack that holds `context`, and the window's root stack.
    static RouteStack *nearest(const QWidget *context);
    static RouteStack *root(const QWidget *context);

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

// The application's root view: the root route stack with the toast layer above it.
class ToastHost;
class RootView : public QWidget {
    Q_OBJECT
public:
    explicit RootView(QWidget *parent = nullptr);
    RouteStack *stack() const { return _stack; }
    ToastHost *toasts() const { return _toasts; }
    // Puts `home` as the first page of the root stack.
    void setHome(QWidget *home);

    static RootView *of(const QWidget *context);

protected:
    void resizeEvent(QResizeEvent *) override;
    void paintEvent(QPaintEvent *) override;

private:
    RouteStack *_stack;
    ToastHost *_toasts;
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

// ---- pages ----

inline constexpr int kDefaultCardHeight = 720;

// Opens `page` as a card (wide) or a full page (narrow), or inside the card `context` is
// in; `done` receives what closePage gave, or an empty std::any when it was closed any
// other way. The result arrives from the event loop, after the page has gone.
void openPageThen(QWidget *context, QWidget *page, int height, std::function<void(std::any)> done);
QCoro::Task<std::any> openPage(QWidget *context, QWidget *page, int height = kDefaultCardHeight);
// The result as a T; nothing when the page gave nothing or a value of another type
// (closePage(ctx, qint64(5)) for an openPageFor<qint64>, not closePage(ctx, 5)).
template <typename T>
QCoro::Task<std::optional<T>> openPageFor(QWidget *context, QWidget *page, int height = kDefaultCardHeight);

// Closes the page holding `context`, handing `result` to whoever opened it: pops the
// nearest stack when it can go back, else closes the card the page is the first page of,
// else does nothing.
void closePage(const QWidget *context, std::any result = {});

// The top bar of a page: close (first page of a card) or back (everywhere else), the
// title and optional trailing actions. The button is decided when the bar is shown.
class PageBar : public QWidget {
    Q_OBJECT
public:
    PageBar(const QString &title, const QList<QWidget *> &actions = {}, QWidget *parent = nullptr);
    void setTitle(const QString &title);
    QString title() const;
    // True when the leading button is "close", false for "back".
    bool showsClose() const { return _close; }
    QAbstractButton *leadingButton() const { return _leading; }

    static constexpr int height = 56;

protected:
    void showEvent(QShowEvent *) override;
    void paintEvent(QPaintEvent *) override;

private:
    void refreshLeading();
    QAbstractButton *_leading;
    QLabel *_title;
    bool _close = false;
    QPointer<RouteStack> _watched;
};
PageBar *pageBar(QWidget *context, const QString &title, const QList<QWidget *> &actions = {});

// A round icon button with a hover highlight, for bars and rows.
class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    IconButton(const QString &icon, const QString &tooltip = {}, QWidget *parent = nullptr);
    void setIconName(const QString &name);
    QString iconName() const { return _icon; }
    // The icon's colour from the palette at paint time (default: the secondary text colour).
    void setIconRole(std::function<QColor(const QColors &)> role) { _role = std::move(role); update(); }
    QSize sizeHint() const override { return {48, 48}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    QString _icon;
    std::function<QColor(const QColors &)> _role;
    bool _hover = false;
};

// A plain-text label whose colour comes from the palette at paint time, so it follows
// theme changes. Outside text is never interpreted as markup.
class Label : public QLabel {
    Q_OBJECT
public:
    Label(const QString &text, const QFont &font, std::function<QColor(const QColors &)> role,
          QWidget *parent = nullptr);
    void setRole(std::function<QColor(const QColors &)> role);

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    std::function<QColor(const QColors &)> _role;
};

// A flat text button (the dialogs' "Cancel" and action buttons) whose label colour is
// read from the palette at paint time.
class TextButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Role { Accent, Secondary, Danger, Text };
    TextButton(const QString &label, Role role = Role::Accent, QWidget *parent = nullptr);
    void setRole(Role role) { _role = role; update(); }
    Role role() const { return _role; }
    QColor labelColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    Role _role;
    bool _hover = false;
};

// ---- toasts ----

// The window's message area: floating snack bars, one at a time.
class ToastHost : public QWidget {
    Q_OBJECT
public:
    explicit ToastHost(QWidget *parent = nullptr);
    void show(const QString &text);
    // The text shown now (empty when none), and the one waiting for it to leave.
    QString currentText() const;
    QString pendingText() const { return _pending ? *_pending : QString(); }

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void present(const QString &text);
    void dismissCurrent();
    void place();

    class Bar;
    QPointer<Bar> _bar;
    std::optional<QString> _pending;
};

void toast(const QWidget *context, const QString &text);

// ---- dialogs ----

struct ConfirmOptions {
    QString text;                 // optional explanation
    QWidget *extra = nullptr;     // optional view under it (a check-box row)
    bool danger = false;          // the confirming button in the danger colour
};
// True only when the confirming button was pressed; the barrier, Escape and "Cancel" give false.
void confirmThen(QWidget *context, const QString &actionLabel, const QString &title, ConfirmOptions options,
                 std::function<void(bool)> done);
QCoro::Task<bool> confirm(QWidget *context, const QString &actionLabel, const QString &title,
                          ConfirmOptions options = {});

// Runs `action`; true when it completed. Any error becomes a toast of its text (unless
// the view of `context` has gone meanwhile) and false. Never rethrows.
QCoro::Task<bool> guard(QWidget *context, std::function<QCoro::Task<void>()> action);
QCoro::Task<bool> guard(QWidget *context, QCoro::Task<void> task);

// Puts `text` on the clipboard and shows `message`, or "Copied".
void copyText(const QWidget *context, const QString &text, const QString &message = {});

// A username field: the hint, an "@" prefix before the text, no length counter.
void usernameDecoration(QLineEdit *field, const QString &hint);

// The colour of a user's name: the user's colour index when known, else the id, as a
// non-negative remainder modulo 8. `lookup` gives the known colour index of an id.
QColor nameColor(const QWidget *context, qint64 userId);
QColor nameColorFor(bool dark, qint64 userId, std::optional<qint64> knownColor);
// How nameColor finds users; the root view sets it to read the client's map.
void setUserColorLookup(std::function<std::optional<qint64>(qint64 userId)> lookup);

// The bytes of an inline tiny thumbnail: nothing for an empty text, else the strict
// base64 decoding (empty bytes when it does not decode), each distinct text decoded once.
std::optional<QByteArray> tinyThumb(const QString &base64);
namespace detail {
int tinyThumbDecodeCount();
}

// The non-negative remainder of `v` modulo `m` (m > 0).
inline int floorMod(qint64 v, int m) { return int(((v % m) + m) % m); }

// The text form of an error for the user.
QString errorText(std::exception_ptr e);

// Focus that came from the keyboard (Tab): shown as a highlight; focus given on show or
// by a click is not.
inline bool keyboardFocused(const QWidget *w)
{
    return w && w->hasFocus() && w->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

// ---- coroutine plumbing ----
namespace detail {
struct AnyState {
    bool done = false;
    std::any value;
    std::coroutine_handle<> waiter;
};
// Awaits a result delivered later through a callback made by callbackFor().
struct AnyAwaiter {
    std::shared_ptr<AnyState> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
    std::any await_resume() { return std::move(state->value); }
};
inline std::function<void(std::any)> callbackFor(const std::shared_ptr<AnyState> &state)
{
    return [state](std::any v) {
        if (state->done)
            return;
        state->done = true;
        state->value = std::move(v);
        if (auto h = std::exchange(state->waiter, nullptr))
            h.resume();
    };
}
} // namespace detail

template <typename T>
QCoro::Task<std::optional<T>> openPageFor(QWidget *context, QWidget *page, int height)
{
    std::any v = co_await openPage(context, page, height);
    if (const T *p = std::any_cast<T>(&v))
        co_return *p;
    co_return std::nullopt;
}

} // namespace common
