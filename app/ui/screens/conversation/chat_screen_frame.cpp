// The conversation screen's frame: the top, the list area and the bottom area; the
// composer it gives the bottom area, read marks, dropped files and the back action.

#include "chat_screen.h"

#include "attach.h"
#include "chat_header.h"
#include "list_overlays.h"
#include "message_actions.h"

#include "core/app.h"
#include "core/client.h"
#include "core/format.h"
#include "core/prefs.h"
#include "ui/nav.h"
#include "ui/page_registry.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/common.h"
#include "ui/widgets/empty_state.h"
#include "ui/widgets/filled_button.h"
#include "ui/widgets/shared_views.h"

#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace conversation {
namespace {

// The list area: the wallpaper under whichever view it shows.
class ListArea : public QWidget {
public:
    explicit ListArea(UiContext ctx) : _ctx(ctx)
    {
        setObjectName(QStringLiteral("listArea"));
        // A background chosen in the settings shows at once behind the open chat.
        if (_ctx.client && _ctx.client->prefs())
            connect(_ctx.client->prefs(), &Prefs::keyChanged, this, [this](const QString &key) {
                // The signal comes for any preference, so only a change of this key repaints the
                // area.
                if (key == u"wallpaper")
                    update();
            });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Without a client or its preferences the index is 0. A stored index passes through the
        // clamp too before it picks a wallpaper.
        const int wallpaper = _ctx.client && _ctx.client->prefs() ? _ctx.client->prefs()->wallpaper() : 0;
        theme::paintWallpaper(p, rect(), QColors::of(this), theme::clampWallpaper(wallpaper));
    }

private:
    UiContext _ctx;
};

} // namespace

// ---- the frame -------------------------------------------------------------------------

void ChatScreen::build()
{
    // refreshFrame() takes a null _column to mean that nothing is built yet. The parts are added
    // from top to bottom, and that is their order on the screen.
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(0);
    // This creates _top, so it has to run before the two lines that take the bar and the pinned
    // slot from it.
    buildTop();
    _column->addWidget(_top->bar());
    _column->addWidget(_top->pinnedSlot());

    _area = new ListArea(_ctx);
    _areaStack = new QStackedLayout(_area);
    _follow = new ListController(_ctx, _chatId, _ctl, _timings, _rows.get(), this);
    // The list controller calls back through these two when the frame has to choose another view
    // or move its overlays. refreshOverlays() returns while _down is null, so a call during the
    // rest of build() does no harm there.
    _follow->setFrame([this] { refreshArea(); }, [this] { refreshOverlays(); });
    _list = _follow->list();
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
    // The pill behind the note is painted in eventFilter() on _emptyView. The label is a child of
    // that view, so its text is drawn over the pill.
    _emptyView->installEventFilter(this);
    _areaStack->addWidget(_emptyView);
    // The stretch of 1 gives the list area the height that the top and the bottom area leave.
    _column->addWidget(_area, 1);

    // The button and the day label are children of the area but not pages of its stack, so they
    // float over whichever view is current. No layout moves them; placeOverlays() does.
    _down = new DownButton(_timings.buttonScaleMs, _area);
    connect(_down, &QAbstractButton::clicked, this, [this] { common::Request(this).start(toBottom()); });
    _day = new DayLabel(_timings.dayFadeMs, _area);
    _follow->setDayLabel(_day);
    // The area can change height while the screen keeps its size, for example when the pinned slot
    // appears. resizeEvent() does not run then, so the filter catches the area's own resize.
    _area->installEventFilter(this);

    // The bottom area gets a function instead of a finished widget, so makeComposer() runs when
    // the bottom area asks for a composer.
    _bottom = new BottomArea(_ctx, _chatId, [this] { return makeComposer(); });
    _column->addWidget(_bottom);

    _overlay = new DropOverlay(this);
    // This comes last because it uses the top, the area, the bottom area and the overlays without
    // testing each of them.
    refreshFrame();
}

void ChatScreen::buildTop()
{
    _top = new ChatTop(_ctx, _chatId, _ctl, _embedded, _timings.searchDelayMs, this);
    _top->setWide(_wide);
    connect(_top, &ChatTop::jumpRequested, this, [this](qint64 id) { common::Request(this).start(jumpTo(id)); });
    connect(_top, &ChatTop::replyStarted, this, &ChatScreen::focusComposer);
    ChatHeader *bar = _top->bar();
    connect(bar, &ChatHeader::backRequested, this, &ChatScreen::back);
    connect(bar, &ChatHeader::copySelected, this, &ChatScreen::copySelected);
    connect(bar, &ChatHeader::forwardSelected, this, &ChatScreen::forwardSelected);
    connect(bar, &ChatHeader::deleteSelected, this, &ChatScreen::deleteSelected);
}

void ChatScreen::refreshHeader()
{
    if (!_ended && _top)
        _top->refresh();
}

void ChatScreen::refreshPinned()
{
    if (!_ended && _top)
        _top->refreshPinned();
}

void ChatScreen::startSearch()
{
    if (_top)
        _top->startSearch();
}

void ChatScreen::openInfo() { pages::show(this, _ctx, pages::ChatInfo{_chatId}); }

void ChatScreen::openChatMenu(QPoint globalPos)
{
    if (_top)
        _top->openChatMenu(globalPos);
}

void ChatScreen::back()
{
    // The first part that takes the action ends it: the top, then the composer. The chat closes
    // only when neither had anything to step back from.
    if (_top && _top->back())
        return;
    // The bottom area holds the composer as a widget. The cast gives null for a missing composer
    // and for one that is not a ComposerSlot, and both go on to closing the chat.
    if (auto *slot = dynamic_cast<ComposerSlot *>(_bottom ? _bottom->composer() : nullptr); slot && slot->handleBack())
        return;
    if (_ctx.nav)
        _ctx.nav->closeChat();
}

void ChatScreen::refreshFrame()
{
    if (!_column)
        return;
    const Chat *c = chat();
    // Without the chat the page is empty: no header, no list, no bottom area.
    _top->bar()->setVisible(c);
    _area->setVisible(c);
    _bottom->setVisible(c);
    refreshHeader();
    refreshPinned();
    _bottom->refresh();
    // The area goes before the overlays, because refreshOverlays() asks the stack which view is
    // current.
    refreshArea();
    refreshOverlays();
    // The screen's own paint is its background, which only the chat's presence decides;
    // the parts repaint themselves as they change.
    if (_paintedWithChat != bool(c)) {
        _paintedWithChat = bool(c);
        update();
    }
}

void ChatScreen::refreshArea()
{
    if (!_areaStack || !_ctl)
        return;
    const Chat *c = chat();
    QWidget *show = _list;
    // Any message in the window keeps the list on screen, even while more is loading or after a
    // failed load. The other three views are for an empty window only.
    if (_ctl->messages().isEmpty()) {
        // Loading is tested before the error, so a retry shows the spinner even if the last error
        // is still set.
        if (_ctl->loading()) {
            show = _loadingView;
        } else if (!_ctl->error()) {
            // The text is set at each refresh because it depends on the chat's type. Without a
            // chat the type is empty and the general note is used.
            static_cast<QLabel *>(_emptyNote)->setText(emptyNote(c ? c->type : QString()));
            show = _emptyView;
        } else {
            // The error view is built at the first failure and kept; later failures change only
            // its subtitle.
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
    // The button stays hidden over the spinner, the empty note and the error, where there is no
    // list to scroll.
    const bool listShown = _areaStack->currentWidget() == _list;
    _down->setShown(_follow->showDown() && listShown);
    // The chat's own unread count goes first: 3 unread with 5 new below shows 3, and 0 unread with
    // 5 new shows 5.
    _down->setBadge(badgeCount(c ? c->unread : 0, _follow->newCount()));
    placeOverlays();
}

void ChatScreen::placeOverlays()
{
    if (!_area)
        return;
    // The first two are placed in the area's coordinates. The drop overlay is a child of the
    // screen and covers all of it, the header and bottom area included.
    _down->place(_area->rect());
    _day->place(_area->rect());
    _overlay->setGeometry(rect());
    _overlay->raise();
}

QWidget *ChatScreen::makeComposer()
{
    ComposerWiring wiring;
    wiring.ctx = _ctx;
    wiring.ctl = _ctl;
    wiring.chatId = _chatId;
    // The callbacks below may run after the screen is gone, so each tests this pointer before it
    // uses the screen.
    QPointer<ChatScreen> self(this);
    wiring.screen = this;
    // afterSend also clears the reply, while onSent only takes the list to the bottom.
    wiring.afterSend = [self] {
        if (self)
            self->afterSend();
    };
    wiring.onSent = [self] {
        if (self)
            common::Request(self).start(self->toBottom());
    };
    wiring.onAttach = [self] {
        if (!self)
            return;
        // The reply is read here, as attaching starts, so a reply chosen later does not change
        // this one. afterSend() clears it through the callback.
        common::Request(self).start(attach::attachTo(
                self, self->context(), self->chatId(),
                [self] {
                    if (self)
                        self->afterSend();
                },
                self->ctl() ? self->ctl()->replyTo() : nullptr));
    };
    QWidget *composer = composerHost(wiring);
    // A name set by the host is kept; "composer" is only for a widget that has none.
    composer->setObjectName(composer->objectName().isEmpty() ? QStringLiteral("composer") : composer->objectName());
    return composer;
}

void ChatScreen::runPanelAction()
{
    if (_bottom)
        _bottom->runAction();
}

void ChatScreen::afterSend()
{
    if (_ctl)
        _ctl->setReply(nullptr);
    common::Request(this).start(toBottom());
}

// ---- input ---------------------------------------------------------------------------------

void ChatScreen::keyPressEvent(QKeyEvent *e)
{
    // Without a chat Escape goes to the base class, which leaves it for the parent widget.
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
    // The test is for any URLs, so web links and folders pass it too. dropEvent() sorts them out
    // through droppedFiles().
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
    // Qt sends no leave event after a drop, so the overlay has to be hidden here as well.
    setDragging(false);
    const QStringList paths = droppedFiles(e->mimeData()->urls());
    e->acceptProposedAction();
    if (paths.isEmpty())
        return;
    // The reply is taken before the sending starts, because afterSend() clears it in the
    // controller.
    MessagePtr reply = _ctl ? _ctl->replyTo() : nullptr;
    QPointer<ChatScreen> self(this);
    common::Request(this).start(attach::sendPaths(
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
    // The filter runs before the view's own paint and does not consume the event. The box is the
    // label's geometry, so the label's margins of 22 and 18 are the padding of the pill.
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
    // The limit itself counts as wide: 460 pixels is wide, 459 is not. The value is stored before
    // the top hears of it.
    _wide = width() >= kWideFrom;
    if (_top)
        _top->setWide(_wide);
    placeOverlays();
}

void ChatScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The colour depends only on whether there is a chat, and refreshFrame() repaints the screen
    // when that changes.
    const QColors &c = QColors::of(this);
    p.fillRect(rect(), chat() ? c.surface : c.chatBackground);
}

} // namespace conversation
