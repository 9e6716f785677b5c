#pragma once
// Choosing a new photo for a user, group or channel: a file dialog, a square JPEG, an
// upload. The caller keeps the file id and sends it with its own save. And showing a
// photo full screen by its file id.

#include "ui/page_registry.h"
#include "ui/ui_context.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace chat_info {

// Gives a chosen file's path, or an empty text when the choice was cancelled.
using FileChooser = std::function<QCoro::Task<QString>(QWidget *context, QString title)>;
// The system's open-file dialog for one image, shown without a nested event loop.
QCoro::Task<QString> chooseImageFile(QWidget *context, QString title);

// The server file id of a newly uploaded photo, or nothing: when the dialog was cancelled,
// when the file is not an image ("This file is not an image"), or when the upload was
// refused (its message). Toasts only while `context` is still shown.
QCoro::Task<std::optional<QString>> pickAndUploadAvatar(QWidget *context, UiContext ctx, FileChooser choose = {});

// The viewer of one photo known only by its file id: a stand-alone message (no chat, id
// -1) that carries it, so the viewer offers no jump to a message. Nothing for an empty id.
std::optional<pages::MediaViewer> avatarViewer(const QString &fileId, qint64 nowMs);
// Opens that viewer through the page registry; an empty id opens nothing.
void _showAvatar(QWidget *context, const UiContext &ctx, const QString &fileId);

} // namespace chat_info
