#pragma once
// The first-run page: the account exists but has no name yet. It asks for the name and
// an optional photo and saves both; it never closes itself (the shell replaces it once
// the client's user has a name). The save is its state's (welcome_state.h).

#include "ui/ui_context.h"
#include "ui/widgets/photo_button.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QAbstractButton;

namespace common {
class FilledButton;
class PhotoButton;
class Spinner;
} // namespace common

class WelcomeState;

class WelcomeScreen : public QWidget {
    Q_OBJECT
public:
    // Gives a new photo's server file id, or nothing.
    using AvatarPicker = common::AvatarPicker;
    // Opens code entry; default: the code-entry page as a card of height 640.
    using CodeEntry = std::function<void(QWidget *context)>;

    explicit WelcomeScreen(UiContext ctx, AvatarPicker pick = {}, CodeEntry codeEntry = {}, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return _name; }
    QAbstractButton *continueButton() const;
    QAbstractButton *photoButton() const;
    QAbstractButton *haveAccountButton() const { return _haveAccount; }
    QString avatarId() const;
    bool busy() const;
    WelcomeState *state() const { return _state; }

    // Saves the name (the Continue button and Enter in the name field).
    void _continue();

protected:
    void showEvent(QShowEvent *) override;

private:
    void showBusy(bool busy);

    UiContext _ctx;
    WelcomeState *_state;
    AvatarPicker _pick;
    CodeEntry _codeEntry;
    QLineEdit *_name;
    common::FilledButton *_continueButton;
    common::PhotoButton *_photo;
    QAbstractButton *_haveAccount;
};
