#pragma once
// The search inside one chat: the text typed into the header's field searched on the
// server after a pause, the hits in the server's order and the current one.
//
// Each search is tagged: closing the search stops the pending pause and raises the
// generation, so a reply that was still on its way fills nothing and jumps nowhere; busy
// follows only the newest request, so an older one that ends late cannot clear it.

#include "core/models.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace conversation {

class ChatSearch : public QObject {
    Q_OBJECT
public:
    // Runs one search for the trimmed text.
    using Runner = std::function<QCoro::Task<QList<Message>>(QString q)>;
    static constexpr int kDelayMs = 350;

    explicit ChatSearch(Runner run, int delayMs = kDelayMs, QObject *parent = nullptr);

    bool searching() const { return _searching; }
    bool busy() const { return _busy; }
    const QList<Message> &hits() const { return _hits; }
    int index() const { return _index; }
    const QString &text() const { return _text; }
    bool canOlder() const { return _index < _hits.size() - 1; }
    bool canNewer() const { return _index >= 1; }
    bool timerPending() const { return _timer.isActive(); }

    void start();
    void stop();
    void setText(const QString &text);
    // +1 one hit older (towards the end of the server's list), -1 one newer.
    void step(int delta);

Q_SIGNALS:
    void changed();
    // Show this message in the list.
    void jump(qint64 messageId);
    // A failed search's text for a toast.
    void failed(const QString &text);

private:
    void fire();
    QCoro::Task<> run(QString q, quint64 generation, quint64 request);

    Runner _run;
    QTimer _timer;
    bool _searching = false;
    bool _busy = false;
    QList<Message> _hits;
    int _index = 0;
    QString _text;
    quint64 _generation = 0; // raised by every start and stop
    quint64 _request = 0;    // the newest request
};

} // namespace conversation
