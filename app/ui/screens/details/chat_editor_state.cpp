#include "chat_editor_state.h"

#include "core/ops/chats.h"
#include "core/client.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/pages.h"
#include "ui/widgets/request.h"

#include <QPointer>
#include <QWidget>

namespace details {

namespace {
const QString kTag = QStringLiteral("chat_editor");
} // namespace

ChatEditorState::ChatEditorState(const UiContext &ctx, qint64 chatId, QWidget *view, flows::FileChooser pick)
    : QObject(view), _ctx(ctx), _view(view), _pick(std::move(pick))
{
    if (const Chat *chat = ctx.client ? ctx.client->chats().find(chatId) : nullptr)
        _original = *chat;
    else
        _original.id = chatId;
    _fields = fieldsOf(_original);
}

void ChatEditorState::setTitle(const QString &title)
{
    _fields.title = title;
    // The photo's placeholder shows the title's initials.
    Q_EMIT changed();
}

void ChatEditorState::removePhoto()
{
    _fields.avatar.clear();
    Q_EMIT changed();
}

void ChatEditorState::setSaving(bool on)
{
    _saving = on;
    Q_EMIT changed();
}

QCoro::Task<> ChatEditorState::pickPhoto()
{
    QPointer<ChatEditorState> self(this);
    _photoSave.photoChosen();
    QCoro::Task<std::optional<QString>> picking = flows::pickAndUploadAvatar(_view, _ctx, _pick);
    const std::optional<QString> id = co_await std::move(picking);
    if (!self)
        co_return;
    if (id)
        _fields.avatar = *id;
    switch (_photoSave.photoCame(id.has_value())) {
    case flows::PhotoSave::Step::send:
        if (common::viewAlive(_view)) {
            send();
            co_return;
        }
        // The page went away meanwhile: nothing is sent.
        [[fallthrough]];
    case flows::PhotoSave::Step::stop:
        // The photo did not come (its toast said why): everything stays for another "Done".
        _saving = false;
        break;
    case flows::PhotoSave::Step::none:
    case flows::PhotoSave::Step::wait:
        break;
    }
    Q_EMIT changed();
}

void ChatEditorState::save()
{
    switch (_photoSave.done(_saving)) {
    case flows::PhotoSave::Step::send:
        send();
        break;
    case flows::PhotoSave::Step::wait:
        // The photo chosen is still uploading: the save goes out with it once it has its id.
        setSaving(true);
        break;
    case flows::PhotoSave::Step::none:
    case flows::PhotoSave::Step::stop:
        break;
    }
}

void ChatEditorState::send()
{
    common::Request(_view, _ctx, kTag)
            .busy([this](bool on) { setSaving(on); })
            .start(ops::chats::save(_ctx.client, _original.id, editorChange(_original, _fields)),
                   [this] { common::closePage(_view); });
}

} // namespace details
