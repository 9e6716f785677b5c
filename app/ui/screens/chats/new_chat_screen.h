#pragma once
// The "New message" page: the people the user knows, filtered and sorted by name as the
// user types, people found by username on the server, and, while the query is empty,
// the shortcuts to a new group, a new channel and the user's own link. A tap on a person
// opens the private chat with them.

#include "ui/screens/chats/picker_page.h"
#include "ui/screens/chats/picker_rules.h"

namespace new_chat {

class NewChatScreen : public pickers::PickerPage {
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

    chats::LookupSearch *search() const { return _search; }

protected:
    void showEvent(QShowEvent *) override;

private:
    void refresh() override;
    void runShortcut(Shortcut s);

    bool _shownOnce = false;
    chats::LookupSearch *_search;
};

} // namespace new_chat
