// The request bound to a view.
#include "request.h"

namespace common {

QCoro::Task<bool> Request::perform(Request r, QCoro::Task<> task)
{
    if (r._owner && r._busy)
        r._busy(true);
    QCoro::Task<bool> guarded = detail::runShowingError(r._owner, std::move(task), r._shown, r._tag);
    const bool ok = co_await std::move(guarded);
    if (r._owner && r._busy)
        r._busy(false);
    if (!ok)
        co_return false;
    co_return r.shown();
}

} // namespace common
