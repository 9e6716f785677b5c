/*
 * Fills a pick list with the saved chat and the chats that match the search field, and closes the
 * page with the chosen Chat. Each change of the field runs refresh, which rebuilds all rows from
 * the client's current chats and switches the stack between the list and the "Nothing found"
 * label. Rows carry only an id and display data, so tapRow goes back to the client for the Chat
 * itself.
 */
#include "chat_picker_screen.h"

#include "core/app.h"
#include "core/ops/chats.h"
#include "core/client.h"
#include "core/format.h"
#include "ui/screens/chats/chat_list_view.h"
#include "ui/screens/chats/pick_list.h"
#include "ui/screens/chats/picker_rules.h"
#include "ui/widgets/common.h"
#include "ui/widgets/search_field.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace pickers {

namespace {
// Marks the saved row whether or not the client has that chat yet, so tapRow must test for it
// before it looks an id up among the chats.
constexpr qint64 kSavedRowId = 0;
} // namespace

ChatPickerScreen::ChatPickerScreen(const UiContext &ctx, const QString &pageTitle, QWidget *parent)
    : PickerPage(ctx, QStringLiteral("chatPicker"), pageTitle,
                 format::tr(QStringLiteral("Поиск"), QStringLiteral("Search")), parent)
{
    _body = new QStackedWidget;
    _body->addWidget(listView());
    auto *nothing = new common::Label(format::tr(QStringLiteral("Ничего не найдено"), QStringLiteral("Nothing found")),
                                      theme::font(15), [](const QColors &c) { return c.textSecondary; });
    nothing->setObjectName(QStringLiteral("nothingFound"));
    nothing->setAlignment(Qt::AlignCenter);
    _nothing = nothing;
    _body->addWidget(_nothing);
    column()->addWidget(_body, 1);

    connect(searchField(), &common::SearchField::changed, this, &ChatPickerScreen::refresh);
    connect(listView(), &chats::ChatListView::tapped, this, [this](const QModelIndex &i) { tapRow(i.row()); });
    // The signal reports only later edits, so the first fill is made by hand. It comes last
    // because refresh uses both _body and _nothing.
    refresh();
}

void ChatPickerScreen::refresh()
{
    QList<PickItem> items;
    if (_client) {
        const QString needle = chatNeedle(searchField()->text());
        const QPointer<QClient> client = _client;
        const QList<Chat> candidates = chatCandidates(
                _client->mainChats(), _client->archivedChats(), needle,
                [client](const Chat &c) { return client ? client->chatTitle(c) : QString(); },
                [client](qint64 userId) { return client ? client->user(userId) : std::nullopt; });
        for (const ChatPickerRow &row : chatPickerRows(savedChat(_client->chats()), candidates, needle)) {
            PickItem item;
            if (row.saved) {
                item.id = kSavedRowId;
                item.avatar.icon = QStringLiteral("bookmark");
                item.avatar.seed = -1;
                item.avatar.size = kRowAvatar;
                item.title = format::tr(QStringLiteral("Избранное"), QStringLiteral("Saved Messages"));
                item.subtitle = format::tr(QStringLiteral("для себя"), QStringLiteral("keep for yourself"));
            } else {
                const Chat &chat = *row.chat;
                item.id = chat.id;
                item.avatar = shared::AvatarSpec::forChat(_ctx, chat, kRowAvatar, false);
                item.title = _client->chatTitle(chat);
                item.subtitle = chatSubtitle(chat, chat.type == u"private" ? _client->user(chat.peerId) : std::nullopt);
            }
            items.append(item);
        }
    }
    model()->setItems(items);
    // Without a client the list is empty too, so the label shows. The cast gives both branches one
    // pointer type.
    _body->setCurrentWidget(items.isEmpty() ? _nothing : static_cast<QWidget *>(listView()));
}

void ChatPickerScreen::tapRow(int row)
{
    const PickItem *item = model()->itemAt(row);
    if (!item || !_client)
        return;
    if (item->id == kSavedRowId) {
        pickSaved();
        return;
    }
    // The chat may have left the client since the rows were built; the tap is then ignored. The
    // page gets its own copy, which does not depend on the client's storage.
    if (const Chat *chat = _client->chats().find(item->id))
        common::closePage(this, Chat(*chat));
}

void ChatPickerScreen::pickSaved()
{
    if (!_client)
        return;
    // Looked up again at tap time rather than taken from the row, as the chat may have appeared
    // since the last refresh. Otherwise the page stays open until the request delivers the chat.
    if (const std::optional<Chat> saved = savedChat(_client->chats())) {
        common::closePage(this, *saved);
        return;
    }
    common::Request(this, _client).start(ops::chats::openPrivate(_client, 0), [this](const Chat &chat) {
        common::closePage(this, chat);
    });
}

} // namespace pickers
