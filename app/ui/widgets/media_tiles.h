#pragma once
// The pictures of a message: one tile per photo, video or GIF (the picture from a local
// file, a server thumbnail or the blurred tiny preview, with its marks), the album that
// places them, the progress ring of transfers and the small label over pictures.

#include "core/models.h"
#include "ui/ui_context.h"
#include "ui/widgets/media_grid.h"

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

namespace media_tiles {

inline constexpr QRgb kVideoPlaceholder = 0xFF1C1C20;
inline constexpr int kLocalDecodeWidth = 900;
inline constexpr int kServerThumb = 800;
inline constexpr qreal kBlurSigma = 14;

// Where a tile's picture comes from.
struct PictureSource {
    enum Kind { placeholder, local, server } kind = placeholder;
    QString id; // the local path or the server source id
    bool operator==(const PictureSource &) const = default;
};
// `localExists` tells whether the local file is there now; `thumbCached` whether the
// 800-pixel thumbnail of a server id is on disk.
PictureSource pictureSource(const Media &media, bool autoPhotos,
                            const std::function<bool(const QString &)> &localExists,
                            const std::function<bool(const QString &)> &thumbCached);
// The box, in device pixels, a server picture drawn over `logical` is decoded to cover:
// rounded up to a step of 32 so tiles of nearly one size share a decode. Empty while the
// tile has no size.
QSize decodeBox(QSizeF logical, qreal devicePixelRatio);
// The bound of the decoded-image cache for screens up to `largestScreen` device pixels.
qint64 imageCacheBytes(QSize largestScreen);
// The label over a video: its duration, else its size, else nothing; "GIF" on a GIF.
QString pillText(const Media &media);
// Whether the message's upload ring shows: not confirmed and still sending.
bool uploading(const Message &message);
// The placeholder picture: the tiny preview blurred, or a null image when it gives no bytes.
QImage _blurred(const QString &thumb);

// `img` scaled to cover `box`, centred, its overflow cut by the painter's clip.
void drawCover(QPainter &p, const QRectF &box, const QImage &img);
void paintPill(QPainter &p, const QPointF &topLeft, const QString &text);
// The circular progress button: a ring with the value above 0.02, else a spinning arc
// at `spinAngle`, and a cross in the middle.
void paintProgressCircle(QPainter &p, const QRectF &box, std::optional<double> value, bool onMedia, qreal spinAngle,
                         const QColor &accent, const QColor &onAccent);
bool spins(std::optional<double> value);

} // namespace media_tiles

class ProgressCircle : public QWidget {
    Q_OBJECT
public:
    ProgressCircle(std::optional<double> value, std::function<void()> onCancel, qreal size = 46, bool onMedia = true,
                   QWidget *parent = nullptr);
    void setValue(std::optional<double> value);
    std::optional<double> value() const { return _value; }
    bool spinning() const { return media_tiles::spins(_value); }

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    std::optional<double> _value;
    std::function<void()> _onCancel;
    bool _onMedia;
    qreal _angle = 0;
    QTimer _spin;
};

class VisualTile : public QWidget {
    Q_OBJECT
public:
    // Without `onCancel` a ring tap cancels the message through the client.
    VisualTile(UiContext ui, MessagePtr message, Media media, std::function<void()> onTap, media_grid::Corners radius,
               std::function<void()> onCancel = {}, QWidget *parent = nullptr);
    const media_tiles::PictureSource &source() const { return _source; }
    bool showsPicture() const { return !_picture.isNull(); }
    ProgressCircle *ring() const { return _ring; }
    // Re-reads the message's progress and the picture source (on the chat's progress steps).
    void refresh();
    // The same medium of a message object that replaced the old one: updated in place.
    void setMedia(MessagePtr message, Media media);
    const MessagePtr &message() const { return _message; }

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void resizeEvent(QResizeEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    void loadPicture();
    void loadIfGrown();

    UiContext _ui;
    MessagePtr _message;
    Media _media;
    std::function<void()> _onTap;
    media_grid::Corners _radius;
    std::function<void()> _onCancel;
    bool _defaultCancel = false;
    media_tiles::PictureSource _source;
    QImage _picture; // kept while a new source loads
    QImage _blur;
    QSize _box; // what the server picture was asked to cover, empty until the tile has a size
    int _generation = 0;
    ProgressCircle *_ring = nullptr;
};

// The album of one message: its photos, videos and GIFs laid out at a width.
class MediaGrid : public QWidget {
    Q_OBJECT
public:
    MediaGrid(UiContext ui, MessagePtr message, QList<Media> visuals, qreal width, std::function<void(int)> onOpen,
              media_grid::Corners radius, std::function<void()> onCancel = {}, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QList<VisualTile *> tiles() const { return _tiles; }
    // The same media (one per tile, in order) of a message object that replaced the old
    // one: every tile keeps its picture and state.
    void setMedia(const MessagePtr &message, const QList<Media> &visuals);

private:
    media_grid::Album _album;
    QList<VisualTile *> _tiles;
};
