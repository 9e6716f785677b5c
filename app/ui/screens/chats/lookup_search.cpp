#include "lookup_search.h"

#include "core/client.h"
#include "ui/widgets/request.h"

namespace chats {

LookupSearch::LookupSearch(QClient *client, Options options, QObject *parent)
    : QObject(parent), _client(client), _options(options)
{
    _debounce.setSingleShot(true);
    _debounce.setInterval(_options.debounceMs);
    connect(&_debounce, &QTimer::timeout, this,
            [this] { common::Request(this).start(run(_pendingQuery, ++_started)); });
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

QCoro::Task<> LookupSearch::run(QString q, quint64 number)
{
    // Silent on failure: what was found before stays.
    const common::Request request = common::Request(this, _client).quiet();
    if (!request.shown())
        co_return;
    _searching = true;
    Q_EMIT changed();
    QCoro::Task<std::optional<ops::search::Found>> asking
            = request.run(ops::search::everywhere(request.client(), q, _options.limit));
    std::optional<ops::search::Found> found = co_await std::move(asking);
    if (!request.inPlace())
        co_return;
    if (found && _text.trimmed() == q)
        _found = std::move(*found);
    // Only the latest search ends the searching state: a reply to an older query that
    // arrives first would show "Nothing found" while the current one is still out.
    if (number == _started) {
        _searching = false;
        Q_EMIT changed();
    }
}

} // namespace chats
