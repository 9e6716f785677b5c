/*
 * Turns a chosen chat menu entry into a call on a ChatActions table, and shows the menu.
 * showChatMenu builds its items from chatMenuEntries and gives each one its own copy of the chat
 * and the table; a chosen item goes to runChatMenuAction, which picks the function to call.
 * defaultChatActions fills the table with the real flows and the client's read mark. A caller may
 * pass another table, but each function an entry can reach must be set, as they are called without
 * a check.
 */
#include "chat_menu.h"

#include "core/app.h"
#include "core/client.h"
#include "core/format.h"
#include "ui/screens/flows/chat_actions.h"
#include "ui/widgets/common.h"
#include "ui/widgets/menus.h"

#include <QPointer>

namespace chats {

ChatActions defaultChatActions(const UiContext &ui)
{
    ChatActions a;
    a.setChatFlag = [ui](QWidget *context, const Chat &chat, const ChatSettingsEdit &flags) {
        common::Request(context).start(flows::setChatFlag(context, ui, chat, flags));
    };
    a.toggleMute = [ui](QWidget *context, const Chat &chat) {
        common::Request(context).start(flows::toggleMute(context, ui, chat));
    };
    a.deleteChat = [ui](QWidget *context, const Chat &chat) {
        common::Request(context).start(flows::deleteChat(context, ui, chat));
    };
    // The lambda outlives this call, so it holds the client weakly: once the client is gone, a
    // read mark is dropped.
    QPointer<QClient> c(ui.client);
    a.markRead = [c](qint64 chatId, qint64 maxId) {
        if (c)
            c->markRead(chatId, maxId);
    };
    return a;
}

void runChatMenuAction(ChatMenuAction action, const Chat &chat, QWidget *context, const ChatActions &a)
{
    switch (action) {
    // Both pin entries share one branch because the value comes from the chat, not from the
    // action: pinned 0 sends true, pinned 2 sends false.
    case ChatMenuAction::Pin:
    case ChatMenuAction::Unpin:
        a.setChatFlag(context, chat, ChatSettingsEdit{.pinned = pinValueToSend(chat)});
        break;
    case ChatMenuAction::Mute:
    case ChatMenuAction::Unmute:
        a.toggleMute(context, chat);
        break;
    case ChatMenuAction::MarkRead: {
        const MarkReadPlan plan = markReadPlan(chat);
        a.markRead(chat.id, plan.maxId);
        if (plan.clearMark)
            a.setChatFlag(context, chat, ChatSettingsEdit{.unreadMark = false});
        break;
    }
    case ChatMenuAction::MarkUnread:
        a.setChatFlag(context, chat, ChatSettingsEdit{.unreadMark = true});
        break;
    case ChatMenuAction::Archive:
    case ChatMenuAction::Unarchive:
        a.setChatFlag(context, chat, ChatSettingsEdit{.archived = !chat.archived});
        break;
    case ChatMenuAction::Delete:
        a.deleteChat(context, chat);
        break;
    }
}

void showChatMenu(QWidget *context, QPointF windowPos, const Chat &chat, bool muted, const ChatActions &actions)
{
    QList<menus::MenuAction> items;
    // The action runs after the menu has closed, when the widget may already be destroyed; the
    // choice then does nothing.
    QPointer<QWidget> ctx(context);
    for (const ChatMenuEntry &e : chatMenuEntries(chat, muted)) {
        const ChatMenuAction action = e.action;
        items.append({e.icon, e.label,
                      [action, chat, ctx, actions] {
                          if (ctx)
                              runChatMenuAction(action, chat, ctx, actions);
                      },
                      e.danger});
    }
    menus::showContextMenuThen(context, windowPos, items, {}, {});
}

} // namespace chats
