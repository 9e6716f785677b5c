#pragma once
// The profile editor: the user's own photo, name, username (asked about while typed) and
// bio, sent with one "Done" that carries only what changed. What it edits and sends is its
// state (profile_edit_state.h).

#include "settings_controls.h"
#include "ui/ui_context.h"

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace common {
class Label;
class PageBar;
class Spinner;
class TextButton;
} // namespace common
namespace shared {
class Avatar;
}

namespace settings {

// The photo with its camera badge; a tap anywhere on it asks for a new one.
class ProfilePhoto : public QAbstractButton {
    Q_OBJECT
public:
    explicit ProfilePhoto(QWidget *parent = nullptr);
    shared::Avatar *avatar() const { return _avatar; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    shared::Avatar *_avatar;
    QWidget *_badge;
};

class ProfileEditState;

class ProfileEditScreen : public SurfacePage {
    Q_OBJECT
public:
    // Gives a new photo's file id, or nothing; flows::pickAndUploadAvatar by default.
    using PhotoPicker = std::function<QCoro::Task<std::optional<QString>>(QWidget *context)>;
    static constexpr int kCheckDelayMs = 400;

    explicit ProfileEditScreen(const UiContext &ctx, PhotoPicker pick = {}, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return _name; }
    QLineEdit *usernameField() const { return _username; }
    QPlainTextEdit *bioField() const { return _bio; }
    common::Label *usernameNote() const { return _note; }
    QAbstractButton *doneButton() const;
    QAbstractButton *removePhotoButton() const;
    ProfilePhoto *photo() const { return _photo; }
    common::PageBar *bar() const { return _bar; }
    const QString &avatarId() const;
    bool saving() const;
    bool checkPending() const;
    // The note's state: unset shows the standing hint.
    bool noteShown() const;
    bool usernameFree() const;
    ProfileEditState *state() const { return _state; }

    // Every change of the username field.
    void _onUsername(const QString &text);
    // "Done". While a chosen photo is still on its way the page shows itself busy and
    // sends once the photo has its file id.
    void _save();
    // The photo: picks one, and a file id it gives becomes the photo being edited.
    QCoro::Task<> pickPhoto();
    bool photoOnTheWay() const;

private:
    void refresh();
    void fitBio();

    UiContext _ctx;
    ProfileEditState *_state;
    common::PageBar *_bar;
    common::TextButton *_done;
    common::Spinner *_spinner;
    ProfilePhoto *_photo;
    common::TextButton *_remove;
    QLineEdit *_name;
    QLineEdit *_username;
    common::Label *_note;
    QPlainTextEdit *_bio;
};

} // namespace settings
