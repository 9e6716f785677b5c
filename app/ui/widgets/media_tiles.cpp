/*
 * Shows pictures and videos of a message as tiles, alone or in an album, with a cancellable upload
 * ring over them. A refresh picks a picture source from the media, the preferences and the caches,
 * starts a load if that source changed, and adds, updates or removes the ring. Loads finish
 * asynchronously and carry a generation number, so a late result cannot replace a newer one. Until
 * a picture arrives, painting falls back to a blurred tiny preview over a flat colour. Server
 * pictures are loaded when a tile is visible and again when it outgrows the decoded size.
 */
#include "media_tiles.h"

#include "core/app.h"
#include "core/chat_controller.h"
#include "core/client.h"
#include "core/files.h"
#include "core/format.h"
#include "core/prefs.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/widgets/file_access.h"
#include "ui/widgets/thumbnails.h"

#include <QCache>
#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

namespace media_tiles {
namespace {

constexpr qreal kPillFont = 11.5, kPillPadX = 7, kPillPadY = 2.5, kPillRadius = 10, kPillInset = 6;
constexpr qreal kRingInset = 8, kRingStroke = 2.4, kCrossShare = 0.45;
constexpr double kMinShownProgress = 0.02;
constexpr qreal kBadge = 50, kTriangle = 32;
constexpr int kSpinStepMs = 16;
constexpr qreal kSpinDegreesPerStep = 6;
// The tiny preview is blurred small; σ 14 at the tile's scale is about 1.5 px at this one.
constexpr int kBlurWorkWidth = 48;
// Repeated box passes come close to a Gaussian: each pass of radius 1 has variance 2/3, so three
// give 2, a σ of about 1.4.
constexpr int kBoxPasses = 3;

// Goes round clockwise from the top edge. Qt counts angles counter-clockwise, hence the sweeps of
// -90, and each arc's box is twice the radius wide.
QPainterPath roundedPath(const QRectF &r, const media_grid::Corners &c)
{
    QPainterPath p;
    p.moveTo(r.left() + c.topLeft, r.top());
    p.lineTo(r.right() - c.topRight, r.top());
    p.arcTo(QRectF(r.right() - 2 * c.topRight, r.top(), 2 * c.topRight, 2 * c.topRight), 90, -90);
    p.lineTo(r.right(), r.bottom() - c.bottomRight);
    p.arcTo(QRectF(r.right() - 2 * c.bottomRight, r.bottom() - 2 * c.bottomRight, 2 * c.bottomRight, 2 * c.bottomRight),
            0, -90);
    p.lineTo(r.left() + c.bottomLeft, r.bottom());
    p.arcTo(QRectF(r.left(), r.bottom() - 2 * c.bottomLeft, 2 * c.bottomLeft, 2 * c.bottomLeft), 270, -90);
    p.lineTo(r.left(), r.top() + c.topLeft);
    p.arcTo(QRectF(r.left(), r.top(), 2 * c.topLeft, 2 * c.topLeft), 180, -90);
    p.closeSubpath();
    return p;
}

// One horizontal then vertical box pass with clamped edges, in place.
void boxBlur(QImage &img, int radius)
{
    const int w = img.width(), h = img.height();
    QImage tmp(img.size(), img.format());
    auto pass = [&](const QImage &src, QImage &dst, bool horizontal) {
        const int n = horizontal ? w : h, lines = horizontal ? h : w;
        for (int l = 0; l < lines; ++l) {
            for (int i = 0; i < n; ++i) {
                int r = 0, g = 0, b = 0, a = 0;
                for (int k = -radius; k <= radius; ++k) {
                    // Positions beyond the edge repeat the edge pixel, so the divisor stays the
                    // full window (3 for radius 1) and borders do not darken.
                    const int j = std::clamp(i + k, 0, n - 1);
                    const QRgb px = horizontal ? src.pixel(j, l) : src.pixel(l, j);
                    r += qRed(px), g += qGreen(px), b += qBlue(px), a += qAlpha(px);
                }
                const int d = 2 * radius + 1;
                const QRgb out = qRgba(r / d, g / d, b / d, a / d);
                if (horizontal)
                    dst.setPixel(i, l, out);
                else
                    dst.setPixel(l, i, out);
            }
        }
    };
    // The second image is needed because a pass reads neighbours that writing in place would
    // already have changed.
    pass(img, tmp, true);
    pass(tmp, img, false);
}

// Decoded local pictures shared by the tiles, limited to 64 MiB. The limit is in bytes because
// each insert passes the image's byte size as its cost. Lookups and inserts happen on the tiles'
// thread, not in the decoding worker.
QCache<QString, QImage> &localPictures()
{
    static QCache<QString, QImage> cache(64 * 1024 * 1024);
    return cache;
}

} // namespace

// Prefers an existing local file, except for videos, whose file is not a still picture. Otherwise
// it names a server id, a video's thumbnail if it has one. With automatic loading off, that id is
// used just when its thumbnail is already cached; an empty result leaves the tile on its
// placeholder.
PictureSource pictureSource(const Media &media, bool autoPhotos,
                            const std::function<bool(const QString &)> &localExists,
                            const std::function<bool(const QString &)> &thumbCached)
{
    if (media.localPath && !media.localPath->isEmpty() && media.kind != MediaKind::video
        && localExists(*media.localPath))
        return {PictureSource::local, *media.localPath};
    if (media.fileId.isEmpty())
        return {};
    const QString id = media.kind == MediaKind::video && !media.thumbId.isEmpty() ? media.thumbId : media.fileId;
    if (autoPhotos || thumbCached(id))
        return {PictureSource::server, id};
    return {};
}

QSize decodeBox(QSizeF logical, qreal devicePixelRatio)
{
    if (logical.isEmpty() || devicePixelRatio <= 0)
        return {};
    constexpr int step = 32;
    // Rounds up to a multiple of 32, so tiles of nearly equal size share one decoded picture: 100
    // at ratio 1.5 is 150 and becomes 160. The small subtraction keeps floating-point noise from
    // pushing an exact 320 to 352.
    const auto up = [](qreal v) { return (int(std::ceil(v - 1e-6)) + step - 1) / step * step; };
    return QSize(up(logical.width() * devicePixelRatio), up(logical.height() * devicePixelRatio));
}

qint64 imageCacheBytes(QSize largestScreen)
{
    // Pictures are decoded at the size they are drawn, so what the cache must hold for a
    // scroll back and forth without decoding again is the list in view and a screen above
    // and below it: at most three screens of pixels, four bytes each (the avatars are a
    // few hundred KiB beside them). The pictures in view stay alive in their tiles
    // anyway; the floor keeps a small screen from decoding the same album twice, and the
    // ceiling holds on a wall of 4K screens.
    constexpr qint64 floor = 16LL * 1024 * 1024;
    constexpr qint64 ceiling = 128LL * 1024 * 1024;
    // Starting with a 64-bit factor keeps the product from overflowing int. A 1920 by 1080 screen
    // gives 24,883,200 bytes, between the two limits; a null size gives 0 and so the floor.
    const qint64 screens = 3LL * std::max(0, largestScreen.width()) * std::max(0, largestScreen.height()) * 4;
    return std::clamp(screens, floor, ceiling);
}

// An animation is labelled by kind, a video by its duration or, if that is unknown, its size; an
// empty text means no pill is painted.
QString pillText(const Media &media)
{
    if (media.kind == MediaKind::gif)
        return QStringLiteral("GIF");
    if (media.kind != MediaKind::video)
        return {};
    if (media.dur > 0)
        return format::formatDuration(media.dur);
    if (media.size > 0)
        return format::formatSize(media.size);
    return {};
}

bool uploading(const Message &message) { return message.id == 0 && message.state == SendState::sending; }

// An unknown value spins, and so does one up to 2 %, whose arc of about 7 degrees would hardly
// show. A false result also guarantees that the value can be dereferenced.
bool spins(std::optional<double> value) { return !value || *value <= kMinShownProgress; }

// Keeps up to 200 blurred previews by their encoded text. Text that does not decode returns a null
// image and is not stored, so it is tried again on the next call.
QImage _blurred(const QString &thumb)
{
    static QCache<QString, QImage> cache(200);
    if (const QImage *hit = cache.object(thumb))
        return *hit;
    const auto bytes = common::tinyThumb(thumb);
    if (!bytes || bytes->isEmpty())
        return {};
    QImage img = QImage::fromData(*bytes);
    if (img.isNull())
        return {};
    // One working width gives the blur the same strength relative to the tile for any preview
    // size, and ARGB32 lets the blur write its pixel values directly.
    img = img.scaledToWidth(kBlurWorkWidth, Qt::SmoothTransformation).convertToFormat(QImage::Format_ARGB32);
    for (int i = 0; i < kBoxPasses; ++i)
        boxBlur(img, 1);
    // The cache owns its own copy and may drop it at any insert, so the local image is what gets
    // returned.
    cache.insert(thumb, new QImage(img));
    return img;
}

void drawCover(QPainter &p, const QRectF &box, const QImage &img)
{
    if (img.isNull() || box.isEmpty())
        return;
    // The larger scale fills the box and lets the other side overhang: a 200 by 100 image in a 100
    // by 100 box keeps scale 1 and sticks out 50 left and right. Cutting that off is up to the
    // painter's clip.
    const qreal scale = std::max(box.width() / img.width(), box.height() / img.height());
    const QSizeF shown(img.width() * scale, img.height() * scale);
    const QRectF target(box.center().x() - shown.width() / 2, box.center().y() - shown.height() / 2, shown.width(),
                        shown.height());
    p.drawImage(target, img);
}

void paintPill(QPainter &p, const QPointF &topLeft, const QString &text)
{
    const QFont f = theme::font(kPillFont);
    const QFontMetricsF fm(f);
    const QRectF box(topLeft,
                     QSizeF(fm.horizontalAdvance(text) + 2 * kPillPadX, theme::lineHeight(f, 1.2) + 2 * kPillPadY));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 128));
    p.drawRoundedRect(box, kPillRadius, kPillRadius);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignCenter, text);
    p.restore();
}

// Draws a filled disc, the ring and a cross. Over media the disc is translucent black with white
// marks; elsewhere it uses the two given colours.
void paintProgressCircle(QPainter &p, const QRectF &box, std::optional<double> value, bool onMedia, qreal spinAngle,
                         const QColor &accent, const QColor &onAccent)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(onMedia ? QColor(0, 0, 0, 128) : accent);
    p.drawEllipse(box);
    const QColor fg = onMedia ? QColor(Qt::white) : onAccent;
    QPen pen(fg, kRingStroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Insets the ring by 4 on each side, so a 46 px disc carries a ring 38 px across.
    const QRectF ring = box.adjusted(kRingInset / 2, kRingInset / 2, -kRingInset / 2, -kRingInset / 2);
    // The spinning arc is a quarter turn. A known value starts at twelve o'clock and runs
    // clockwise, as its span is negative: 0.25 becomes -1440 sixteenths, and values above 1 stop
    // at a full circle.
    if (spins(value))
        p.drawArc(ring, int(-spinAngle * 16), 90 * 16);
    else
        p.drawArc(ring, 90 * 16, int(-std::min(1.0, *value) * 360 * 16));
    p.restore();
    const qreal cross = box.width() * kCrossShare;
    icons::paint(p, QRectF(box.center().x() - cross / 2, box.center().y() - cross / 2, cross, cross), u"close", fg,
                 cross);
}

} // namespace media_tiles

ProgressCircle::ProgressCircle(std::optional<double> value, std::function<void()> onCancel, qreal size, bool onMedia,
                               QWidget *parent)
    : QWidget(parent), _onCancel(std::move(onCancel)), _onMedia(onMedia)
{
    setFixedSize(int(size), int(size));
    setCursor(Qt::PointingHandCursor);
    _spin.setInterval(media_tiles::kSpinStepMs);
    connect(&_spin, &QTimer::timeout, this, [this] {
        _angle = std::fmod(_angle + media_tiles::kSpinDegreesPerStep, 360);
        update();
    });
    // Set through the setter for its timer logic; the new widget is not visible yet, so a spin
    // begins with the show event.
    setValue(value);
}

void ProgressCircle::setValue(std::optional<double> value)
{
    _value = value;
    // The spinner repaints only while it spins and shows.
    if (spinning() && isVisible())
        _spin.start();
    else
        _spin.stop();
    update();
}

// A value set while hidden leaves the timer stopped, so it is applied again here, where the widget
// already counts as visible.
void ProgressCircle::showEvent(QShowEvent *) { setValue(_value); }

void ProgressCircle::hideEvent(QHideEvent *) { _spin.stop(); }

void ProgressCircle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QColors &c = QColors::of(this);
    media_tiles::paintProgressCircle(p, QRectF(rect()), _value, _onMedia, _angle, c.accent, c.onAccent);
}

void ProgressCircle::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton && _onCancel) {
        // Accepting keeps the release from passing to the parent tile, which would treat it as a
        // tap.
        e->accept();
        _onCancel();
        return;
    }
    QWidget::mouseReleaseEvent(e);
}

VisualTile::VisualTile(UiContext ui, MessagePtr message, Media media, std::function<void()> onTap,
                       media_grid::Corners radius, std::function<void()> onCancel, QWidget *parent)
    : QWidget(parent),
      _ui(ui),
      _message(std::move(message)),
      _media(std::move(media)),
      _onTap(std::move(onTap)),
      _radius(radius),
      _onCancel(std::move(onCancel))
{
    // Remembers that the cancel action was derived from the message, because it then has to be
    // rebuilt when the message object is replaced.
    _defaultCancel = !_onCancel;
    if (_defaultCancel)
        _onCancel = media_tiles::cancelSendOf(_ui, _message);
    if (_onTap)
        setCursor(Qt::PointingHandCursor);
    _blur = media_tiles::_blurred(_media.thumb);
    media_tiles::onUploadSteps(_ui, _message, this, [this] { refresh(); });
    refresh();
}

void VisualTile::setMedia(MessagePtr message, Media media)
{
    // A null message keeps the current one. A caller's own cancel action is kept across messages.
    if (message && message != _message) {
        _message = std::move(message);
        if (_defaultCancel)
            _onCancel = media_tiles::cancelSendOf(_ui, _message);
    }
    _media = std::move(media);
    refresh();
}

void VisualTile::refresh()
{
    // With no client or no preferences, photos count as loaded automatically.
    const bool autoPhotos = !_ui.client || !_ui.client->prefs() || _ui.client->prefs()->autoPhotos();
    FileManager *files = _ui.fileManager();
    const auto source = media_tiles::pictureSource(
            _media, autoPhotos, [](const QString &path) { return QFileInfo::exists(path); },
            [files](const QString &id) {
                return files && !files->cached(id, {}, media_tiles::kServerThumb).isEmpty();
            });
    // Refresh also runs on upload steps, so an unchanged source must not start the load again.
    if (source != _source) {
        _source = source;
        loadPicture();
    }
    const bool ring = _message && media_tiles::uploading(*_message);
    // The ring exists just while the message uploads. It is shown explicitly because a child
    // created after its parent became visible stays hidden otherwise.
    if (ring && !_ring) {
        _ring = new ProgressCircle(_message->uploadProgress, _onCancel, 46, true, this);
        _ring->move((width() - _ring->width()) / 2, (height() - _ring->height()) / 2);
        _ring->show();
    } else if (!ring && _ring) {
        delete _ring;
        _ring = nullptr;
    } else if (_ring) {
        _ring->setValue(_message->uploadProgress);
    }
    update();
}

void VisualTile::loadPicture()
{
    // Each load, even one that ends at once, takes a new number and so makes results still under
    // way stale.
    const int gen = ++_generation;
    QPointer<VisualTile> self(this);
    if (_source.kind == media_tiles::PictureSource::local) {
        const QString path = _source.id;
        if (const QImage *hit = media_tiles::localPictures().object(path)) {
            // No repaint is requested here: refresh() ends with one.
            _picture = *hit;
            return;
        }
        // The worker gets a copy of the path and touches no member, since the tile may be
        // destroyed while it decodes.
        auto future = QtConcurrent::run([path] {
            QImageReader reader(path);
            reader.setAutoTransform(true);
            const QSize size = reader.size();
            // The size read is that of the stored pixels before any rotation, so the limit applies
            // to the stored width. Smaller pictures keep their size, and an unknown size is
            // negative and also skips the scaling.
            if (size.width() > media_tiles::kLocalDecodeWidth)
                reader.setScaledSize(QSize(media_tiles::kLocalDecodeWidth,
                                           size.height() * media_tiles::kLocalDecodeWidth / size.width()));
            return reader.read();
        });
        auto *watcher = new QFutureWatcher<QImage>(this);
        connect(watcher, &QFutureWatcher<QImage>::finished, this, [self, watcher, gen, path] {
            watcher->deleteLater();
            if (!self || gen != self->_generation)
                return;
            // Reached for the current load alone; a superseded result is dropped before it is
            // cached.
            const QImage img = watcher->result();
            if (!img.isNull())
                media_tiles::localPictures().insert(path, new QImage(img), int(img.sizeInBytes()));
            // A picture that does not decode leaves the placeholder.
            self->_picture = img;
            self->update();
        });
        // Set after connecting, so the finished signal of a very quick decode is not missed.
        watcher->setFuture(future);
        return;
    }
    if (_source.kind == media_tiles::PictureSource::server) {
        ServerImage key;
        key.files = _ui.fileManager();
        key.fileId = _source.id;
        key.thumb = media_tiles::kServerThumb;
        // Decoded once the tile is shown, at the size it is drawn: before that its size
        // is a placeholder's.
        key.box = isVisible() ? media_tiles::decodeBox(size(), devicePixelRatioF()) : QSize();
        // Remembered for loadIfGrown(). A hidden tile stores an empty box, so its first show event
        // finds the real size larger and loads then.
        _box = key.box;
        if (!key.files || key.box.isEmpty())
            return;
        const QImage hit = key.files->images().find(key);
        if (!hit.isNull()) {
            _picture = hit;
            return;
        }
        // The tile, key and number are parameters, not captures: a coroutine copies its parameters
        // into its own frame, while captures would go with the lambda object when this method
        // returns.
        auto run = [](QPointer<VisualTile> self, ServerImage key, int gen) -> QCoro::Task<> {
            QImage img;
            try {
                img = co_await key.load();
            } catch (...) {
                // A failed load ends as a null picture, which painting replaces with the blurred
                // preview.
                img = {};
            }
            // The tile may have been deleted or given another source during the wait, so both are
            // checked before any member is touched.
            if (!self || gen != self->_generation)
                co_return;
            self->_picture = img;
            self->update();
        };
        app::spawn(QStringLiteral("media"), run(self, key, gen));
        return;
    }
    _picture = {};
}

void VisualTile::loadIfGrown()
{
    // A grown tile needs a larger picture; a shrunk one draws the one it has.
    if (_source.kind != media_tiles::PictureSource::server || !isVisible())
        return;
    // Both sides are compared in rounded steps, so growing from 150 to 158 device pixels stays at
    // 160 and loads nothing.
    const QSize box = media_tiles::decodeBox(size(), devicePixelRatioF());
    if (box.width() > _box.width() || box.height() > _box.height())
        loadPicture();
}

void VisualTile::showEvent(QShowEvent *) { loadIfGrown(); }

void VisualTile::resizeEvent(QResizeEvent *)
{
    loadIfGrown();
    if (_ring)
        _ring->move((width() - _ring->width()) / 2, (height() - _ring->height()) / 2);
}

void VisualTile::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(rect());
    // Set before anything is drawn, so the fill, the overhang of a covering picture and the pill
    // all keep to the rounded corners.
    p.setClipPath(media_tiles::roundedPath(box, _radius));
    const QColors &c = QColors::of(this);
    const bool video = _media.kind == MediaKind::video;
    p.fillRect(box, video ? QColor::fromRgba(media_tiles::kVideoPlaceholder) : c.raised);
    if (!_picture.isNull())
        media_tiles::drawCover(p, box, _picture);
    else
        media_tiles::drawCover(p, box, _blur);

    // The play badge and the ring share the centre, so the badge waits until the upload ring is
    // gone.
    if (!_ring && video) {
        const QRectF badge(box.center().x() - media_tiles::kBadge / 2, box.center().y() - media_tiles::kBadge / 2,
                           media_tiles::kBadge, media_tiles::kBadge);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 128));
        p.drawEllipse(badge);
        icons::paint(p, badge, u"play_arrow", Qt::white, media_tiles::kTriangle);
    }
    const QString pill = media_tiles::pillText(_media);
    if (!pill.isEmpty())
        media_tiles::paintPill(p, QPointF(media_tiles::kPillInset, media_tiles::kPillInset), pill);
}

void VisualTile::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton && _onTap) {
        e->accept();
        _onTap();
        return;
    }
    QWidget::mouseReleaseEvent(e);
}

MediaGrid::MediaGrid(UiContext ui, MessagePtr message, QList<Media> visuals, qreal width,
                     std::function<void(int)> onOpen, media_grid::Corners radius, std::function<void()> onCancel,
                     QWidget *parent)
    : QWidget(parent), _album(media_grid::layout(visuals, width, radius))
{
    // Tiles follow the order of `visuals`, and each tap reports its own index, captured by value.
    for (int i = 0; i < _album.tiles.size(); ++i) {
        const auto &t = _album.tiles[i];
        auto *tile = new VisualTile(
                ui, message, visuals[i],
                [onOpen, i] {
                    if (onOpen)
                        onOpen(i);
                },
                t.radius, onCancel, this);
        // Rounds the edges rather than the widths, so errors do not add up: three tiles in 302 px
        // cover 0 to 99, 101 to 201 and 203 to 302, with both gaps still 2.
        tile->setGeometry(QRect(int(std::round(t.rect.left())), int(std::round(t.rect.top())),
                                int(std::round(t.rect.right())) - int(std::round(t.rect.left())),
                                int(std::round(t.rect.bottom())) - int(std::round(t.rect.top()))));
        _tiles.append(tile);
    }
    setFixedSize(sizeHint());
}

// Pairs tiles and media by position and ignores extras on either side. The layout computed at
// construction stays, so this suits an album with the same pictures in the same order.
void MediaGrid::setMedia(const MessagePtr &message, const QList<Media> &visuals)
{
    for (int i = 0; i < _tiles.size() && i < visuals.size(); ++i)
        _tiles[i]->setMedia(message, visuals[i]);
}

QSize MediaGrid::sizeHint() const
{
    return QSize(int(std::round(_album.size.width())), int(std::round(_album.size.height())));
}
