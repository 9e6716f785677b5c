// The conversation screen's frame: header, pinned slot, list area and bottom area; the
// one-line panels, read marks, dropped files and the back action.

#include "chat_screen.h"

#include "attach.h"
#include "list_overlays.h"
#include "chat_header.h"
#include "message_actions.h"

#include "core/app.h"
#include "core/client.h"
#include "core/chat_ops.h"
#include "core/format.h"
#include "core/prefs.h"
#include "ui/nav.h"
#include "ui/screens/flows/chat_actions.h"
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

} // namespace

// ---- the frame -------------------------------------------------------------------------

void ChatScreen::build()
{
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    buildHeader();
    _column->addWidget(_header);
    _column->addWidget(_pinnedSlot);

    _area = new ListArea(_ctx);
    _areaStack = new QStackedLayout(_area);
    _list = new MessageList(
            _rows.get(), [this](int i, int w) { return rowInput(i, w); }, _timings);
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

    _down = new DownButton(_timings.buttonScaleMs, _area);
    connect(_down, &QAbstractButton::clicked, this, [this] { app::spawn(QStringLiteral("chat"), toBottom()); });
    _day = new DayLabel(_timings.dayFadeMs, _area);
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
    refreshPinned();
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
    if (_ctl->messages().isEmpty()) {
        if (_ctl->loading()) {
            show = _loadingView;
        } else if (!_ctl->error()) {
            static_cast<QLabel *>(_emptyNote)->setText(emptyNote(c ? c->type : QString()));
            show = _emptyView;
        } else {
            if (!_errorView) {
                auto *retry = new common::FilledButton(
                        format::tr(QStringLiteral("Повторить"), QStringLiteral("Try again")));
                retry->setObjectName(QStringLiteral("retry"));
                connect(retry, &QAbstractButton::clicked, this, [this] {
                    if (_ctl)
                        _ctl->reload();
                });
                _errorView = new shared::EmptyState(QStringLiteral("cloud_off"),
                                                    format::tr(QStringLiteral("Не удалось загрузить переписку"),
                                                               QStringLiteral("Could not load messages")),
                                                    *_ctl->error(), retry);
                _errorView->setObjectName(QStringLiteral("loadError"));
                _areaStack->addWidget(_errorView);
            }
            // The error of the latest attempt: a retry may fail otherwise than the first.
            static_cast<shared::EmptyState *>(_errorView)->setSubtitle(*_ctl->error());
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
    const BottomPanel panel = bottomPanel(
            *c,
            _client->user(c->peerId).has_value() && c->type == u"private" ? _client->user(c->peerId) : std::nullopt);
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
                app::spawn(QStringLiteral("attach"),
                           attach::attachTo(
                                   self, self->context(), self->chatId(),
                                   [self] {
                                       if (self)
                                           self->afterSend();
                                   },
                                   self->ctl() ? self->ctl()->replyTo() : nullptr));
            };
            _composer = composerHost(wiring);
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
        std::function<QCoro::Task<>()> join
                = [client, copy]() -> QCoro::Task<> { co_await chat_ops::join(client, copy.id); };
        app::spawn(QStringLiteral("chat"), common::guard(this, std::move(join)));
        break;
    }
    case BottomPanel::Mute:
    case BottomPanel::Unmute:
        app::spawn(QStringLiteral("chat"), flows::toggleMute(this, _ctx, copy));
        break;
    case BottomPanel::Unblock: {
        std::function<QCoro::Task<>()> unblock
                = [client, copy]() -> QCoro::Task<> { co_await chat_ops::setBlocked(client, copy.peerId, false); };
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
        _readTimer.start(_timings.readCheckMs);
}

bool ChatScreen::appActive() const
{
    if (!_client || !_client->visible())
        return false;
    if (_ctx.isForeground)
        return _ctx.isForeground();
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
    const qint64 id = readMarkId(atBottom(), _ctl->hasNewer(), _ctl->messages(), ids);
    if (id > 0)
        _client->markRead(_chatId, id);
}

// ---- input ---------------------------------------------------------------------------------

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
    MessagePtr reply = _ctl ? _ctl->replyTo() : nullptr;
    QPointer<ChatScreen> self(this);
    app::spawn(QStringLiteral("attach"),
               attach::sendPaths(
                       this, _ctx, _chatId, paths,
                       [self] {
                           if (self)
                               self->afterSend();
                       },
                       std::move(reply)));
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

} // namespace conversation
