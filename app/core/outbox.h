#pragma once
// The outbox of a QClient: the queues of unsent messages per chat, one sender per chat
// that uploads a message's files and posts it, the cancel handles of running uploads
// and the one restart of all senders after a connection failure. The client owns it;
// screens reach it through the client's send, retry and cancel.

#include "core/client.h"
#include "core/errors.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimer>

#include <list>
#include <map>

class Outbox {
public:
    explicit Outbox(ClientParts &parts);

    MessagePtr send(qint64 chatId, const MessagePtr &replyTo, QClient::Outgoing content);
    void retrySend(const MessagePtr &message);
    void cancelSend(const MessagePtr &message);
    QList<MessagePtr> pendingIn(qint64 chatId) const;
    QSet<QString> outboxFiles() const;
    void cleanOutgoing();
    static QString newClientId();
    // The quoted text of a reply: the text cut short, or the first file's name.
    static QString snippet(const Message &message);

    // The stored outbox rows become the queues (at the start, from the cache).
    void load(const QList<Message> &rows);
    // Starts a sender for every chat with a message still to send.
    void pumpAll();
    // Drops the queued message of that client id and its stored row; true when a queue
    // held it.
    bool dropPending(qint64 chatId, const QString &clientId);

    // The forwards' attempts (outbox_forward.cpp), for ops::messages::forward. The client
    // ids for an attempt of forwarding `ids` (ascending) of one chat into another: those
    // of an earlier attempt of the same forward that got no answer, else fresh ones. The
    // attempt counts as running until endForward, which records whether it delivered;
    // the ids stay for the user's retry until one did.
    QStringList beginForward(qint64 toChatId, qint64 fromChatId, const QList<qint64> &ids);
    void endForward(const QStringList &clientIds, bool delivered);
    // Waits, at most ClientTimings::forwardSettleMs, until the copies have arrived or the
    // client has caught up with the server since the answer was lost; whether they arrived.
    QCoro::Task<bool> awaitCopies(QStringList clientIds);
    // An own message with a client id has arrived from the server.
    void noteOwnCopy(const QString &clientId);

    // The local reset: every queue goes, and the senders of the old account stop.
    void reset();
    // The chat is gone: its senders stop and its queue goes.
    void forgetChat(qint64 chatId);

private:
    friend class QClientTestAccess;

    QCoro::Task<> _pump(qint64 chatId);
    QCoro::Task<> _deliver(MessagePtr message, CancelTokenPtr token);
    // Applies the server's copy; its chat and client id are the queued message's.
    void _confirmSent(const Message &message);
    void _forget(const MessagePtr &message);
    // The first message of the chat's queue that is still to be sent, or null.
    MessagePtr _nextToSend(qint64 chatId) const;
    // This very object is in its chat's queue; only then is its outbox row written.
    bool _queued(const MessagePtr &message) const;
    void _saveRow(const MessagePtr &message);
    void _markFailed(const MessagePtr &message, const QString &error, bool bumpList);
    // (Re)arms the one restart of all senders.
    void _armRetry();

    // One forward, by target, source and ids: the client ids its copies carry, how many
    // attempts of it run, and whether one of them has been answered.
    struct ForwardAttempt {
        qint64 toChatId = 0;
        qint64 fromChatId = 0;
        QList<qint64> ids;
        QStringList clientIds;
        int running = 0;
        bool delivered = false;
    };
    using Forwards = std::list<ForwardAttempt>;
    bool _forwardDelivered(const QStringList &clientIds) const;

    QClient &_c;
    ClientRecord &_r;
    ClientParts &_p;
    std::map<qint64, QList<MessagePtr>> _pending; // in queue order
    QHash<QString, CancelTokenPtr> _cancelTokens; // by client id
    QSet<qint64> _pumping;                        // chats whose sender runs
    QTimer _retryTimer;                           // armed: a restart of all senders is pending
    bool _outgoingCleanupWanted = false;
    // Forwards not answered yet or still running; a delivered one goes once none runs.
    Forwards _forwards;
    QSet<QString> _copiesSeen; // client ids of their copies that have arrived
};
