// Confirmation dialogs and the error guard.
#include "dialogs.h"

#include "core/app.h"
#include "core/errors.h"
#include "core/format.h"
#include "ui/widgets/awaiting.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/routes.h"
#include "ui/widgets/toasts.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace common {

// ---- confirm ----

namespace {

// The dialog's content, which holds no result of its own. Cancel closes the route with false and
// the action button with true; confirmThen reads that bool.
class ConfirmBox : public QWidget {
public:
    ConfirmBox(const QString &actionLabel, const QString &title, const ConfirmOptions &o)
    {
        setObjectName(QStringLiteral("qvConfirm"));
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);

        auto *body = new QVBoxLayout;
        body->setContentsMargins(24, 24, 24, 0);
        body->setSpacing(0);
        auto *t = new Label(title, theme::font(19, 600), [](const QColors &c) { return c.text; });
        t->setWordWrap(true);
        t->setObjectName(QStringLiteral("qvConfirmTitle"));
        body->addWidget(t);
        // Spacing is added only between parts that exist, so a dialog with just a title has no
        // empty band above its buttons.
        if (!o.text.isEmpty() || o.extra) {
            body->addSpacing(16);
            if (!o.text.isEmpty()) {
                auto *text = new Label(o.text, theme::font(15.5), [](const QColors &c) { return c.textSecondary; });
                text->setWordWrap(true);
                text->setObjectName(QStringLiteral("qvConfirmText"));
                body->addWidget(text);
            }
            if (o.extra) {
                if (!o.text.isEmpty())
                    body->addSpacing(12);
                body->addWidget(o.extra);
            }
        }
        // From here the extra widget belongs to this box and is deleted with it, so the caller
        // must not reuse it for another dialog.
        col->addLayout(body);

        auto *actions = new QHBoxLayout;
        actions->setContentsMargins(12, 16, 12, 12);
        actions->setSpacing(8);
        actions->addStretch(1);
        cancel = new TextButton(format::tr(QStringLiteral("Отмена"), QStringLiteral("Cancel")),
                                TextButton::Role::Secondary);
        cancel->setObjectName(QStringLiteral("qvConfirmCancel"));
        action = new TextButton(actionLabel, o.danger ? TextButton::Role::Danger : TextButton::Role::Accent);
        action->setObjectName(QStringLiteral("qvConfirmAction"));
        actions->addWidget(cancel);
        actions->addWidget(action);
        col->addLayout(actions);

        connect(cancel, &QAbstractButton::clicked, this, [this] { closeRoute(this, false); });
        connect(action, &QAbstractButton::clicked, this, [this] { closeRoute(this, true); });
    }

    QSize sizeHint() const override { return {400, heightForWidth(400)}; }
    bool hasHeightForWidth() const override { return true; }
    // Depends on the layout installed in the constructor; the total includes its margins.
    int heightForWidth(int w) const override { return layout()->totalHeightForWidth(w); }

    TextButton *cancel = nullptr;
    TextButton *action = nullptr;
};

} // namespace

// Anything but a stored true reaches the callback as false, so a route that ends without a bool
// counts as a refusal. An empty callback is allowed.
void confirmThen(QWidget *context, const QString &actionLabel, const QString &title, ConfirmOptions options,
                 std::function<void(bool)> done)
{
    auto *route = new DialogRoute(new ConfirmBox(actionLabel, title, options), 560);
    showModal(context, route, [done = std::move(done)](std::any v) {
        const bool *b = std::any_cast<bool>(&v);
        if (done)
            done(b && *b);
    });
}

// Bridges the callback to a coroutine: the callback writes the answer into the shared state and
// the awaiter reads it. The state is shared because the dialog and the waiting coroutine can end
// in either order.
QCoro::Task<bool> confirm(QWidget *context, const QString &actionLabel, const QString &title, ConfirmOptions options)
{
    auto state = std::make_shared<detail::AnyState>();
    auto cb = detail::callbackFor(state);
    std::function<void(bool)> done = [cb](bool ok) { cb(ok); };
    confirmThen(context, actionLabel, title, options, std::move(done));
    detail::AnyAwaiter delivered{state};
    std::any v = co_await delivered;
    const bool *b = std::any_cast<bool>(&v);
    co_return b &&*b;
}

// ---- guard ----

bool viewAlive(const QWidget *view)
{
    // A closed route anywhere above the view, or the view itself being one, makes it count as
    // gone. A null view skips the loop and gives false.
    for (const QWidget *p = view; p; p = p->parentWidget()) {
        if (auto *r = qobject_cast<const Route *>(p); r && r->isClosed())
            return false;
    }
    return view != nullptr;
}

bool viewVisible(const QWidget *view) { return viewAlive(view) && view->isVisible(); }

QString errorText(std::exception_ptr e)
{
    // Rethrowing is the way to learn the type behind an exception_ptr. A null one skips the throw
    // and goes to app::errorText.
    try {
        if (e)
            std::rethrow_exception(e);
    } catch (const ApiException &a) {
        return a.message;
    } catch (const CancelledException &c) {
        return c.text();
    } catch (...) {
    }
    return app::errorText(e);
}

namespace detail {

// Awaits the task and reports how it ended: true on success, false after any exception. The caller
// chooses through `shown` when a toast is still wanted. The view is a guarded pointer held in the
// coroutine frame, so its deletion during the wait is noticed.
QCoro::Task<bool> runShowingError(QPointer<QWidget> view, QCoro::Task<void> task, bool (*shown)(const QWidget *),
                                  QString logTag)
{
    std::exception_ptr error;
    bool expected = false;
    try {
        co_await std::move(task);
        co_return true;
    } catch (const ApiException &) {
        error = std::current_exception();
        // Server errors and cancellations are ordinary outcomes: the user may be told, but they
        // are kept out of the log.
        expected = true;
    } catch (const CancelledException &) {
        error = std::current_exception();
        expected = true;
    } catch (...) {
        error = std::current_exception();
    }
    // Logging needs both an unexpected exception and a tag. The two guard functions pass an empty
    // tag, so they only show the toast.
    if (!expected && !logTag.isEmpty())
        app::logError(logTag, error);
    // A deleted view arrives here as null, so the predicate has to accept null, as viewAlive does.
    if (shown(view))
        toast(view, errorText(error));
    co_return false;
}

} // namespace detail

namespace {
// Wraps the function in a task, so an exception thrown by the call itself, before it returns a
// task, is reported like a later one. The function is kept in this frame until its task ends,
// which keeps its captures valid. An empty function finishes at once and guard gives true.
QCoro::Task<void> calling(std::function<QCoro::Task<void>()> action)
{
    if (action) {
        QCoro::Task<void> running = action();
        co_await std::move(running);
    }
}
} // namespace

QCoro::Task<bool> guard(QWidget *context, std::function<QCoro::Task<void>()> action)
{
    // Watched before the action runs: it may delete the view before its first wait.
    QPointer<QWidget> view(context);
    return detail::runShowingError(view, calling(std::move(action)), viewAlive, {});
}

QCoro::Task<bool> guard(QWidget *context, QCoro::Task<void> task)
{
    // The raw pointer becomes a guarded one as the parameter is built, so the view must still
    // exist when this is called.
    return detail::runShowingError(context, std::move(task), viewAlive, {});
}

} // namespace common
