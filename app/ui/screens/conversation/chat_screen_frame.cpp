// The conversation screen's frame: header, pinned slot, list area and bottom area; the
// one-line panels, read marks, dropped files and the back action.

#include "chat_screen.h"

#include "attach.h"
#include "list_overlays.h"
#include "stand_ins.h"

#include "core/app.h"
#include "core/client.h"
#include "core/endpoints.h"
#include "core/format.h"
#include "core/json.h"
#include "core/prefs.h"
#include "platform/windows_native.h"
#include "ui/nav.h"
#include "ui/screens/conversation/chat_actions.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/common.h"
#include "ui/widgets/empty_state.h"
#include "ui/widgets/filled_button.h"
#include "ui/widgets/shared_views.h"

#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace conversation {
namespace {

constexpr int kPanelHeight = 54;
constexpr int kHeaderHeight = 58;

// The list area: the wallpaper under whichever view it shows.
class ListArea : public QWidget {
public:
    explicit ListArea(UiContext ctx) : _ctx(ctx)
    {
        setObjectName(QStringLiteral("listArea"));
        // A background chosen in the settings shows at once behind the open chat.
        if (_ctx.client && _ctx.client->prefs())
            connect(_ctx.client->prefs(), &Prefs::keyChanged, this, [this](const QString &key) {
                if (key == u"wallpaper")
                    update();
            });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const int wallpaper = _ctx.client && _ctx.client->prefs() ? _ctx.client->prefs()->wallpaper() : 0;
        theme::paintWallpaper(p, rect(), QColors::of(this), theme::clampWallpaper(wallpaper));
    }

private:
    UiContext _ctx;
};

// A one-line panel of the bottom area: a text or one text button, on the surface with a
// line along its top.
class Panel : public QWidget {
public:
    Panel()
    {
        setObjectName(QStringLiteral("bottomPanel"));
        setFixedHeight(kPanelHeight);
        auto *l = new QHBoxLayout(this);
        l->setContentsMargins(16, 1, 16, 0);
        _text = new common::Label({}, theme::font(14.5), [](const QColors &c) { return c.textSecondary; });
        _text->setObjectName(QStringLiteral("panelText"));
        _text->setAlignment(Qt::AlignCenter);
        _button = new common::TextButton({});
        _button->setObjectName(QStringLiteral("panelButton"));
        _button->setFont(theme::font(16, 500));
        l->addWidget(_text, 1);
        l->addWidget(_button, 1);
    }
    void set(BottomPanel panel)
    {
        const bool button = panelIsButton(panel);
        _text->setVisible(!button);
        _button->setVisible(button);
        _text->setText(button ? QString() : panelText(panel));
        _button->setText(button ? panelText(panel) : QString());
    }
    common::TextButton *button() const { return _button; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QColors &c = QColors::of(this);
        p.fillRect(rect(), c.surface);
        p.fillRect(QRect(0, 0, width(), 1), c.divider);
    }

private:
    common::Label *_text;
    common::TextButton *_button;
};

class Header : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QColors &c = QColors::of(this);
        p.fillRect(rect(), c.surface);
        p.fillRect(QRect(0, height() - 1, width(), 1), c.divider);
    }
};

QString statusLine(const QClient &client, const Chat &chat, qint64 online)
{
    if (chat.isSaved())
        return format::tr(QStringLiteral("ваши заметки и файлы"), QStringLiteral("your notes and files"));
    if (chat.type == u"private") {
        const std::optional<User> peer = client.peerOf(chat);
        return peer ? format::formatLastSeen(*peer) : QString();
    }
    QString s = format::tr(QStringLiteral("участников: %1"), QStringLiteral("%1 members"))
                        .arg(format::formatCount(chat.membersCount));
    if (chat.isChannel())
        s = format::tr(QStringLiteral("подписчиков: %1"), QStringLiteral("%1 subscribers"))
                    .arg(format::formatCount(chat.membersCount));
    else if (online >= 2)
        s += format::tr(QStringLiteral(", в сети: %1"), QStringLiteral(", %1 online")).arg(online);
    return s;
}

} // namespace

// ---- the frame -------------------------------------------------------------------------

void ChatScreen::build()
{
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    _header = buildHeader();
    _column->addWidget(_header);
    _pinnedSlot = new QWidget;
    _pinnedSlot->setObjectName(QStringLiteral("pinnedSlot"));
    _pinnedSlot->hide();
    _column->addWidget(_pinnedSlot);

    _area = new ListArea(_ctx);
    _areaStack = new QStackedLayout(_area);
    _list = new MessageList(
            _rows.get(), [this](int i, int w) { return rowInput(i, w); }, _parts.timings);
    _areaStack->addWidget(_list);
    _loadingView = new QWidget;
    auto *ll = new QVBoxLayout(_loadingView);
    ll->addWidget(new common::Spinner(26), 0, Qt::AlignCenter);
    _areaStack->addWidget(_loadingView);
    _emptyView = new QWidget;
    _emptyView->setObjectName(QStringLiteral("emptyNote"));
    auto *el = new QVBoxLayout(_emptyView);
    el->setContentsMargins(28, 28, 28, 28);
    auto *note = new common::Label({}, theme::font(14.5, 500), [](const QColors &c) { return c.pillText; });
    note->setObjectName(QStringLiteral("emptyNoteText"));
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    note->setContentsMargins(22, 18, 22, 18);
    note->setMaximumWidth(360);
    note->setAutoFillBackground(false);
    _emptyNote = note;
    el->addWidget(note, 0, Qt::AlignCenter);
    _emptyView->installEventFilter(this);
    _areaStack->addWidget(_emptyView);
    _column->addWidget(_area, 1);

    _down = new DownButton(_parts.timings.buttonScaleMs, _area);
    connect(_down, &QAbstractButton::clicked, this, [this] { app::spawn(QStringLiteral("chat"), toBottom()); });
    _day = new DayLabel(_parts.timings.dayFadeMs, _area);
    _area->installEventFilter(this);

    _bottom = new QWidget;
    _bottom->setObjectName(QStringLiteral("bottomArea"));
    _bottomLayout = new QVBoxLayout(_bottom);
    _bottomLayout->setContentsMargins(0, 0, 0, 0);
    _bottomLayout->setSpacing(0);
    _column->addWidget(_bottom);

    _overlay = new DropOverlay(this);
    refreshFrame();
}

QWidget *ChatScreen::buildHeader()
{
    auto *bar = new Header;
    bar->setObjectName(QStringLiteral("chatHeader"));
    bar->setFixedHeight(kHeaderHeight);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(_embedded ? 12 : 4, 0, 4, 0);
    row->setSpacing(0);
    if (!_embedded) {
        auto *back = new common::IconButton(QStringLiteral("arrow_back"),
                                            format::tr(QStringLiteral("Назад"), QStringLiteral("Back")));
        back->setObjectName(QStringLiteral("back"));
        connect(back, &QAbstractButton::clicked, this, &ChatScreen::back);
        row->addWidget(back);
        _backButton = back;
    }
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    texts->setContentsMargins(8, 0, 0, 0);
    auto *title = new common::Label({}, theme::font(16.5, 600), [](const QColors &c) { return c.text; });
    title->setObjectName(QStringLiteral("chatTitle"));
    auto *status = new common::Label({}, theme::font(13.5), [](const QColors &c) { return c.textSecondary; });
    status->setObjectName(QStringLiteral("chatStatus"));
    texts->addStretch(1);
    texts->addWidget(title);
    texts->addWidget(status);
    texts->addStretch(1);
    row->addLayout(texts, 1);
    _titleLabel = title;
    _statusLabel = status;
    auto *menu = new common::IconButton(QStringLiteral("more_vert"),
                                        format::tr(QStringLiteral("Меню"), QStringLiteral("Menu")));
    menu->setObjectName(QStringLiteral("chatMenu"));
    connect(menu, &QAbstractButton::clicked, this, [this, menu] {
        if (_parts.openChatMenu)
            _parts.openChatMenu(this, menu->mapToGlobal(QPoint(0, menu->height())));
    });
    row->addWidget(menu);
    return bar;
}

void ChatScreen::refreshHeader()
{
    if (_ended || !_titleLabel)
        return;
    const Chat *c = chat();
    static_cast<QLabel *>(_titleLabel)->setText(c ? _client->chatTitle(*c) : QString());
    static_cast<QLabel *>(_statusLabel)->setText(c ? statusLine(*_client, *c, _onlineCount) : QString());
}

void ChatScreen::refreshFrame()
{
    if (!_column)
        return;
    const Chat *c = chat();
    // Without the chat the page is empty: no header, no list, no bottom area.
    _header->setVisible(c);
    _area->setVisible(c);
    _bottom->setVisible(c);
    refreshHeader();
    refreshBottom();
    refreshArea();
    refreshOverlays();
    update();
}

void ChatScreen::refreshArea()
{
    if (!_areaStack || !_ctl)
        return;
    const Chat *c = chat();
    QWidget *show = _list;
    if (_ctl->messages.isEmpty()) {
        if (_ctl->loading) {
            show = _loadingView;
        } else if (!_ctl->error) {
            static_cast<QLabel *>(_emptyNote)->setText(emptyNote(c ? c->type : QString()));
            show = _emptyView;
        } else {
            if (!_errorView) {
                auto *retry = new common::FilledButton(format::tr(QStringLiteral("Повторить"), QStringLiteral("Try again")));
                retry->setObjectName(QStringLiteral("retry"));
                connect(retry, &QAbstractButton::clicked, this, [this] {
                    if (_ctl)
                        _ctl->reload();
                });
                _errorView = new shared::EmptyState(
                        QStringLiteral("cloud_off"),
                        format::tr(QStringLiteral("Не удалось загрузить переписку"), QStringLiteral("Could not load messages")),
                        *_ctl->error, retry);
                _errorView->setObjectName(QStringLiteral("loadError"));
                _areaStack->addWidget(_errorView);
            }
            show = _errorView;
        }
    }
    if (_areaStack->currentWidget() != show)
        _areaStack->setCurrentWidget(show);
}

void ChatScreen::refreshOverlays()
{
    if (!_down)
        return;
    const Chat *c = chat();
    const bool listShown = _areaStack->currentWidget() == _list;
    _down->setShown(_showDown && listShown);
    _down->setBadge(badgeCount(c ? c->unread : 0, _newCount));
    placeOverlays();
}

void ChatScreen::placeOverlays()
{
    if (!_area)
        return;
    _down->place(_area->rect());
    _day->place(_area->rect());
    _overlay->setGeometry(rect());
    _overlay->raise();
}

void ChatScreen::refreshBottom()
{
    const Chat *c = chat();
    if (!c || !_bottomLayout)
        return;
    const BottomPanel panel = bottomPanel(*c, _client->user(c->peerId).has_value() && c->type == u"private"
                                                      ? _client->user(c->peerId)
                                                      : std::nullopt);
    if (_panelBuilt && panel == _panel) {
        if (auto *p = dynamic_cast<Panel *>(_panelWidget))
            p->set(panel);
        return;
    }
    const bool wasComposer = _panelBuilt && _panel == BottomPanel::Composer;
    _panel = panel;
    _panelBuilt = true;
    if (panel == BottomPanel::Composer) {
        if (_panelWidget) {
            _panelWidget->deleteLater();
            _panelWidget = nullptr;
        }
        if (!wasComposer || !_composer) {
            ComposerWiring wiring;
            wiring.ctx = _ctx;
            wiring.ctl = _ctl;
            wiring.chatId = _chatId;
            QPointer<ChatScreen> self(this);
            wiring.screen = this;
            wiring.afterSend = [self] {
                if (self)
                    self->afterSend();
            };
            wiring.onSent = [self] {
                if (self)
                    app::spawn(QStringLiteral("chat"), self->toBottom());
            };
            wiring.onAttach = [self] {
                if (!self)
                    return;
                self->_parts.attachTo(self);
            };
            _composer = _parts.composer(wiring);
            _composer->setObjectName(_composer->objectName().isEmpty() ? QStringLiteral("composer")
                                                                       : _composer->objectName());
            _bottomLayout->addWidget(_composer);
        }
        return;
    }
    if (_composer) {
        _composer->deleteLater();
        _composer = nullptr;
    }
    if (!_panelWidget) {
        auto *p = new Panel;
        connect(p->button(), &QAbstractButton::clicked, this, &ChatScreen::runPanelAction);
        _panelWidget = p;
        _bottomLayout->addWidget(p);
    }
    static_cast<Panel *>(_panelWidget)->set(panel);
}

void ChatScreen::runPanelAction()
{
    const Chat *c = chat();
    if (!c || !_client)
        return;
    QPointer<ChatScreen> self(this);
    QPointer<QClient> client = _client;
    const Chat copy = *c;
    switch (_panel) {
    case BottomPanel::Subscribe:
    case BottomPanel::JoinGroup: {
        std::function<QCoro::Task<>()> join = [client, copy]() -> QCoro::Task<> {
            json::DocPtr reply = co_await endpoints::joinChat(*client->api(), copy.id);
            if (client)
                client->adoptChat(*reply);
        };
        app::spawn(QStringLiteral("chat"), common::guard(this, std::move(join)));
        break;
    }
    case BottomPanel::Mute:
    case BottomPanel::Unmute:
        app::spawn(QStringLiteral("chat"), chat_screen::toggleMute(this, _ctx, copy));
        break;
    case BottomPanel::Unblock: {
        std::function<QCoro::Task<>()> unblock = [client, copy]() -> QCoro::Task<> {
            co_await endpoints::unblockUser(*client->api(), copy.peerId);
            if (!client)
                co_return;
            if (std::optional<User> peer = client->user(copy.peerId)) {
                peer->blocked = false;
                // The contact key written out, so that the merge takes the new flag.
                QByteArray text = peer->toJsonText();
                if (!peer->contact)
                    text.insert(1, "\"contact\":false,");
                json::DocPtr list = json::parse("[" + text + "]");
                if (list)
                    client->adoptUsers(*list);
            }
        };
        app::spawn(QStringLiteral("chat"), common::guard(this, std::move(unblock)));
        break;
    }
    default:
        break;
    }
}

void ChatScreen::afterSend()
{
    if (_ctl)
        _ctl->setReply(nullptr);
    app::spawn(QStringLiteral("chat"), toBottom());
}

// ---- read marks --------------------------------------------------------------------------

void ChatScreen::scheduleRead()
{
    if (!_readTimer.isActive())
        _readTimer.start(_parts.timings.readCheckMs);
}

bool ChatScreen::appActive() const
{
    if (!_client || !_client->visible())
        return false;
    if (_parts.isForeground)
        return _parts.isForeground();
    if (WindowsNative::window())
        return WindowsNative::isForeground();
    return QGuiApplication::applicationState() == Qt::ApplicationActive && window()->isActiveWindow();
}

void ChatScreen::markRead()
{
    if (_ended || !_ctl || !_list)
        return;
    const Chat *c = chat();
    ReadGate gate;
    gate.chatHeld = c;
    gate.member = c && c->member;
    gate.visible = _client && _client->visible();
    gate.foreground = [this] { return appActive(); };
    gate.covered = !isVisible();
    gate.embedded = _embedded;
    if (!mayMarkRead(gate))
        return;
    QList<qint64> ids;
    for (const MessagePtr &m : _list->messagesInView())
        ids.append(m->id);
    const qint64 id = readMarkId(atBottom(), _ctl->hasNewer, _ctl->messages, ids);
    if (id > 0)
        _client->markRead(_chatId, id);
}

// ---- input ---------------------------------------------------------------------------------

void ChatScreen::back()
{
    if (auto *slot = dynamic_cast<ComposerSlot *>(_composer.data()); slot && slot->handleBack())
        return;
    if (_ctx.nav)
        _ctx.nav->closeChat();
}

void ChatScreen::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape && chat()) {
        back();
        return;
    }
    QWidget::keyPressEvent(e);
}

void ChatScreen::setDragging(bool on)
{
    _dragging = on;
    _overlay->setVisible(on);
    if (on)
        _overlay->raise();
}

void ChatScreen::dragEnterEvent(QDragEnterEvent *e)
{
    const Chat *c = chat();
    if (!c || !c->canSend() || !e->mimeData()->hasUrls()) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    setDragging(true);
}

void ChatScreen::dragLeaveEvent(QDragLeaveEvent *) { setDragging(false); }

void ChatScreen::dropEvent(QDropEvent *e)
{
    setDragging(false);
    const QStringList paths = droppedFiles(e->mimeData()->urls());
    e->acceptProposedAction();
    if (paths.isEmpty())
        return;
    const MessagePtr reply = _ctl ? _ctl->replyTo : nullptr;
    _parts.sendPaths(this, paths, reply);
}

bool ChatScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _area && event->type() == QEvent::Resize)
        placeOverlays();
    if (watched == _emptyView && event->type() == QEvent::Paint) {
        QPainter p(_emptyView);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = _emptyNote->geometry();
        p.setPen(Qt::NoPen);
        p.setBrush(QColors::of(this).pill);
        p.drawRoundedRect(box, 18, 18);
    }
    return QWidget::eventFilter(watched, event);
}

void ChatScreen::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    _wide = width() >= kWideFrom;
    placeOverlays();
}

void ChatScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColors &c = QColors::of(this);
    p.fillRect(rect(), chat() ? c.surface : c.chatBackground);
}


void ChatScreen::fillDefaults(ChatScreenParts &parts)
{
    if (!parts.rows)
        parts.rows = [](UiContext c, RowActions a) { return bubbleRows(c, std::move(a)); };
    if (!parts.composer)
        parts.composer = composerHost;
    if (!parts.attachTo)
        parts.attachTo = [](ChatScreen *s) {
        QPointer<ChatScreen> self(s);
        app::spawn(QStringLiteral("attach"),
                   attach::attachTo(s, s->context(), s->chatId(),
                                    [self] {
                                        if (self)
                                            self->afterSend();
                                    },
                                    s->ctl() ? s->ctl()->replyTo : nullptr));
    };
    if (!parts.sendPaths)
        parts.sendPaths = [](ChatScreen *s, QStringList paths, MessagePtr replyTo) {
        QPointer<ChatScreen> self(s);
        app::spawn(QStringLiteral("attach"), attach::sendPaths(s, s->context(), s->chatId(), std::move(paths),
                                                               [self] {
                                                                   if (self)
                                                                       self->afterSend();
                                                               },
                                                               std::move(replyTo)));
    };
}

QWidget *makeChatScreen(UiContext ctx, qint64 chatId, bool embedded)
{
    ChatScreenParts parts;
    parts.openMenu = [](ChatScreen *s, const MessagePtr &m, QPoint pos) { messageMenuStandIn(s, m, pos); };
    return new ChatScreen(ctx, chatId, embedded, std::move(parts));
}

} // namespace conversation
