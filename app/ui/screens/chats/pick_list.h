#pragma once
// The lists of the new-chat page and the two pickers: one model of painted items
// (shortcut rows, section titles, person and chat rows with an optional check mark, a
// centred note) and the delegate that paints them into a ChatListView. No widget per row.

#include "ui/screens/chats/chat_list_view.h"
#include "ui/ui_context.h"
#include "ui/widgets/avatar.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QStyledItemDelegate>

class QVariantAnimation;

namespace pickers {

inline constexpr int kRowAvatar = 44;
inline constexpr int kCheckMs = 120;

struct PickItem {
    enum class Kind { Shortcut, Section, Row, Note };
    Kind kind = Kind::Row;
    qint64 id = 0; // Row: the user or chat id; Shortcut: which shortcut
    shared::AvatarSpec avatar;
    QString title; // the row's name, the section's or shortcut's title, the note's text
    QString subtitle;
    bool subtitleAccent = false;
    bool checkable = false;
    bool checked = false;
    QString icon; // Shortcut and Note
    bool operator==(const PickItem &) const = default;
    // Two items are the same row when this agrees; the rest is its content.
    bool sameRow(const PickItem &o) const
    {
        return kind == o.kind && id == o.id && (kind == Kind::Row || title == o.title);
    }
};

class PickListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ItemIdRole = Qt::UserRole + 200, KindRole, CheckedRole };
    explicit PickListModel(QObject *parent = nullptr);

    // The rows as they stand now: when they are the same rows as before (a check mark, a
    // name or a presence line changed) only the changed ones are reported, otherwise the
    // model resets.
    void setItems(QList<PickItem> items);
    const QList<PickItem> &items() const { return _items; }
    const PickItem *itemAt(int row) const { return row >= 0 && row < _items.size() ? &_items[row] : nullptr; }
    // The row of a Row item with that id, or -1.
    int rowOf(qint64 id) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<PickItem> _items;
};

class PickListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    PickListDelegate(chats::ChatListView *view, const UiContext &ui);
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Moves the check mark of a row toward `checked` over kCheckMs.
    void animateCheck(qint64 id, bool checked);
    // How far a row's mark has filled (0..1), for its `checked` state at rest.
    qreal checkAmount(qint64 id, bool checked) const;

private:
    chats::ChatListView *_view;
    UiContext _ui;
    QHash<qint64, QVariantAnimation *> _checks;
};

// A person's row: the avatar with the online dot, the display name, and "@username" or
// the presence line, in the secondary colour.
PickItem personItem(const UiContext &ui, const User &user);

} // namespace pickers
