#pragma once
// The list views of the chat list screen: a QListView that paints its rows through a
// delegate (no widget per row), reports taps and secondary clicks, leaves free space
// after the last row and shows hover and press on the row under the pointer.

#include "ui/screens/chats/chat_tile.h"

#include <QListView>
#include <QPersistentModelIndex>
#include <QHash>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

class FileManager;
class QScrollBar;
class QVariantAnimation;

namespace chats {

class ChatListView : public QListView {
    Q_OBJECT
public:
    explicit ChatListView(QWidget *parent = nullptr);

    // Room after the last row, in pixels.
    void setEndPadding(int px);
    int endPadding() const { return _endPadding; }
    void setWide(bool wide);
    bool wide() const { return _wide; }
    // Right clicks are reported only when set (search results have no menu).
    void setMenuEnabled(bool on) { _menuEnabled = on; }

    // Animates the selection fill from the row of `from` to the row of `to`.
    void animateSelection(std::optional<qint64> from, std::optional<qint64> to);
    // The selection fill of a chat's row while it animates, else -1.
    qreal selectionAmount(qint64 chatId) const;

    QModelIndex pressedIndex() const { return _pressed; }
    QModelIndex hoveredIndex() const { return _hovered; }
    // A tap as the pointer makes it (tests call it).
    void tap(const QModelIndex &index) { Q_EMIT tapped(index); }

Q_SIGNALS:
    void tapped(const QModelIndex &index);
    // With the pointer's position on the screen.
    void menuRequested(const QModelIndex &index, const QPoint &globalPos);

protected:
    void updateGeometries() override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void leaveEvent(QEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void setHovered(const QModelIndex &i);
    // A thin scroll bar over the rows: it takes no width, so showing it never re-lays
    // the rows out (which, with the end padding, could flip it on and off for ever).
    QScrollBar *_overlay;
    QVariantAnimation *_selection;
    std::optional<qint64> _selFrom, _selTo;
    int _endPadding = 0;
    bool _wide = false;
    bool _menuEnabled = true;
    QPersistentModelIndex _pressed;
    QPersistentModelIndex _hovered;
};

// Paints the chat list's rows: chat rows and the archive entry.
class ChatTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    ChatTileDelegate(ChatListView *view, std::function<FileManager *()> files, bool compact = false);
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    TileStyle styleFor(const QModelIndex &index) const;
    // The decoded avatar photo for a row, when it is ready; the row repaints once it is.
    // A kept row of `chatId` (painted with the initials) goes then, the others stay.
    QImage photoFor(const shared::AvatarSpec &spec, std::optional<qint64> chatId = std::nullopt) const;
    // How many painted rows are kept.
    int cachedRows() const { return int(_rows.size()); }

private:
    // Rows painted once are kept as pixmaps, keyed by the row's view version and how it
    // is drawn, so that a scrolled frame or a move only copies them.
    struct CachedRow {
        quint64 version = 0;
        int styleBits = 0;
        QSize size;
        QPixmap pixmap;
        mutable int row = -1; // where it was last painted: eviction keeps the rows near the view
    };
    static int styleBits(const TileStyle &s);
    ChatListView *_view;
    std::function<FileManager *()> _files;
    bool _compact;
    mutable QHash<qint64, CachedRow> _rows;
    mutable QColors _rowsPalette;
};

} // namespace chats
