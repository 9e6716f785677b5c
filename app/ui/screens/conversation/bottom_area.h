#pragma once
// The conversation's bottom area: the composer, or in its place a one-line panel when the
// user does not write here (join or subscribe, mute or unmute a channel, unblock the peer,
// a deleted account, a group where only admins write). It follows the chat's record when
// the screen refreshes it; which panel shows, its text and what its click asks of the core
// come from bottom_rules.
//
// The composer is the screen's to make (it wires the composer to the list and the
// attachments); the area builds it when the composer's turn comes and keeps it while it lasts.

#include "bottom_rules.h"

#include "ui/ui_context.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QClient;
class QVBoxLayout;

namespace conversation {

class BottomArea : public QWidget {
    Q_OBJECT
public:
    BottomArea(UiContext ctx, qint64 chatId, std::function<QWidget *()> makeComposer, QWidget *parent = nullptr);

    BottomPanel panel() const { return _panel; }
    // The composer while it shows, else null.
    QWidget *composer() const { return _composer; }

    // The panel for the chat as the client holds it now; nothing changes without the chat.
    void refresh();
    // The panel's action for the chat as it is now (join, mute or unmute, unblock).
    void runAction();

private:
    const Chat *chat() const;

    UiContext _ctx;
    QPointer<QClient> _client;
    qint64 _chatId;
    std::function<QWidget *()> _makeComposer;
    QVBoxLayout *_layout;
    BottomPanel _panel = BottomPanel::Composer;
    bool _built = false;
    QPointer<QWidget> _composer;
    QWidget *_panelWidget = nullptr;
};

} // namespace conversation
