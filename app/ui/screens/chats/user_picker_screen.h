#pragma once
// The page for choosing several people: the people the user knows (less the excluded
// ones) filtered as the user types, people found by username on the server, chips of
// the selection and the confirming button. It closes with the chosen ids in the order
// they were chosen (a QList<qint64>), or gives nothing when closed another way.

#include "ui/screens/chats/picker_rules.h"
#include "ui/ui_context.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

class QAbstractButton;
class QClient;
class QStackedWidget;

namespace common {
class SearchField;
}
namespace shared {
class EmptyState;
}
namespace chats {
class ChatListView;
}

namespace pickers {

class PeopleSearch;
class PickListModel;
class PickListDelegate;
class SelectionChips;
class ExtendedFab;

struct UserPickerArgs {
    QString pageTitle;
    QSet<qint64> excludedUserIds;
    QString confirmLabel;
    int minSelection = 0;
};

class UserPickerScreen : public QWidget {
    Q_OBJECT
public:
    UserPickerScreen(const UiContext &ctx, UserPickerArgs args, int debounceMs = kPeopleSearchDebounceMs,
                     QWidget *parent = nullptr);

    const UserPickerArgs &args() const { return _args; }
    const QList<qint64> &selected() const { return _selected; }
    // The rows as the page lists them now.
    QList<User> localPeople() const;
    QList<User> foundPeople() const;

    // A tap on a person's row: out of the selection when in it, else added at the end.
    void _tap(qint64 userId);
    // The confirming button: closes the page with the selection.
    void confirm();

    common::SearchField *searchField() const { return _field; }
    chats::ChatListView *listView() const { return _list; }
    PickListModel *model() const { return _model; }
    PickListDelegate *delegate() const { return _delegate; }
    SelectionChips *chips() const { return _chips; }
    QAbstractButton *confirmButton() const;
    shared::EmptyState *emptyState() const { return _empty; }
    PeopleSearch *search() const { return _search; }

protected:
    void resizeEvent(QResizeEvent *) override;
    void paintEvent(QPaintEvent *) override;

private:
    void scheduleRefresh();
    void refresh();
    void placeFab();

    UiContext _ctx;
    QPointer<QClient> _client;
    UserPickerArgs _args;
    QList<qint64> _selected;
    bool _refreshQueued = false;

    common::SearchField *_field;
    SelectionChips *_chips;
    QStackedWidget *_body;
    chats::ChatListView *_list;
    PickListModel *_model;
    PickListDelegate *_delegate;
    shared::EmptyState *_empty;
    ExtendedFab *_fab;
    PeopleSearch *_search;
};

} // namespace pickers
