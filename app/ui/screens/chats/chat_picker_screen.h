#pragma once
// The page for choosing one chat to forward to: the saved chat first, then the chats the
// user can send to, filtered by title as the user types (no server search). It closes
// with the chosen Chat, or gives nothing when closed another way.

#include "ui/screens/chats/picker_page.h"

#include <QCoro/QCoroTask>

class QStackedWidget;

namespace pickers {

class ChatPickerScreen : public PickerPage {
    Q_OBJECT
public:
    ChatPickerScreen(const UiContext &ctx, const QString &pageTitle, QWidget *parent = nullptr);

    // A tap on a row: the saved row (id 0) or a chat.
    void tapRow(int row);

    QWidget *nothingFound() const { return _nothing; }

private:
    void refresh() override;
    // The saved chat, created on the server when the client has none.
    void pickSaved();

    QStackedWidget *_body;
    QWidget *_nothing;
};

} // namespace pickers
