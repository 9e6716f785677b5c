/*
 * Shows a chat's shared media as a page bar, a tab strip and a stack with one pane per filter. A
 * click on a tab travels through TabStrip::setCurrent() and its signal to showTab(), which builds
 * the pane on first use. The panes share one SharedMediaState: each asks it to load its filter,
 * and on changed() refresh() chooses between spinner, error, empty page and rows. The pane's
 * RowWindow reads the rows back through rowCount(), rowHeight() and makeRow(), and its nearEnd()
 * asks for more.
 */
#include "shared_media_screen.h"

#include "core/app.h"
#include "core/client.h"
#include "core/format.h"
#include "ui/nav.h"
#include "ui/page_registry.h"
#include "ui/screens/details/row_window.h"
#include "ui/screens/details/shared_media_rows.h"
#include "ui/screens/details/shared_media_rules.h"
#include "ui/screens/details/shared_media_state.h"
#include "ui/theme.h"
#include "ui/widgets/common.h"
#include "ui/widgets/empty_state.h"
#include "ui/widgets/filled_button.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace details {

namespace {

constexpr int kTabHeight = 44;
constexpr int kTabIndicator = 3;

// The order has to match sharedFilters(), because a tab's index selects both its title and its
// filter.
QStringList tabTitles()
{
    return {format::tr(QStringLiteral("Медиа"), QStringLiteral("Media")),
            format::tr(QStringLiteral("Файлы"), QStringLiteral("Files")),
            format::tr(QStringLiteral("Ссылки"), QStringLiteral("Links")),
            format::tr(QStringLiteral("Голосовые"), QStringLiteral("Voice"))};
}

QString emptyIcon(const QString &filter)
{
    if (filter == u"media")
        return QStringLiteral("photo_library");
    if (filter == u"files")
        return QStringLiteral("folder_open");
    if (filter == u"links")
        return QStringLiteral("link");
    return QStringLiteral("mic");
}

// The media filter must not come here, as it would be taken for voice; both callers handle the
// grid before they ask.
ListKind kindOf(const QString &filter)
{
    if (filter == u"files")
        return ListKind::files;
    if (filter == u"links")
        return ListKind::links;
    return ListKind::voice;
}

} // namespace

// ---- TabStrip ----

TabStrip::TabStrip(const QStringList &titles, QWidget *parent) : QWidget(parent), _titles(titles)
{
    setObjectName(QStringLiteral("tabs"));
    setFixedHeight(kTabHeight);
    setCursor(Qt::PointingHandCursor);
}

void TabStrip::setCurrent(int index)
{
    // An unchanged index emits nothing. This ends the round trip with showTab(), which calls back
    // into setCurrent().
    if (index < 0 || index >= _titles.size() || index == _current)
        return;
    _current = index;
    update();
    Q_EMIT currentChanged(index);
}

QRect TabStrip::tabRect(int index) const
{
    const int n = std::max(1, int(_titles.size()));
    // Both edges come from the same running formula, so neighbouring tabs meet without gaps or
    // overlap: 362 pixels over 4 tabs give edges at 0, 90, 181, 271 and 362.
    const int left = width() * index / n, right = width() * (index + 1) / n;
    return QRect(left, 0, right - left, height());
}

QSize TabStrip::sizeHint() const { return {360, kTabHeight}; }

void TabStrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColors &c = QColors::of(this);
    p.fillRect(rect(), c.surface);
    p.fillRect(QRect(0, height() - 1, width(), 1), c.divider);
    p.setFont(theme::font(14.5, 600));
    for (int i = 0; i < _titles.size(); ++i) {
        const QRect r = tabRect(i);
        p.setPen(i == _current ? c.accent : c.textSecondary);
        p.drawText(r, Qt::AlignCenter, _titles[i]);
        if (i == _current) {
            // The indicator is 20 pixels wider than the title, but stays at least 24 pixels
            // narrower than its tab.
            const int w = std::min(r.width() - 24, QFontMetrics(p.font()).horizontalAdvance(_titles[i]) + 20);
            const QRectF bar(r.center().x() - w / 2.0, height() - kTabIndicator, w, kTabIndicator);
            p.setPen(Qt::NoPen);
            p.setBrush(c.accent);
            p.drawRoundedRect(bar, 1.5, 1.5);
        }
    }
}

void TabStrip::mouseReleaseEvent(QMouseEvent *e)
{
    for (int i = 0; i < _titles.size(); ++i)
        if (tabRect(i).contains(e->position().toPoint()))
            setCurrent(i);
}

// ---- SharedMediaScreen ----

SharedMediaScreen::SharedMediaScreen(const UiContext &ctx, qint64 chatId, QWidget *parent)
    : QWidget(parent), _ctx(ctx), _chatId(chatId)
{
    setObjectName(QStringLiteral("sharedMedia"));
    _state = new SharedMediaState(ctx, chatId, this);
    _files = media_tiles::defaultFileServices(ctx, this);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    // The chat may be null, without a client or when it is not found, and sharedMediaTitle()
    // accepts that.
    const Chat *chat = ctx.client ? ctx.client->chats().find(chatId) : nullptr;
    _bar = common::pageBar(this, sharedMediaTitle(chat));
    col->addWidget(_bar);
    _tabs = new TabStrip(tabTitles());
    col->addWidget(_tabs);
    _stack = new QStackedWidget;
    col->addWidget(_stack, 1);
    // Empty widgets hold the places, so a stack index equals its tab index before any pane exists.
    for (int i = 0; i < sharedFilters().size(); ++i) {
        _panes.append(nullptr);
        _stack->addWidget(new QWidget);
    }
    connect(_tabs, &TabStrip::currentChanged, this, &SharedMediaScreen::showTab);
    // Called directly, since setCurrent() stays silent when the strip already stands at that
    // index.
    showTab(0);
}

void SharedMediaScreen::showTab(int tab)
{
    if (tab < 0 || tab >= _panes.size())
        return;
    // For a tab not yet current this emits currentChanged() and enters showTab() again. The inner
    // call builds the pane, and the outer one then finds it in `_panes`, so this has to stay ahead
    // of that check.
    _tabs->setCurrent(tab);
    // A tab's content is built, and its first page asked for, only once it is shown.
    if (!_panes[tab]) {
        auto *pane = new SharedTabPane(_ctx, _state, sharedFilters()[tab], _files);
        // The placeholder is fetched before the insertion, which pushes it to `tab` + 1; removing
        // it afterwards moves the later tabs back to their own indices. removeWidget() does not
        // delete, hence the deleteLater().
        QWidget *stub = _stack->widget(tab);
        _stack->insertWidget(tab, pane);
        _stack->removeWidget(stub);
        stub->deleteLater();
        _panes[tab] = pane;
    }
    _stack->setCurrentIndex(tab);
}

void SharedMediaScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColors::of(this).surface);
}

// ---- SharedTabPane ----

SharedTabPane::SharedTabPane(const UiContext &ctx, SharedMediaState *state, QString filter,
                             media_tiles::FileServices files, QWidget *parent)
    : QStackedWidget(parent), _ctx(ctx), _state(state), _filter(std::move(filter)), _files(std::move(files))
{
    setObjectName(QStringLiteral("pane.") + _filter);
    _spinnerPage = new QWidget;
    auto *centre = new QVBoxLayout(_spinnerPage);
    auto *spinner = new common::Spinner(28);
    spinner->setObjectName(QStringLiteral("spinner"));
    centre->addWidget(spinner, 0, Qt::AlignCenter);
    addWidget(_spinnerPage);
    auto *retry = new common::FilledButton(format::tr(QStringLiteral("Повторить"), QStringLiteral("Try again")));
    retry->setObjectName(QStringLiteral("retry"));
    connect(retry, &QAbstractButton::clicked, this, [this] { _state->retry(_filter); });
    _errorPage = new shared::EmptyState(QStringLiteral("cloud_off"), QString(), QString(), retry);
    _errorPage->setObjectName(QStringLiteral("error"));
    addWidget(_errorPage);
    _emptyPage = new shared::EmptyState(emptyIcon(_filter),
                                        format::tr(QStringLiteral("Пока пусто"), QStringLiteral("Nothing here yet")),
                                        format::tr(QStringLiteral("Здесь появится то, что отправлено в этот чат."),
                                                   QStringLiteral("Things shared in this chat will show up here.")));
    _emptyPage->setObjectName(QStringLiteral("empty"));
    addWidget(_emptyPage);
    // The callbacks hold a plain `this`: the window becomes a child of this pane through
    // addWidget() and is not meant to be used apart from it.
    RowWindow::Source source;
    source.count = [this] { return rowCount(); };
    source.height = [this](int row, int width) { return rowHeight(row, width); };
    source.make = [this](int row, int width) { return makeRow(row, width); };
    _window = new RowWindow(std::move(source), kLoadAheadPx);
    _window->setObjectName(QStringLiteral("rows"));
    addWidget(_window);
    // nearEnd() can come repeatedly for the same rows, for instance with each scroll near the end,
    // so load() is called again for a filter that may already be loading.
    connect(_window, &RowWindow::nearEnd, this, [this] { _state->load(_filter); });
    // The signal names the filter that changed; the panes share the state, and each one reacts to
    // its own.
    connect(_state, &SharedMediaState::changed, this, [this](const QString &f) {
        if (f == _filter)
            refresh();
    });
    // Entries the state already holds appear at once. The first load is asked for only while there
    // is no list at all; an empty list counts as an answer.
    refresh();
    if (!_state->items(_filter))
        _state->load(_filter);
}

SharedTabPane::Shows SharedTabPane::shows() const
{
    // Derived from the page on display rather than from a separate flag, so the two cannot
    // disagree.
    if (currentWidget() == _window)
        return Shows::rows;
    if (currentWidget() == _errorPage)
        return Shows::error;
    return currentWidget() == _emptyPage ? Shows::empty : Shows::spinner;
}

void SharedTabPane::refresh()
{
    const QList<MessagePtr> *items = _state->items(_filter);
    // A null list means nothing has been loaded, while an empty one means there is nothing to
    // show. An error therefore takes over the page only as long as no list exists; later the rows
    // stay in view.
    if (!items) {
        const std::optional<QString> error = _state->error(_filter);
        if (error)
            _errorPage->setTitle(*error);
        setCurrentWidget(error ? _errorPage : _spinnerPage);
        return;
    }
    // Must be refreshed before the count below and before rowsChanged(), because the row callbacks
    // read `_visual`.
    if (_filter == u"media")
        _visual = visualItems(*items);
    const int count = _filter == u"media" ? int(_visual.size()) : int(items->size());
    if (count == 0) {
        setCurrentWidget(_emptyPage);
        _shownCount = 0;
        return;
    }
    // Rows before the last one already shown stay as they are: older entries only add to the end.
    int first = 0;
    // The grid restarts at the row that new tiles may fill: 10 tiles in 4 columns give 10 / 4 = 2,
    // the row holding tiles 8 and 9. A list restarts at its last shown row, which was built
    // without a divider and now needs one: 25 entries give 24.
    if (_filter == u"media")
        first = _shownCount / std::max(1, gridGeometry(_window->viewport()->width()).columns);
    else
        first = std::max(0, _shownCount - 1);
    // With fewer entries than before, the rows are no longer a continuation, so all of them are
    // rebuilt.
    if (count < _shownCount)
        first = 0;
    _shownCount = count;
    setCurrentWidget(_window);
    _window->rowsChanged(first);
}

int SharedTabPane::rowCount() const
{
    const QList<MessagePtr> *items = _state->items(_filter);
    if (!items)
        return 0;
    if (_filter != u"media")
        return int(items->size());
    // The number of grid rows depends on the width, so it is worked out from the viewport on each
    // call: 9 items in 4 columns make 3 rows.
    const int columns = gridGeometry(_window->viewport()->width()).columns;
    return (int(_visual.size()) + columns - 1) / columns;
}

int SharedTabPane::rowHeight(int row, int width) const
{
    const QList<MessagePtr> *items = _state->items(_filter);
    if (!items)
        return 0;
    if (_filter == u"media") {
        const GridGeometry g = gridGeometry(width);
        // Each row carries the gap above it and the last one also the gap below. At a width of 480
        // that is 2 + 118 = 120, and 122 for the last. The side is rounded as in GridRow, so the
        // tile fits its row exactly.
        return kTileGap + int(std::round(g.side)) + (row == rowCount() - 1 ? kTileGap : 0);
    }
    // Newest first: the list is kept oldest first.
    const int index = int(items->size()) - 1 - row;
    // With 50 entries, row 0 shows index 49 and row 49 shows index 0. The last row on screen is
    // thus the oldest entry, and the one without a divider.
    return listRowHeight(kindOf(_filter), *items->at(index), width, row == int(items->size()) - 1);
}

QWidget *SharedTabPane::makeRow(int row, int width)
{
    const QList<MessagePtr> *items = _state->items(_filter);
    if (!items)
        return nullptr;
    // The callbacks are copied into row widgets, so they check a guarded pointer that turns null
    // when the pane is destroyed.
    QPointer<SharedTabPane> self(this);
    if (_filter == u"media") {
        const GridGeometry g = gridGeometry(width);
        // A row's first item is its number times the columns: row 2 of a 4-column grid starts at
        // item 8.
        return new GridRow(_ctx, _visual, row * g.columns, g, [self](int index) {
            if (self)
                self->openTile(index);
        });
    }
    RowServices services;
    services.ctx = _ctx;
    services.chatId = _state->chatId();
    services.files = _files;
    const qint64 chatId = _state->chatId();
    // Opening the chat needs only the navigator and the chat's id, so the pane is not captured;
    // the guarded pointer covers a navigator that has gone.
    QPointer<Nav> nav(_ctx.nav);
    services.showInChat = [nav, chatId](qint64 messageId) {
        if (nav)
            nav->openChat(chatId, messageId);
    };
    const UiContext ctx = _ctx;
    services.openLink = [self, ctx](const QString &link) {
        if (self)
            common::Request(self).start(nav::openLink(self, ctx, link));
    };
    // The index and the `last` flag must be worked out as in rowHeight(), or the row would be
    // built for another entry or height than the one reserved.
    const int index = int(items->size()) - 1 - row;
    return new ListRow(kindOf(_filter), items->at(index), services, row == int(items->size()) - 1);
}

void SharedTabPane::openTile(int index)
{
    // The index was fixed when the tile was built, so it is checked against the current items
    // before use.
    if (index < 0 || index >= _visual.size())
        return;
    pages::MediaViewer viewer = viewerFor(_visual, index);
    QPointer<Nav> nav(_ctx.nav);
    const qint64 chatId = _state->chatId();
    // The callback goes with the viewer and captures no pane, so it does not depend on this pane
    // still being there when it is called.
    viewer.onShowInChat = [nav, chatId](MessagePtr message) {
        if (nav && message)
            nav->openChat(chatId, message->id);
    };
    pages::show(this, _ctx, std::move(viewer));
}

} // namespace details
