#pragma once
// The details page of a group or channel: its photo, title and counts, the action tiles,
// the description and public link, the members, and the rows that delete, leave or join.
// What it knows and does is its state (chat_details_state.h); each change of the chat
// draws again the parts it names, in place; it closes itself once when the chat is gone.

#include "details_rules.h"

#include "ui/ui_context.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class QClient;

namespace common {
class PageBar;
class IconButton;
} // namespace common
namespace shared {
class MenuRow;
}

namespace details {

class ActionTile;
class ChatDetailsState;
class MemberSection;
class ProfileHeader;

class ChatDetailsScreen : public QWidget {
    Q_OBJECT
public:
    ChatDetailsScreen(UiContext ctx, qint64 chatId, QWidget *parent = nullptr);

    qint64 chatId() const { return _chatId; }
    const Chat *chat() const;
    bool closed() const { return _closed; }
    ChatDetailsState *state() const { return _state; }
    MemberSection *members() const { return _members; }
    ProfileHeader *header() const { return _header; }
    void refresh(ChatDetailsParts parts = allChatDetailsParts);

private:
    static QCoro::Task<> runLeaveKeep(QPointer<ChatDetailsScreen> self);

    UiContext _ctx;
    QPointer<QClient> _client;
    qint64 _chatId;
    ChatDetailsState *_state;
    bool _closed = false;
    common::PageBar *_bar = nullptr;
    common::IconButton *_edit = nullptr;
    QWidget *_body = nullptr;
    ProfileHeader *_header = nullptr;
    QWidget *_actions = nullptr;
    ActionTile *_mute = nullptr;
    ActionTile *_media = nullptr;
    ActionTile *_add = nullptr;
    ActionTile *_link = nullptr;
    shared::MenuRow *_about = nullptr;
    shared::MenuRow *_username = nullptr;
    MemberSection *_members = nullptr;
    shared::MenuRow *_delete = nullptr;
    shared::MenuRow *_join = nullptr;
    shared::MenuRow *_leaveKeep = nullptr;
};

} // namespace details
