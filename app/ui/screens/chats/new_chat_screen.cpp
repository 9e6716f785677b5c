/*
 * Builds the rows of a people page from the search state and acts on taps. Edits in the search
 * field go to the lookup object, whose change signal triggers a full rebuild: local people are
 * filtered by the needle, server people already among them are dropped, and the resulting list is
 * handed to the model. The query text and the found people live in the lookup, so each rebuild
 * reads them again. A tap travels the other way, from row number to model item, and then opens a
 * chat, starts the group flow or opens a page.
 */
#include "new_chat_screen.h"

#include "core/app.h"
#include "core/client.h"
#include "core/format.h"
#include "ui/nav.h"
#include "ui/screens/chats/chat_list_view.h"
#include "ui/screens/chats/my_link_screen.h"
#include "ui/screens/chats/new_group_screen.h"
#include "ui/screens/chats/pick_list.h"
#include "ui/screens/chats/new_chat_rules.h"
#include "ui/screens/chats/search_rules.h"
#include "ui/widgets/common.h"
#include "ui/widgets/search_field.h"

#include <QLineEdit>
#include <QVBoxLayout>

namespace new_chat {

using namespace pickers;

namespace {

// The enum value is stored in the item's id field, which holds a user id in person rows. A reader
// must check the kind before using the id: 1 can mean NewGroup or the user numbered 1.
PickItem shortcut(NewChatScreen::Shortcut id, const QString &icon, const QString &title, const QString &subtitle = {})
{
    PickItem item;
    item.kind = PickItem::Kind::Shortcut;
    item.id = id;
    item.icon = icon;
    item.title = title;
    item.subtitle = subtitle;
    return item;
}

PickItem section(const QString &title)
{
    PickItem item;
    item.kind = PickItem::Kind::Section;
    item.title = title;
    return item;
}

PickItem note(const QString &icon, const QString &text)
{
    PickItem item;
    item.kind = PickItem::Kind::Note;
    item.icon = icon;
    item.title = text;
    return item;
}

} // namespace

NewChatScreen::NewChatScreen(const UiContext &ctx, int debounceMs, QWidget *parent)
    : PickerPage(ctx, QStringLiteral("newChat"),
                 format::tr(QStringLiteral("Новое сообщение"), QStringLiteral("New message")), nameOrUsernameHint(),
                 parent)
{
    column()->addWidget(listView(), 1);

    // The lookup must exist before the first refresh() below, which reads its text and found
    // people. Typing does not call refresh() directly; it arrives through the lookup's changed
    // signal, so the rows are built after the lookup has taken the new text.
    _search = new chats::LookupSearch(_client, peopleLookup(debounceMs), this);
    connect(searchField(), &common::SearchField::changed, _search, &chats::LookupSearch::onQuery);
    connect(_search, &chats::LookupSearch::changed, this, &NewChatScreen::refresh);
    connect(listView(), &chats::ChatListView::tapped, this, [this](const QModelIndex &i) { tapRow(i.row()); });
    refresh();
}

// Computed afresh on each call and empty without a client. The name function holds a guarded
// pointer, so it gives an empty name if the client has been destroyed.
QList<User> NewChatScreen::localPeople() const
{
    if (!_client)
        return {};
    const QPointer<QClient> client = _client;
    return newChatLocalPeople(knownPeople(*_client), chats::searchNeedle(_search->text()),
                              [client](qint64 id) { return client ? client->userName(id) : QString(); });
}

QList<User> NewChatScreen::foundPeople() const { return newChatFoundPeople(_search->found().people, localPeople()); }

void NewChatScreen::refresh()
{
    const QString needle = chats::searchNeedle(_search->text());
    const QList<User> local = localPeople();
    // Reuses the local list computed above; calling foundPeople() here would filter and sort the
    // known people a second time.
    const QList<User> found = newChatFoundPeople(_search->found().people, local);
    QList<PickItem> items;
    // With an empty needle, two known people and nobody found, the list has six rows: three
    // shortcuts, the heading and two people. With a needle the shortcuts and that heading go, and
    // local matches start at the top.
    if (needle.isEmpty()) {
        items.append(shortcut(NewGroup, QStringLiteral("group_add"),
                              format::tr(QStringLiteral("Новая группа"), QStringLiteral("New group"))));
        items.append(shortcut(NewChannel, QStringLiteral("campaign"),
                              format::tr(QStringLiteral("Новый канал"), QStringLiteral("New channel"))));
        items.append(shortcut(
                MyLink, QStringLiteral("qr_code"),
                format::tr(QStringLiteral("Моя ссылка и QR-код"), QStringLiteral("My link and QR code")),
                format::tr(QStringLiteral("чтобы вас могли найти"), QStringLiteral("so people can find you"))));
        if (!local.isEmpty())
            items.append(section(format::tr(QStringLiteral("Люди"), QStringLiteral("People"))));
    }
    for (const User &u : local)
        items.append(personItem(_ctx, u));
    if (!found.isEmpty()) {
        items.append(section(foundByUsernameText()));
        for (const User &u : found)
            items.append(personItem(_ctx, u));
    }
    // Exactly one note is chosen when there are no people rows. The order matters: an empty needle
    // gets the hint, then a waiting or running search is reported, and only after that does the
    // page say that nobody was found.
    if (local.isEmpty() && found.isEmpty()) {
        if (needle.isEmpty())
            items.append(note(QStringLiteral("person_search"),
                              format::tr(QStringLiteral("В Quorvel нет номеров телефонов. Чтобы написать человеку, "
                                                        "введите его @username или откройте его ссылку или QR-код."),
                                         QStringLiteral("Quorvel has no phone numbers. To message someone, type their "
                                                        "@username or open their link or QR code."))));
        // From the keystroke on: the pending search counts as waiting, too.
        else if (_search->searching() || _search->debouncePending())
            items.append(note(QStringLiteral("hourglass_empty"),
                              format::tr(QStringLiteral("Поиск…"), QStringLiteral("Searching…"))));
        else
            items.append(
                    note(QStringLiteral("person_search"),
                         format::tr(QStringLiteral("Никого не нашли. Проверьте @username — не меньше трёх букв."),
                                    QStringLiteral("No one found. Check the @username — at least three letters."))));
    }
    model()->setItems(items);
}

// Section and note rows match neither branch, so a tap on them does nothing, as does a row number
// for which the model has no item.
void NewChatScreen::tapRow(int row)
{
    const PickItem *item = model()->itemAt(row);
    if (!item)
        return;
    if (item->kind == PickItem::Kind::Shortcut)
        runShortcut(Shortcut(item->id));
    else if (item->kind == PickItem::Kind::Row)
        common::Request(this).start(nav::openChatWith(this, _ctx, item->id));
}

void NewChatScreen::runShortcut(Shortcut s)
{
    switch (s) {
    case NewGroup:
        common::Request(this).start(new_chat::startNewGroup(this, _ctx));
        return;
    case NewChannel:
        common::openPageThen(this, new NewChannelScreen(_ctx), common::kDefaultCardHeight, {});
        return;
    case MyLink:
        common::openPageThen(this, new MyLinkScreen(_ctx), kMyLinkCardHeight, {});
        return;
    }
}

// The exchange runs before the width test, so the first show uses up the chance even in a narrow
// layout; a page first shown narrow and later shown wide does not take the focus.
void NewChatScreen::showEvent(QShowEvent *)
{
    // The field takes the focus once, and only in the wide layout.
    if (!std::exchange(_shownOnce, true) && ContextX::wide(this))
        searchField()->lineEdit()->setFocus(Qt::OtherFocusReason);
}

} // namespace new_chat
