#pragma once
// The sync engine of a QClient: the client's side of the live connection (frames in,
// the connection state), the update sequence number and its save, the paged catch-up
// and the full reload of the chat list, and update application (sync_engine_updates.cpp):
// one server update, live or from the catch-up, brought into the client's maps, the
// store, the open message windows and the event stream. The client owns it.

#include "core/async.h"
#include "core/client.h"

#include <QHash>
#include <QTimer>

class SyncEngine {
public:
    explicit SyncEngine(ClientParts &parts);

    // ---- live connection and catch-up (sync_engine.cpp) -------------------------------
    // The catch-up; a call while one runs asks for one more pass. Never fails: after
    // any error it is tried again later while a socket is open.
    QCoro::Task<> sync();
    void startRealtime();
    void onWsOpen();
    void onWsClosed();
    QCoro::Task<> checkAuth();
    void onFrame(const json::Value &frame);
    void setPts(qint64 value);
    // The chat list, users and sequence number fetched anew. A call while one runs for
    // the same account joins it: the list it brings is as new as a second one would be,
    // and the catch-up goes on from its number. A login asks for a fresh one, as the
    // running reload may be the stalled attempt the user is retrying.
    enum class Reload { joinRunning, fresh };
    QCoro::Task<> fullReload(Reload mode = Reload::joinRunning);
    // Applies one catch-up page inside one store transaction; gives the page's "pts".
    // An unreadable update is logged and skipped; a page that cannot be read or a store
    // failure throws (and rolls the page back).
    qint64 applyPage(const json::Value &page);

    // ---- update application (sync_engine_updates.cpp) --------------------------------------
    // Throws UpdateError when the update lacks a required key.
    void apply(const json::Value &update, bool live);
    // The notification rule for another user's message in a known chat.
    void notifyIncoming(const Chat &chat, const Message &message, bool silent);

    // The local reset: the pending save and retry stop, and what was notified goes
    // (chat ids of the new account may repeat the old ones).
    void reset();

private:
    friend class QClientTestAccess;

    QCoro::Task<> _reloadOnce();
    void _onPresence(const json::Value &frame);
    void _savePtsNow();
    void _onMessage(const Message &message, bool silent);
    void _onMessageEdit(const Message &message);
    void _onMessagesDelete(qint64 chatId, const QList<qint64> &ids);
    void _onReactions(qint64 chatId, qint64 messageId, const json::Value &update);
    void _onUser(const json::Value &userObject, bool live);

    QClient &_c;
    ClientRecord &_r;
    ClientParts &_p;
    bool _syncing = false; // a catch-up is running
    bool _resync = false;  // another catch-up pass is wanted
    QTimer _ptsTimer;      // armed: a save of the client's `pts` is pending
    // The one-shot retry of a failed catch-up.
    QTimer _syncRetry;
    QHash<qint64, qint64> _notifiedMax; // highest message id reported as IncomingMessage
    async::PromisePtr<bool> _reloading; // the full reload under way, if any
    quint64 _reloadingAccount = 0;      // the account it was started for
};
