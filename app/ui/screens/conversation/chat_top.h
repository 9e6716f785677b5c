#pragma once
// The conversation screen's top: the header bar in its modes with the chat menu, the
// in-chat search, and the pinned messages with their bar in a slot under the header. It
// reads the chat, the typing users and the window's selection when the screen asks it to
// refresh, and takes the back action's first steps (the selection, then the search).
//
// Dialogs, menus and toasts it opens are the screen's, so it is given the screen as their
// context; the selection's copy, forward and delete stay with the screen's message actions,
// which the screen wires to the bar's signals itself.

#include "core/chat_controller.h"
#include "ui/ui_context.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

class QClient;
class QWidget;

namespace conversation {

class ChatHeader;
class ChatSearch;
class PinnedMessages;
class PinnedBar;

class ChatTop : public QObject {
    Q_OBJECT
public:
    // `screen` is the parent, and the context of what the top opens.
    ChatTop(UiContext ctx, qint64 chatId, ChatControllerPtr ctl, bool embedded, int searchDelayMs, QWidget *screen);

    ChatHeader *bar() const { return _bar; }
    // The pinned bar's slot, hidden while nothing is pinned or the search is on.
    QWidget *pinnedSlot() const { return _pinnedSlot; }
    ChatSearch *search() const { return _search; }
    PinnedMessages *pins() const { return _pins; }
    PinnedBar *pinnedBar() const { return _pinnedBar; }

    // The screen's width class: the header's search button and the chat menu's search entry
    // depend on it. A change shows in the header at once.
    void setWide(bool wide);
    bool wide() const { return _wide; }

    void refresh();
    void refreshPinned();
    // The chat's pinned messages changed: their list is asked for again, and its arrival
    // refreshes the bar.
    void followPins();
    // How often the header and the pinned bar were refreshed.
    int refreshes() const { return _refreshes; }
    int pinnedRefreshes() const { return _pinnedRefreshes; }
    void startSearch();
    void openInfo();
    void openChatMenu(QPoint globalPos);
    // True when a selection was left or the search stopped; otherwise the back action is
    // the composer's or closes the chat.
    bool back();

Q_SIGNALS:
    // A search hit or the pinned bar wants `messageId` in view.
    void jumpRequested(qint64 messageId);
    // The one selected message became the reply target and the selection ended.
    void replyStarted();

private:
    const Chat *chat() const;

    UiContext _ctx;
    QPointer<QClient> _client;
    qint64 _chatId;
    ChatControllerPtr _ctl;
    QPointer<QWidget> _screen;
    bool _wide = true;
    int _refreshes = 0;
    int _pinnedRefreshes = 0;

    ChatSearch *_search = nullptr;
    PinnedMessages *_pins = nullptr;
    ChatHeader *_bar = nullptr;
    QWidget *_pinnedSlot = nullptr;
    PinnedBar *_pinnedBar = nullptr;
};

} // namespace conversation
