#pragma once
// Actions on a whole chat, shared by the conversation header, the chat details and the
// chat list's row menu: delete or leave, mute, clear the history, list flags. Each asks
// where it must, sends one request through common::Request, and leaves the local state to
// the client (the reply is adopted, or the server's update arrives).

#include "core/models.h"
#include "core/requests.h"
#include "ui/ui_context.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QWidget;

namespace flows {

// "1 January 2100": the mute end of "Forever".
inline constexpr qint64 kMuteForever = 4102444800;

QString deleteChatLabel(const Chat &chat);

// The delete dialog of a chat: its title, text, button, and whether the action is for
// everyone by itself (an owner's deletion) or by a box (a private chat).
struct DeleteDialog {
    QString title;
    QString text;
    QString button;
    bool forAll = false;
    bool offersBox = false;
};
DeleteDialog deleteDialog(const Chat &chat);
// The mute choices offered at `nowSecs`: values in order of the sheet.
QList<qint64> muteValues(qint64 nowSecs);

QCoro::Task<> deleteChat(QWidget *context, UiContext ctx, Chat chat);
QCoro::Task<> toggleMute(QWidget *context, UiContext ctx, Chat chat);
QCoro::Task<> clearHistory(QWidget *context, UiContext ctx, Chat chat);
// One of the user's own settings of the chat; true when the server took it while
// `context` was still in place.
QCoro::Task<bool> setChatFlag(QWidget *context, UiContext ctx, Chat chat, ChatSettingsEdit flags);

} // namespace flows
