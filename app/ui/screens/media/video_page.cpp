// The video page: the poster and the download ring until the file is here, then the
// player in the page with its play button and bar; a failure offers saving the file.

#include "viewer_pages.h"

#include "core/app.h"
#include "core/files.h"
#include "core/format.h"
#include "ui/icons.h"
#include "ui/screens/flows/save_media.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/request.h"

#include <QAbstractButton>
#include <QAudioOutput>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMediaPlayer>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QVideoFrame>
#include <QVideoSink>
#include <QTimer>

namespace media {

namespace {

// A missing or unreadable poster is simply not drawn.
QCoro::Task<QImage> posterOf(ServerImage key)
{
    // An exception must not leave the coroutine: the poster is optional and paintEvent tests it
    // with isNull, so a null image stands for having none.
    try {
        co_return co_await key.load();
    } catch (...) {
        co_return QImage();
    }
}

constexpr int kPlayButton = 66, kPlayIcon = 42;
constexpr int kRing = 40;
constexpr double kRingStroke = 3;
// At this share the arc would span only 0.02 * 360 = 7.2 degrees; up to and including it
// paintEvent draws the spinning arc instead.
constexpr double kMinShownProgress = 0.02;

// The button only picks its icon. A click goes to togglePlay, and the icon changes when refresh
// reads the player's state, so it follows the player and not the click.
class PlayButton : public QAbstractButton {
public:
    explicit PlayButton(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("videoPlay"));
        setFixedSize(kPlayButton, kPlayButton);
        setCursor(Qt::PointingHandCursor);
    }
    void setPlaying(bool on)
    {
        _playing = on;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintRoundButton(p, rect(), 0.5, _playing ? u"pause" : u"play_arrow", kPlayIcon);
    }

private:
    bool _playing = false;
};

// White on a track of 3 whose rest is white at 30 %, a thumb of radius 6 and a halo of
// 14 while pressed.
class VideoSlider : public QSlider {
public:
    explicit VideoSlider(QWidget *parent) : QSlider(Qt::Horizontal, parent)
    {
        setObjectName(QStringLiteral("videoSlider"));
        // The value counts thousandths of the duration, whatever the video's length: refresh
        // multiplies the share by 1000 and the seek divides by 1000 again.
        setRange(0, 1000);
        setFixedHeight(28);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Equal to the halo's radius, so the halo stays inside the widget at both ends. The mouse
        // handlers use the same margin; if they differed, the thumb would not land under the
        // cursor.
        const double margin = 14;
        const double y = height() / 2.0;
        const double w = width() - 2 * margin;
        // With a width of 228 the track is 200 long, and value 250 of 1000 puts the thumb at x =
        // 14 + 50 = 64.
        const double share = maximum() > 0 ? double(value()) / maximum() : 0;
        const double x = margin + w * share;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 77));
        p.drawRoundedRect(QRectF(margin, y - 1.5, w, 3), 1.5, 1.5);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(margin, y - 1.5, x - margin, 3), 1.5, 1.5);
        if (isSliderDown()) {
            p.setBrush(QColor(255, 255, 255, 40));
            p.drawEllipse(QPointF(x, y), 14, 14);
        }
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(x, y), 6, 6);
    }
    // The base handler is not called, so the thumb jumps straight to the pressed point whatever
    // the style does with a click on the groove.
    void mousePressEvent(QMouseEvent *e) override
    {
        const double margin = 14;
        // The inverse of the painting: with a width of 228, x = 64 gives (64 - 14) / 200 = 0.25.
        // Points beyond the track's ends are clamped to 0 or 1, and the lower bound of 1.0 keeps
        // the divisor positive in a very narrow widget.
        const double share = std::clamp((e->position().x() - margin) / std::max(1.0, width() - 2 * margin), 0.0, 1.0);
        // From here until the release refresh leaves the slider alone, so playback cannot pull the
        // thumb away during the drag.
        setSliderDown(true);
        setValue(int(std::lround(share * maximum())));
        e->accept();
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        // Moves count only within a drag that mousePressEvent began.
        if (!isSliderDown())
            return;
        const double margin = 14;
        const double share = std::clamp((e->position().x() - margin) / std::max(1.0, width() - 2 * margin), 0.0, 1.0);
        setValue(int(std::lround(share * maximum())));
    }
    void mouseReleaseEvent(QMouseEvent *) override
    {
        setSliderDown(false);
        // The page's handler turns this value into a seek, so the player ends where the thumb was
        // let go, even after a press without a move.
        Q_EMIT sliderMoved(value());
    }
};

QLabel *whiteLabel(const QString &text, int px, double alpha, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // QLabel would otherwise guess the format and could render text that looks like markup.
    l->setTextFormat(Qt::PlainText);
    l->setFont(theme::font(px));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QColor(255, 255, 255, int(255 * alpha)));
    l->setPalette(pal);
    return l;
}

} // namespace

void paintRoundButton(QPainter &p, const QRect &box, double shade, QStringView icon, int iconSize)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // A shade of 0.5 gives lround(127.5) = 128 of 255. The painter's pen, brush and render hint
    // stay changed for the caller.
    p.setBrush(QColor(0, 0, 0, int(std::lround(255 * shade))));
    p.drawEllipse(box);
    const QRectF glyph(box.x() + (box.width() - iconSize) / 2.0, box.y() + (box.height() - iconSize) / 2.0, iconSize,
                       iconSize);
    icons::paint(p, glyph, icon, Qt::white, iconSize);
}

// The controls are built at once but stay hidden until adopt makes a player. Only an active page
// starts loading its file here; another one waits for its first setActive(true).
VideoPage::VideoPage(UiContext ctx, pages::ViewerItem item, bool active, bool showControls, QWidget *parent)
    : ViewerPage(ctx, std::move(item), parent), _active(active), _showControls(showControls)
{
    _spin.setDuration(1000);
    _spin.setStartValue(0.0);
    _spin.setEndValue(360.0);
    // Loops without end; adopt and fail stop it once the ring is no longer needed.
    _spin.setLoopCount(-1);
    connect(&_spin, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    _spin.start();
    const Media &m = _item.media;
    if (FileManager *files = ctx.fileManager(); files && !m.fileId.isEmpty()) {
        // The poster comes from the thumbnail's id, or from the video's own id when it has none.
        const QString id = m.thumbId.isEmpty() ? m.fileId : m.thumbId;
        // The poster, when its thumbnail is here or arrives.
        common::Request(this).start(posterOf(ServerImage{files, id, 800, QString()}), [this](QImage &poster) {
            _poster = std::move(poster);
            update();
        });
        // paintEvent asks for the transfer's progress anew on each paint, so a repaint is all the
        // ring needs to move on.
        connect(files, &FileManager::versionChanged, this, qOverload<>(&QWidget::update));
    }

    _play = new PlayButton(this);
    connect(_play, &QAbstractButton::clicked, this, &VideoPage::togglePlay);
    _bar = new QWidget(this);
    _bar->setObjectName(QStringLiteral("videoBar"));
    _bar->setAttribute(Qt::WA_StyledBackground);
    // The gradient runs from about 70 % black (179 of 255) at the lower edge to clear at the top.
    // The id selector keeps it off the bar's children.
    _bar->setStyleSheet(QStringLiteral("#videoBar { background: qlineargradient(x1:0, y1:1, x2:0, y2:0, "
                                       "stop:0 rgba(0,0,0,179), stop:1 rgba(0,0,0,0)); }"));
    auto *row = new QHBoxLayout(_bar);
    row->setContentsMargins(16, 20, 16, 10);
    row->setSpacing(8);
    _position = whiteLabel(format::formatDuration(0), 13, 1, _bar);
    _duration = whiteLabel(format::formatDuration(0), 13, 1, _bar);
    _slider = new VideoSlider(_bar);
    row->addWidget(_position);
    row->addWidget(_slider, 1);
    row->addWidget(_duration);
    // Connected before a player exists, hence the check. Slider value 250 in a video of 60000 ms
    // seeks to 15000.
    connect(_slider, &QSlider::sliderMoved, this, [this](int v) {
        if (_player)
            _player->setPosition(seekTarget(_player->duration(), v / 1000.0));
    });
    _errorLabel = whiteLabel(QString(), 15, 0.7, this);
    _errorLabel->setAlignment(Qt::AlignCenter);
    _saveButton = new common::TextButton(format::tr(QStringLiteral("Сохранить файл"), QStringLiteral("Save the file")),
                                         common::TextButton::Role::OnDark, this);
    _saveButton->setObjectName(QStringLiteral("videoSave"));
    connect(_saveButton, &QAbstractButton::clicked, this,
            [this] { common::Request(this).start(flows::saveMediaFile(this, _ctx, _item.media)); });
    refresh();
    if (_active) {
        // Set before the load, so that leaving the page and coming back does not begin a second
        // one.
        _started = true;
        start();
    }
}

// The player, the sink and the audio output are children of the page and are deleted after its
// members are gone, while the lambdas from adopt use those members. Playback is therefore stopped
// and the sink detached here, while they still exist.
VideoPage::~VideoPage()
{
    if (_player) {
        _player->stop();
        _player->setVideoOutput(nullptr);
    }
}

// Runs once per page, since both callers test or set _started first. The result arrives later: an
// empty path ends in fail, any other in adopt, which makes the player.
void VideoPage::start()
{
    common::Request(this).start(mediaFile(_ctx, _item.media, QStringLiteral("video.mp4")), [this](const QString &path) {
        if (path.isEmpty())
            fail();
        else
            adopt(path);
    });
}

void VideoPage::adopt(QString path)
{
    // Frames are painted by the page itself: a video widget's native window would cover
    // the play button, the bar and the viewer's chrome.
    _sink = new QVideoSink(this);
    // The frame is converted from the event loop: converting inside the sink's signal
    // stops the pipeline with a stream error on some platforms.
    connect(_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
        // A valid pending frame means that a conversion is already queued. If valid frames A, B
        // and C arrive before the timer fires, only C is converted and painted, so slow conversion
        // drops frames instead of piling them up.
        const bool queued = _pendingFrame.isValid();
        _pendingFrame = frame;
        if (queued)
            return;
        QTimer::singleShot(0, this, [this] {
            // The exchange empties the slot, which lets the next frame queue a timer again.
            _frame = std::exchange(_pendingFrame, QVideoFrame()).toImage();
            update();
        });
    });
    // QMediaPlayer plays no sound without an audio output.
    _audio = new QAudioOutput(this);
    _player = new QMediaPlayer(this);
    _player->setAudioOutput(_audio);
    _player->setVideoOutput(_sink);
    connect(_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error e, const QString &why) {
        if (e == QMediaPlayer::NoError)
            return;
        app::logError(QStringLiteral("viewer"), QStringLiteral("video: ") + why);
        fail();
    });
    connect(_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
        // The same broken file may also raise errorOccurred; fail ignores the second call.
        if (s == QMediaPlayer::InvalidMedia)
            fail();
        refresh();
    });
    connect(_player, &QMediaPlayer::playbackStateChanged, this, &VideoPage::refresh);
    connect(_player, &QMediaPlayer::positionChanged, this, &VideoPage::refresh);
    connect(_player, &QMediaPlayer::durationChanged, this, &VideoPage::refresh);
    // The source is set after the connections, so a status or an error raised while it is being
    // set is not missed.
    _player->setSource(QUrl::fromLocalFile(path));
    _spin.stop();
    place();
    refresh();
    // The page may have been left during the download; then the player is loaded but does not
    // start.
    if (_active)
        _player->play();
}

// A non-empty _error is the page's failed state and nothing clears it, so the first failure counts
// and later calls return at once.
void VideoPage::fail()
{
    if (!_error.isEmpty())
        return;
    // Set before the player is stopped: stopping can signal a state change and so call refresh,
    // which must already see the failure.
    _error = format::tr(QStringLiteral("Не удалось воспроизвести видео"), QStringLiteral("Could not play the video"));
    _spin.stop();
    if (_player)
        _player->stop();
    _frame = QImage();
    refresh();
}

// The first activation starts the load, and leaving pauses the player. Coming back to a page
// already started does not resume it; the play button does.
void VideoPage::setActive(bool active)
{
    if (active == _active)
        return;
    _active = active;
    if (_active && !_started) {
        _started = true;
        start();
    } else if (!_active && _player) {
        _player->pause();
    }
}

void VideoPage::setShowControls(bool show)
{
    _showControls = show;
    refresh();
}

void VideoPage::togglePlay()
{
    if (!_player)
        return;
    if (_player->playbackState() == QMediaPlayer::PlayingState) {
        _player->pause();
        return;
    }
    // At the end play would have nothing left to show, so it rewinds first. A duration of 0 is
    // excluded because position 0 would then already count as the end.
    if (_player->duration() > 0 && _player->position() >= _player->duration())
        _player->setPosition(0);
    _player->play();
}

QRect VideoPage::videoRect() const
{
    // Before the first frame this is 0, which videoAspect turns into 16 : 9.
    const double reported = _frame.height() > 0 ? double(_frame.width()) / _frame.height() : 0;
    const double aspect = videoAspect(reported);
    // The height of 1000 only carries the ratio into the scaling: at 16 : 9 a page of 800 by 800
    // gives 800 by 450, placed at y = 175.
    QSizeF fit = QSizeF(aspect * 1000, 1000).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - fit.width()) / 2, (height() - fit.height()) / 2), fit).toRect();
}

// The controls lie over the picture, so they are placed by hand and not by a layout; each resize
// must come through here.
void VideoPage::place()
{
    _play->move((width() - kPlayButton) / 2, (height() - kPlayButton) / 2);
    const int barH = _bar->sizeHint().height();
    _bar->setGeometry(0, height() - barH, width(), barH);
    // In a page 600 high the text takes 280 to 304 and the button below starts at 316, which
    // leaves a gap of 12.
    _errorLabel->setGeometry(0, height() / 2 - 20, width(), 24);
    const QSize b = _saveButton->sizeHint();
    _saveButton->setGeometry((width() - b.width()) / 2, height() / 2 + 4 + 12, b.width(), b.height());
}

// Derives the controls from the player, _error and _showControls, so it can be called after any
// change and in any order. Before adopt there is no player, and both the play button and the bar
// stay hidden.
void VideoPage::refresh()
{
    const bool failed = !_error.isEmpty();
    const bool playing = _player && _player->playbackState() == QMediaPlayer::PlayingState;
    static_cast<PlayButton *>(_play)->setPlaying(playing);
    // A paused video keeps its play button even when the controls are hidden; a playing one shows
    // it only with them.
    _play->setVisible(_player && !failed && (_showControls || !playing));
    _bar->setVisible(_player && !failed && _showControls);
    _errorLabel->setText(_error);
    _errorLabel->setVisible(failed);
    _saveButton->setVisible(failed);
    if (_player) {
        const qint64 pos = _player->position(), dur = _player->duration();
        _position->setText(format::formatDuration(pos / 1000.0));
        _duration->setText(format::formatDuration(dur / 1000.0));
        // During a drag the thumb belongs to the user. Outside one, setValue does not emit
        // sliderMoved, so following the playback causes no seek.
        if (!_slider->isSliderDown())
            _slider->setValue(int(std::lround(sliderValue(pos, dur) * 1000)));
    }
    // The bar is raised last and so lies on top where the two overlap in a low page.
    _play->raise();
    _bar->raise();
    update();
}

void VideoPage::resizeEvent(QResizeEvent *) { place(); }

// Asks the same rule as paintEvent for the layer; whether the image has loaded is not part of the
// answer.
bool VideoPage::showsPoster() const
{
    return videoLayers(_player != nullptr, !_frame.isNull(), !_error.isEmpty()).poster;
}

void VideoPage::paintEvent(QPaintEvent *)
{
    // On a failed page the label and the save button are child widgets and paint themselves.
    if (!_error.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const VideoLayers layers = videoLayers(_player != nullptr, !_frame.isNull(), false);
    if (layers.frame)
        p.drawImage(QRectF(videoRect()), _frame);
    if (layers.poster && !_poster.isNull()) {
        const QSizeF s = QSizeF(_poster.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        p.drawImage(QRectF(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s), _poster);
    }
    if (!layers.download)
        return;
    // The download state: a ring following the transfer, spinning without a value.
    const QString sizeText = format::formatSize(_item.media.size);
    const QFont font = theme::font(13);
    const int textW = QFontMetrics(font).horizontalAdvance(sizeText);
    // The box grows with the size text but never gets narrower than the ring: text 60 wide gives
    // 60 + 28 = 88, text 30 wide gives 40 + 28 = 68.
    const int boxW = std::max(kRing, textW) + 28, boxH = 14 + kRing + 10 + QFontMetrics(font).height() + 14;
    const QRectF box((width() - boxW) / 2.0, (height() - boxH) / 2.0, boxW, boxH);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 140));
    p.drawRoundedRect(box, 16, 16);
    // Stays empty without a file manager or a transfer, and the ring then spins.
    std::optional<double> progress;
    if (FileManager *files = _ctx.fileManager())
        if (TransferPtr t = files->transferOf(_item.media.fileId))
            progress = t->progress();
    const QRectF ring(box.center().x() - kRing / 2.0, box.top() + 14, kRing, kRing);
    // The pen is centred on the arc, so half its width is taken off each side to keep the stroke
    // within the ring's square.
    const double inset = kRingStroke / 2;
    p.setPen(QPen(Qt::white, kRingStroke, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // drawArc counts sixteenths of a degree, counter-clockwise from three o'clock. Starting at 90
    // * 16 with a negative span fills clockwise from the top: progress 0.5 gives -2880, half a
    // circle. The other arc is always 270 degrees long, and its negated start angle turns it
    // clockwise.
    if (progress && *progress > kMinShownProgress)
        p.drawArc(ring.adjusted(inset, inset, -inset, -inset), 90 * 16, -int(*progress * 360 * 16));
    else
        p.drawArc(ring.adjusted(inset, inset, -inset, -inset), int(-_spin.currentValue().toDouble() * 16), 270 * 16);
    p.setPen(Qt::white);
    p.setFont(font);
    p.drawText(QRectF(box.left(), ring.bottom() + 10, box.width(), QFontMetrics(font).height()), Qt::AlignCenter,
               sizeText);
}

} // namespace media
