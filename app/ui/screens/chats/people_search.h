#pragma once
// The people lookup of the new-chat page and the people picker: the field's text as
// typed, one pending server search (a debounce timer), the searching flag and the
// people of the last accepted reply. It holds no widgets; the page forwards the field's
// edits, reads found() and searching() and follows changed().

#include "ui/screens/chats/picker_rules.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QClient;

namespace pickers {

class PeopleSearch : public QObject {
    Q_OBJECT
public:
    explicit PeopleSearch(QClient *client, int debounceMs = kPeopleSearchDebounceMs, QObject *parent = nullptr);

    // The query step: every edit of the field, with its full text. A query long enough
    // arms the server search (again); a shorter one empties the found people.
    void onQuery(const QString &text);

    const QString &text() const { return _text; }
    bool searching() const { return _searching; }
    bool debouncePending() const { return _debounce.isActive(); }
    const QList<User> &found() const { return _found; }

Q_SIGNALS:
    void changed();

private:
    // The reply's people reach the client whatever happened meanwhile; the page takes
    // them only while `q` is still the field's trimmed text.
    // `number` counts the searches started; only the latest one ends the searching state.
    static QCoro::Task<> run(QPointer<PeopleSearch> self, QPointer<QClient> client, QString q, quint64 number);

    QPointer<QClient> _client;
    QString _text;
    QString _pendingQuery;
    QTimer _debounce;
    bool _searching = false;
    quint64 _started = 0;
    QList<User> _found;
};

} // namespace pickers
