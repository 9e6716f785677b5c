#pragma once
// Choosing a new photo for a user, group or channel: a file dialog, a square JPEG, an
// upload. The caller keeps the file id and sends it with its own save.

#include "ui/ui_context.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace flows {

// Gives a chosen file's path, or an empty text when the choice was cancelled.
using FileChooser = std::function<QCoro::Task<QString>(QWidget *context, QString title)>;
// The system's open-file dialog for one image, shown without a nested event loop.
QCoro::Task<QString> chooseImageFile(QWidget *context, QString title);

// The server file id of a newly uploaded photo, or nothing: when the dialog was cancelled,
// when the file cannot be read or is too large (why), when it is not an image ("This file
// is not an image"), or when the upload was refused (its message). Toasts only while
// `context` is still in place.
QCoro::Task<std::optional<QString>> pickAndUploadAvatar(QWidget *context, UiContext ctx, FileChooser choose = {});

} // namespace flows
