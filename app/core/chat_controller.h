#pragma once
// The message window of one chat: the slice of its history that the conversation view
// shows, oldest first, with the user's unsent messages after it. It decides where a chat
// opens, pages older and newer history, jumps to a message, follows live changes, and
// reports every change of its list to the one attached view through ChatViewDelegate,
// so that the view can keep its scroll position.
//
// Ownership: the client holds each window as a shared_ptr (QClient::_controllers) and
// disposes it when it evicts it, when its chat goes away or when the local data is reset.
// A disposed window is never deleted under anybody's feet: views and page loads still in
// flight keep it alive through their own shared_ptr; it just stops notifying and drops
// late replies. Messages are shared as MessagePtr: the pending ones are the very objects
// of the client's outbox queue, so upload progress and send state show without copying.

#include "core/models.h"
#include "core/observable.h"
#include "core/requests.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QClient;

// Implemented by the conversation view. The window calls it synchronously, right after
// it has changed `messages` and before it notifies its listeners; every change of the
// window's order or length is followed by exactly one call. None of them may call back
// into the window.
class ChatViewDelegate {
public:
    virtual ~ChatViewDelegate() = default;
    // The list was replaced or reordered: bring `anchor` into view, or the newest
    // messages when there is none.
    virtual void didReset(std::optional<qint64> anchor) = 0;
    // `count` messages were added at the end; `mine` when the user's own action added them.
    virtual void didAppend(int count, bool mine) = 0;
    // `count` older messages were inserted at the start.
    virtual void didPrepend(int count) = 0;
    // One message left the list; `index` is its position before the removal.
    virtual void didRemoveAt(int index) = 0;
    // The message at `index` was replaced by a newer copy (an edit, reactions, the server's
    // copy of a sent message); the order and length stay.
    virtual void didReplaceAt(int /*index*/) {}
};

// An observable draft: the last draft the server sent for the chat, or none.
class DraftValue : public QObject {
    Q_OBJECT
public:
    const std::optional<Draft> &value() const { return _value; }
    void set(std::optional<Draft> d)
    {
        _value = std::move(d);
        Q_EMIT changed();
    }
Q_SIGNALS:
    void changed();

private:
    std::optional<Draft> _value;
};

class ChatController : public QObject, public std::enable_shared_from_this<ChatController> {
    Q_OBJECT
public:
    // Page size of server requests and of older pages from the store.
    static constexpr int kPage = 50;
    // How many of the newest stored messages a window opens with.
    static constexpr int kStoreOpen = 60;
    // Above this many unread messages a chat opens around its read mark.
    static constexpr int kUnreadAround = 30;

    // A new, unopened window; it loads nothing until open(). Created by QClient::controller.
    ChatController(QClient *client, qint64 chatId);
    ~ChatController() override;

    // ---- the record -------------------------------------------------------------------
    QClient *client() const { return _client; }
    qint64 chatId() const { return _chatId; }
    // Server messages oldest first, then (unless detached) the chat's pending messages.
    const QList<MessagePtr> &messages() const { return _messages; }
    bool loading() const { return _loading; } // the newest page is loading
    bool loadingOlder() const { return _loadingOlder; }
    bool loadingNewer() const { return _loadingNewer; }
    bool hasOlder() const { return _hasOlder; }
    // Detached: newer messages exist after the window, pending ones are hidden.
    bool hasNewer() const { return _hasNewer; }
    // Why the last newest-page load failed.
    const std::optional<QString> &error() const { return _error; }
    ChatViewDelegate *view() const { return _view; }
    const MessagePtr &replyTo() const { return _replyTo; }
    const MessagePtr &editing() const { return _editing; }
    const QSet<qint64> &selected() const { return _selected; }
    const DraftValue &draft() const { return _draft; }
    bool opened() const { return _opened; }
    const std::optional<qint64> &unreadAnchor() const { return _unreadAnchor; }

    // ---- derived values --------------------------------------------------------------
    // The chat's record in the client, or null.
    const Chat *chat() const;
    int indexOfId(qint64 id) const;
    bool disposed() const { return _disposed; }

    // ---- view ------------------------------------------------------------------------
    // Attaches the view (replacing any other).
    void attach(ChatViewDelegate *v) { _view = v; }
    // Detaches `v` only while it is still the attached view, and clears the unread anchor.
    void detach(ChatViewDelegate *v);

    // ---- loading and paging ------------------------------------------------------------
    // The first call marks the window opened and loads the newest page with unread detection.
    void open();
    // When opened: loads the newest page again, without unread detection.
    void reload();
    QCoro::Task<> loadOlder();
    QCoro::Task<> loadNewer();
    // Brings a message into view, loading the history around it when needed; false when it
    // cannot be found, the request failed, or a newer load or the disposal overtook it.
    QCoro::Task<bool> showMessage(qint64 id);
    QCoro::Task<> showLatest();
    // Marks the window disposed, detaches the view and drops every listener.
    void dispose();
    // The chat's record (or its peer) changed in the client: chatChanged() unless disposed.
    void touch();

    // ---- live changes (called by the client) -------------------------------------------
    // True when the window took it and said so (windowChanged): its listeners then need
    // no word of the chat's change that the same message brings.
    bool onServerMessage(const MessagePtr &message);
    void onPendingAdded(const MessagePtr &message);
    void onPendingRemoved(const MessagePtr &message);
    // A pending message's send state changed in place (it failed, or is sent again).
    void onPendingChanged(const MessagePtr &message);
    // A pending message's upload moved on: uploadProgressed() unless disposed.
    void onUploadProgress(const MessagePtr &message);
    void onMessageChanged(const Message &message);
    void onMessagesDeleted(const QList<qint64> &ids);
    void onReactions(qint64 id, const std::function<void(Message &)> &patch);
    void onHistoryCleared(qint64 maxId);
    void onDraftFromServer(const std::optional<Draft> &d);

    // ---- user state ----------------------------------------------------------------------
    void setReply(const MessagePtr &message);
    void setEditing(const MessagePtr &message);
    void toggleSelect(const MessagePtr &message);
    void clearSelection();
    // The selected messages of the window, in window order. A window that is replaced (a
    // jump, the newest page again) keeps only the ids it still holds, so this list and
    // selected() always name the same messages.
    QList<MessagePtr> selectedMessages() const;
    // Messages that are gone (deleted through the server) leave the selection.
    void unselect(const QList<qint64> &ids);

Q_SIGNALS:
    // Each change is announced once, by the one signal that names it. The window's own
    // changes reach the attached view first, through ChatViewDelegate.
    //
    // The list or its loading state (paging, the error) changed.
    void windowChanged();
    // The reply target or the message being edited changed.
    void composingChanged();
    void selectionChanged();
    // The chat's record in the client changed: its marks, title, rights, or its peer.
    void chatChanged();
    // The upload of the pending message with this client id moved on.
    void uploadProgressed(const QString &clientId);

private:
    friend class ChatControllerTestAccess;

    QCoro::Task<> _loadLatest(bool initial);
    void _replaceAll(QList<MessagePtr> list, std::optional<qint64> anchor);
    // Drops the selected ids that the window no longer holds; true when any went.
    bool _keepLoadedSelection();
    void _findUnread(const QList<MessagePtr> &list);
    // The chat's pending messages, in queue order.
    QList<MessagePtr> _pending() const;
    qint64 _firstId() const;
    qint64 _lastId() const;
    // The number of messages before the trailing pending ones.
    int _confirmedCount() const;
    // True when a reply requested under generation `g` must be dropped.
    bool _stale(int g) const;
    qint64 _myId() const;
    // GET one page of the chat's messages ("around", "before", "after" or the newest with
    // an empty key); the users go to the client first. None when the reply came too late.
    QCoro::Task<std::optional<QList<MessagePtr>>> _fetch(HistoryPage page, qint64 anchorId, int g);
    // windowChanged() unless disposed.
    void _windowChanged();
    void _selectionChanged();
    void _composingChanged();
    // The reply target and the edited message follow a newer copy of themselves.
    void _refreshTargets(const MessagePtr &fresh);

    QClient *const _client;
    const qint64 _chatId;
    QList<MessagePtr> _messages;
    bool _loading = false;
    bool _loadingOlder = false;
    bool _loadingNewer = false;
    bool _hasOlder = true;
    bool _hasNewer = false;
    std::optional<QString> _error;
    ChatViewDelegate *_view = nullptr; // borrowed; the view clears it when it goes away
    MessagePtr _replyTo;
    MessagePtr _editing;
    QSet<qint64> _selected;
    DraftValue _draft;
    bool _opened = false;
    int _generation = 0;
    std::optional<qint64> _unreadAnchor;
    bool _disposed = false;
    // The client may go away while a request is in flight (the end of the run, a test).
    QPointer<QClient> _alive;
};

using ChatControllerPtr = std::shared_ptr<ChatController>;
