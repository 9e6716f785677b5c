#pragma once
// A server action that a view starts, bound to that view (and to the client that serves
// it): what follows the action runs only while the view is still in place and the client
// still there, a failure becomes one toast of its text, a cancel (a transfer called off, or
// the client gone with its account) passes silently, an optional busy state is set and
// cleared, the task runs to its end even with nobody awaiting it, and no exception leaves it.
//
//   common::Request(this, _ctx).start(ops::users::removeContact(_ctx.client, userId));
//   common::Request(this, _ctx)
//           .busy([this](bool on) { _saving = on; refresh(); })
//           .start(ops::chats::save(_ctx.client, chatId, change), [this] { common::closePage(this); });
//   common::Request(this).start(nav::openUser(this, _ctx, userId)); // a flow of the view's own
//
// Inside a coroutine (a member one may use `this` again once an awaited request said yes,
// since yes means the view is still in place; the awaited task is a named local, as GCC 12
// can destroy the temporaries of a co_await operand twice):
//   const common::Request request(context, ctx);
//   ... co_await common::confirm(...) ...
//   if (!request.shown())
//       co_return;
//   QCoro::Task<bool> leaving = request.run(ops::chats::leave(request.client(), chatId));
//   if (co_await std::move(leaving)) ...
//
// A state holder under a view (a QObject, not a widget) may own a request too: it is in
// place while it lives, and its toast goes to the nearest view above it.
//
// The task is passed already started (QCoro tasks run up to their first wait when called)
// and is awaited here once; start() keeps the whole request running on its own.

#include "core/app.h"
#include "ui/ui_context.h"
#include "ui/widgets/dialogs.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

class QClient;

namespace common {

// What a request gives the one who awaits it: for an action without a result, whether it
// succeeded with its owner still in place; for one with a result, that result on the same terms.
template<typename T>
using RequestResult = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

class Request {
public:
    // `tag` names the log entry of a failure that is neither a server's refusal nor a
    // cancel; without one, the owner's class names it.
    explicit Request(QObject *owner, QString tag = {});
    // Bound to the client too: once it has gone (the account was reset or signed out),
    // nothing follows and nothing is shown.
    Request(QObject *owner, QClient *client, QString tag = {});
    Request(QObject *owner, const UiContext &ctx, QString tag = {}) : Request(owner, ctx.client, std::move(tag)) {}

    // `set(true)` as the request starts and `set(false)` once it has ended, before what
    // follows it; either only while the owner is alive (a closed route still hears the off).
    Request &busy(std::function<void(bool)> set)
    {
        _busy = std::move(set);
        return *this;
    }
    // The owner counts as shown only while it is also visible: the error toast and what
    // follows are skipped for a view that is covered or in a hidden window. By default a
    // view in place is enough (viewAlive).
    Request &whileVisible()
    {
        _visibleOnly = true;
        return *this;
    }
    // A failure's text goes to `show` (while the owner is shown) in place of the toast: for
    // a view that shows it in place. A cancel still passes silently.
    Request &onError(std::function<void(const QString &)> show)
    {
        _onError = std::move(show);
        return *this;
    }
    // Keeps `held` (the chat's controller, say, that the view may let go of meanwhile) until
    // the request has ended.
    Request &keep(std::shared_ptr<const void> held)
    {
        _held = std::move(held);
        return *this;
    }
    // A failure passes without a toast (one that is neither a refusal nor a cancel is still
    // logged): for a holder whose view keeps what it showed before.
    Request &quiet()
    {
        _onError = [](const QString &) {};
        return *this;
    }

    // The owner is in place (visible too after whileVisible) and a bound client still there.
    bool shown() const;
    // The owner alone is in place, whatever became of the client: what a holder needs to
    // put its own state right after an action that came to nothing.
    bool inPlace() const;
    // The bound client while it is there; null once it has gone (or when none was bound),
    // which the core's operations answer with a cancel.
    QClient *client() const;
    const QString &tag() const { return _tag; }

    // Runs `task` (already started, as QCoro tasks are) to its end, for an awaiter.
    template<typename T>
    QCoro::Task<RequestResult<T>> run(QCoro::Task<T> task) const
    {
        if constexpr (std::is_void_v<T>)
            return perform(*this, std::move(task));
        else
            return keeping<T>(*this, std::move(task));
    }

    // Runs `task` with nobody awaiting it; on success `then` runs while the owner is still
    // shown, with the result when it takes one.
    template<typename T, typename Then = std::nullptr_t>
    void start(QCoro::Task<T> task, Then then = nullptr) const
    {
        app::spawn(_tag, following<T, Then>(*this, std::move(task), std::move(then)));
    }

private:
    static QCoro::Task<bool> perform(Request r, QCoro::Task<> task);

    template<typename T>
    static QCoro::Task<> store(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out)
    {
        *out = co_await std::move(task);
    }

    template<typename T>
    static QCoro::Task<std::optional<T>> keeping(Request r, QCoro::Task<T> task)
    {
        auto out = std::make_shared<std::optional<T>>();
        QCoro::Task<bool> done = perform(std::move(r), store<T>(std::move(task), out));
        if (!co_await std::move(done))
            co_return std::optional<T>();
        co_return std::move(*out);
    }

    template<typename T, typename Then>
    static QCoro::Task<> following(Request r, QCoro::Task<T> task, Then then)
    {
        QCoro::Task<RequestResult<T>> running = r.run(std::move(task));
        auto result = co_await std::move(running);
        if constexpr (!std::is_same_v<Then, std::nullptr_t>) {
            if (!result)
                co_return;
            if constexpr (std::is_void_v<T>)
                then();
            else if constexpr (std::is_invocable_v<Then &, T &>)
                then(*result);
            else
                then();
        }
    }

    QPointer<QObject> _owner;
    QPointer<QClient> _client;
    bool _boundToClient = false;
    bool _visibleOnly = false;
    QString _tag;
    std::function<void(bool)> _busy;
    std::function<void(const QString &)> _onError;
    std::shared_ptr<const void> _held;
};

} // namespace common
