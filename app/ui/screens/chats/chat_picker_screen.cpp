#include "chat_picker_screen.h"

#include "core/app.h"
#include "core/client.h"
#include "core/errors.h"
#include "core/format.h"
#include "ui/widgets/coalesce.h"
#include "ui/screens/chats/chat_list_view.h"
#include "ui/screens/chats/pick_list.h"
#include "ui/screens/chats/picker_rules.h"
#include "ui/widgets/common.h"
#include "ui/widgets/search_field.h"

#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace pickers {

namespace {
constexpr qint64 kSavedRowId = 0;
} // namespace

ChatPickerScreen::ChatPickerScreen(const UiContext &ctx, const QString &pageTitle, QWidget *parent)
    : QWidget(parent), _ctx(ctx), _client(ctx.client)
{
    setObjectName(QStringLiteral("chatPicker"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(common::pageBar(this, pageTitle));

    auto *fieldBox = new QWidget;
    auto *fieldRow = new QVBoxLayout(fieldBox);
    fieldRow->setContentsMargins(12, 4, 12, 8);
    _field = new common::SearchField(format::tr(QStringLiteral("Поиск"), QStringLiteral("Search")));
    _field->setObjectName(QStringLiteral("query"));
    fieldRow->addWidget(_field);
    col->addWidget(fieldBox);

    _body = new QStackedWidget;
    _list = new chats::ChatListView;
    _list->setObjectName(QStringLiteral("pickList"));
    _list->setMenuEnabled(false);
    _list->setResizeMode(QListView::Adjust);
    _model = new PickListModel(this);
    _list->setModel(_model);
    _list->setItemDelegate(new PickListDelegate(_list, _ctx));
    _body->addWidget(_list);
    auto *nothing = new common::Label(format::tr(QStringLiteral("Ничего не найдено"), QStringLiteral("Nothing found")),
                                      theme::font(15), [](const QColors &c) { return c.textSecondary; });
    nothing->setObjectName(QStringLiteral("nothingFound"));
    nothing->setAlignment(Qt::AlignCenter);
    _nothing = nothing;
    _body->addWidget(_nothing);
    col->addWidget(_body, 1);

    connect(_field, &common::SearchField::changed, this, &ChatPickerScreen::refresh);
    connect(_list, &chats::ChatListView::tapped, this, [this](const QModelIndex &i) { tapRow(i.row()); });
    if (_client) {
        connect(&_client->dialogsVersion(), &VersionCounter::changed, this, &ChatPickerScreen::scheduleRefresh);
        connect(_client, &QClient::userChanged, this, &ChatPickerScreen::scheduleRefresh);
    }
    refresh();
}

void ChatPickerScreen::scheduleRefresh()
{
    common::coalesce(this, _refreshQueued, [this] { refresh(); });
}

void ChatPickerScreen::refresh()
{
    QList<PickItem> items;
    if (_client) {
        const QString needle = chatNeedle(_field->text());
        const QPointer<QClient> client = _client;
        const QList<Chat> candidates
                = chatCandidates(_client->mainChats(), _client->archivedChats(), needle,
                                 [client](const Chat &c) { return client ? client->chatTitle(c) : QString(); });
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
    _model->setItems(items);
    _body->setCurrentWidget(items.isEmpty() ? _nothing : static_cast<QWidget *>(_list));
}

void ChatPickerScreen::tapRow(int row)
{
    const PickItem *item = _model->itemAt(row);
    if (!item || !_client)
        return;
    if (item->id == kSavedRowId) {
        app::spawn(QStringLiteral("async"), pickSaved());
        return;
    }
    if (const Chat *chat = _client->chats().find(item->id))
        common::closePage(this, Chat(*chat));
}

QCoro::Task<> ChatPickerScreen::pickSaved()
{
    QPointer<ChatPickerScreen> self(this);
    QPointer<QClient> client = _client;
    if (!client)
        co_return;
    if (const std::optional<Chat> saved = savedChat(client->chats())) {
        common::closePage(this, *saved);
        co_return;
    }
    try {
        const Chat chat = co_await client->openPrivate(0);
        if (self)
            common::closePage(self, chat);
    } catch (const ApiException &e) {
        if (self)
            common::toast(self, e.message);
    }
}

void ChatPickerScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColors::of(this).surface);
}

} // namespace pickers
