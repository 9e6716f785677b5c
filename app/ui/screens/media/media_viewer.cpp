/*
 * Shows an album of photos and videos one page at a time and handles paging, dragging away, the
 * fading chrome and the menu. Pages are built when first needed and kept in _pages by album index;
 * layoutPages places them from _index, _offset and _drag. Keys, arrows and swipes end in settle(),
 * which alone moves _index after construction and drops the other pages. The chrome follows
 * _chrome as the wanted state and _chromeShown as the share visible now. openViewer puts the
 * viewer in a route and awaits that route's result.
 */
#include "media_viewer.h"

#include "core/app.h"
#include "core/client.h"
#include "core/format.h"
#include "ui/icons.h"
#include "ui/screens/flows/save_media.h"
#include "ui/theme.h"
#include "ui/widgets/awaiting.h"
#include "ui/widgets/menus.h"
#include "ui/widgets/request.h"
#include "ui/widgets/voice_player.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace media {

namespace {

constexpr int kArrow = 48, kArrowIcon = 32, kArrowEdge = 14;
constexpr int kTopBarHeight = 72;
// Measured as a Manhattan length: a press that moves 5 pixels across and 2 down is 7, still a tap.
constexpr int kGestureSlop = 8;
constexpr double kSwipeShare = 0.25; // of the width, to move on to the next page
constexpr double kSwipeFling = 600;  // pixels per second
// Pulling past the first or last page moves it by this share: a drag of 100 pixels shows as 30.
constexpr double kEdgeResistance = 0.3;
constexpr qint64 kSpeedWindowMs = 100;
constexpr int kCaptionLines = 6;
constexpr double kCaptionLineHeight = 1.35;

class TopBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Black at alpha 0xB3, about 70 %, fades to nothing at the lower edge, so the white texts stay
    // readable over a bright photo.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor::fromRgba(0xB3000000));
        g.setColorAt(1, Qt::transparent);
        p.fillRect(rect(), g);
    }
};

// The caption: black at 55 %, white text of 15 px at a line height of 1.35, at most six
// lines, the last one ending in an ellipsis when the text goes on.
class CaptionBand : public QWidget {
public:
    using QWidget::QWidget;
    void setText(const QString &text)
    {
        _text = text;
        relayoutText();
    }
    const QString &text() const { return _text; }
    // Works for a width the band does not have yet, because it splits the text afresh instead of
    // using _lines. Three lines take 3 * 15 * 1.35 = 60.75, rounded up to 61, and with the margins
    // 87 pixels.
    int heightFor(int width) const { return 12 + linesHeight(width) + 14; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 140));
        p.setPen(Qt::white);
        p.setFont(font15());
        const double lh = 15 * kCaptionLineHeight;
        const QFontMetricsF fm(font15());
        // Each line is centred in its 20.25 pixel slot, then moved down by the ascent because
        // drawText places the baseline. The 18 and 12 are the left and top margins.
        for (int i = 0; i < _lines.size(); ++i)
            p.drawText(QPointF(18, 12 + i * lh + (lh - fm.height()) / 2 + fm.ascent()), _lines[i]);
    }
    void resizeEvent(QResizeEvent *) override { relayoutText(); }

private:
    static QFont font15() { return theme::font(15); }
    int linesHeight(int width) const { return int(std::ceil(split(width).size() * 15 * kCaptionLineHeight)); }
    QStringList split(int width) const
    {
        QStringList out;
        // The 36 is the 18 pixel margin on both sides; the floor of 1 keeps the line width
        // positive before the band has a size.
        const double w = std::max(1, width - 36);
        QString text = _text;
        // QTextLayout breaks a line at this separator. One character replaces one, so the line
        // positions still fit the text.
        text.replace(u'\n', QChar::LineSeparator);
        QTextLayout layout(text, font15());
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(w);
            // With five lines done, the sixth takes all the text that is left and is shortened as
            // one line. Its separators become spaces, so a later paragraph does not break it.
            if (out.size() == kCaptionLines - 1) {
                const QString rest = text.mid(line.textStart());
                out.append(QFontMetricsF(font15()).elidedText(QString(rest).replace(QChar::LineSeparator, u' '),
                                                              Qt::ElideRight, w));
                break;
            }
            // Trimming drops the separator or space on which the line was broken.
            out.append(text.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
        return out;
    }
    void relayoutText()
    {
        // The break points depend on both text and width, so setText and resizeEvent both come
        // through here.
        _lines = split(width());
        update();
    }
    QString _text;
    QStringList _lines;
};

class ArrowButton : public QAbstractButton {
public:
    ArrowButton(const QString &icon, QWidget *parent) : QAbstractButton(parent), _icon(icon)
    {
        setFixedSize(kArrow, kArrow);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintRoundButton(p, rect(), 0.4, _icon, kArrowIcon);
    }

private:
    QString _icon;
};

// A white icon on the dark bar, with a faint white circle under the pointer.
class BarButton : public QAbstractButton {
public:
    BarButton(const QString &icon, const QString &tip, QWidget *parent) : QAbstractButton(parent), _icon(icon)
    {
        setToolTip(tip);
        setFixedSize(48, 48);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the button as the pointer enters and leaves; the circle drawn from
        // underMouse() depends on that.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown()) {
            p.setPen(Qt::NoPen);
            // A pressed button gets 51 of 255, or 20 % white, and a hovered one 31, about 12 %.
            p.setBrush(QColor(255, 255, 255, isDown() ? 51 : 31));
            p.drawEllipse(rect().adjusted(4, 4, -4, -4));
        }
        icons::paint(p, QRectF(12, 12, 24, 24), _icon, Qt::white, 24);
    }

private:
    QString _icon;
};

QAbstractButton *whiteIcon(const QString &icon, const QString &tip, QWidget *parent)
{
    return new BarButton(icon, tip, parent);
}

QString entryIcon(ViewerEntry e)
{
    switch (e) {
    case ViewerEntry::SaveAs:
        return QStringLiteral("download");
    case ViewerEntry::Forward:
        return QStringLiteral("forward");
    case ViewerEntry::ShowInChat:
        return QStringLiteral("chat_bubble_outline");
    case ViewerEntry::Delete:
        return QStringLiteral("delete_outline");
    }
    // Reached only by a value without a case above; a new entry must get its icon in the switch or
    // it has an empty name.
    return {};
}

} // namespace

MediaViewer::MediaViewer(UiContext ctx, pages::MediaViewer album, ViewerTimings timings, QWidget *parent)
    : QWidget(parent), _ctx(ctx), _album(std::move(album)), _timings(timings)
{
    setObjectName(QStringLiteral("mediaViewer"));
    setFocusPolicy(Qt::StrongFocus);
    // The inner max keeps the upper bound at 0 for an empty album, as clamp needs bounds in order.
    // With three items a start of 7 becomes 2 and -1 becomes 0.
    _index = std::clamp(_album.initialIndex, 0, std::max(0, count() - 1));
    VoicePlayer::instance().stop();

    _pageAnim.setEasingCurve(QEasingCurve::OutCubic);
    connect(&_pageAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _offset = v.toDouble();
        layoutPages();
    });
    // Qt emits finished when the animation runs to its end, not when stop() cuts it short; code
    // that stops it midway therefore calls settle itself.
    connect(&_pageAnim, &QVariantAnimation::finished, this, [this] { settle(_target >= 0 ? _target : _index); });
    _chromeAnim.setDuration(_timings.chromeMs);
    connect(&_chromeAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _chromeShown = v.toDouble();
        placeChrome();
    });
    _tapTimer.setSingleShot(true);
    connect(&_tapTimer, &QTimer::timeout, this, [this] { setChrome(!_chrome); });

    _top = new TopBar(this);
    _top->setObjectName(QStringLiteral("viewerTopBar"));
    auto *row = new QHBoxLayout(_top);
    row->setContentsMargins(4, 4, 4, 4);
    row->setSpacing(4);
    _back = whiteIcon(QStringLiteral("arrow_back"), format::tr(QStringLiteral("Закрыть"), QStringLiteral("Close")),
                      _top);
    _back->setObjectName(QStringLiteral("viewerClose"));
    connect(_back, &QAbstractButton::clicked, this, &MediaViewer::close);
    row->addWidget(_back, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 4, 0, 0);
    texts->setSpacing(1);
    _name = new QLabel(_top);
    // Plain text, so a name holding markup is shown as typed.
    _name->setTextFormat(Qt::PlainText);
    _name->setFont(theme::font(16, 600));
    _name->setStyleSheet(QStringLiteral("color: white;"));
    // Lets the label shrink below its text, so a long name does not widen the bar; placeChrome
    // then elides it to the width it got.
    _name->setMinimumWidth(1);
    _date = new QLabel(_top);
    _date->setTextFormat(Qt::PlainText);
    _date->setFont(theme::font(13));
    _date->setStyleSheet(QStringLiteral("color: rgba(255,255,255,179);"));
    texts->addWidget(_name);
    texts->addWidget(_date);
    row->addLayout(texts, 1);
    _more = whiteIcon(QStringLiteral("more_vert"), format::tr(QStringLiteral("Ещё"), QStringLiteral("More")), _top);
    _more->setObjectName(QStringLiteral("viewerMore"));
    connect(_more, &QAbstractButton::clicked, this, &MediaViewer::openMenu);
    row->addWidget(_more, 0, Qt::AlignTop);

    _caption = new CaptionBand(this);
    _caption->setObjectName(QStringLiteral("viewerCaption"));
    _left = new ArrowButton(QStringLiteral("chevron_left"), this);
    _left->setObjectName(QStringLiteral("viewerPrev"));
    connect(_left, &QAbstractButton::clicked, this, [this] { step(-1); });
    _right = new ArrowButton(QStringLiteral("chevron_right"), this);
    _right->setObjectName(QStringLiteral("viewerNext"));
    connect(_right, &QAbstractButton::clicked, this, [this] { step(1); });

    // pageAt reads the album at the index, so an empty album must not get there.
    if (count() > 0)
        pageAt(_index)->setActive(true);
    refreshChrome();
    qApp->installEventFilter(this);
}

MediaViewer::~MediaViewer() { qApp->removeEventFilter(this); }

// Gives the page for index i, building it on first use. The index must lie within the album: it is
// not checked here, so callers test it first.
ViewerPage *MediaViewer::pageAt(int i)
{
    if (ViewerPage *p = _pages.value(i))
        return p;
    const pages::ViewerItem &item = _album.items[i];
    ViewerPage *page = nullptr;
    if (isVideoPage(item.media))
        page = new VideoPage(_ctx, item, i == _index, _chrome, this);
    else
        page = new PhotoPage(_ctx, item, _timings, this);
    connect(page, &ViewerPage::zoomChanged, this, [this, page](bool z) {
        // Only the page in view may set the flag. A neighbour brought in by a swipe must not
        // change how the next drag is read.
        if (page == currentPage() && z != _zoomed)
            _zoomed = z;
    });
    connect(page, &ViewerPage::tapped, this, &MediaViewer::onTap);
    // The first tap has started the timer; stopping it here keeps a double tap from also toggling
    // the chrome.
    connect(page, &ViewerPage::doubleTapped, &_tapTimer, &QTimer::stop);
    _pages.insert(i, page);
    page->setGeometry(rect());
    page->show();
    // A new child is stacked on top, so it is put below the bar, the caption and the arrows.
    page->lower();
    layoutPages();
    return page;
}

void MediaViewer::dropPagesBut(int keep)
{
    for (auto it = _pages.begin(); it != _pages.end();) {
        if (it.key() == keep) {
            ++it;
            continue;
        }
        // The focus stays in the viewer when its holder leaves with the page (a video's
        // play button or slider): else the keys would reach the window, not the viewer.
        if (it.value()->isAncestorOf(QApplication::focusWidget()))
            setFocus(Qt::OtherFocusReason);
        // At once: a video that leaves must not play on for a moment.
        delete it.value();
        // erase gives the entry after the removed one, so this branch does not advance the
        // iterator again.
        it = _pages.erase(it);
    }
}

// Pages lie side by side, one width apart. At a width of 800, with _index 2 and _offset -200, page
// 2 stands at -200 and page 3 at 600. _drag shifts them down together, and the repaint is needed
// because the background's opacity follows it.
void MediaViewer::layoutPages()
{
    for (auto it = _pages.cbegin(); it != _pages.cend(); ++it)
        it.value()->setGeometry(int(std::lround((it.key() - _index) * width() + _offset)), int(std::lround(_drag)),
                                width(), height());
    update();
}

void MediaViewer::step(int direction)
{
    // A slide still under way is finished at once, so quick presses each count as a full step from
    // the page they were heading for.
    if (_pageAnim.state() == QAbstractAnimation::Running) {
        _pageAnim.stop();
        settle(_target >= 0 ? _target : _index);
    }
    const int t = _index + direction;
    if (t < 0 || t >= count())
        return;
    pageAt(t);
    // The strip moves against the direction: going to the next page ends at minus one width, where
    // that page reaches x = 0.
    animateOffset(-direction * double(width()), t);
}

void MediaViewer::animateOffset(double to, int target)
{
    // Remembered for whoever ends the slide: the finished handler, or a key or drag that
    // interrupts it.
    _target = target;
    _pageAnim.stop();
    // Without a duration or a width there is nothing to animate, so the move is completed here.
    if (_timings.stepMs <= 0 || width() == 0) {
        _offset = to;
        settle(target);
        return;
    }
    _pageAnim.setDuration(_timings.stepMs);
    _pageAnim.setStartValue(_offset);
    _pageAnim.setEndValue(to);
    _pageAnim.start();
}

// Ends every move, including one that slides back to the same page.
void MediaViewer::settle(int i)
{
    const bool moved = i != _index;
    _index = i;
    // The index and the offset change together, so nothing jumps: page 3 stands at 0 both with
    // _index 2 and an offset of minus one width and with _index 3 and offset 0.
    _offset = 0;
    _target = -1;
    dropPagesBut(i);
    ViewerPage *page = pageAt(i);
    page->setActive(true);
    // After a swipe that fell back, the page, its zoom and the texts are unchanged, so listeners
    // hear nothing.
    if (moved) {
        _zoomed = false;
        refreshChrome();
        Q_EMIT indexChanged(i);
    }
    layoutPages();
}

void MediaViewer::setChrome(bool on)
{
    if (on == _chrome)
        return;
    _chrome = on;
    // Covers the pages that exist now; a video page built later is given _chrome in its
    // constructor.
    for (ViewerPage *p : std::as_const(_pages))
        p->setShowControls(on);
    _chromeAnim.stop();
    if (_timings.chromeMs <= 0) {
        _chromeShown = on ? 1 : 0;
        placeChrome();
    } else {
        // Starts from the share shown now, so a toggle in the middle of a fade turns round without
        // a jump.
        _chromeAnim.setStartValue(_chromeShown);
        _chromeAnim.setEndValue(on ? 1.0 : 0.0);
        _chromeAnim.start();
    }
    // The arrows' visibility depends on _chrome directly and does not fade with the bar, so it is
    // set again here.
    refreshChrome();
}

void MediaViewer::refreshChrome()
{
    if (count() == 0)
        return;
    // Needs at least one item, hence the test above.
    const pages::ViewerItem &item = current();
    _fullName = _ctx.client ? _ctx.client->userName(item.message->senderId) : QString();
    _date->setText(subtitle(format::formatFullDate(item.message->time()), _index, count()));
    static_cast<CaptionBand *>(_caption)->setText(item.message->text);
    _left->setVisible(_chrome && _index > 0);
    _right->setVisible(_chrome && _index < count() - 1);
    placeChrome();
}

QString MediaViewer::captionText() const
{
    // Visibility on screen is meant: an empty text also comes back while the viewer itself is
    // hidden.
    if (!_caption->isVisible())
        return {};
    return static_cast<CaptionBand *>(_caption)->text();
}

void MediaViewer::placeChrome()
{
    // At a share of 1 the bar sits at the top edge; at 0 it is kBarHiddenShift pixels higher.
    _top->setGeometry(0, int(std::lround(-kBarHiddenShift * (1 - _chromeShown))), width(), kTopBarHeight);
    // Elided from the full name each time, not from the shortened text, so the name grows back
    // when the window widens.
    _name->setText(_name->fontMetrics().elidedText(_fullName, Qt::ElideRight, std::max(1, _name->width())));
    auto *band = static_cast<CaptionBand *>(_caption);
    // A video gets no caption band, even when its message has text.
    const bool caption = count() > 0 && !current().message->text.isEmpty() && !isVideoPage(current().media);
    _caption->setVisible(caption && _chromeShown > 0);
    const int h = band->heightFor(width());
    _caption->setGeometry(0, height() - h + int(std::lround(kCaptionHiddenShift * (1 - _chromeShown))), width(), h);
    _left->move(kArrowEdge, (height() - kArrow) / 2);
    _right->move(width() - kArrowEdge - kArrow, (height() - kArrow) / 2);
    // The chrome is lifted above the pages, with the arrows last so that a tall caption does not
    // cover them.
    _top->raise();
    _caption->raise();
    _left->raise();
    _right->raise();
}

// Closes the nearest route among the parents; a viewer placed outside a route stays open.
void MediaViewer::close()
{
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *route = qobject_cast<common::Route *>(w)) {
            route->close();
            return;
        }
}

QList<ViewerEntry> MediaViewer::menuEntries() const
{
    if (count() == 0)
        return {};
    // An entry that needs a callback is offered according to whether the album brought one.
    return viewerMenu(current().message->id, bool(_album.onForward), bool(_album.onShowInChat), bool(_album.onDelete));
}

void MediaViewer::openMenu()
{
    if (count() == 0)
        return;
    QList<menus::MenuAction> actions;
    // The menu may outlast the viewer, so its actions check this pointer before they run.
    QPointer<MediaViewer> self(this);
    for (ViewerEntry e : menuEntries())
        actions.append({entryIcon(e), viewerEntryLabel(e),
                        [self, e] {
                            if (self)
                                self->runEntry(e);
                        },
                        e == ViewerEntry::Delete});
    const QPointF at = _more->mapTo(window(), QPointF(0, _more->height()));
    menus::showContextMenuThen(this, at, actions, {}, {});
}

void MediaViewer::runEntry(ViewerEntry entry)
{
    // The message and the callback are copied out first, because _album goes with the viewer and
    // the callback runs after close().
    const MessagePtr message = current().message;
    std::function<void(MessagePtr)> then;
    switch (entry) {
    case ViewerEntry::SaveAs:
        // Saving leaves the viewer open, as it is the view on which the folder dialog and the
        // toasts appear.
        common::Request(this).start(flows::saveMediaFile(this, _ctx, current().media));
        return;
    case ViewerEntry::Forward:
        then = _album.onForward;
        break;
    case ViewerEntry::ShowInChat:
        then = _album.onShowInChat;
        break;
    case ViewerEntry::Delete:
        then = _album.onDelete;
        break;
    }
    // Closed before the callback, so whatever the callback opens does not start underneath the
    // viewer.
    close();
    if (then)
        then(message);
}

void MediaViewer::onTap()
{
    if (qobject_cast<PhotoPage *>(currentPage())) {
        // A photo waits for a possible second tap, which zooms instead.
        _tapTimer.start(_timings.tapMs >= 0 ? _timings.tapMs : QApplication::doubleClickInterval());
        return;
    }
    // A video has no double tap to wait for, so the chrome toggles at once.
    setChrome(!_chrome);
}

void MediaViewer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor bg(Qt::black);
    // The further the page is dragged, the more backgroundOpacity decides what shows behind it.
    bg.setAlphaF(float(backgroundOpacity(_drag)));
    p.fillRect(rect(), bg);
}

void MediaViewer::resizeEvent(QResizeEvent *)
{
    layoutPages();
    placeChrome();
}

void MediaViewer::showEvent(QShowEvent *)
{
    setFocus(Qt::OtherFocusReason);
    placeChrome();
}

bool MediaViewer::takeKey(const QKeyEvent *e)
{
    // A held arrow key turns one page, not a run of them.
    if (e->isAutoRepeat())
        return false;
    switch (e->key()) {
    case Qt::Key_Escape:
        close();
        return true;
    case Qt::Key_Left:
        step(-1);
        return true;
    case Qt::Key_Right:
        step(1);
        return true;
    default:
        return false;
    }
}

// A clicked button or the video's slider keeps the focus, and a slider takes the arrows
// for itself: the viewer looks at the keys before any part of it does.
bool MediaViewer::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sits on the application and sees the events of all its objects; the widget test
    // is what makes the cast below valid.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto *w = static_cast<QWidget *>(watched);
    // Keys meant for widgets outside the viewer, such as a dialog's, pass through untouched.
    if (w != this && !isAncestorOf(w))
        return false;
    // True stops the event here, so a focused slider does not also move on an arrow key.
    return takeKey(static_cast<QKeyEvent *>(event));
}

void MediaViewer::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    _gesture = Gesture::Undecided;
    _pressAt = _lastAt = e->position();
    // The press is the first speed sample, so a single move already gives two points to measure
    // between.
    _samples = {{qint64(e->timestamp()), e->position()}};
    _velocity = 0;
    e->accept();
}

void MediaViewer::mouseMoveEvent(QMouseEvent *e)
{
    if (_gesture == Gesture::None)
        return;
    const QPointF d = e->position() - _pressAt;
    if (_gesture == Gesture::Undecided) {
        if (d.manhattanLength() < kGestureSlop)
            return;
        // A zoomed photo is not paged or dismissed; dropping the gesture also means its release is
        // not taken for a tap.
        if (_zoomed)
            _gesture = Gesture::None;
        else
            _gesture = std::abs(d.x()) > std::abs(d.y()) ? Gesture::Swipe : Gesture::Dismiss;
        // The slide would go on writing _offset under the finger, so it is completed before the
        // drag takes over.
        if (_pageAnim.state() == QAbstractAnimation::Running) {
            _pageAnim.stop();
            settle(_target >= 0 ? _target : _index);
        }
    }
    const qint64 now = qint64(e->timestamp());
    _samples.append({now, e->position()});
    // Older samples go, so the speed is that of the last moments before release and not of the
    // whole drag; two are kept so it can still be worked out.
    while (_samples.size() > 2 && now - _samples.first().first > kSpeedWindowMs)
        _samples.removeFirst();
    _lastAt = e->position();
    if (_gesture == Gesture::Swipe) {
        double dx = d.x();
        const int toward = dx < 0 ? _index + 1 : _index - 1;
        if (toward < 0 || toward >= count())
            dx *= kEdgeResistance;
        else
            pageAt(toward);
        _offset = dx;
        layoutPages();
    } else if (_gesture == Gesture::Dismiss) {
        _drag = d.y();
        layoutPages();
    }
}

void MediaViewer::mouseReleaseEvent(QMouseEvent *e)
{
    // Read and cleared in one step, so each return below leaves no gesture behind.
    const Gesture g = std::exchange(_gesture, Gesture::None);
    if (g == Gesture::None)
        return;
    // The pointer did not pass the slop, so this was a tap.
    if (g == Gesture::Undecided) {
        onTap();
        return;
    }
    double speed = 0;
    if (_samples.size() >= 2) {
        const auto &[t0, p0] = _samples.first();
        const auto &[t1, p1] = _samples.last();
        // At least 1 ms, as two samples may carry the same time. Moving 60 pixels in 50 ms gives
        // 1200 pixels per second.
        const double dt = std::max<qint64>(1, t1 - t0) / 1000.0;
        speed = g == Gesture::Swipe ? (p1.x() - p0.x()) / dt : (p1.y() - p0.y()) / dt;
    }
    Q_UNUSED(e);
    if (g == Gesture::Dismiss) {
        if (shouldDismiss(_drag, speed)) {
            close();
            return;
        }
        // A drag too short or slow to dismiss puts the page back at once, without an animation.
        _drag = 0;
        layoutPages();
        return;
    }
    const double w = width();
    // At a width of 800 a drag beyond 200 pixels turns the page, and so does a shorter one faster
    // than 600 pixels per second. The left swipe is tested first, so an offset of -250 wins over a
    // fling back to the right. Otherwise the strip slides back to the current page.
    if ((_offset < -w * kSwipeShare || speed < -kSwipeFling) && _index + 1 < count())
        animateOffset(-w, _index + 1);
    else if ((_offset > w * kSwipeShare || speed > kSwipeFling) && _index > 0)
        animateOffset(w, _index - 1);
    else
        animateOffset(0, _index);
}

// ---- the route ----

ViewerRoute::ViewerRoute(MediaViewer *viewer, QWidget *parent) : Route(Kind::Popup, parent), _viewer(viewer)
{
    setObjectName(QStringLiteral("mediaViewerRoute"));
    // The viewer arrives without a parent; from here the route owns it, and close() finds the
    // route by walking up the parents.
    viewer->setParent(this);
    // Focus given to the route goes on to the viewer, where the keys are handled.
    setFocusProxy(viewer);
}

void ViewerRoute::relayout() { _viewer->setGeometry(rect()); }

QCoro::Task<std::any> openViewer(QWidget *context, UiContext ctx, pages::MediaViewer album, ViewerTimings timings)
{
    common::RouteStack *stack = common::RouteStack::root(context);
    // With no stack to show it on, or nothing to show, the caller gets an empty result at once.
    if (!stack || album.items.isEmpty())
        co_return std::any();
    auto *viewer = new MediaViewer(ctx, std::move(album), timings);
    auto *route = new ViewerRoute(viewer);
    route->setFadeInMs(timings.fadeMs);
    auto state = std::make_shared<common::detail::AnyState>();
    // Set before the push, so a route that closes early still delivers its result to the await
    // below.
    route->setOnResult(common::detail::callbackFor(state));
    stack->push(route);
    common::detail::AnyAwaiter delivered{state};
    co_return co_await delivered;
}

} // namespace media
