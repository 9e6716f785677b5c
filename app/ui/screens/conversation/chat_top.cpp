// The conversation screen's top: the header in its modes with the chat menu and the
// in-chat search, the pinned bar under it, and the back action's first steps.

#include "chat_top.h"

#include "chat_header.h"
#include "chat_search.h"
#include "header_rules.h"
#include "pinned_bar.h"

#include "core/app.h"
#include "core/ops/messages.h"
#include "core/ops/search.h"
#include "core/client.h"
#include "core/format.h"
#include "ui/page_registry.h"
#include "ui/screens/flows/chat_actions.h"
#include "ui/widgets/common.h"
#include "ui/widgets/menus.h"
#include "ui/widgets/request.h"

#include <QVBoxLayout>

#include <algorithm>

namespace conversation {

// Two sources, the search and the pins, feed two views, the header and the pinned bar. The lambdas
// given to the sources capture the client as a QPointer and the chat id by value, so they do not
// depend on this object. The widgets' signals come back here and become controller calls, dialogs
// or jumpRequested.
ChatTop::ChatTop(UiContext ctx, qint64 chatId, ChatControllerPtr ctl, bool embedded, int searchDelayMs, QWidget *screen)
    : QObject(screen), _ctx(ctx), _client(ctx.client), _chatId(chatId), _ctl(std::move(ctl)), _screen(screen)
{
    QPointer<QClient> client = _client;
    _search = new ChatSearch(
            [client, chatId](QString q) -> QCoro::Task<QList<Message>> {
                return ops::search::inChat(client, chatId, std::move(q));
            },
            searchDelayMs, this);
    _pins = new PinnedMessages(
            [client, chatId]() -> QCoro::Task<QList<Message>> { return ops::messages::pinned(client, chatId); }, this);
    _bar = new ChatHeader(_ctx, embedded, _search, screen);

    // The pinned bar follows the search as well as the header does, because refreshPinned hides
    // the slot while searching() is true.
    connect(_search, &ChatSearch::changed, this, [this] {
        refresh();
        refreshPinned();
    });
    connect(_search, &ChatSearch::jump, this, &ChatTop::jumpRequested);
    connect(_search, &ChatSearch::failed, this, [this](const QString &text) { common::toast(_screen, text); });
    connect(_pins, &PinnedMessages::changed, this, &ChatTop::refreshPinned);
    if (_client)
        connect(_client, &QClient::connChanged, this, [this](ConnState state) {
            if (state == ConnState::online)
                _pins->retry();
        });

    connect(_bar, &ChatHeader::infoRequested, this, &ChatTop::openInfo);
    connect(_bar, &ChatHeader::searchRequested, this, &ChatTop::startSearch);
    connect(_bar, &ChatHeader::menuRequested, this, &ChatTop::openChatMenu);
    connect(_bar, &ChatHeader::cancelSelection, this, [this] {
        if (_ctl)
            _ctl->clearSelection();
    });
    connect(_bar, &ChatHeader::replySelected, this, [this] {
        if (!_ctl)
            return;
        // The messages are taken before the selection is cleared, and exactly one is required:
        // with none or several the selection stays as it was. replyStarted goes out last, when the
        // reply target is set and the header has left its selection mode.
        const QList<MessagePtr> chosen = _ctl->selectedMessages();
        if (chosen.size() != 1)
            return;
        _ctl->setReply(chosen.first());
        _ctl->clearSelection();
        Q_EMIT replyStarted();
    });

    _pinnedSlot = new QWidget;
    _pinnedSlot->setObjectName(QStringLiteral("pinnedSlot"));
    auto *slotLayout = new QVBoxLayout(_pinnedSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    QPointer<QClient> names = _client;
    _pinnedBar = new PinnedBar([names](const Message &m) {
        return format::messagePreview(m, [names](qint64 id) { return names ? names->userName(id) : QString(); });
    });
    slotLayout->addWidget(_pinnedBar);
    // Hidden explicitly, so that showing the parent does not show an empty slot. From here on
    // refreshPinned decides.
    _pinnedSlot->hide();
    connect(_pinnedBar, &PinnedBar::tapped, this, [this] {
        // An id of 0 from tap() means there is nothing to jump to.
        if (const qint64 id = _pins->tap())
            Q_EMIT jumpRequested(id);
    });
    connect(_pinnedBar, &PinnedBar::unpinRequested, this, [this] {
        const Message *m = _pins->shown();
        if (!m || !_ctl)
            return;
        common::Request(_screen, _ctx).start(ops::messages::pin(_client, m->id, false));
    });
}

// The pointer belongs to the client's chat list and is null without a client or when the chat is
// not in the list. Use it at once; openChatMenu takes a copy because its actions run later.
const Chat *ChatTop::chat() const { return _client ? _client->chats().find(_chatId) : nullptr; }

// Builds a whole new State from the client and the controller on each call, so the header keeps
// nothing from an earlier mode. Without a client it returns before counting, and the header stays
// as it was.
void ChatTop::refresh()
{
    if (!_client)
        return;
    ++_refreshes;
    ChatHeader::State s;
    const Chat *c = chat();
    s.chat = c;
    s.wide = _wide;
    if (c) {
        const QHash<qint64, QString> typing = _client->typingIn(_chatId);
        // In the order they started typing: the first of them is the one named.
        for (qint64 id : _client->typersIn(_chatId))
            s.status.typing.append({id, typing.value(id)});
        s.status.chat = s.chat;
        if (c->type == u"private")
            s.status.peer = _client->user(c->peerId);
        // The name lookup is handed over inside the state and may be called after this function
        // has returned, so it checks a QPointer and gives an empty name once the client is gone.
        QPointer<QClient> client = _client;
        s.status.userName = [client](qint64 id) { return client ? client->userName(id) : QString(); };
    }
    if (_ctl) {
        const QList<MessagePtr> chosen = _ctl->selectedMessages();
        s.selected = int(chosen.size());
        // False for an empty selection; one message with text among several without is enough to
        // make it true.
        s.anySelectedText
                = std::any_of(chosen.begin(), chosen.end(), [](const MessagePtr &m) { return !m->text.isEmpty(); });
    }
    s.canForward = true;
    s.canDelete = true;
    _bar->refresh(s);
}

void ChatTop::setWide(bool wide)
{
    if (wide == _wide)
        return;
    _wide = wide;
    refresh();
}

void ChatTop::followPins()
{
    if (const Chat *c = chat())
        _pins->follow(c->pinnedCount);
}

// Runs on the pins' own changed signal and also calls follow(), so follow() must not announce a
// change when the count is the same, or the two would call each other without end.
void ChatTop::refreshPinned()
{
    ++_pinnedRefreshes;
    const Chat *c = chat();
    if (c)
        _pins->follow(c->pinnedCount);
    const Message *shown = _pins->shown();
    const bool visible = c && shown && !_search->searching();
    // The bar is filled only when it is about to show; while hidden it keeps its old content. The
    // index is held within the list: with 3 pinned messages an index of 5 becomes 2, the last one.
    if (visible)
        _pinnedBar->set(*shown, std::clamp(_pins->index(), 0, int(_pins->pinned().size()) - 1),
                        int(_pins->pinned().size()), canPin(*c));
    _pinnedSlot->setVisible(visible);
}

void ChatTop::startSearch() { _search->start(); }

void ChatTop::openInfo()
{
    if (_screen)
        pages::show(_screen, _ctx, pages::ChatInfo{_chatId});
}

// Builds the menu from the entries chatMenuEntries allows for this chat and width. The actions run
// when the user picks one, by which time the chat, this object or the screen may be gone, so they
// capture a copy of the chat and guarded pointers and test these first.
void ChatTop::openChatMenu(QPoint globalPos)
{
    const Chat *c = chat();
    if (!c || !_screen)
        return;
    const Chat copy = *c;
    QPointer<ChatTop> self(this);
    QPointer<QWidget> screen = _screen;
    const UiContext ctx = _ctx;
    QList<menus::MenuAction> actions;
    for (ChatMenuEntry e : chatMenuEntries(copy, _wide)) {
        switch (e) {
        case ChatMenuEntry::Search:
            actions.append({QStringLiteral("search"),
                            format::tr(QStringLiteral("Поиск в чате"), QStringLiteral("Search in chat")), [self] {
                                if (self)
                                    self->startSearch();
                            }});
            break;
        case ChatMenuEntry::Info:
            actions.append({QStringLiteral("info"),
                            copy.type == u"private" ? format::tr(QStringLiteral("Профиль"), QStringLiteral("Profile"))
                                                    : format::tr(QStringLiteral("О чате"), QStringLiteral("Chat info")),
                            [self] {
                                if (self)
                                    self->openInfo();
                            }});
            break;
        case ChatMenuEntry::Mute:
        // Both entries run the same toggle and differ in icon and label alone.
        case ChatMenuEntry::Unmute:
            actions.append({e == ChatMenuEntry::Unmute ? QStringLiteral("volume_up") : QStringLiteral("volume_off"),
                            e == ChatMenuEntry::Unmute
                                    ? format::tr(QStringLiteral("Включить звук"), QStringLiteral("Unmute"))
                                    : format::tr(QStringLiteral("Отключить звук"), QStringLiteral("Mute")),
                            [screen, ctx, copy] {
                                if (screen)
                                    common::Request(screen).start(flows::toggleMute(screen, ctx, copy));
                            }});
            break;
        case ChatMenuEntry::ClearHistory:
            actions.append({QStringLiteral("cleaning_services"),
                            format::tr(QStringLiteral("Очистить переписку"), QStringLiteral("Clear history")),
                            [screen, ctx, copy] {
                                if (screen)
                                    common::Request(screen).start(flows::clearHistory(screen, ctx, copy));
                            }});
            break;
        case ChatMenuEntry::Delete:
            actions.append({QStringLiteral("delete"), flows::deleteChatLabel(copy),
                            [screen, ctx, copy] {
                                if (screen)
                                    common::Request(screen).start(flows::deleteChat(screen, ctx, copy));
                            },
                            true});
            break;
        }
    }
    // The click comes in screen coordinates and is passed on in the window's: with the window's
    // content at (100, 50), a click at (340, 90) becomes (240, 40).
    QWidget *win = _screen->window();
    common::Request(_screen).start(menus::showContextMenu(_screen, win->mapFromGlobal(globalPos), actions));
}

// One call ends at most one thing, so leaving a selection and then a search takes two presses. For
// the composer's step and for closing the chat nothing is done here, and false tells the caller to
// go on.
bool ChatTop::back()
{
    switch (backStep(_ctl && !_ctl->selected().isEmpty(), _search->searching())) {
    case BackStep::ClearSelection:
        if (_ctl)
            _ctl->clearSelection();
        return true;
    case BackStep::StopSearch:
        _search->stop();
        return true;
    case BackStep::Composer:
    case BackStep::CloseChat:
        break;
    }
    return false;
}

} // namespace conversation
