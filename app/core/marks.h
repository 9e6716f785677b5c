#pragma once
// The marks of a QClient: read marks posted once per burst, delivery acknowledgements
// of private chats, who types in which chat and the own typing frames, and the draft
// uploads; each with its timers. The client owns it; screens reach it through the
// client's markRead, saveDraft, sendTyping and typingIn.

#include "core/client.h"
#include "core/timer_map.h"

#include <QHash>
#include <QString>

#include <map>
#include <memory>

// One user's typing state in one chat. The entry owns its expiry timer, so replacing
// or removing the entry also ends the timer: a stale expiry cannot remove a newer entry.
struct TypingEntry {
    QString action;
    std::unique_ptr<QTimer> timer;
    // When the user started typing: a renewal or a change of action keeps it.
    quint64 since = 0;
};

// Whether a read post of `maxId` can change what the server holds of `chat`: the id is
// above the read mark, the chat carries the unread mark, or the id reaches the last
// message while messages still count as unread; and it is not the mark of the chat's
// latest post (`lastPosted`, 0 for none) again, unless the unread mark came back since.
bool readPostChanges(const Chat &chat, qint64 maxId, qint64 lastPosted);

class Marks {
public:
    explicit Marks(ClientParts &parts);

    void markRead(qint64 chatId, qint64 maxId);
    void saveDraft(qint64 chatId, const QString &text, qint64 replyTo);
    // The text typed and not yet kept goes to the record, the store and the server now.
    void flushDraft(qint64 chatId);
    // The client ends: drafts still held go to the store alone, without listeners or an
    // upload (a request started now could not finish); the next start uploads them
    // through resumeUnsentDrafts.
    void keepDraftsOnQuit();
    void resumeUnsentDrafts();
    void sendTyping(qint64 chatId, const QString &action);
    QHash<qint64, QString> typingIn(qint64 chatId) const;
    QList<qint64> typersIn(qint64 chatId) const;

    // Another user's typing frame.
    void onTyping(qint64 chatId, qint64 userId, const QString &action);
    // The user's message arrived: their typing line in that chat ends.
    void endTyping(qint64 chatId, qint64 userId);
    // The live connection dropped: nobody types any more.
    void dropAllTyping();
    // Acknowledges delivery up to `messageId` in a private chat, once per burst.
    void ackDelivered(qint64 chatId, qint64 messageId);
    // The draft was sent as a message: its pending upload is dropped.
    void cancelDraftUpload(qint64 chatId);

    // The local reset: typing and the acknowledgements go (chat ids of the new account
    // may repeat the old ones); read and draft timers end through the account check.
    void reset();

private:
    friend class QClientTestAccess;

    QCoro::Task<> _postRead(qint64 chatId, qint64 maxId, quint64 post, qint64 lastAtPost);
    void commitDraft(qint64 chatId);

    struct PendingDraft {
        QString text;
        qint64 replyTo = 0;
        bool unsent = false; // kept at the last quit and never uploaded
    };

    QClient &_c;
    ClientRecord &_r;
    ClientParts &_p;
    TimerMap _readTimers;
    QHash<qint64, qint64> _readMax; // highest id to post as read
    // Per chat, the number of the latest read post started: a reply applies only while
    // its post is the latest one, so an earlier post answered late cannot overwrite the
    // count of a later one.
    QHash<qint64, quint64> _readPosts;
    // Per chat, the mark of the latest read post (dropped when it failed).
    QHash<qint64, qint64> _readPosted;
    TimerMap _ackTimers;
    QHash<qint64, qint64> _ackMax; // highest id to acknowledge as delivered
    TimerMap _draftTimers;
    QHash<qint64, PendingDraft> _pendingDrafts; // typed, not yet in the record
    std::map<qint64, std::map<qint64, TypingEntry>> _typing;
    QHash<qint64, qint64> _typingSent; // milliseconds since the epoch
    quint64 _typingStarts = 0;
};
