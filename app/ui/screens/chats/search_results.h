#pragma once
// The search results as a list model (section titles and rows of four kinds) and the
// delegate that paints them; the "Chats" rows are compact chat rows.

#include "ui/screens/chats/chat_list_model.h"
#include "ui/screens/chats/chat_list_view.h"
#include "ui/screens/chats/search_rules.h"

#include <QAbstractListModel>
#include <QPointer>

class QClient;

namespace chats {

class SearchResultsModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The chat rows answer the chat list's roles, so that one delegate paints both.
    enum Role {
        KindRole = Qt::UserRole + 100, // int (SearchItem::Kind)
    };
    explicit SearchResultsModel(const UiContext &ui, QObject *parent = nullptr);

    void setItems(QList<SearchItem> items);
    const QList<SearchItem> &items() const { return _items; }
    const SearchItem *itemAt(int row) const { return row >= 0 && row < _items.size() ? &_items[row] : nullptr; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    UiContext _ui;
    QPointer<QClient> _client;
    QList<SearchItem> _items;
};

class SearchResultDelegate : public ChatTileDelegate {
    Q_OBJECT
public:
    SearchResultDelegate(ChatListView *view, const UiContext &ui);
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    ChatListView *_list;
    UiContext _ui;
    QPointer<QClient> _client;
};

} // namespace chats
