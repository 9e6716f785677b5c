#pragma once
// The row of a file attachment: type icon or transfer ring, name in up to two lines, size
// line; a tap opens the file with the system's program.

#include "core/models.h"
#include "ui/ui_context.h"
#include "ui/theme.h"
#include "ui/widgets/file_access.h"

#include <QPointer>
#include <QWidget>

class ProgressCircle;

namespace media_tiles {

// The icon name of a file: by MIME type first, then by extension.
QString _fileIcon(const Media &media);
// "1.5 KB · PDF": the size, then the upper-case extension of 1 to 5 characters.
QString sizeLine(const Media &media);
QString fileName(const Media &media);

enum class FileState { uploading, downloading, present, absent };
FileState fileState(const Message &message, const Media &media, bool localExists, bool cached, bool transferRuns);

struct RowColors {
    QColor name, meta, button, buttonIcon;
};
RowColors fileColors(const QColors &c, bool out);
// The tile's height at a width, and the width it asks for with a trailing gap.
qreal fileTileHeight(const Media &media, qreal width);
qreal fileTileWidth(const Media &media, qreal trailingGap);

} // namespace media_tiles

class FileTile : public QWidget {
    Q_OBJECT
public:
    // Without `onCancelUpload` the upload ring cancels the message through the client.
    FileTile(UiContext ui, MessagePtr message, Media media, bool out, qreal trailingGap,
             media_tiles::FileServices services, std::function<void()> onCancelUpload = {}, QWidget *parent = nullptr);
    media_tiles::FileState state() const { return _state; }
    ProgressCircle *ring() const { return _ring; }
    void refresh();
    // The same file of a message object that replaced the old one: updated in place.
    void setMedia(MessagePtr message, Media media);
    const MessagePtr &message() const { return _message; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    UiContext _ui;
    MessagePtr _message;
    Media _media;
    bool _out;
    qreal _gap;
    media_tiles::FileServices _services;
    std::function<void()> _onCancelUpload;
    bool _defaultCancel = false;
    media_tiles::FileState _state = media_tiles::FileState::absent;
    TransferPtr _transfer;
    ProgressCircle *_ring = nullptr;
    bool _pressed = false;
};
