// The request bound to a view.
#include "request.h"

#include "core/client.h"
#include "core/errors.h"
#include "ui/widgets/toasts.h"

namespace common {

namespace {

QString ownerTag(const QWidget *owner)
{
    return owner ? QString::fromLatin1(owner->metaObject()->className()) : QStringLiteral("ui");
}

} // namespace

Request::Request(QWidget *owner, QString tag) : _owner(owner), _tag(tag.isEmpty() ? ownerTag(owner) : std::move(tag)) {}

Request::Request(QWidget *owner, QClient *client, QString tag) : Request(owner, std::move(tag))
{
    _client = client;
    _boundToClient = true;
}

bool Request::shown() const { return _shown(_owner) && (!_boundToClient || _client); }

QClient *Request::client() const { return _client.data(); }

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
    if (!expected)
        app::logError(r._tag, error);
    if (r.shown()) {
        const QString text = errorText(error);
        if (r._onError)
            r._onError(text);
        else
            toast(r._owner, text);
    }
    co_return false;
}

} // namespace common
