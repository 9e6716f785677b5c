#pragma once
// What the chat editor edits and sends: the chat as it was when the editor opened, the
// fields as the page last told them, the photo being edited (a chosen one once it has
// its file id), and the one save, which waits for a photo still on its way. The page
// draws and forwards what is typed and tapped.

#include "chat_editor_rules.h"

#include "core/models.h"
#include "ui/screens/flows/avatar_pick.h"
#include "ui/screens/flows/photo_save.h"
#include "ui/ui_context.h"

#include <QCoro/QCoroTask>
#include <QObject>

class QWidget;

namespace details {

class ChatEditorState : public QObject {
    Q_OBJECT
public:
    // The chat is read once, here. `view` is the page: the parent, what the errors show on
    // and what closes once the save went through. Without `pick` the system's file dialog
    // chooses the photo.
    ChatEditorState(const UiContext &ctx, qint64 chatId, QWidget *view, flows::FileChooser pick = {});

    const Chat &original() const { return _original; }
    const EditorFields &fields() const { return _fields; }
    bool saving() const { return _saving; }
    bool photoOnTheWay() const { return _photoSave.photoOnTheWay(); }

    void setTitle(const QString &title);
    void setAbout(const QString &about) { _fields.about = about; }
    void setUsername(const QString &username) { _fields.username = username; }
    void setPermission(bool Permissions::*field, bool on) { _fields.permissions.*field = on; }
    void removePhoto();

    // Asks for a photo and uploads it; its file id becomes the photo being edited.
    QCoro::Task<> pickPhoto();
    // "Done": sends what changed and closes the page once the server took it.
    void save();

Q_SIGNALS:
    // The photo or the busy state changed.
    void changed();

private:
    void send();
    void setSaving(bool on);

    UiContext _ctx;
    QWidget *_view;
    flows::FileChooser _pick;
    Chat _original;
    EditorFields _fields;
    bool _saving = false;
    flows::PhotoSave _photoSave;
};

} // namespace details
