#pragma once
// The chat list as a model keyed by chat id: the main list (with the archive entry as
// row 0 while archived chats exist) or the archive. It follows the client's changes one
// chat at a time (a changed row, a move, an insert or a removal) and resets only when
// the client's chats are reloaded, so scroll position, hover and selection survive.

#include "core/changes.h"
#include "ui/screens/chats/chat_tile.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>
#include <optional>

class QClient;

namespace chats {

class ChatListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        ChatIdRole = Qt::UserRole + 1, // qint64; 0 for the archive entry
        IsArchiveRole,                 // bool
        TileRole,                      // ChatTileView
        ArchiveRole,                   // ArchiveRowView
        SelectedRole,                  // bool
        VersionRole,                   // quint64: changes whenever the row's view does
    };

    ChatListModel(const UiContext &ui, bool archive, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool isArchivePage() const { return _archive; }
    bool hasArchiveRow() const { return _archiveRowShown; }
    // The row of a chat, or -1.
    int rowOf(qint64 chatId) const;
    qint64 chatIdAt(int row) const;
    // The chat ids in list order (without the archive entry).
    const QList<qint64> &chatIds() const { return _ids; }
    // Whether the list and the archive are both empty (the empty state shows).
    bool isEmpty() const { return _ids.isEmpty() && !hasArchiveRow(); }

    // The highlighted chat (the open chat in the wide layout), or none.
    void setSelectedChat(std::optional<qint64> chatId);
    std::optional<qint64> selectedChat() const { return _selected; }
    // Where "now" comes from for the mute state (tests pin it).
    void setClock(std::function<qint64()> nowSecs) { _now = std::move(nowSecs); }
    // How often the rows are compared with the clock: a mute runs out and "14:05"
    // becomes a weekday after midnight without any change of the chat.
    void setClockCheckInterval(int ms) { _clockCheck.setInterval(ms); }
    // Rebuilds the views rows have shown and signals the rows whose view differs.
    void refreshShownViews();

public Q_SLOTS:
    // The client's typed changes.
    void onChatChanged(qint64 chatId, ChatChanges changes);
    void onChatRemoved(qint64 chatId);
    void onUserChanged(qint64 userId, UserChanges changes);
    void onChatsReset();

Q_SIGNALS:
    // The list became empty or stopped being empty.
    void emptyChanged(bool empty);

private:
    struct SortKey {
        bool pinned = false;
        qint64 pin = 0;
        qint64 activity = 0;
    };
    static SortKey keyOf(const Chat &chat);
    static bool before(const SortKey &a, const SortKey &b);
    bool belongs(const Chat &chat) const;
    int firstChatRow() const { return hasArchiveRow() ? 1 : 0; }
    // Where a chat with `key` goes among _ids (which must not hold it).
    int insertionPoint(const SortKey &key) const;
    // The index in _ids of a listed chat, or -1: a search among the keys, so that a move
    // or an insertion re-numbers nothing.
    int indexOf(qint64 chatId) const;
    // The row's view is built afresh on its next paint.
    void refreshRow(qint64 chatId);
    // Whether the chat's row may show something of that user.
    bool mayShow(const Chat &chat, qint64 userId, bool presenceOnly) const;
    void removeRowAt(int at);
    void emitRow(int row);
    // Shows, hides or repaints the archive entry after a change of the archived chats.
    void syncArchiveRow(bool archivedChanged);
    void checkEmpty();
    qint64 now() const;

    UiContext _ui;
    QPointer<QClient> _client;
    bool _archive;
    QList<qint64> _ids;
    QList<SortKey> _keys;           // parallel to _ids
    QHash<qint64, SortKey> _listed; // chat id → the key it is listed under in _keys
    QSet<qint64> _archived;         // archived member chats (the main list's archive entry)
    QHash<qint64, Chat> _shown;     // what each row was last built from
    struct CachedView {
        ChatTileView view;
        quint64 version = 0;
    };
    const CachedView &cachedView(qint64 chatId) const;
    mutable QHash<qint64, CachedView> _views;
    mutable quint64 _nextVersion = 0;
    mutable std::optional<ArchiveRowView> _archiveView;
    std::optional<qint64> _selected;
    std::function<qint64()> _now;
    QTimer _clockCheck;
    bool _archiveRowShown = false;
    bool _wasEmpty = true;
};

} // namespace chats
