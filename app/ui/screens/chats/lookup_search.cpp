#include "lookup_search.h"

#include "core/app.h"
#include "core/client.h"
#include "core/errors.h"

namespace chats {

LookupSearch::LookupSearch(QClient *client, Options options, QObject *parent)
    : QObject(parent), _client(client), _options(options)
{
    _debounce.setSingleShot(true);
    _debounce.setInterval(_options.debounceMs);
    connect(&_debounce, &QTimer::timeout, this, [this] {
        app::spawn(QStringLiteral("async"), run(QPointer<LookupSearch>(this), _client, _pendingQuery, ++_started));
    });
}

QClient *LookupSearch::client() const { return _client; }

void LookupSearch::onQuery(const QString &text)
{
    _text = text;
    _debounce.stop();
    const QString q = text.trimmed();
    // Told once the wait has started, so that a page asking debouncePending() sees it.
    if (_options.wants && _options.wants(q)) {
        _pendingQuery = q;
        _debounce.start();
    } else {
        _found = {};
    }
    Q_EMIT changed();
}

void LookupSearch::close()
{
    // The debounce keeps running on purpose: its request still goes out and its reply
    // is dropped, because the text no longer matches.
    _text.clear();
    _found = {};
    Q_EMIT changed();
}

QCoro::Task<> LookupSearch::run(QPointer<LookupSearch> self, QPointer<QClient> client, QString q, quint64 number)
{
    if (!self || !client)
        co_return;
    self->_searching = true;
    Q_EMIT self->changed();
    try {
        ops::search::Found found = co_await ops::search::everywhere(client, q, self->_options.limit);
        if (self && self->_text.trimmed() == q)
            self->_found = std::move(found);
    } catch (const ApiException &) {
        // Silent: what was found before stays.
    } catch (const CancelledException &) {
    }
    // Only the latest search ends the searching state: a reply to an older query that
    // arrives first would show "Nothing found" while the current one is still out.
    if (self && number == self->_started) {
        self->_searching = false;
        Q_EMIT self->changed();
    }
}

} // namespace chats
