// The photo page: the picture fitted whole into the page, zoomed and panned by a view
// transform; the cached thumbnail under a spinner until the full picture is decoded.

#include "viewer_pages.h"

#include "core/app.h"
#include "core/files.h"
#include "core/format.h"
#include "core/media_prep.h"
#include "ui/theme.h"
#include "ui/widgets/request.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QMovie>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPinchGesture>
#include <QGestureEvent>
#include <QtConcurrent>

#include <cmath>

namespace media {

namespace {

constexpr int kSpinner = 30;
constexpr double kSpinnerStroke = 2.5;
// Manhattan distance in pixels: a drag of 2 across and 1 down is still a tap, 2 and 2 already a
// pan.
constexpr int kPanSlop = 4;

// One limit for the process, shared with the cache's decoder and media preparation;
// only ever raised, and on the UI thread before any decode of the page starts.
void raiseAllocationLimit()
{
    if (QImageReader::allocationLimit() < media_prep::kImageAllocationLimitMb)
        QImageReader::setAllocationLimit(media_prep::kImageAllocationLimitMb);
}

// Touches no page state, so the constructor can call it directly for the thumbnail and load can
// run it on a worker thread.
QImage decodeCapped(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The size is the stored one, before the rotation that auto-transform applies; setScaledSize
    // expects it in the same orientation. An invalid target leaves the picture at full size.
    const QSize full = reader.size();
    const QSize target = decodeSize(full);
    if (target.isValid() && target != full)
        reader.setScaledSize(target);
    QImage image;
    reader.read(&image);
    return image;
}

// Either mark is enough; load still counts the frames before it treats the file as a movie.
bool isAnimatedGif(const Media &m) { return m.kind == MediaKind::gif || m.mime == u"image/gif"; }

} // namespace

ViewerPage::ViewerPage(UiContext ctx, pages::ViewerItem item, QWidget *parent)
    : QWidget(parent), _ctx(ctx), _item(std::move(item))
{
    // Reads _item, because the parameter has been moved from by now.
    setObjectName(pageKey(*_item.message, _item.media));
}

PhotoPage::PhotoPage(UiContext ctx, pages::ViewerItem item, ViewerTimings timings, QWidget *parent)
    : ViewerPage(ctx, std::move(item), parent), _timings(timings)
{
    raiseAllocationLimit();
    grabGesture(Qt::PinchGesture);
    _zoomAnim.setDuration(_timings.zoomMs);
    _zoomAnim.setEasingCurve(QEasingCurve::OutCubic);
    _zoomAnim.setStartValue(0.0);
    _zoomAnim.setEndValue(1.0);
    // The animation carries only progress from 0 to 1, so toggleZoom can change both ends freely.
    // It calls applyTransform, since setTransform would stop the animation at its first frame.
    connect(&_zoomAnim, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { applyTransform(lerp(_zoomFrom, _zoomTo, v.toDouble())); });
    _spin.setDuration(1000);
    _spin.setStartValue(0.0);
    _spin.setEndValue(360.0);
    _spin.setLoopCount(-1);
    connect(&_spin, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    const Media &m = _item.media;
    if (FileManager *files = ctx.fileManager(); files && !m.fileId.isEmpty()) {
        const QString thumb = files->cached(m.fileId, QString(), 800);
        if (!thumb.isEmpty())
            _thumb = decodeCapped(thumb);
    }
    // Started before load, which stops it once there is a result; the other way round, a load that
    // finished at once would leave it spinning.
    _spin.start();
    common::Request(this).start(load(ctx, m));
}

PhotoPage::~PhotoPage() = default;

// Prefers a local file that still exists, then asks the file manager. Every failure, exceptions
// included, comes back as an empty path, so callers have one case to test. The arguments are taken
// by value because they must outlive the suspension.
QCoro::Task<QString> mediaFile(UiContext ctx, Media m, QString fallbackName)
{
    if (m.localPath && QFileInfo(*m.localPath).isFile())
        co_return *m.localPath;
    FileManager *files = ctx.fileManager();
    if (!files || m.fileId.isEmpty())
        co_return QString();
    try {
        co_return co_await files->fetch(m.fileId, m.name.isEmpty() ? fallbackName : m.name);
    } catch (...) {
        co_return QString();
    }
}

QCoro::Task<> PhotoPage::load(UiContext ctx, Media m)
{
    const common::Request request(this);
    QCoro::Task<std::optional<QString>> fetching = request.run(mediaFile(ctx, m, QStringLiteral("photo.jpg")));
    const std::optional<QString> fetched = co_await std::move(fetching);
    // No value ends the load with the page untouched; an empty path is a failed fetch and goes on
    // to State::Failed below.
    if (!fetched)
        co_return;
    const QString path = *fetched;
    if (!path.isEmpty() && isAnimatedGif(m)) {
        auto *movie = new QMovie(path, QByteArray(), this);
        // QMovie reports 0 frames when the format cannot tell the count, so only exactly 1 counts
        // as a still.
        if (movie->isValid() && movie->frameCount() != 1) {
            _movie = movie;
            connect(movie, &QMovie::frameChanged, this, qOverload<>(&QWidget::update));
            movie->start();
            _state = State::Ready;
            _spin.stop();
            update();
            co_return;
        }
        delete movie; // a still GIF decodes like any picture
    }
    QImage image;
    if (!path.isEmpty()) {
        // Decoding a large picture here would block the UI thread.
        QFuture<QImage> job = QtConcurrent::run(decodeCapped, path);
        image = co_await job;
        // Time has passed in the decode, so the request is asked again before any member is
        // changed.
        if (!request.inPlace())
            co_return;
    }
    _spin.stop();
    if (image.isNull()) {
        _state = State::Failed;
    } else {
        _image = std::move(image);
        _state = State::Ready;
    }
    update();
}

// The order matters: the thumbnail stays in _thumb after loading and is used only while neither a
// movie nor a full picture exists.
QImage PhotoPage::shownImage() const
{
    if (_movie)
        return _movie->currentImage();
    if (!_image.isNull())
        return _image;
    return _thumb;
}

// Centres the picture at the largest size that fits, enlarging small ones too: 4000×3000 in an
// 800×800 page gives 800×600 at (0, 100).
QRectF PhotoPage::fitRect(const QSize &image) const
{
    if (image.isEmpty())
        return {};
    const QSizeF s = QSizeF(image).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s);
}

void PhotoPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    const QImage img = shownImage();
    if (!img.isNull()) {
        p.save();
        // Translating before scaling keeps the offset in page pixels: at scale 2 and offset (-100,
        // -50), point (200, 100) lands on (300, 150).
        p.translate(_transform.offset);
        p.scale(_transform.scale, _transform.scale);
        p.drawImage(fitRect(img.size()), img);
        p.restore();
    }
    const QColor dim(255, 255, 255, int(255 * 0.7));
    if (_state == State::Loading) {
        const QRectF r((width() - kSpinner) / 2.0, (height() - kSpinner) / 2.0, kSpinner, kSpinner);
        p.setPen(QPen(dim, kSpinnerStroke, Qt::SolidLine, Qt::RoundCap));
        // Half the pen's width, so the stroke stays inside the spinner's square.
        const double inset = kSpinnerStroke / 2;
        // Qt counts arcs in sixteenths of a degree, and negative angles run clockwise: at 90 the
        // arc starts at -1440. It spans 270 degrees, leaving a gap that shows the turning.
        p.drawArc(r.adjusted(inset, inset, -inset, -inset), int(-_spin.currentValue().toDouble() * 16), 270 * 16);
    } else if (showsError()) {
        p.setPen(dim);
        p.setFont(theme::font(15));
        p.drawText(rect(), Qt::AlignCenter,
                   format::tr(QStringLiteral("Не удалось загрузить фото"), QStringLiteral("Could not load the photo")));
    }
}

// For direct input: a zoom still running would overwrite the new transform on its next frame.
void PhotoPage::setTransform(ViewTransform t)
{
    _zoomAnim.stop();
    applyTransform(t);
}

// Every change of the view ends here, so _transform is always clamped to the page. The signal goes
// out only when the zoomed state flips, after the new transform is stored.
void PhotoPage::applyTransform(ViewTransform t)
{
    const bool was = zoomed();
    _transform = clampTransform(t, QSizeF(size()));
    update();
    if (zoomed() != was)
        Q_EMIT zoomChanged(zoomed());
}

void PhotoPage::toggleZoom(QPointF point)
{
    _tapPoint = point;
    // Starts from the transform shown now, even halfway through an earlier zoom, so the picture
    // does not jump.
    _zoomFrom = _transform;
    _zoomTo = doubleTapTarget(_transform, point);
    _zoomAnim.stop();
    if (_timings.zoomMs <= 0) {
        applyTransform(_zoomTo);
        return;
    }
    _zoomAnim.start();
}

void PhotoPage::wheelEvent(QWheelEvent *e)
{
    // One wheel notch is 120 units. Two notches up scale by 1.2² = 1.44, and one down divides by
    // 1.2; finer devices give fractions of a step.
    const double steps = e->angleDelta().y() / 120.0;
    if (steps == 0) {
        e->ignore();
        return;
    }
    setTransform(zoomAbout(_transform, std::pow(1.2, steps), e->position(), QSizeF(size())));
    e->accept();
}

void PhotoPage::mousePressEvent(QMouseEvent *e)
{
    // Unzoomed, the viewer takes the press: it pages, dismisses and toggles the chrome.
    if (!zoomed() || e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    // A set _panFrom marks the press as this page's own; moves and releases without it are passed
    // on.
    _panFrom = e->position();
    _panMoved = false;
    e->accept();
}

void PhotoPage::mouseMoveEvent(QMouseEvent *e)
{
    if (!_panFrom) {
        e->ignore();
        return;
    }
    const QPointF d = e->position() - *_panFrom;
    // _panFrom stays at the press until the slop is passed, so slow movement adds up and the first
    // pan step covers the whole distance.
    if (!_panMoved && d.manhattanLength() < kPanSlop)
        return;
    _panMoved = true;
    // Moved along each time, so the next event adds only its own distance.
    _panFrom = e->position();
    ViewTransform t = _transform;
    t.offset += d;
    setTransform(t);
}

void PhotoPage::mouseReleaseEvent(QMouseEvent *e)
{
    if (!_panFrom) {
        e->ignore();
        return;
    }
    _panFrom.reset();
    if (!_panMoved)
        Q_EMIT tapped();
}

// The release that follows a double click finds _panFrom empty and is ignored, so it does not
// report another tap.
void PhotoPage::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    Q_EMIT doubleTapped();
    toggleZoom(e->position());
    e->accept();
}

bool PhotoPage::event(QEvent *e)
{
    if (e->type() == QEvent::NativeGesture) {
        auto *g = static_cast<QNativeGestureEvent *>(e);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture's value is a change, not a factor: 0.1 enlarges by 1.1.
            setTransform(zoomAbout(_transform, 1 + g->value(), g->position(), QSizeF(size())));
            return true;
        }
    } else if (e->type() == QEvent::Gesture) {
        auto *ge = static_cast<QGestureEvent *>(e);
        if (auto *pinch = static_cast<QPinchGesture *>(ge->gesture(Qt::PinchGesture))) {
            const QPointF at = mapFromGlobal(pinch->centerPoint().toPoint());
            // scaleFactor is relative to the previous gesture event, so it multiplies the current
            // transform.
            setTransform(zoomAbout(_transform, pinch->scaleFactor(), at, QSizeF(size())));
            ge->accept(pinch);
            return true;
        }
    }
    return ViewerPage::event(e);
}

// The same transform is clamped again, because its limits depend on the page's size.
void PhotoPage::resizeEvent(QResizeEvent *) { applyTransform(_transform); }

} // namespace media
