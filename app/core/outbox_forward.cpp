// Forwarding's attempts, kept by the outbox: copies of messages posted into another chat
// (ops::messages::forward), each copy once.
//
// The server stores a forward's copies under the client ids the post gives them, and a post
// that repeats a client id gets the copy already stored. So an attempt whose answer was lost
// keeps its ids: the user's retry of the same forward (same target, same messages) sends
// them again and cannot make a second copy. The copies of a lost answer may still have
// arrived, over the live connection or with the catch-up after a reconnection; then the
// forward has happened and is a success.

#include "core/outbox.h"
#include "core/client_record.h"

#include <QCoro/QCoroTimer>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <optional>

void Outbox::noteOwnCopy(const QString &clientId)
{
    for (const ForwardAttempt &a : _forwards)
        if (a.clientIds.contains(clientId)) {
            _copiesSeen.insert(clientId);
            return;
        }
}

QStringList Outbox::beginForward(qint64 toChatId, qint64 fromChatId, const QList<qint64> &ids)
{
    auto it = std::find_if(_forwards.begin(), _forwards.end(), [&](const ForwardAttempt &a) {
        return a.toChatId == toChatId && a.fromChatId == fromChatId && a.ids == ids;
    });
    if (it == _forwards.end()) {
        ForwardAttempt a;
        a.toChatId = toChatId;
        a.fromChatId = fromChatId;
        a.ids = ids;
        for (qsizetype i = 0; i < ids.size(); ++i)
            a.clientIds.append(newClientId());
        it = _forwards.insert(_forwards.end(), std::move(a));
    }
    ++it->running;
    return it->clientIds;
}

void Outbox::endForward(const QStringList &clientIds, bool delivered)
{
    auto it = std::find_if(_forwards.begin(), _forwards.end(),
                           [&](const ForwardAttempt &a) { return a.clientIds == clientIds; });
    if (it == _forwards.end())
        return;
    it->delivered = it->delivered || delivered;
    --it->running;
    // Kept while an attempt still waits for the copies, and for a retry while none came.
    if (it->running > 0 || !_forwardDelivered(clientIds))
        return;
    for (const QString &id : std::as_const(it->clientIds))
        _copiesSeen.remove(id);
    _forwards.erase(it);
}

bool Outbox::_forwardDelivered(const QStringList &clientIds) const
{
    auto it = std::find_if(_forwards.cbegin(), _forwards.cend(),
                           [&](const ForwardAttempt &a) { return a.clientIds == clientIds; });
    if (it == _forwards.cend())
        return false;
    return it->delivered || std::all_of(clientIds.cbegin(), clientIds.cend(), [this](const QString &id) {
               return _copiesSeen.contains(id);
           });
}

QCoro::Task<bool> Outbox::awaitCopies(QStringList clientIds)
{
    QPointer<QClient> self(&_c);
    const quint64 account = _p.account();
    QDeadlineTimer deadline(_c.timings().forwardSettleMs);
    // Set once the client has taken in all the server held after the answer was lost: a
    // catch-up run since, or a reconnection that ended in step.
    bool caughtUp = false;
    for (;;) {
        if (!self || _p.account() != account)
            co_return false;
        if (_forwardDelivered(clientIds))
            co_return true;
        if (_r.conn() == ConnState::online) {
            if (caughtUp)
                co_return false;
            // Copies sent live just before the loss may still be on their way; the catch-up
            // brings every update the server holds, theirs included.
            caughtUp = true;
            co_await _c.sync();
            continue;
        }
        if (deadline.hasExpired())
            co_return false;
        // Offline or catching up: until the connection is back in step, or the wait is over.
        // The timer is the frame's own, so a client destroyed meanwhile still ends the wait.
        QTimer waker;
        waker.setSingleShot(true);
        const QMetaObject::Connection woken
                = QObject::connect(&_c, &QClient::connChanged, &waker, [&waker](ConnState state) {
                      if (state == ConnState::online)
                          waker.start(0);
                  });
        waker.start(int(std::max<qint64>(deadline.remainingTime(), 0)));
        co_await waker;
        QObject::disconnect(woken);
        if (self && _r.conn() == ConnState::online)
            caughtUp = true;
    }
}
