#pragma once
// A server action that a view starts, bound to that view: what follows the action runs
// only while the view is still shown, a failure becomes one toast of its text, an
// optional busy state is set and cleared, and no exception leaves it.
//
//   common::Request(this, kTag).start(ops::users::removeContact(client, userId));
//   common::Request(this, kTag)
//           .busy([this](bool on) { _saving = on; refresh(); })
//           .start(ops::chats::save(client, chatId, change), [this] { common::closePage(this); });
//   QCoro::Task<bool> leaving = common::Request(self, kTag).run(ops::chats::leave(client, chatId));
//   if (co_await std::move(leaving)) ...; // succeeded, and the view is still shown
//
// The task is passed already started (QCoro tasks run up to their first wait when called)
// and is awaited here once; start() hands the whole request to app::spawn.

#include "core/app.h"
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

namespace common {

// What a request gives the one who awaits it: for an action without a result, whether it
// succeeded with its owner still shown; for one with a result, that result on the same terms.
template<typename T>
using RequestResult = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

class Request {
public:
    // `tag` names the log entry of a failure that is neither a server's refusal nor a
    // cancel, and the task that start() leaves running.
    Request(QWidget *owner, QString tag) : _owner(owner), _tag(std::move(tag)) {}

    // `set(true)` as the request starts and `set(false)` once it has ended, before what
    // follows it; either only while the owner is alive.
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
        _shown = viewVisible;
        return *this;
    }

    bool shown() const { return _shown(_owner); }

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

    QPointer<QWidget> _owner;
    QString _tag;
    std::function<void(bool)> _busy;
    bool (*_shown)(const QWidget *) = viewAlive;
};

} // namespace common
