#pragma once
// The page for choosing one chat to forward to: the saved chat first, then the chats the
// user can send to, filtered by title as the user types (no server search). It closes
// with the chosen Chat, or gives nothing when closed another way.

#include "ui/ui_context.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

class QClient;
class QStackedWidget;

namespace common {
class SearchField;
}
namespace chats {
class ChatListView;
}

namespace pickers {

class PickListModel;

class ChatPickerScreen : public QWidget {
    Q_OBJECT
public:
    ChatPickerScreen(const UiContext &ctx, const QString &pageTitle, QWidget *parent = nullptr);

    // A tap on a row: the saved row (id 0) or a chat.
    void tapRow(int row);

    common::SearchField *searchField() const { return _field; }
    chats::ChatListView *listView() const { return _list; }
    PickListModel *model() const { return _model; }
    QWidget *nothingFound() const { return _nothing; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void scheduleRefresh();
    void refresh();
    // The saved chat, created on the server when the client has none.
    QCoro::Task<> pickSaved();

    UiContext _ctx;
    QPointer<QClient> _client;
    bool _refreshQueued = false;
    common::SearchField *_field;
    QStackedWidget *_body;
    chats::ChatListView *_list;
    PickListModel *_model;
    QWidget *_nothing;
};

} // namespace pickers
