/*
 * Keeps a sorted list of chats and turns the client's signals into the smallest row changes a view
 * can follow. _ids and _keys run in parallel in sort order, _listed remembers the key a chat
 * stands under, and _shown holds the record its row is built from. Tile views are built only when
 * a view asks for them through data(), then kept in _views with a version number. Changes to the
 * record or its place update these containers together, then call syncArchiveRow() and
 * checkEmpty(). The archive entry shifts rows by one, so list indexes and row numbers must not be
 * mixed.
 */
#include "chat_list_model.h"
#include "row_cache.h"

#include "core/client.h"

#include <QDateTime>

#include <algorithm>

namespace chats {

namespace {
// Views built for painting are kept for the rows near the view; past this many the
// cache starts again (the rows on screen are rebuilt on their next paint).
constexpr int kMaxCachedViews = 400;
constexpr int kClockCheckMs = 60000;
} // namespace

ChatListModel::ChatListModel(const UiContext &ui, bool archive, QObject *parent)
    : QAbstractListModel(parent), _ui(ui), _client(ui.client), _archive(archive)
{
    QClient *client = ui.client;
    // Fills the list before the signals are connected. Without a client this leaves an empty list,
    // and the timer's later checks return at once.
    onChatsReset();
    _clockCheck.setInterval(kClockCheckMs);
    connect(&_clockCheck, &QTimer::timeout, this, &ChatListModel::refreshShownViews);
    _clockCheck.start();
    if (!client)
        return;
    connect(client, &QClient::chatChanged, this, &ChatListModel::onChatChanged);
    connect(client, &QClient::chatRemoved, this, &ChatListModel::onChatRemoved);
    connect(client, &QClient::userChanged, this, &ChatListModel::onUserChanged);
    connect(client, &QClient::chatsReset, this, &ChatListModel::onChatsReset);
}

qint64 ChatListModel::now() const { return _now ? _now() : QDateTime::currentSecsSinceEpoch(); }

ChatListModel::SortKey ChatListModel::keyOf(const Chat &c)
{
    // Activity is counted in milliseconds, so the creation and draft times, kept in seconds, are
    // multiplied by 1000: a chat created at 1700000000 with no message ranks as 1700000000000. A
    // draft newer than the last message lifts the chat.
    const qint64 message = c.lastMessage ? c.lastMessage->date : c.createdAt * 1000;
    const qint64 draft = c.draft ? c.draft->date * 1000 : 0;
    return {c.pinned > 0, c.pinned, std::max(message, draft)};
}

bool ChatListModel::before(const SortKey &a, const SortKey &b)
{
    // Pinned chats come first, then the higher pin, then the later activity: pin 5 stands above
    // pin 3 however old its messages are. Equal keys must give false both ways, because the binary
    // searches and the in-place test depend on a strict order.
    if (a.pinned != b.pinned)
        return a.pinned;
    if (a.pinned && a.pin != b.pin)
        return a.pin > b.pin;
    return a.activity > b.activity;
}

// A chat whose member flag is off belongs to neither list, so losing membership removes its row.
bool ChatListModel::belongs(const Chat &c) const { return c.member && c.archived == _archive; }

int ChatListModel::insertionPoint(const SortKey &key) const
{
    // After the chats that rank equal, so that a tie keeps the rows where they were.
    auto it = std::upper_bound(_keys.begin(), _keys.end(), key,
                               [](const SortKey &k, const SortKey &e) { return before(k, e); });
    return int(it - _keys.begin());
}

int ChatListModel::indexOf(qint64 chatId) const
{
    // The search uses the key stored at listing time, not one computed from the current record,
    // which may already rank elsewhere. It therefore works only while _listed and _keys hold the
    // same key for the chat. Ties are walked one by one until the id matches.
    const auto listed = _listed.constFind(chatId);
    if (listed == _listed.constEnd())
        return -1;
    const SortKey &key = *listed;
    // The chats that rank equal with it are side by side; it is one of them.
    auto it = std::lower_bound(_keys.begin(), _keys.end(), key,
                               [](const SortKey &e, const SortKey &k) { return before(e, k); });
    for (; it != _keys.end() && !before(key, *it); ++it)
        if (const int i = int(it - _keys.begin()); _ids[i] == chatId)
            return i;
    return -1;
}

int ChatListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    if (parent.isValid())
        return 0;
    return int(_ids.size()) + firstChatRow();
}

int ChatListModel::rowOf(qint64 chatId) const
{
    const int i = indexOf(chatId);
    return i < 0 ? -1 : i + firstChatRow();
}

qint64 ChatListModel::chatIdAt(int row) const
{
    const int i = row - firstChatRow();
    return i >= 0 && i < _ids.size() ? _ids[i] : 0;
}

QVariant ChatListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const bool archiveRow = hasArchiveRow() && index.row() == 0;
    const qint64 id = archiveRow ? 0 : chatIdAt(index.row());
    switch (role) {
    case ChatIdRole:
        return id;
    case IsArchiveRole:
        return archiveRow;
    case SelectedRole:
        return !archiveRow && _selected && *_selected == id;
    case Qt::DisplayRole:
        if (archiveRow)
            return format::tr(QStringLiteral("Архив"), QStringLiteral("Archive"));
        return _client ? _client->chatTitle(_shown.value(id)) : QString();
    case ArchiveRole:
        if (!archiveRow || !_client)
            return {};
        // Built on first request and kept until syncArchiveRow() or a reset drops it, so repaints
        // do not go through the archived chats again.
        if (!_archiveView) {
            const QList<Chat> archived = _client->archivedChats();
            _archiveView
                    = ArchiveRowView{archiveSubtitle(archived, [this](const Chat &c) { return _client->chatTitle(c); }),
                                     archiveBadgeCount(archived)};
        }
        return QVariant::fromValue(*_archiveView);
    case TileRole:
        if (archiveRow || !_client)
            return {};
        return QVariant::fromValue(cachedView(id).view);
    // Goes through the same cache as TileRole. If the view was dropped, asking for the version
    // builds it again under a new number, which tells the delegate that its kept pixmap is out of
    // date.
    case VersionRole:
        if (archiveRow || !_client)
            return {};
        return cachedView(id).version;
    default:
        return {};
    }
}

const ChatListModel::CachedView &ChatListModel::cachedView(qint64 id) const
{
    auto it = _views.constFind(id);
    if (it == _views.constEnd()) {
        // Room is made before the insertion, so the view about to be returned by reference cannot
        // be the one evicted. Distance is measured from the index of the chat being asked for.
        if (_views.size() >= kMaxCachedViews)
            evictFarthest(_views, indexOf(id), [this](qint64 key, const CachedView &) { return indexOf(key); });
        // The counter is not set back on a reset, so a number is not reused and a pixmap painted
        // before the reset cannot match a view built after it.
        it = _views.insert(id, {buildTileView(_ui, _shown.value(id), now()), ++_nextVersion});
    }
    return *it;
}

QHash<int, QByteArray> ChatListModel::roleNames() const
{
    QHash<int, QByteArray> r = QAbstractListModel::roleNames();
    r.insert(ChatIdRole, "chatId");
    r.insert(IsArchiveRole, "isArchive");
    r.insert(TileRole, "tile");
    r.insert(ArchiveRole, "archive");
    r.insert(SelectedRole, "selected");
    return r;
}

void ChatListModel::emitRow(int row)
{
    const QModelIndex i = index(row);
    Q_EMIT dataChanged(i, i);
}

void ChatListModel::setSelectedChat(std::optional<qint64> chatId)
{
    if (_selected == chatId)
        return;
    // The selection is held by id, so it outlasts moves and resets. Both the old and the new row
    // are signalled; a chat that is not listed has row -1 and is skipped.
    const std::optional<qint64> old = std::exchange(_selected, chatId);
    for (const std::optional<qint64> &id : {old, chatId})
        if (id)
            if (const int row = rowOf(*id); row >= 0)
                emitRow(row);
}

void ChatListModel::onChatsReset()
{
    beginResetModel();
    _ids.clear();
    _keys.clear();
    _listed.clear();
    _archived.clear();
    _shown.clear();
    _views.clear();
    _archiveView.reset();
    if (_client) {
        const QList<Chat> list = _archive ? _client->archivedChats() : _client->mainChats();
        for (const Chat &c : list) {
            _ids.append(c.id);
            _keys.append(keyOf(c));
            _listed.insert(c.id, _keys.last());
            _shown.insert(c.id, c);
        }
        if (!_archive)
            for (const Chat &c : _client->archivedChats())
                _archived.insert(c.id);
    }
    // Set between the begin and end of the reset, so the archive entry arrives with the other rows
    // and needs no insertion signal of its own.
    _archiveRowShown = !_archive && !_archived.isEmpty();
    endResetModel();
    checkEmpty();
}

void ChatListModel::onChatChanged(qint64 chatId, ChatChanges changes)
{
    if (!_client)
        return;
    // Who types and what is pending show in the row; the record, its place and the
    // archive entry stay as they were.
    if (!(changes & ~ChatChanges(ChatChange::typing | ChatChange::pending))) {
        // The view must be dropped although the record is unchanged, since typing and pending
        // state are read from the client when the view is built.
        refreshRow(chatId);
        return;
    }
    const Chat *c = _client->chats().find(chatId);
    // In its place, in its list: only its row changes.
    if (!(changes & ChatChange::order) && c) {
        // The sort key is left alone on this path. A chat that is not listed, or no longer belongs
        // here, falls through to the full handling below even without the order flag.
        if (const int at = indexOf(chatId); at >= 0 && belongs(*c)) {
            _shown.insert(chatId, *c);
            refreshRow(chatId);
            return;
        }
        if (!_archive && belongs(*c) == false && c->member && c->archived) {
            // An archived chat's record changed: the archive entry may show it.
            syncArchiveRow(true);
            return;
        }
    }
    bool archivedChanged = false;
    if (!_archive) {
        const bool archivedNow = c && c->member && c->archived;
        // An archived chat counts as a change even if it was already in the set, because its new
        // record may alter the archive entry. Otherwise only a chat that was in the set until now
        // counts.
        archivedChanged = archivedNow ? (_archived.insert(chatId), true) : _archived.remove(chatId);
    }
    const int at = indexOf(chatId);
    // Taken from the archive entry as it is shown now. _archived may already call for another
    // state, but views still number the rows the old way until syncArchiveRow() runs at the end.
    const int first = firstChatRow();
    if (!c || !belongs(*c)) {
        if (at >= 0)
            removeRowAt(at);
    } else if (at < 0) {
        const SortKey key = keyOf(*c);
        const int to = insertionPoint(key);
        beginInsertRows({}, first + to, first + to);
        _ids.insert(to, chatId);
        _keys.insert(to, key);
        _listed.insert(chatId, key);
        _shown.insert(chatId, *c);
        _views.remove(chatId);
        endInsertRows();
    } else {
        const SortKey key = keyOf(*c);
        _shown.insert(chatId, *c);
        _views.remove(chatId);
        // Compares the new key with both neighbours only. With activities 90, 70, 50, a middle
        // chat rising to 80 stays in place, while one rising to 95 has to move. A tie with a
        // neighbour also counts as in place.
        const bool inPlace
                = (at == 0 || !before(key, _keys[at - 1])) && (at + 1 >= _keys.size() || !before(_keys[at + 1], key));
        if (inPlace) {
            _keys[at] = key;
            _listed.insert(chatId, key);
        } else {
            // The chat's own key is taken out so that the search runs among the others, then put
            // back at once: _keys must match _ids again before beginMoveRows() lets views query
            // the model.
            const SortKey was = _keys.takeAt(at);
            const int to = insertionPoint(key);
            _keys.insert(at, was);
            // The destination in the numbering before the move.
            const int dest = to < at ? to : to + 1;
            // Moving index 1 to final index 3 passes 4, as the row lands before the one now at 4;
            // moving 3 to 1 passes 1. Qt refuses a move onto the same place, which cannot arise
            // here because a key that is not in place always gets another index.
            beginMoveRows({}, first + at, first + at, {}, first + dest);
            _ids.removeAt(at);
            _keys.removeAt(at);
            _ids.insert(to, chatId);
            _keys.insert(to, key);
            _listed.insert(chatId, key);
            endMoveRows();
        }
        // The row is looked up again because a move has changed it.
        emitRow(rowOf(chatId));
    }
    syncArchiveRow(archivedChanged);
    checkEmpty();
}

void ChatListModel::removeRowAt(int at)
{
    const int first = firstChatRow();
    // Copied before the removal, as the hashes below still need the id once _ids has lost it. The
    // parameter is an index into _ids, not a row.
    const qint64 chatId = _ids[at];
    beginRemoveRows({}, first + at, first + at);
    _ids.removeAt(at);
    _keys.removeAt(at);
    _listed.remove(chatId);
    _shown.remove(chatId);
    _views.remove(chatId);
    endRemoveRows();
}

void ChatListModel::onChatRemoved(qint64 chatId)
{
    const bool archivedChanged = !_archive && _archived.remove(chatId);
    if (const int at = indexOf(chatId); at >= 0)
        removeRowAt(at);
    syncArchiveRow(archivedChanged);
    checkEmpty();
}

void ChatListModel::onUserChanged(qint64 userId, UserChanges changes)
{
    if (!_client)
        return;
    // Presence shows on the peer's own chat only; names and photos wherever the user is
    // the peer, the last sender or a typist, and in the lines that name people.
    const bool presenceOnly = !(changes & ~UserChanges(UserChange::presence));
    // One reading of the clock serves the whole pass, so all rows are compared against the same
    // moment.
    const qint64 t = now();
    QList<qint64> typing;
    for (auto it = _views.begin(); it != _views.end(); ++it) {
        const auto shown = _shown.constFind(it.key());
        if (shown == _shown.constEnd() || !mayShow(*shown, userId, presenceOnly))
            continue;
        // The rebuilt view is compared with the kept one, and only a difference takes a new
        // version and a signal. Chats without a kept view need nothing: theirs is built when next
        // asked for.
        ChatTileView fresh = buildTileView(_ui, *shown, t);
        if (fresh == it->view)
            continue;
        *it = {std::move(fresh), ++_nextVersion};
        if (const int row = rowOf(it.key()); row >= 0)
            emitRow(row);
    }
    if (changes & (UserChange::name | UserChange::contact | UserChange::photo))
        syncArchiveRow(true);
}

bool ChatListModel::mayShow(const Chat &chat, qint64 userId, bool presenceOnly) const
{
    if (chat.peerId == userId)
        return true;
    if (presenceOnly)
        return false;
    // A service message may name people other than its sender, so it counts for any user.
    if (chat.lastMessage && (chat.lastMessage->senderId == userId || chat.lastMessage->type == MessageType::service))
        return true;
    // Typists and pending messages are outside the record: asked of the client.
    return _client->typersIn(chat.id).contains(userId) || !_client->pendingIn(chat.id).isEmpty();
}

void ChatListModel::refreshRow(qint64 chatId)
{
    _views.remove(chatId);
    if (const int row = rowOf(chatId); row >= 0)
        emitRow(row);
}

void ChatListModel::refreshShownViews()
{
    if (!_client)
        return;
    const qint64 t = now();
    for (auto it = _views.begin(); it != _views.end(); ++it) {
        const auto shown = _shown.constFind(it.key());
        if (shown == _shown.constEnd())
            continue;
        ChatTileView fresh = buildTileView(_ui, *shown, t);
        if (fresh == it->view)
            continue;
        *it = {std::move(fresh), ++_nextVersion};
        if (const int row = rowOf(it.key()); row >= 0)
            emitRow(row);
    }
}

void ChatListModel::syncArchiveRow(bool archivedChanged)
{
    const bool want = !_archive && !_archived.isEmpty();
    // The flag, not _archived, decides the row numbering, so it is switched only between the begin
    // and end calls. After an insertion or removal of the entry no repaint signal is needed.
    if (want != _archiveRowShown) {
        _archiveView.reset();
        if (want) {
            beginInsertRows({}, 0, 0);
            _archiveRowShown = true;
            endInsertRows();
        } else {
            beginRemoveRows({}, 0, 0);
            _archiveRowShown = false;
            endRemoveRows();
        }
        return;
    }
    if (!want || !archivedChanged)
        return;
    // The old view is kept for comparison, so a change that leaves subtitle and badge alike
    // repaints nothing. If the entry's view was not built yet there is nothing to compare, and the
    // row is signalled.
    const std::optional<ArchiveRowView> old = _archiveView;
    _archiveView.reset();
    if (old && _client) {
        // Called for its side effect: it fills _archiveView again.
        data(index(0), ArchiveRole);
        if (_archiveView == old)
            return;
    }
    emitRow(0);
}

void ChatListModel::checkEmpty()
{
    const bool empty = isEmpty();
    // Stores the new state and compares it with the previous one in a single step, so the signal
    // goes out only when the state flips.
    if (empty != std::exchange(_wasEmpty, empty))
        Q_EMIT emptyChanged(empty);
}

} // namespace chats
