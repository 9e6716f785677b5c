// The request bound to a view.
#include "request.h"

#include "core/client.h"
#include "core/errors.h"
#include "ui/widgets/toasts.h"

namespace common {

namespace {

QString ownerTag(const QObject *owner)
{
    return owner ? QString::fromLatin1(owner->metaObject()->className()) : QStringLiteral("ui");
}

// Finds the nearest widget at or above the owner, so that a state holder's toast has a view to
// appear in.
QWidget *viewOf(QObject *owner)
{
    for (QObject *o = owner; o; o = o->parent()) {
        if (o->isWidgetType())
            return static_cast<QWidget *>(o);
    }
    return nullptr;
}

} // namespace

Request::Request(QObject *owner, QString tag) : _owner(owner), _tag(tag.isEmpty() ? ownerTag(owner) : std::move(tag)) {}

// The flag is kept beside the pointer because a null pointer alone cannot tell a request never
// bound to a client from one whose client has gone. Binding to a null client therefore makes
// shown() false from the start.
Request::Request(QObject *owner, QClient *client, QString tag) : Request(owner, std::move(tag))
{
    _client = client;
    _boundToClient = true;
}

bool Request::inPlace() const
{
    QObject *owner = _owner.data();
    if (!owner)
        return false;
    if (!owner->isWidgetType())
        return true;
    auto *view = static_cast<QWidget *>(owner);
    return _visibleOnly ? viewVisible(view) : viewAlive(view);
}

bool Request::shown() const { return inPlace() && (!_boundToClient || _client); }

QClient *Request::client() const { return _client.data(); }

// The request is taken by value: the coroutine's own copy outlives the caller's, which may be a
// temporary. Errors are only noted in the handlers, so that the busy state is cleared on each path
// before anything follows.
QCoro::Task<bool> Request::perform(Request r, QCoro::Task<> task)
{
    if (r._owner && r._busy)
        r._busy(true);
    std::exception_ptr error;
    bool cancelled = false;
    bool expected = false;
    try {
        co_await std::move(task);
    } catch (const CancelledException &) {
        cancelled = true;
    } catch (const ApiException &) {
        error = std::current_exception();
        expected = true;
    } catch (...) {
        error = std::current_exception();
    }
    if (r._owner && r._busy)
        r._busy(false);
    if (cancelled)
        co_return false;
    if (!error)
        co_return r.shown();
    // Logged before looking at the owner, so an unexpected failure leaves a trace even when its
    // view has gone.
    if (!expected)
        app::logError(r._tag, error);
    if (r.shown()) {
        const QString text = errorText(error);
        if (r._onError)
            r._onError(text);
        else if (QWidget *view = viewOf(r._owner))
            toast(view, text);
    }
    co_return false;
}

} // namespace common
