#pragma once
// The frame every picking page shares: the page bar, the search field under it, a list of
// pick rows with its model and delegate, the surface colour behind them, and one refresh
// after a burst of chat or user changes. A page adds what goes under the field (the list
// itself, or a stack around it) and builds its rows in refresh().

#include "ui/screens/chats/lookup_search.h"
#include "ui/screens/chats/picker_rules.h"
#include "ui/ui_context.h"

#include <QPointer>
#include <QWidget>

class QClient;
class QVBoxLayout;

namespace common {
class SearchField;
}
namespace chats {
class ChatListView;
}

namespace pickers {

class PickListModel;
class PickListDelegate;

// The people lookup of the picking pages: one match per query, asked for from three
// units on (wantsPeopleSearch).
chats::LookupSearch::Options peopleLookup(int debounceMs = kPeopleSearchDebounceMs);

class PickerPage : public QWidget {
    Q_OBJECT
public:
    common::SearchField *searchField() const { return _field; }
    chats::ChatListView *listView() const { return _list; }
    PickListModel *model() const { return _model; }
    PickListDelegate *delegate() const { return _delegate; }

protected:
    PickerPage(const UiContext &ctx, const QString &objectName, const QString &title, const QString &fieldHint,
               QWidget *parent);

    // The page's column: the bar and the field are in it already.
    QVBoxLayout *column() const { return _column; }
    // Rebuilds the rows from the client and the page's own state.
    virtual void refresh() = 0;
    void scheduleRefresh();
    void paintEvent(QPaintEvent *) override;

    UiContext _ctx;
    QPointer<QClient> _client;

private:
    bool _refreshQueued = false;
    QVBoxLayout *_column;
    common::SearchField *_field;
    chats::ChatListView *_list;
    PickListModel *_model;
    PickListDelegate *_delegate;
};

} // namespace pickers
