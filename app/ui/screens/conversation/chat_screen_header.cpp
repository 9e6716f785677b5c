// The conversation screen's top: the header in its modes with the chat menu and the
// in-chat search, the pinned bar under it, and the back action they share.

#include "chat_screen.h"

#include "chat_header.h"
#include "chat_search.h"
#include "pinned_bar.h"

#include "core/app.h"
#include "core/chat_ops.h"
#include "core/client.h"
#include "core/format.h"
#include "ui/nav.h"
#include "ui/page_registry.h"
#include "ui/screens/flows/chat_actions.h"
#include "ui/widgets/common.h"
#include "ui/widgets/menus.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace conversation {

void ChatScreen::buildHeader()
{
    // The two loaders below hold the client weakly and the chat id by value, so they do not depend
    // on the screen's members when they run.
    QPointer<QClient> client = _client;
    const qint64 chatId = _chatId;
    _search = new ChatSearch(
            [client, chatId](QString q) -> QCoro::Task<QList<Message>> {
                return chat_ops::searchChat(client, chatId, std::move(q));
            },
            _timings.searchDelayMs, this);
    _pins = new PinnedMessages(
            [client, chatId]() -> QCoro::Task<QList<Message>> { return chat_ops::pinnedMessages(client, chatId); },
            this);
    _headerBar = new ChatHeader(_ctx, _embedded, _search, this);
    _header = _headerBar;

    QPointer<ChatScreen> self(this);
    // A search changes both parts: the header changes its mode, and refreshPinned() hides the
    // pinned slot while the search is on.
    connect(_search, &ChatSearch::changed, this, [this] {
        refreshHeader();
        refreshPinned();
    });
    connect(_search, &ChatSearch::jump, this, [this](qint64 id) { app::spawn(QStringLiteral("chat"), jumpTo(id)); });
    connect(_search, &ChatSearch::failed, this, [this](const QString &text) { common::toast(this, text); });
    connect(_pins, &PinnedMessages::changed, this, &ChatScreen::refreshPinned);

    connect(_headerBar, &ChatHeader::backRequested, this, &ChatScreen::back);
    connect(_headerBar, &ChatHeader::infoRequested, this, &ChatScreen::openInfo);
    connect(_headerBar, &ChatHeader::searchRequested, this, &ChatScreen::startSearch);
    connect(_headerBar, &ChatHeader::menuRequested, this, &ChatScreen::openChatMenu);
    connect(_headerBar, &ChatHeader::cancelSelection, this, &ChatScreen::leaveSelection);
    connect(_headerBar, &ChatHeader::replySelected, this, [this] {
        if (!_ctl)
            return;
        // A reply has one target, so any other number of chosen messages does nothing. The local
        // list holds its own pointers, so the message outlives the clearing of the selection
        // below.
        const QList<MessagePtr> chosen = _ctl->selectedMessages();
        if (chosen.size() != 1)
            return;
        _ctl->setReply(chosen.first());
        leaveSelection();
        focusComposer();
    });
    connect(_headerBar, &ChatHeader::copySelected, this, &ChatScreen::copySelected);
    connect(_headerBar, &ChatHeader::forwardSelected, this, &ChatScreen::forwardSelected);
    connect(_headerBar, &ChatHeader::deleteSelected, this, &ChatScreen::deleteSelected);

    _pinnedSlot = new QWidget;
    _pinnedSlot->setObjectName(QStringLiteral("pinnedSlot"));
    auto *slotLayout = new QVBoxLayout(_pinnedSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    QPointer<QClient> names = _client;
    // The bar asks for sender names through this function when it makes its preview. Once the
    // client is gone the name is an empty string.
    _pinnedBar = new PinnedBar([names](const Message &m) {
        return format::messagePreview(m, [names](qint64 id) { return names ? names->userName(id) : QString(); });
    });
    slotLayout->addWidget(_pinnedBar);
    // The slot starts hidden; refreshPinned() shows it once there is a pinned message.
    _pinnedSlot->hide();
    connect(_pinnedBar, &PinnedBar::tapped, this, [this] {
        // An id of 0 means there is nowhere to jump.
        if (const qint64 id = _pins->tap())
            app::spawn(QStringLiteral("chat"), jumpTo(id));
    });
    connect(_pinnedBar, &PinnedBar::unpinRequested, this, [this] {
        const Message *m = _pins->shown();
        if (!m || !_ctl)
            return;
        ChatControllerPtr ctl = _ctl;
        // shown() gives a pointer into the pinned list's state, which may change while the request
        // is on its way. The task therefore works on a copy of the message and on its own
        // controller pointer.
        auto message = std::make_shared<Message>(*m);
        // This lambda is a coroutine, and its captures live in the lambda object rather than in
        // the coroutine's frame. The function object must therefore live until the task ends, so
        // don't replace it with a temporary.
        std::function<QCoro::Task<>()> unpin = [ctl, message]() -> QCoro::Task<> { co_await ctl->pin(message, false); };
        app::spawn(QStringLiteral("chat"), common::guard(this, std::move(unpin)));
    });
}

void ChatScreen::refreshHeader()
{
    // The refresh can be asked for before the header exists or after the screen has ended, and it
    // then does nothing.
    if (_ended || !_headerBar || !_client)
        return;
    ChatHeader::State s;
    const Chat *c = chat();
    s.chat = c;
    s.wide = _wide;
    if (c) {
        // A QHash keeps no order, so it serves only to look up the entry for each id. The order
        // comes from typersIn() in the loop below.
        const QHash<qint64, QString> typing = _client->typingIn(_chatId);
        // In the order they started typing: the first of them is the one named.
        for (qint64 id : _client->typersIn(_chatId))
            s.status.typing.append({id, typing.value(id)});
        s.status.chat = s.chat;
        // Only a private chat has a single other user whose state the status line can show.
        if (c->type == u"private")
            s.status.peer = _client->user(c->peerId);
        // The state carries this function into the header, so it holds the client weakly and not
        // through the screen.
        QPointer<QClient> client = _client;
        s.status.userName = [client](qint64 id) { return client ? client->userName(id) : QString(); };
    }
    if (_ctl) {
        // The count and the text flag are worked out afresh at each refresh. One chosen message
        // with text is enough for the flag, so a photo without a caption beside a text message
        // still sets it.
        const QList<MessagePtr> chosen = _ctl->selectedMessages();
        s.selected = int(chosen.size());
        s.anySelectedText
                = std::any_of(chosen.begin(), chosen.end(), [](const MessagePtr &m) { return !m->text.isEmpty(); });
    }
    s.canForward = true;
    s.canDelete = true;
    _headerBar->refresh(s);
}

void ChatScreen::refreshPinned()
{
    if (_ended || !_pins || !_pinnedSlot)
        return;
    const Chat *c = chat();
    // The count goes to the pinned list before shown() is read, so the bar is filled from the
    // state after that call.
    if (c)
        _pins->follow(c->pinnedCount);
    const Message *shown = _pins->shown();
    // The slot needs a chat, a message to show and no search in progress.
    const bool visible = c && shown && !(_search && _search->searching());
    // The clamp keeps the position inside the list: with 3 pinned messages an index of 5 becomes 2
    // and −1 becomes 0. It needs at least one message, since std::clamp requires its lower bound
    // not to exceed the upper one.
    if (visible)
        _pinnedBar->set(*shown, std::clamp(_pins->index(), 0, int(_pins->pinned().size()) - 1),
                        int(_pins->pinned().size()), canPin(*c));
    _pinnedSlot->setVisible(visible);
}

void ChatScreen::startSearch()
{
    if (_search)
        _search->start();
}

void ChatScreen::openInfo() { pages::show(this, _ctx, pages::ChatInfo{_chatId}); }

void ChatScreen::openChatMenu(QPoint globalPos)
{
    const Chat *c = chat();
    if (!c)
        return;
    // The chat may change or go away while the menu is open. The actions keep this copy, so they
    // act on the chat as it was when the menu opened.
    const Chat copy = *c;
    QPointer<ChatScreen> self(this);
    const UiContext ctx = _ctx;
    QList<menus::MenuAction> actions;
    // chatMenuEntries() decides which entries appear and in what order; the switch only gives each
    // its icon, label and action.
    for (ChatMenuEntry e : chatMenuEntries(copy, _wide)) {
        switch (e) {
        case ChatMenuEntry::Search:
            // An action may be chosen after the screen is gone, so this one and those below test
            // self first.
            actions.append({QStringLiteral("search"),
                            format::tr(QStringLiteral("Поиск в чате"), QStringLiteral("Search in chat")), [self] {
                                if (self)
                                    self->startSearch();
                            }});
            break;
        case ChatMenuEntry::Info:
            // Only the label depends on the chat's type; the action opens the same page for both.
            actions.append({QStringLiteral("info"),
                            copy.type == u"private" ? format::tr(QStringLiteral("Профиль"), QStringLiteral("Profile"))
                                                    : format::tr(QStringLiteral("О чате"), QStringLiteral("Chat info")),
                            [self] {
                                if (self)
                                    self->openInfo();
                            }});
            break;
        case ChatMenuEntry::Mute:
        case ChatMenuEntry::Unmute:
            // Both cases share one action, toggleMute(), and differ only in icon and label.
            actions.append({e == ChatMenuEntry::Unmute ? QStringLiteral("volume_up") : QStringLiteral("volume_off"),
                            e == ChatMenuEntry::Unmute
                                    ? format::tr(QStringLiteral("Включить звук"), QStringLiteral("Unmute"))
                                    : format::tr(QStringLiteral("Отключить звук"), QStringLiteral("Mute")),
                            [self, ctx, copy] {
                                if (self)
                                    app::spawn(QStringLiteral("chat"), flows::toggleMute(self, ctx, copy));
                            }});
            break;
        case ChatMenuEntry::ClearHistory:
            actions.append({QStringLiteral("cleaning_services"),
                            format::tr(QStringLiteral("Очистить переписку"), QStringLiteral("Clear history")),
                            [self, ctx, copy] {
                                if (self)
                                    app::spawn(QStringLiteral("chat"), flows::clearHistory(self, ctx, copy));
                            }});
            break;
        case ChatMenuEntry::Delete:
            actions.append({QStringLiteral("delete"), flows::deleteChatLabel(copy),
                            [self, ctx, copy] {
                                if (self)
                                    app::spawn(QStringLiteral("chat"), flows::deleteChat(self, ctx, copy));
                            },
                            true});
            break;
        }
    }
    // The position arrives in global coordinates, and the menu is given it in those of the window.
    QWidget *win = window();
    app::spawn(QStringLiteral("chat"), menus::showContextMenu(this, win->mapFromGlobal(globalPos), actions));
}

void ChatScreen::back()
{
    // A selection or a running search takes the whole action, so one press never also closes the
    // chat.
    switch (backStep(_ctl && !_ctl->selected().isEmpty(), _search && _search->searching())) {
    case BackStep::ClearSelection:
        leaveSelection();
        return;
    case BackStep::StopSearch:
        _search->stop();
        return;
    // Whether the composer has something to step back from is known only by asking it, so these
    // two cases both go on to the code below.
    case BackStep::Composer:
    case BackStep::CloseChat:
        break;
    }
    if (auto *slot = dynamic_cast<ComposerSlot *>(_composer.data()); slot && slot->handleBack())
        return;
    if (_ctx.nav)
        _ctx.nav->closeChat();
}

} // namespace conversation
