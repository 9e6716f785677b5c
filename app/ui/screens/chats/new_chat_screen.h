#pragma once
// The "New message" page: the people the user knows, filtered and sorted by name as the
// user types, people found by username on the server, and, while the query is empty,
// the shortcuts to a new group, a new channel and the user's own link. A tap on a person
// opens the private chat with them.

#include "ui/screens/chats/picker_rules.h"
#include "ui/ui_context.h"

#include <QPointer>
#include <QWidget>

class QClient;

namespace common {
class SearchField;
}
namespace chats {
class ChatListView;
}

namespace pickers {
class PeopleSearch;
class PickListModel;
} // namespace pickers

namespace new_chat {

class NewChatScreen : public QWidget {
    Q_OBJECT
public:
    // Which shortcut a row is (its item id).
    enum Shortcut : qint64 { NewGroup = 1, NewChannel, MyLink };

    explicit NewChatScreen(const UiContext &ctx, int debounceMs = pickers::kPeopleSearchDebounceMs,
                           QWidget *parent = nullptr);

    QList<User> localPeople() const;
    QList<User> foundPeople() const;
    // A tap on a row: a person opens the chat, a shortcut its page.
    void tapRow(int row);

    common::SearchField *searchField() const { return _field; }
    chats::ChatListView *listView() const { return _list; }
    pickers::PickListModel *model() const { return _model; }
    pickers::PeopleSearch *search() const { return _search; }

protected:
    void showEvent(QShowEvent *) override;
    void paintEvent(QPaintEvent *) override;

private:
    void scheduleRefresh();
    void refresh();
    void runShortcut(Shortcut s);

    UiContext _ctx;
    QPointer<QClient> _client;
    bool _refreshQueued = false;
    bool _shownOnce = false;
    common::SearchField *_field;
    chats::ChatListView *_list;
    pickers::PickListModel *_model;
    pickers::PeopleSearch *_search;
};

} // namespace new_chat
