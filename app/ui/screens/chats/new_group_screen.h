#pragma once
// Creating groups and channels: the group flow (pick people, then name the group), the
// group form and the channel form. Each form creates the chat on the server, hands the
// reply to the client and opens the new chat, which closes the pages over the list.

#include "ui/ui_context.h"
#include "ui/widgets/photo_button.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace common {
class FilledButton;
}

namespace new_chat {

// Picks people ("Next" with anybody or nobody), then, while `context` is still shown,
// opens the group form with them; closing the picker ends the flow.
QCoro::Task<> startNewGroup(QWidget *context, UiContext ctx);

class NewGroupScreen : public QWidget {
    Q_OBJECT
public:
    NewGroupScreen(const UiContext &ctx, QList<qint64> pickedUserIds, common::AvatarPicker pick = {},
                   QWidget *parent = nullptr);

    const QList<qint64> &pickedUserIds() const { return _picked; }
    bool busy() const { return _busy; }
    QLineEdit *nameField() const { return _name; }
    QAbstractButton *createButton() const;
    common::PhotoButton *photoButton() const { return _photo; }
    QLabel *summary() const { return _summary; }

    // Creates the group (the button and Enter in the name field).
    void _create();

protected:
    void showEvent(QShowEvent *) override;
    void paintEvent(QPaintEvent *) override;

private:
    void refreshSummary();
    void setBusy(bool busy);

    UiContext _ctx;
    QList<qint64> _picked;
    bool _busy = false;
    common::PhotoButton *_photo;
    QLineEdit *_name;
    QLabel *_summary;
    common::FilledButton *_createButton;
};

class NewChannelScreen : public QWidget {
    Q_OBJECT
public:
    explicit NewChannelScreen(const UiContext &ctx, QWidget *parent = nullptr);

    bool busy() const { return _busy; }
    QLineEdit *nameField() const { return _name; }
    QPlainTextEdit *aboutField() const { return _about; }
    QLineEdit *usernameField() const { return _username; }
    QAbstractButton *createButton() const;

    // Creates the channel (the button only: no field submits on Enter).
    void _create();

protected:
    void showEvent(QShowEvent *) override;
    void paintEvent(QPaintEvent *) override;

private:
    void fitAbout();
    void setBusy(bool busy);

    UiContext _ctx;
    bool _busy = false;
    QLineEdit *_name;
    QPlainTextEdit *_about;
    QLineEdit *_username;
    common::FilledButton *_createButton;
};

} // namespace new_chat
