#pragma once
// Stand-ins for the pages the shell opens before their own screens exist: the conversation
// page, code entry, a user's profile and the settings hub.
// Each has its page bar and its title, so navigation can be followed.

#include "ui/ui_context.h"

#include <QPointer>
#include <QWidget>

namespace placeholders {

// A page with a page bar titled `title` and an empty body.
QWidget *page(const QString &title, const QString &objectName);
QWidget *enterCodeScreen();
QWidget *userProfileScreen(qint64 userId);
QWidget *settingsScreen();

// The conversation page of one chat: its title in a header (with a back button when not
// embedded); it takes the message requests meant for its chat.
class ChatPage : public QWidget {
    Q_OBJECT
public:
    ChatPage(UiContext ctx, qint64 chatId, bool embedded, QWidget *parent = nullptr);
    qint64 chatId() const { return _chatId; }
    bool embedded() const { return _embedded; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void takeFocus();
    UiContext _ctx;
    qint64 _chatId;
    bool _embedded;
};

} // namespace placeholders
