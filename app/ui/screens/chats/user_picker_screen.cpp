/*
 * Runs a page on which several people are picked from known contacts and from a search by
 * username. Search changes, row taps and chip removals all end in refresh(), which rebuilds the
 * rows, the empty state, the chips and the button. The ids in _selected are the only record of the
 * choice; check marks and chips are derived from them. Confirming closes the page with that list.
 */
#include "user_picker_screen.h"

#include "core/client.h"
#include "core/format.h"
#include "ui/screens/chats/chat_list_view.h"
#include "ui/screens/chats/pick_list.h"
#include "ui/screens/chats/picker_parts.h"
#include "ui/screens/chats/search_rules.h"
#include "ui/widgets/common.h"
#include "ui/widgets/empty_state.h"
#include "ui/widgets/search_field.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace pickers {

namespace {
// Room after the last row, so that the floating button covers none.
constexpr int kListEndPadding = 90;
constexpr int kFabMargin = 16;
} // namespace

// The base class is initialised before the members, so it reads pageTitle while args is still
// whole; only then is args moved into _args.
UserPickerScreen::UserPickerScreen(const UiContext &ctx, UserPickerArgs args, int debounceMs, QWidget *parent)
    : PickerPage(ctx, QStringLiteral("userPicker"), args.pageTitle, nameOrUsernameHint(), parent),
      _args(std::move(args))
{
    _chips = new SelectionChips(_ctx);
    column()->addWidget(_chips);

    _body = new QStackedWidget;
    listView()->setEndPadding(kListEndPadding);
    _body->addWidget(listView());
    _empty = new shared::EmptyState(QStringLiteral("person_search"), QString(), findByUsernameText());
    _body->addWidget(_empty);
    column()->addWidget(_body, 1);

    // A child of the page and not part of the column, so it floats over the list; placeFab()
    // positions it by hand.
    _fab = new ExtendedFab(QStringLiteral("arrow_forward"), _args.confirmLabel, this);
    _fab->setObjectName(QStringLiteral("confirm"));

    // Has to exist before the refresh() at the end of the constructor, which reads its text and
    // finds.
    _search = new chats::LookupSearch(_client, peopleLookup(debounceMs), this);
    connect(searchField(), &common::SearchField::changed, _search, &chats::LookupSearch::onQuery);
    connect(_search, &chats::LookupSearch::changed, this, &UserPickerScreen::refresh);
    connect(listView(), &chats::ChatListView::tapped, this, [this](const QModelIndex &index) {
        const PickItem *item = model()->itemAt(index.row());
        // Section titles are items of the same list but stand for no person, so a tap on one does
        // nothing.
        if (item && item->kind == PickItem::Kind::Row)
            _tap(item->id);
    });
    // A chip stands for a selected id, so the toggle in _tap() always takes it out.
    connect(_chips, &SelectionChips::removeRequested, this, &UserPickerScreen::_tap);
    connect(_fab, &QAbstractButton::clicked, this, &UserPickerScreen::confirm);
    refresh();
}

QAbstractButton *UserPickerScreen::confirmButton() const { return _fab; }

QList<User> UserPickerScreen::localPeople() const
{
    if (!_client)
        return {};
    // The callback holds its own weak pointer and gives an empty name if the client is gone.
    const QPointer<QClient> client = _client;
    return pickerLocalPeople(knownPeople(*_client), excluded(), chats::searchNeedle(_search->text()),
                             [client](qint64 id) { return client ? client->userName(id) : QString(); });
}

QList<User> UserPickerScreen::foundPeople() const
{
    return pickerFoundPeople(_search->found().people, localPeople(), excluded(), _ctx.meId());
}

QSet<qint64> UserPickerScreen::excluded() const
{
    // Read anew: a person blocked or unblocked elsewhere meanwhile follows at the next rebuild.
    return _client ? pickerExcluded(_args.excludedUserIds, _client->users()) : _args.excludedUserIds;
}

void UserPickerScreen::_tap(qint64 userId)
{
    // removeOne() both takes the id out and tells whether it was there. Tapping 7, 9 and 7 again
    // leaves only 9; tapping 7 once more puts it after 9.
    const bool wasSelected = _selected.removeOne(userId);
    if (!wasSelected)
        _selected.append(userId);
    delegate()->animateCheck(userId, !wasSelected);
    refresh();
}

void UserPickerScreen::confirm()
{
    // The button is hidden below this minimum, but confirm() is public and can be called without
    // it.
    if (_selected.size() < _args.minSelection)
        return;
    common::closePage(this, QList<qint64>(_selected));
}

void UserPickerScreen::refresh()
{
    const QList<User> local = localPeople();
    // Uses the local list just built; foundPeople() would build it a second time.
    const QList<User> found = pickerFoundPeople(_search->found().people, local, excluded(), _ctx.meId());
    QList<PickItem> items;
    auto row = [&](const User &u) {
        PickItem item = personItem(_ctx, u);
        item.subtitleAccent = u.online && u.username.isEmpty();
        item.checkable = true;
        item.checked = _selected.contains(u.id);
        items.append(item);
    };
    for (const User &u : local)
        row(u);
    if (!found.isEmpty()) {
        PickItem section;
        section.kind = PickItem::Kind::Section;
        section.title = foundByUsernameText();
        items.append(section);
        for (const User &u : found)
            row(u);
    }
    model()->setItems(items);
    if (items.isEmpty()) {
        // A running search comes first, so "No one found" appears only once it has ended with a
        // needle typed; without a needle the list is simply empty.
        _empty->setTitle(_search->searching() ? format::tr(QStringLiteral("Поиск…"), QStringLiteral("Searching…"))
                                 : !chats::searchNeedle(_search->text()).isEmpty()
                                 ? format::tr(QStringLiteral("Никого не нашли"), QStringLiteral("No one found"))
                                 : format::tr(QStringLiteral("Здесь пока никого"), QStringLiteral("No one here yet")));
        _body->setCurrentWidget(_empty);
    } else {
        _body->setCurrentWidget(listView());
    }
    // Chips and button follow the selection, not the rows: a chosen person whom the current query
    // filters out stays chosen.
    _chips->setSelection(_selected);
    _fab->setVisible(_selected.size() >= _args.minSelection);
    placeFab();
}

void UserPickerScreen::placeFab()
{
    // The size must be set first, as the position is counted back from it: on a page 400 wide a
    // button of 150 lands at 400 - 150 - 16 + 4 = 238.
    _fab->resize(_fab->sizeHint());
    _fab->move(width() - _fab->width() - kFabMargin + 4, height() - _fab->height() - kFabMargin + 5);
    _fab->raise();
}

// No layout holds the button, so it has to be placed again at each new page size.
void UserPickerScreen::resizeEvent(QResizeEvent *) { placeFab(); }

} // namespace pickers
