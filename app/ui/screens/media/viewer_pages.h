#pragma once
// The pages of the media viewer: one picture (zoomed and panned, a GIF animating) or one
// video with its controls. Only the pages on screen exist; a page that leaves is deleted
// with what it loaded and, for a video, its player.

#include "viewer_rules.h"

#include "ui/page_registry.h"
#include "ui/ui_context.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPointer>
#include <QVariantAnimation>
#include <QVideoFrame>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QMovie;
class QPainter;
class QSlider;
class QVideoSink;

namespace media {

// The file of a page's media: the local file when it exists, else the download (under
// `fallbackName` when the media has no name); empty when there is none or it failed.
QCoro::Task<QString> mediaFile(UiContext ctx, Media m, QString fallbackName);

// A round button of the viewer: black at `shade` opacity with a white icon in its centre.
void paintRoundButton(QPainter &p, const QRect &box, double shade, QStringView icon, int iconSize);

class ViewerPage : public QWidget {
    Q_OBJECT
public:
    ViewerPage(UiContext ctx, pages::ViewerItem item, QWidget *parent = nullptr);
    const pages::ViewerItem &item() const { return _item; }
    // The page is the one shown (a video starts and plays only then).
    virtual void setActive(bool) {}
    // The viewer's chrome is shown.
    virtual void setShowControls(bool) {}
    virtual bool zoomed() const { return false; }

Q_SIGNALS:
    // A tap the page took itself (while panning a zoomed photo) without moving.
    void tapped();
    // A double tap the page used; the viewer's pending single tap is dropped.
    void doubleTapped();
    void zoomChanged(bool zoomed);

protected:
    UiContext _ctx;
    pages::ViewerItem _item;
};

class PhotoPage : public ViewerPage {
    Q_OBJECT
public:
    enum class State { Loading, Ready, Failed };
    PhotoPage(UiContext ctx, pages::ViewerItem item, ViewerTimings timings, QWidget *parent = nullptr);
    ~PhotoPage() override;

    State state() const { return _state; }
    const ViewTransform &transform() const { return _transform; }
    // Sets the transform (clamped) without animation.
    void setTransform(ViewTransform t);
    // The double tap at `point`: toward the whole picture or 2.5 times about the point.
    void toggleZoom(QPointF point);
    bool zoomed() const override { return isZoomed(_transform); }
    // What is drawn now: the picture, a GIF's current frame or the placeholder thumbnail.
    QImage shownImage() const;
    QMovie *movie() const { return _movie; }
    bool showsError() const { return _state == State::Failed && _thumb.isNull(); }

protected:
    void paintEvent(QPaintEvent *) override;
    void wheelEvent(QWheelEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;
    bool event(QEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    QCoro::Task<> load(UiContext ctx, Media media);
    void applyTransform(ViewTransform t);
    QRectF fitRect(const QSize &image) const;

    ViewerTimings _timings;
    State _state = State::Loading;
    QImage _image;
    QImage _thumb;
    QMovie *_movie = nullptr;
    ViewTransform _transform;
    QVariantAnimation _zoomAnim;
    ViewTransform _zoomFrom, _zoomTo;
    QVariantAnimation _spin;
    QPointF _tapPoint;
    std::optional<QPointF> _panFrom;
    bool _panMoved = false;
};

class VideoPage : public ViewerPage {
    Q_OBJECT
public:
    VideoPage(UiContext ctx, pages::ViewerItem item, bool active, bool showControls, QWidget *parent = nullptr);
    ~VideoPage() override;

    void setActive(bool active) override;
    void setShowControls(bool show) override;
    bool active() const { return _active; }
    bool started() const { return _started; }
    QMediaPlayer *player() const { return _player; }
    QString error() const { return _error; }
    // The play button's tap: pause, or play (from the start once the end was reached).
    void togglePlay();
    // The rectangle the video takes in the page.
    QRect videoRect() const;
    // The poster is drawn now (it stays under a new player until the first frame).
    bool showsPoster() const;
    const QImage &poster() const { return _poster; }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void start();
    void adopt(QString path);
    void fail();
    void refresh();
    void place();

    bool _active;
    bool _showControls;
    bool _started = false;
    QString _error;
    QMediaPlayer *_player = nullptr;
    QAudioOutput *_audio = nullptr;
    QVideoSink *_sink = nullptr;
    QImage _frame; // the last frame, painted by the page
    QVideoFrame _pendingFrame;
    QImage _poster;
    QVariantAnimation _spin;
    QAbstractButton *_play = nullptr;
    QWidget *_bar = nullptr;
    QLabel *_position = nullptr;
    QLabel *_duration = nullptr;
    QSlider *_slider = nullptr;
    QLabel *_errorLabel = nullptr;
    QAbstractButton *_saveButton = nullptr;
};

} // namespace media
