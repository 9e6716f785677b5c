#pragma once
// The page for choosing several people: the people the user knows (less the excluded
// ones) filtered as the user types, people found by username on the server, chips of
// the selection and the confirming button. It closes with the chosen ids in the order
// they were chosen (a QList<qint64>), or gives nothing when closed another way.

#include "ui/page_registry.h"
#include "ui/screens/chats/picker_page.h"
#include "ui/screens/chats/picker_rules.h"

#include <QList>
#include <QSet>

class QAbstractButton;
class QStackedWidget;

namespace shared {
class EmptyState;
}

namespace pickers {

class SelectionChips;
class ExtendedFab;

// What the page is opened with: the registry's description of it.
using UserPickerArgs = pages::UserPicker;

class UserPickerScreen : public PickerPage {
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

    SelectionChips *chips() const { return _chips; }
    QAbstractButton *confirmButton() const;
    shared::EmptyState *emptyState() const { return _empty; }
    chats::LookupSearch *search() const { return _search; }

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void refresh() override;
    void placeFab();
    // The people never offered: the excluded ones of the arguments and the blocked.
    QSet<qint64> excluded() const;

    UserPickerArgs _args;
    QList<qint64> _selected;

    SelectionChips *_chips;
    QStackedWidget *_body;
    shared::EmptyState *_empty;
    ExtendedFab *_fab;
    chats::LookupSearch *_search;
};

} // namespace pickers
