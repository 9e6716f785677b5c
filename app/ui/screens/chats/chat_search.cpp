#include "chat_search.h"

#include "core/app.h"
#include "core/client.h"
#include "core/lookup_ops.h"
#include "core/errors.h"

namespace chats {

ChatSearch::ChatSearch(QClient *client, int debounceMs, QObject *parent) : QObject(parent), _client(client)
{
    _debounce.setSingleShot(true);
    _debounce.setInterval(debounceMs);
    connect(&_debounce, &QTimer::timeout, this, [this] {
        app::spawn(QStringLiteral("async"), runSearch(QPointer<ChatSearch>(this), _client, _pendingQuery, ++_started));
    });
}

void ChatSearch::clearFound()
{
    _foundMessages.clear();
    _foundPeople.clear();
    _foundChats.clear();
}

void ChatSearch::onQuery(const QString &text)
{
    _text = text;
    _debounce.stop();
    const QString q = text.trimmed();
    if (wantsServerSearch(q)) {
        _pendingQuery = q;
        _debounce.start();
    } else {
        clearFound();
    }
    Q_EMIT changed();
}

void ChatSearch::close()
{
    // The debounce keeps running on purpose: its request still goes out and its reply
    // is dropped, because the text no longer matches.
    _text.clear();
    clearFound();
    Q_EMIT changed();
}

QCoro::Task<> ChatSearch::runSearch(QPointer<ChatSearch> self, QPointer<QClient> client, QString q, quint64 number)
{
    if (!self || !client)
        co_return;
    self->_loading = true;
    Q_EMIT self->changed();
    try {
        // The senders and people are known from now on, even when the reply is stale.
        lookup::Found r = co_await lookup::search(client, q);
        if (self && self->_text.trimmed() == q) {
            self->_foundMessages = std::move(r.messages);
            self->_foundPeople = std::move(r.people);
            self->_foundChats = std::move(r.publicChats);
        }
    } catch (const ApiException &) {
        // Silent: the previous results stay.
    } catch (const CancelledException &) {
    }
    // Only the latest search ends the loading state: a reply to an older query that
    // arrives first would show "Nothing found" while the current one is still out.
    if (self && number == self->_started) {
        self->_loading = false;
        Q_EMIT self->changed();
    }
}

QList<Chat> ChatSearch::localMatchesNow() const
{
    if (!_client)
        return {};
    QList<Chat> all;
    _client->chats().forEach([&](qint64, const Chat &c) { all.append(c); });
    const QPointer<QClient> client = _client;
    return localMatches(all, searchNeedle(_text),
                        [client](const Chat &c) { return client ? client->chatTitle(c) : QString(); });
}

QList<SearchItem> ChatSearch::items() const
{
    if (!_client || _text.trimmed().isEmpty())
        return {};
    const QPointer<QClient> client = _client;
    return searchSections(localMatchesNow(), _foundPeople, _foundChats, _foundMessages,
                          [client](qint64 id) -> std::optional<Chat> {
                              if (!client)
                                  return std::nullopt;
                              if (const Chat *c = client->chats().find(id))
                                  return *c;
                              return std::nullopt;
                          });
}

} // namespace chats
