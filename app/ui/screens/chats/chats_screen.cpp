/*
 * Runs the chat list screen, which serves as the main list or, with the archive flag, as the
 * archive page. The header, status strip, body pages and floating button are built once; refresh()
 * then decides what is visible from the width, the connection, the search state and the model.
 * Connection changes and the model becoming empty or filled queue a refresh, while the user's own
 * search steps run it directly. Typed text goes to ChatSearch, whose changes come back through
 * refreshResults(). Taps leave through Nav, the page registry or a chat request, and the widgets
 * must exist before the first refresh().
 */
#include "chats_screen.h"

#include "core/app.h"
#include "core/client.h"
#include "core/format.h"
#include "core/ops/search.h"
#include "ui/widgets/coalesce.h"
#include "ui/icons.h"
#include "ui/nav.h"
#include "ui/page_registry.h"
#include "ui/screens/chats/chat_list_model.h"
#include "ui/screens/chats/chat_list_view.h"
#include "ui/screens/chats/chat_search.h"
#include "ui/screens/chats/chats_screen_parts.h"
#include "ui/screens/chats/search_results.h"
#include "ui/theme.h"
#include "ui/widgets/common.h"
#include "ui/widgets/menus.h"
#include "ui/widgets/search_field.h"
#include "ui/widgets/shared_views.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace chats {

namespace {

constexpr int kHeaderHeight = 60;
constexpr int kResultsEndPadding = 24;
constexpr int kFabMargin = 16;

// Builds the two buttons under the main list's empty state. The box is returned without a parent,
// so the caller has to hand it to a widget that takes it over. Both connections use the box as
// their context, so they end with it, and each holds its own copy of the callback.
QWidget *mainEmptyAction(std::function<void(pages::Page)> open)
{
    auto *box = new QWidget;
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    auto *find = new QPushButton(format::tr(QStringLiteral("Найти людей"), QStringLiteral("Find people")));
    find->setObjectName(QStringLiteral("findPeople"));
    find->setIcon(icons::icon(u"person_search", 20, QColor(Qt::white)));
    find->setIconSize(QSize(20, 20));
    auto *link
            = new QPushButton(format::tr(QStringLiteral("Моя ссылка и QR-код"), QStringLiteral("My link and QR code")));
    link->setObjectName(QStringLiteral("myLink"));
    link->setProperty("kind", QStringLiteral("text"));
    QObject::connect(find, &QPushButton::clicked, box, [open] { open(pages::NewChat{}); });
    QObject::connect(link, &QPushButton::clicked, box, [open] { open(pages::MyLink{}); });
    col->addWidget(find, 0, Qt::AlignHCenter);
    col->addWidget(link, 0, Qt::AlignHCenter);
    return box;
}

} // namespace

ChatsScreen::ChatsScreen(const UiContext &context, bool archive, QWidget *parent, int searchDebounceMs)
    : QWidget(parent), _ctx(context), _client(context.client), _archive(archive), _actions(defaultChatActions(_ctx))
{
    setObjectName(archive ? QStringLiteral("archiveScreen") : QStringLiteral("chatsScreen"));
    // Its paint is an opaque fill, so a repaint of the list (a row moving, a photo
    // arriving) paints nothing beneath the screen.
    setAttribute(Qt::WA_OpaquePaintEvent);

    // Made before buildBody(), which hands the model to the list view.
    _model = new ChatListModel(_ctx, archive, this);
    _search = new ChatSearch(_client, searchDebounceMs, this);
    // Starts from the current state, so the first refresh() compares the connection with itself
    // and not with the member's default.
    if (_client)
        _shownConn = _client->conn();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildHeader();
    layout->addWidget(_header);
    _strip = new StatusStrip(this);
    layout->addWidget(_strip);
    buildBody();
    layout->addWidget(_body, 1);
    // A child of the screen but in no layout: it floats over the body, and placeFloating() has to
    // move it after every resize.
    _fab = new NewMessageButton(this);
    _fab->setObjectName(QStringLiteral("newMessageFab"));
    connect(_fab, &QAbstractButton::clicked, this, [this] { openPage(pages::NewChat{}); });

    connect(_model, &ChatListModel::emptyChanged, this, [this] { scheduleRefresh(); });
    connect(_search, &ChatSearch::changed, this, [this] { refreshResults(); });
    if (_ctx.nav) {
        // Nav's signal reports only later changes, so the chat already open is read here once.
        _selectedChat = _ctx.nav->chat();
        connect(_ctx.nav, &Nav::chatChanged, this, [this](std::optional<qint64> id) { setSelectedChat(id); });
    }
    if (_client) {
        // The header shows the connection state.
        connect(_client, &QClient::connChanged, this, [this] { scheduleRefresh(); });
        // The results read the client's chats and users: they follow every change.
        auto resultsFollow = [this] {
            // Without this check each change of dialogs or typing would make refreshResults()
            // queue a full refresh while the plain list is showing.
            if (showsResults())
                refreshResults();
        };
        connect(&_client->dialogsVersion(), &VersionCounter::changed, this, resultsFollow);
        connect(&_client->typingVersion(), &VersionCounter::changed, this, resultsFollow);
    }
    refresh();
}

ChatsScreen::~ChatsScreen() = default;

// Puts the controls of all header forms into one row, and refresh() shows the subset for the
// current form. The archive title, the search field and the title all stretch, but a form shows
// just one of them, so that one takes the free width.
void ChatsScreen::buildHeader()
{
    _header = new QWidget(this);
    _header->setFixedHeight(kHeaderHeight);
    auto *h = new QHBoxLayout(_header);
    h->setContentsMargins(8, 6, 8, 6);
    h->setSpacing(4);
    _back = new common::IconButton(QStringLiteral("arrow_back"),
                                   format::tr(QStringLiteral("Назад"), QStringLiteral("Back")), _header);
    _back->setObjectName(QStringLiteral("back"));
    _archiveTitle = new common::Label(
            format::tr(QStringLiteral("Архив"), QStringLiteral("Archive")), theme::font(19, 600),
            [](const QColors &c) { return c.text; }, _header);
    _menuWide = new common::IconButton(QStringLiteral("menu"),
                                       format::tr(QStringLiteral("Меню"), QStringLiteral("Menu")), _header);
    _menuWide->setObjectName(QStringLiteral("menuWide"));
    _field = new common::SearchField(format::tr(QStringLiteral("Поиск"), QStringLiteral("Search")), _header);
    _field->setObjectName(QStringLiteral("listSearch"));
    _newWide = new common::IconButton(QStringLiteral("edit_note"),
                                      format::tr(QStringLiteral("Новое сообщение"), QStringLiteral("New message")),
                                      _header);
    _newWide->setObjectName(QStringLiteral("newMessageWide"));
    _title = new FadingTitle(_header);
    _title->setObjectName(QStringLiteral("title"));
    _searchButton = new common::IconButton(QStringLiteral("search"),
                                           format::tr(QStringLiteral("Поиск"), QStringLiteral("Search")), _header);
    _searchButton->setObjectName(QStringLiteral("searchButton"));
    _menuNarrow = new common::IconButton(QStringLiteral("more_vert"),
                                         format::tr(QStringLiteral("Меню"), QStringLiteral("Menu")), _header);
    _menuNarrow->setObjectName(QStringLiteral("menuNarrow"));
    h->addWidget(_back);
    h->addWidget(_archiveTitle, 1);
    h->addWidget(_menuWide);
    h->addWidget(_field, 1);
    h->addWidget(_title, 1);
    h->addWidget(_newWide);
    h->addWidget(_searchButton);
    h->addWidget(_menuNarrow);

    // The button is visible in two forms: in the archive it pops the page off its stack, and in
    // the narrow search it ends the search.
    connect(_back, &QAbstractButton::clicked, this, [this] {
        if (_archive) {
            if (auto *stack = common::RouteStack::nearest(this))
                stack->pop();
            return;
        }
        closeSearch();
    });
    // Menus are placed in window coordinates, so the button's lower left corner is mapped to the
    // window, here with a gap of 4 pixels.
    connect(_menuWide, &QAbstractButton::clicked, this,
            [this] { showMainMenu(_menuWide->mapTo(window(), QPointF(0, _menuWide->height() + 4))); });
    connect(_menuNarrow, &QAbstractButton::clicked, this,
            [this] { showMainMenu(_menuNarrow->mapTo(window(), QPointF(0, _menuNarrow->height()))); });
    connect(_newWide, &QAbstractButton::clicked, this, [this] { openPage(pages::NewChat{}); });
    connect(_searchButton, &QAbstractButton::clicked, this, [this] { openSearch(); });
    connect(_field, &common::SearchField::changed, this, [this](const QString &t) { onQuery(t); });
}

// Fills the body with three pages: the list, the empty state and the results. The results page is
// itself a stack of four: found rows, the hint for an empty query, the "nothing found" text and
// the progress ring. refresh() picks the outer page and refreshResults() the inner one.
void ChatsScreen::buildBody()
{
    _body = new QStackedWidget(this);
    // Asks the context for the file manager at each call, so the delegate does not hold on to the
    // one present at construction.
    auto files = [ui = _ctx] { return ui.fileManager(); };

    _list = new ChatListView(_body);
    _list->setObjectName(QStringLiteral("chatList"));
    _list->setModel(_model);
    _list->setItemDelegate(new ChatTileDelegate(_list, files));
    // Lets the view measure one row and use that size for the rest, so rows of this list must not
    // differ in height.
    _list->setUniformItemSizes(true);
    connect(_list, &ChatListView::tapped, this, [this](const QModelIndex &i) { onListTap(i); });
    connect(_list, &ChatListView::menuRequested, this, [this](const QModelIndex &i, const QPoint &global) {
        // The archive entry and rows without a chat id get no menu. The view reports a global
        // position, while showChatMenuFor() expects one in the window.
        if (const qint64 id = _model->chatIdAt(i.row()); id && !i.data(ChatListModel::IsArchiveRole).toBool())
            showChatMenuFor(id, window()->mapFromGlobal(QPointF(global)));
    });
    _body->addWidget(_list);

    if (_archive)
        _empty = new shared::EmptyState(
                QStringLiteral("archive"),
                format::tr(QStringLiteral("Архив пуст"), QStringLiteral("The archive is empty")));
    else
        _empty = new shared::EmptyState(
                QStringLiteral("forum"),
                format::tr(QStringLiteral("Здесь появятся ваши чаты"), QStringLiteral("Your chats will appear here")),
                format::tr(QStringLiteral("Найдите человека по имени пользователя или поделитесь своей ссылкой, чтобы "
                                          "начать общение."),
                           QStringLiteral("Find someone by username or share your link to start chatting.")),
                mainEmptyAction([this](pages::Page p) { openPage(std::move(p)); }));
    _body->addWidget(_empty);

    _resultsPage = new QStackedWidget(_body);
    _resultsModel = new SearchResultsModel(_ctx, this);
    _results = new ChatListView(_resultsPage);
    _results->setObjectName(QStringLiteral("searchResults"));
    _results->setModel(_resultsModel);
    _results->setItemDelegate(new SearchResultDelegate(_results, _ctx));
    _results->setMenuEnabled(false);
    _results->setEndPadding(kResultsEndPadding);
    connect(_results, &ChatListView::tapped, this, [this](const QModelIndex &i) { onResultTap(i); });
    _resultsHint = new shared::EmptyState(
            QStringLiteral("search"), format::tr(QStringLiteral("Поиск"), QStringLiteral("Search")),
            format::tr(
                    QStringLiteral("Ищите чаты, сообщения, людей и каналы. Чтобы найти человека, введите его @имя."),
                    QStringLiteral(
                            "Search chats, messages, people and channels. To find a person, type their @username.")));
    _nothingFound
            = new shared::EmptyState(QStringLiteral("search_off"),
                                     format::tr(QStringLiteral("Ничего не найдено"), QStringLiteral("Nothing found")),
                                     format::tr(QStringLiteral("Попробуйте другое слово или @имя."),
                                                QStringLiteral("Try another word or a @username.")));
    // Created without a parent, like the ring inside it; the layout and the stacked widget take
    // them over when they are added.
    _resultsLoading = new QWidget;
    _resultsLoading->setObjectName(QStringLiteral("searchLoading"));
    auto *ll = new QVBoxLayout(_resultsLoading);
    ll->addWidget(new ProgressRing(24, 2.5, [](const QColors &c) { return c.accent; }), 0, Qt::AlignCenter);
    _resultsPage->addWidget(_results);
    _resultsPage->addWidget(_resultsHint);
    _resultsPage->addWidget(_nothingFound);
    _resultsPage->addWidget(_resultsLoading);
    _body->addWidget(_resultsPage);
}

// The one place that decides between results and list. It reads the field's text and _searching
// live, so after changing either of them call refresh() to bring the widgets in line.
bool ChatsScreen::showsResults() const { return showResults(_archive, _searching, _field->text()); }

// For signals that may come in bursts: _refreshQueued marks a refresh that is already waiting, so
// many changes lead to one run.
void ChatsScreen::scheduleRefresh()
{
    common::coalesce(this, _refreshQueued, [this] { refresh(); });
}

// Sets the visible state from scratch on each run, so it can be repeated freely. _wide is updated
// first because the header form, the strip, the list paddings and the selection below depend on
// it.
void ChatsScreen::refresh()
{
    _wide = ContextX::wide(this);
    const bool results = showsResults();
    const HeaderForm form = headerForm(_archive, _wide, results);
    _back->setVisible(form == HeaderForm::Archive || form == HeaderForm::NarrowSearch);
    _archiveTitle->setVisible(form == HeaderForm::Archive);
    _menuWide->setVisible(form == HeaderForm::Wide);
    _field->setVisible(form == HeaderForm::Wide || form == HeaderForm::NarrowSearch);
    _newWide->setVisible(form == HeaderForm::Wide);
    _title->setVisible(form == HeaderForm::NarrowTitle);
    _searchButton->setVisible(form == HeaderForm::NarrowTitle);
    _menuNarrow->setVisible(form == HeaderForm::NarrowTitle);
    // The title lines up with the avatars below it.
    _header->layout()->setContentsMargins(form == HeaderForm::NarrowTitle ? 14 : 8, 6, 8, 6);

    const ConnState conn = _client ? _client->conn() : ConnState::offline;
    // The fade is chosen from the state shown so far and the new one, so _shownConn may be
    // overwritten only after this call.
    _title->setText(connLabel(conn), titleFades(_shownConn, conn));
    _shownConn = conn;
    _strip->setText(connLabel(conn));
    // The strip reports the connection in the wide layout only; in the narrow one the title
    // carries the same label. Wide and offline shows the strip, wide and online hides it, and
    // narrow hides it in either state.
    _strip->setVisible(_wide && conn != ConnState::online);

    _list->setWide(_wide);
    _results->setWide(_wide);
    _list->setEndPadding(listEndPadding(_wide));
    // The highlight exists only in the wide layout. _selectedChat keeps the id while the window is
    // narrow, so the highlight returns when it widens.
    _model->setSelectedChat(_wide ? _selectedChat : std::nullopt);
    if (results) {
        // The page must be current before refreshResults() runs, which otherwise queues another
        // refresh instead of filling it.
        _body->setCurrentWidget(_resultsPage);
        refreshResults();
    } else {
        // The cast gives both branches a common type, which the conditional operator needs here.
        _body->setCurrentWidget(_model->isEmpty() ? _empty : static_cast<QWidget *>(_list));
    }
    _fab->setVisible(showNewMessageButton(_archive, _wide, results));
    placeFloating();
}

// Fills the results page and picks its inner page. If results should not be showing, or their page
// is not current yet, it leaves the work to a queued refresh(). This does not loop: refresh()
// either shows the list without coming back here, or makes the page current first and then calls
// this again.
void ChatsScreen::refreshResults()
{
    if (!showsResults()) {
        scheduleRefresh();
        return;
    }
    if (_body->currentWidget() != _resultsPage) {
        scheduleRefresh();
        return;
    }
    // A query of spaces only counts as empty and shows the hint. The model is emptied too, so rows
    // of the previous query do not linger behind it.
    if (_field->text().trimmed().isEmpty()) {
        _resultsModel->setItems({});
        _resultsPage->setCurrentWidget(_resultsHint);
        return;
    }
    QList<SearchItem> items = _search->items();
    if (items.isEmpty()) {
        _resultsModel->setItems({});
        // No items can mean "not yet" or "none": the ring shows while the search is still running,
        // the "nothing found" text once it has ended.
        _resultsPage->setCurrentWidget(_search->searching() ? _resultsLoading : _nothingFound);
        return;
    }
    _resultsModel->setItems(std::move(items));
    _resultsPage->setCurrentWidget(_results);
}

// The animation has to start before the model is updated, because the chat it moves away from is
// read from the model. When narrow there is nothing to animate and the model gets no selection,
// but the id is still remembered for refresh().
void ChatsScreen::setSelectedChat(std::optional<qint64> chatId)
{
    if (_wide)
        _list->animateSelection(_model->selectedChat(), chatId);
    _selectedChat = chatId;
    _model->setSelectedChat(_wide ? chatId : std::nullopt);
}

// The search learns the new text first, so the refresh that follows shows results and progress for
// this query and not for the last one.
void ChatsScreen::onQuery(const QString &text)
{
    _search->onQuery(text);
    refresh();
}

void ChatsScreen::openSearch()
{
    _searching = true;
    refresh();
    QPointer<common::SearchField> field = _field;
    // Focus is set on the next turn of the event loop, after refresh() has made the field visible.
    // The QPointer covers the field being destroyed in between.
    QTimer::singleShot(0, this, [field] {
        if (field)
            field->setFocus(Qt::OtherFocusReason);
    });
}

void ChatsScreen::closeSearch()
{
    // Set without reporting: closing leaves the pending server search alone.
    _field->setText(QString());
    _field->clearFocus();
    _searching = false;
    _search->close();
    // Comes last because showsResults() reads the text and the flag reset above; an earlier
    // refresh would still decide from the old search.
    refresh();
}

// Without a Nav the call does nothing.
void ChatsScreen::openChat(qint64 chatId, std::optional<qint64> messageId)
{
    if (_ctx.nav)
        _ctx.nav->openChat(chatId, messageId);
}

// Runs the opening as a request tied to this screen. The "Saved Messages" menu entry passes 0 as
// the user id.
void ChatsScreen::openChatWith(qint64 userId) { common::Request(this).start(nav::openChatWith(this, _ctx, userId)); }

// The archive entry is tested first, since it opens a page and not a chat. A row whose chat id is
// 0 is ignored.
void ChatsScreen::onListTap(const QModelIndex &index)
{
    if (index.data(ChatListModel::IsArchiveRole).toBool()) {
        openPage(pages::Archive{});
        return;
    }
    if (const qint64 id = _model->chatIdAt(index.row()))
        openChat(id);
}

// Section headings do nothing. Chats, people and public chats end the search before opening, while
// a found message keeps it open and also passes the message id, so the chat opens at that message.
void ChatsScreen::onResultTap(const QModelIndex &index)
{
    const SearchItem *item = _resultsModel->itemAt(index.row());
    if (!item)
        return;
    // A copy, because closeSearch() refreshes the screen and can change the model's items, which
    // would leave the pointer dangling before the id is read.
    const SearchItem tapped = *item;
    switch (tapped.kind) {
    case SearchItem::Kind::Section:
        return;
    case SearchItem::Kind::Chat:
        closeSearch();
        openChat(tapped.chat->id);
        return;
    case SearchItem::Kind::Person:
        closeSearch();
        openChatWith(tapped.user->id);
        return;
    case SearchItem::Kind::PublicChat: {
        closeSearch();
        // Known from now on, usually as a chat the user can join.
        ops::search::keepFoundChat(_client, *tapped.chat);
        openChat(tapped.chat->id);
        return;
    }
    case SearchItem::Kind::Message:
        // The search stays open, so the user can go through several found messages.
        openChat(tapped.message->chatId, tapped.message->id);
        return;
    }
}

// Looks the chat up by id when the menu is asked for, so the menu gets its current mute state. If
// the client is absent or no longer has the chat, no menu opens.
void ChatsScreen::showChatMenuFor(qint64 chatId, QPointF windowPos)
{
    const Chat *chat = _client ? _client->chats().find(chatId) : nullptr;
    if (!chat)
        return;
    showChatMenu(this, windowPos, *chat, chat->muted(), _actions);
}

// Each pair is the label, then the icon name. The order matters: showMainMenu() matches these
// entries to its callbacks by position.
QList<std::pair<QString, QString>> ChatsScreen::mainMenuEntries()
{
    return {{format::tr(QStringLiteral("Новая группа"), QStringLiteral("New group")), QStringLiteral("group_add")},
            {format::tr(QStringLiteral("Новый канал"), QStringLiteral("New channel")), QStringLiteral("campaign")},
            {format::tr(QStringLiteral("Найти людей"), QStringLiteral("Find people")), QStringLiteral("person_search")},
            {format::tr(QStringLiteral("Избранное"), QStringLiteral("Saved Messages")), QStringLiteral("bookmark")},
            {format::tr(QStringLiteral("Моя ссылка и QR-код"), QStringLiteral("My link and QR code")),
             QStringLiteral("qr_code")},
            {format::tr(QStringLiteral("Настройки"), QStringLiteral("Settings")), QStringLiteral("settings")}};
}

void ChatsScreen::showMainMenu(QPointF windowPos)
{
    const QList<std::pair<QString, QString>> entries = mainMenuEntries();
    QPointer<ChatsScreen> self(this);
    // Must have the same length and order as mainMenuEntries(): entry 0, "New group", runs run[0],
    // which opens NewGroup. An entry added there alone would shift the actions or read past the
    // end of this list. The callbacks hold a QPointer, so choosing an entry after the screen is
    // gone does nothing.
    const QList<std::function<void()>> run{
            [self] {
                if (self)
                    self->openPage(pages::NewGroup{});
            },
            [self] {
                if (self)
                    self->openPage(pages::NewChannel{});
            },
            [self] {
                if (self)
                    self->openPage(pages::NewChat{});
            },
            [self] {
                if (self)
                    self->openChatWith(0);
            },
            [self] {
                if (self)
                    self->openPage(pages::MyLink{});
            },
            [self] {
                if (self)
                    self->openPage(pages::Settings{});
            },
    };
    QList<menus::MenuAction> actions;
    for (int i = 0; i < entries.size(); ++i)
        actions.append({entries[i].second, entries[i].first, run[i], false});
    menus::showContextMenuThen(this, windowPos, actions, {}, {});
}

void ChatsScreen::openPage(pages::Page page) { pages::show(this, _ctx, std::move(page)); }

QWidget *ChatsScreen::newMessageButton() const { return _fab; }
QWidget *ChatsScreen::statusStrip() const { return _strip; }
QString ChatsScreen::titleText() const { return _title->text(); }
// Looks one level deeper when the results are showing and returns the inner page, such as the hint
// or the ring, instead of the stack around it.
QWidget *ChatsScreen::currentBody() const
{
    QWidget *w = _body->currentWidget();
    return w == _resultsPage ? _resultsPage->currentWidget() : w;
}

// Puts the button in the bottom right corner. On a screen 400 wide, a button 56 wide goes to x =
// 400 - 56 - 16 = 328. Raising it keeps it above the body, which covers the same area.
void ChatsScreen::placeFloating()
{
    const QSize s = _fab->size();
    _fab->move(width() - s.width() - kFabMargin, height() - s.height() - kFabMargin);
    _fab->raise();
}

void ChatsScreen::resizeEvent(QResizeEvent *)
{
    // A full refresh is needed only when the resize crosses between narrow and wide; the button
    // has to move on each resize.
    if (ContextX::wide(this) != _wide)
        refresh();
    placeFloating();
}

// The top-level window may be a different one each time the screen is shown, so the event filter
// moves from the old window to the new one. The refresh catches up with a layout change that
// happened while the screen was hidden.
void ChatsScreen::showEvent(QShowEvent *)
{
    if (window() != _watchedWindow) {
        if (_watchedWindow)
            _watchedWindow->removeEventFilter(this);
        _watchedWindow = window();
        _watchedWindow->installEventFilter(this);
    }
    refresh();
}

// Follows the window's resizes as well as the screen's own, since the layout can switch without
// resizeEvent() noticing it. The filter runs before the window handles the event, so the refresh
// is queued and not run here. Returning false lets the event go on to the window.
bool ChatsScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _watchedWindow && event->type() == QEvent::Resize && ContextX::wide(this) != _wide)
        scheduleRefresh();
    return false;
}

void ChatsScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Has to cover the whole rectangle with an opaque colour: with WA_OpaquePaintEvent set, Qt
    // does not clear the background, and pixels left out would keep old content.
    p.fillRect(rect(), QColors::of(this).surface);
}

} // namespace chats
