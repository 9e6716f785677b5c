#pragma once
// The search state of the chat list: the query as typed, the pending server search (one
// debounce timer), the loading flag and the lists of the last accepted reply. It holds
// no widgets; the screen forwards the field's edits and shows items().

#include "ui/screens/chats/search_rules.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QCoro/QCoroTask>
#include <QTimer>

class QClient;

namespace chats {

class ChatSearch : public QObject {
    Q_OBJECT
public:
    explicit ChatSearch(QClient *client, int debounceMs = kSearchDebounceMs, QObject *parent = nullptr);

    // The change handler of the field: every edit, with the full text.
    void onQuery(const QString &text);
    // Leaves the search: the text and the found lists are emptied. A pending server
    // search is not cancelled: it still asks, and its reply no longer matches the text.
    void close();

    const QString &text() const { return _text; }
    bool loading() const { return _loading; }
    bool debouncePending() const { return _debounce.isActive(); }
    const QList<Message> &foundMessages() const { return _foundMessages; }
    const QList<User> &foundPeople() const { return _foundPeople; }
    const QList<Chat> &foundChats() const { return _foundChats; }

    // The local matches of the current text (all of them), newest first.
    QList<Chat> localMatchesNow() const;
    // The results list: the sections with their rows.
    QList<SearchItem> items() const;

Q_SIGNALS:
    void changed();

private:
    // `number` counts the searches started; only the latest one ends the loading state.
    static QCoro::Task<> runSearch(QPointer<ChatSearch> self, QPointer<QClient> client, QString q, quint64 number);
    void clearFound();

    QPointer<QClient> _client;
    QString _text;
    QString _pendingQuery;
    QTimer _debounce;
    bool _loading = false;
    quint64 _started = 0;
    QList<Message> _foundMessages;
    QList<User> _foundPeople;
    QList<Chat> _foundChats;
};

} // namespace chats
