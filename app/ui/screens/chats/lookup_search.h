#pragma once
// A server search that follows a search field: the text as typed, one pending request
// (a debounce timer), the searching flag and what the last reply still matching the text
// found. It holds no widgets; a page forwards the field's edits, reads found() and
// searching() and follows changed().

#include "core/ops/search.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QClient;

namespace chats {

class LookupSearch : public QObject {
    Q_OBJECT
public:
    struct Options {
        int debounceMs = 350;
        // Whether a trimmed query goes to the server; one that does not empties found().
        bool (*wants)(const QString &trimmedQuery) = nullptr;
        // How many matches to ask for; 0 leaves the server's own.
        int limit = 0;
    };

    LookupSearch(QClient *client, Options options, QObject *parent = nullptr);

    // Every edit of the field, with its full text. A query worth asking arms the server
    // search (again); any other empties what was found.
    void onQuery(const QString &text);
    // Leaves the search: the text and the found lists are emptied. A pending server
    // search is not cancelled: it still asks, and its reply no longer matches the text.
    void close();

    const QString &text() const { return _text; }
    bool searching() const { return _searching; }
    bool debouncePending() const { return _debounce.isActive(); }
    const ops::search::Found &found() const { return _found; }

Q_SIGNALS:
    void changed();

protected:
    QClient *client() const;

private:
    // The reply's people reach the client whatever happened meanwhile; the search takes
    // them only while `q` is still the field's trimmed text. `number` counts the searches
    // started; only the latest one ends the searching state.
    QCoro::Task<> run(QString q, quint64 number);

    QPointer<QClient> _client;
    Options _options;
    QString _text;
    QString _pendingQuery;
    QTimer _debounce;
    bool _searching = false;
    quint64 _started = 0;
    ops::search::Found _found;
};

} // namespace chats
