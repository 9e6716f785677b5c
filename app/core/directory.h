#pragma once
// The directory of a QClient: users and chats on demand. One fetch per unknown user or
// chat however many ask, the debounced chat refresh, the replies the operations adopt,
// and the private or saved chat with a user. The client owns it; the maps it fills
// are the client's `users` and `chats`.

#include "core/async.h"
#include "core/client.h"
#include "core/timer_map.h"

#include <QHash>
#include <QList>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>

class Directory {
public:
    explicit Directory(ClientParts &parts);

    QCoro::Task<std::optional<User>> ensureUser(qint64 userId);
    void refreshDialog(qint64 chatId, bool now);
    QCoro::Task<> fetchDialog(qint64 chatId);
    void adoptUsers(const json::Value &list);
    Chat adoptChat(const json::Value &reply);
    // The saved chat (user 0 or the signed-in user) or the private chat with the user, when
    // the record has it.
    std::optional<Chat> knownPrivate(qint64 userId) const;
    // The group's members online now, shown and never stored.
    void adoptOnlineCount(qint64 chatId, qint64 count);
    bool updateUser(qint64 userId, const std::function<void(User &)> &change);
    // The private chat with that user, or 0.
    qint64 privateChatWith(qint64 userId) const;

    // Merges the object items of a user list; nobody is notified. Gives the users whose
    // record changed with what changed, for the caller that announces them.
    using ChangedUsers = QList<std::pair<qint64, UserChanges>>;
    ChangedUsers upsertUsers(const json::Value *list);
    void announceUsers(const ChangedUsers &users);

    // A message of a chat nobody knows yet arrived (another user's, not a service
    // message): the fetch it starts reports the chat's last message, silent as the
    // message was. The first note for a chat wins.
    void notifyAfterFetch(qint64 chatId, bool silent);

    // The local reset: chat ids of the new account may repeat the old ones.
    void reset();
    // The chat is gone: it owes no notice any more.
    void forgetChat(qint64 chatId);

private:
    friend class QClientTestAccess;

    // The fetches run on their own, so that each finishes (and clears its single-flight
    // entry) whoever of its waiters goes away first.
    QCoro::Task<> _runUserFetch(QPointer<QClient> client, qint64 userId, async::PromisePtr<std::optional<User>> result);
    QCoro::Task<> _runDialogFetch(QPointer<QClient> client, qint64 chatId, async::PromisePtr<bool> result);

    QClient &_c;
    ClientRecord &_r;
    ClientParts &_p;
    std::map<qint64, async::PromisePtr<bool>> _dialogFetches;
    std::map<qint64, async::PromisePtr<std::optional<User>>> _userFetches;
    TimerMap _refreshTimers;
    QHash<qint64, bool> _notifyAfterFetch; // chat id to silent
};
