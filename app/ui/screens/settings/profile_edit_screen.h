#pragma once
// The profile editor: the user's own photo, name, username (asked about while typed) and
// bio, sent with one "Done" that carries only what changed.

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
class QTimer;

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
    const QString &avatarId() const { return _avatar; }
    bool saving() const { return _saving; }
    bool checkPending() const;
    // The note's state: unset shows the standing hint.
    bool noteShown() const { return _noteSet; }
    bool usernameFree() const { return _usernameFree; }

    // Every change of the username field.
    void _onUsername(const QString &text);
    // "Done". While a chosen photo is still on its way the page shows itself busy and
    // sends once the photo has its file id.
    void _save();
    // The photo: picks one, and a file id it gives becomes the photo being edited.
    QCoro::Task<> pickPhoto();
    bool photoOnTheWay() const { return _photosOnTheWay > 0; }

private:
    // Sends what changed and closes the page once the server took it.
    void send();
    void refresh();
    void fitBio();
    QCoro::Task<> check(QString username);

    UiContext _ctx;
    PhotoPicker _pick;
    common::PageBar *_bar;
    common::TextButton *_done;
    common::Spinner *_spinner;
    ProfilePhoto *_photo;
    common::TextButton *_remove;
    QLineEdit *_name;
    QLineEdit *_username;
    common::Label *_note;
    QPlainTextEdit *_bio;
    QTimer *_checkTimer;

    QString _avatar;
    bool _saving = false;
    int _photosOnTheWay = 0; // chosen photos still being prepared or uploaded
    bool _saveWaits = false; // "Done" was pressed while one was on its way
    bool _noteSet = false;
    QString _noteReason; // the server's text for a name not available
    bool _usernameFree = true;
};

} // namespace settings
