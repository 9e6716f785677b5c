#pragma once
// The chat list screen: the header (connection state, search, main menu), the wide
// layout's status strip, the list of chats with the archive entry (or the archive page),
// the search results, and the narrow layout's "New message" button. It draws and
// forwards input; the rules live in chat_rules.h and search_rules.h, the list in
// ChatListModel, the search state in ChatSearch.

#include "ui/page_registry.h"
#include "ui/screens/chats/chat_menu.h"
#include "ui/screens/chats/search_rules.h"
#include "ui/ui_context.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QStackedWidget;
class QClient;

namespace common {
class IconButton;
class SearchField;
} // namespace common

namespace chats {

class ChatListModel;
class ChatListView;
class ChatSearch;
class SearchResultsModel;
class FadingTitle;
class StatusStrip;
class ProgressRing;
class NewMessageButton;

class ChatsScreen : public QWidget {
    Q_OBJECT
public:
    // Taps open chats through the context's Nav and pages through its registry; the
    // selected row follows Nav's open chat. The search asks the server `searchDebounceMs`
    // after the last keystroke.
    ChatsScreen(const UiContext &context, bool archive, QWidget *parent = nullptr,
                int searchDebounceMs = kSearchDebounceMs);
    ~ChatsScreen() override;

    bool archive() const { return _archive; }
    // The open chat, highlighted in the wide layout (Nav.chat).
    void setSelectedChat(std::optional<qint64> chatId);

    // Search mode (the narrow header's search button) and leaving it.
    void openSearch();
    void closeSearch();
    bool searching() const { return _searching; }
    bool showsResults() const;
    bool wideLayout() const { return _wide; }

    // The chat menu and the main menu at a position in window coordinates.
    void showChatMenuFor(qint64 chatId, QPointF windowPos);
    void showMainMenu(QPointF windowPos);
    // The entries of the main menu, in order (label, icon).
    static QList<std::pair<QString, QString>> mainMenuEntries();

    // Parts the tests look at.
    ChatListModel *model() const { return _model; }
    ChatListView *listView() const { return _list; }
    ChatListView *resultsView() const { return _results; }
    SearchResultsModel *resultsModel() const { return _resultsModel; }
    ChatSearch *search() const { return _search; }
    common::SearchField *searchField() const { return _field; }
    QWidget *newMessageButton() const;
    QWidget *statusStrip() const;
    QString titleText() const;
    QWidget *currentBody() const;
    // The empty list's view (the shared views name it for their own style).
    QWidget *emptyState() const { return _empty; }

protected:
    void resizeEvent(QResizeEvent *) override;
    void showEvent(QShowEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *) override;

private:
    void buildHeader();
    void buildBody();
    void scheduleRefresh();
    void refresh();
    void refreshResults();
    void onListTap(const QModelIndex &index);
    void onResultTap(const QModelIndex &index);
    void onQuery(const QString &text);
    void openPage(pages::Page page);
    void openChat(qint64 chatId, std::optional<qint64> messageId = std::nullopt);
    void openChatWith(qint64 userId);
    void placeFloating();

    UiContext _ctx;
    QPointer<QClient> _client;
    bool _archive;
    ChatActions _actions;
    bool _searching = false;
    std::optional<qint64> _selectedChat;
    bool _wide = false;
    bool _refreshQueued = false;
    ConnState _shownConn = ConnState::offline;
    QPointer<QWidget> _watchedWindow;

    // header
    QWidget *_header = nullptr;
    common::IconButton *_back = nullptr;
    QWidget *_archiveTitle = nullptr;
    common::IconButton *_menuWide = nullptr;
    common::SearchField *_field = nullptr;
    common::IconButton *_newWide = nullptr;
    FadingTitle *_title = nullptr;
    common::IconButton *_searchButton = nullptr;
    common::IconButton *_menuNarrow = nullptr;
    StatusStrip *_strip = nullptr;

    // body
    QStackedWidget *_body = nullptr;
    ChatListModel *_model = nullptr;
    ChatListView *_list = nullptr;
    QWidget *_empty = nullptr;
    QStackedWidget *_resultsPage = nullptr;
    ChatListView *_results = nullptr;
    SearchResultsModel *_resultsModel = nullptr;
    QWidget *_resultsHint = nullptr;
    QWidget *_nothingFound = nullptr;
    QWidget *_resultsLoading = nullptr;
    ChatSearch *_search = nullptr;
    NewMessageButton *_fab = nullptr;
};

} // namespace chats
