#pragma once
// The first-run page: the account exists but has no name yet. It asks for the name and
// an optional photo and saves both; it never closes itself (the shell replaces it once
// the client's user has a name).

#include "core/endpoints.h"
#include "ui/ui_context.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QAbstractButton;

namespace shared {
class Avatar;
}
namespace common {
class FilledButton;
class Spinner;
} // namespace common

class WelcomeScreen : public QWidget {
    Q_OBJECT
public:
    // Gives a new photo's server file id, or nothing.
    using AvatarPicker = std::function<QCoro::Task<std::optional<QString>>(QWidget *context)>;
    // Opens code entry; default: the code-entry page as a card of height 640.
    using CodeEntry = std::function<void(QWidget *context)>;

    explicit WelcomeScreen(UiContext ctx, AvatarPicker pick = {}, CodeEntry codeEntry = {}, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return _name; }
    QAbstractButton *continueButton() const;
    QAbstractButton *photoButton() const { return _photo; }
    QAbstractButton *haveAccountButton() const { return _haveAccount; }
    QString avatarId() const { return _avatarId; }
    bool busy() const { return _busy; }

    // The save step (the Continue button and Enter in the name field).
    void _continue();

protected:
    void showEvent(QShowEvent *) override;

private:
    QCoro::Task<> pickPhoto();
    void showPhoto(const QString &id);
    QCoro::Task<> save(endpoints::ProfileChange change);
    void setBusy(bool busy);

    UiContext _ctx;
    AvatarPicker _pick;
    CodeEntry _codeEntry;
    QLineEdit *_name;
    common::FilledButton *_continueButton;
    QAbstractButton *_photo;
    shared::Avatar *_avatar;
    QAbstractButton *_haveAccount;
    QString _avatarId;
    bool _busy = false;
};
