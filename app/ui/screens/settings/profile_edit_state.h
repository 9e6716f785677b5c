#pragma once
// What the profile editor edits and sends: the fields as the page last told them, the
// photo being edited (a chosen one once it has its file id), what the server said of the
// username typed (asked a moment after typing stops), and the one save, which waits for
// a photo still on its way. The page draws and forwards what is typed and tapped.

#include "core/ops/profile.h"
#include "ui/screens/flows/photo_save.h"
#include "ui/ui_context.h"

#include <QCoro/QCoroTask>
#include <QObject>

#include <functional>
#include <optional>

class QTimer;
class QWidget;

namespace settings {

class ProfileEditState : public QObject {
    Q_OBJECT
public:
    // Gives a new photo's file id, or nothing.
    using PhotoPicker = std::function<QCoro::Task<std::optional<QString>>(QWidget *context)>;

    // The fields start from the signed-in user. `view` is the page: the parent, what the
    // errors show on and what closes once the save went through.
    ProfileEditState(const UiContext &ctx, PhotoPicker pick, int checkDelayMs, QWidget *view);

    const ops::profile::Fields &fields() const { return _fields; }
    bool saving() const { return _saving; }
    bool photoOnTheWay() const { return _photoSave.photoOnTheWay(); }
    // The username's note: unset shows the standing hint; else free, or taken for `reason`.
    bool noteSet() const { return _noteSet; }
    bool usernameFree() const { return _usernameFree; }
    const QString &noteReason() const { return _noteReason; }
    bool checkPending() const;

    void setName(const QString &name);
    void setBio(const QString &bio) { _fields.bio = bio; }
    // Every change of the username field: a name that needs the server's word is asked
    // about once typing pauses; the note keeps what it shows until the answer.
    void setUsername(const QString &username);
    void removePhoto();

    QCoro::Task<> pickPhoto();
    // "Done". The name is required; sends what changed and closes the page once the
    // server took it.
    void save();

Q_SIGNALS:
    // The photo, the name, the note or the busy state changed.
    void changed();

private:
    void send();
    void setSaving(bool on);
    void check(const QString &username);

    UiContext _ctx;
    PhotoPicker _pick;
    QWidget *_view;
    QTimer *_checkTimer;
    ops::profile::Fields _fields;
    bool _saving = false;
    flows::PhotoSave _photoSave;
    bool _noteSet = false;
    QString _noteReason; // the server's text for a name not available
    bool _usernameFree = true;
};

} // namespace settings
