#pragma once
// The editor of a group or channel: its photo, name and description, for the owner its
// public username, for a group's admins what members may do. One save sends what
// changed since the editor opened; the editor reads the chat once and follows it no
// further. What it edits and sends is its state (chat_editor_state.h).

#include "core/models.h"
#include "ui/screens/flows/avatar_pick.h"
#include "ui/screens/details/chat_editor_rules.h"
#include "ui/ui_context.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;

namespace common {
class Spinner;
class TextButton;
} // namespace common
namespace shared {
class Avatar;
}

namespace details {

// A compact row with a title and a switch at its end.
class SwitchRow : public QAbstractButton {
    Q_OBJECT
public:
    explicit SwitchRow(const QString &title, bool on, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
};

// The photo with its camera badge; a tap asks for a new photo.
class EditPhoto : public QAbstractButton {
    Q_OBJECT
public:
    EditPhoto(const UiContext &ctx, qint64 seed, QWidget *parent = nullptr);
    void setPhoto(const QString &photo, const QString &name);
    shared::Avatar *avatar() const { return _avatar; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    shared::Avatar *_avatar;
    qint64 _seed;
};

class ChatEditorState;

class EditChatScreen : public QWidget {
    Q_OBJECT
public:
    // The chat must be known to the client (the opener checks). Without `pick` the
    // system's file dialog chooses the photo.
    EditChatScreen(const UiContext &ctx, qint64 chatId, flows::FileChooser pick = {}, QWidget *parent = nullptr);

    const Chat &original() const;
    EditorFields fields() const;
    bool saving() const;
    const QString &avatarId() const;
    ChatEditorState *state() const { return _state; }

    QLineEdit *titleField() const { return _title; }
    QPlainTextEdit *aboutField() const { return _about; }
    QLineEdit *usernameField() const { return _username; }
    QAbstractButton *doneButton() const;
    QAbstractButton *photoButton() const { return _photo; }
    QAbstractButton *removePhotoButton() const;
    QList<SwitchRow *> switches() const { return _switches; }

    // "Done". While a chosen photo is still on its way the page shows itself busy and
    // sends once the photo has its file id.
    void _save();
    QCoro::Task<> _pickPhoto();
    bool photoOnTheWay() const;

protected:
    void paintEvent(QPaintEvent *) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void refresh();
    void fitAbout();

    ChatEditorState *_state;

    EditPhoto *_photo;
    common::TextButton *_removePhoto;
    QLineEdit *_title;
    QPlainTextEdit *_about;
    QLineEdit *_username = nullptr;
    QList<SwitchRow *> _switches;
    common::TextButton *_done;
    common::Spinner *_spinner;
};

} // namespace details
