#pragma once
// Showing a photo full screen by its file id.

#include "ui/page_registry.h"
#include "ui/ui_context.h"

#include <QString>

#include <optional>

class QWidget;

namespace details {

// The viewer of one photo known only by its file id: a stand-alone message (no chat, id
// -1) that carries it, so the viewer offers no jump to a message. Nothing for an empty id.
std::optional<pages::MediaViewer> avatarViewer(const QString &fileId, qint64 nowMs);
// Opens that viewer through the page registry; an empty id opens nothing.
void showAvatar(QWidget *context, const UiContext &ctx, const QString &fileId);

} // namespace details
