#include "people_search.h"

#include "core/app.h"
#include "core/client.h"
#include "core/lookup_ops.h"
#include "core/errors.h"

namespace pickers {

namespace {
// The people lookup asks for one match per query.
constexpr int kPeopleLimit = 1;
} // namespace

PeopleSearch::PeopleSearch(QClient *client, int debounceMs, QObject *parent) : QObject(parent), _client(client)
{
    _debounce.setSingleShot(true);
    _debounce.setInterval(debounceMs);
    connect(&_debounce, &QTimer::timeout, this, [this] {
        app::spawn(QStringLiteral("async"), run(QPointer<PeopleSearch>(this), _client, _pendingQuery, ++_started));
    });
}

void PeopleSearch::onQuery(const QString &text)
{
    _text = text;
    _debounce.stop();
    const QString q = text.trimmed();
    // Told once the wait has started, so that a page asking debouncePending() sees it.
    if (wantsPeopleSearch(q)) {
        _pendingQuery = q;
        _debounce.start();
    } else {
        _found.clear();
    }
    Q_EMIT changed();
}

QCoro::Task<> PeopleSearch::run(QPointer<PeopleSearch> self, QPointer<QClient> client, QString q, quint64 number)
{
    if (!self || !client)
        co_return;
    self->_searching = true;
    Q_EMIT self->changed();
    try {
        lookup::Found found = co_await lookup::search(client, q, kPeopleLimit);
        if (self && self->_text.trimmed() == q)
            self->_found = std::move(found.people);
    } catch (const ApiException &) {
        // Silent: the people found before stay.
    } catch (const CancelledException &) {
    }
    // Only the latest search ends the searching state: a reply to an older query that
    // arrives first would show "No one found" while the current one is still out.
    if (self && number == self->_started) {
        self->_searching = false;
        Q_EMIT self->changed();
    }
}

} // namespace pickers
