// The media viewer: its rules from tables (dismiss, fade, zoom and double tap, the top
// bar's text, the menu, the slider, the decode cap), and the viewer itself over a root
// view: paging by keys and arrows with only the pages on screen alive, zoom limits, the
// dismiss drag, a huge photo decoded within the cap, a GIF animating, and a generated
// clip playing, pausing when paged away and starting again when paged back.

#include "../chats/chats_rig.h"
#include "../gallery.h"
#include "video_fixture.h"

#include "ui/screens/media/media_viewer.h"
#include "ui/screens/media/viewer_rules.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/menus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMediaPlayer>
#include <QMovie>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace media;
// The rule tests feed plain values to the viewer's free functions, with no window. The viewer
// tests build a Rig each, which opens a MediaViewer as a route on a root view's stack, and then
// send keys, clicks, wheel turns and drags to it. Decoding, playback and focus arrive through the
// event loop, so those checks wait with QTRY, while an index is read straight after the key
// because the Rig sets the step time to zero. Pictures and clips are written into one temporary
// directory shared by the tests. Video tests skip where the clip cannot be made or played.
Q_DECLARE_METATYPE(QList<media::ViewerEntry>)
Q_DECLARE_METATYPE(media::VideoLayers)

namespace {

// Two frames of 2 × 2 pixels, red then blue, looping every 100 ms.
const unsigned char kGif[] = {'G',  'I',  'F',  '8',  '9',  'a',  0x02, 0x00, 0x02, 0x00, 0x80, 0x00, 0x00, // screen
                              0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF,                                           // palette
                              0x21, 0xFF, 0x0B, 'N',  'E',  'T',  'S',  'C',  'A',  'P',  'E',  '2',  '.',  '0',  0x03,
                              0x01, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00,
                              0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x02, 0x03, 0x04, 0x00, 0x05, 0x00, // all red
                              0x21, 0xF9, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00,
                              0x02, 0x00, 0x00, 0x02, 0x03, 0x4C, 0x12, 0x05, 0x00, // all blue
                              0x3B};

// The picture is one plain color crossed by a white diagonal. The suffix of the path picks the
// file format, and the path comes back so that it can go straight into item().
QString writePicture(const QString &path, QSize size, QColor color)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(color);
    QPainter p(&img);
    p.setPen(Qt::white);
    p.drawLine(0, 0, size.width(), size.height());
    // The painter has to let go of the image before it is saved.
    p.end();
    img.save(path);
    return path;
}

// Builds a message with a single attachment, and the viewer item that points at it. The attachment
// is copied, so changing the item's media later leaves the message's own copy as it was.
pages::ViewerItem item(qint64 id, MediaKind kind, const QString &path, const QString &text = {})
{
    auto m = std::make_shared<Message>();
    m->id = id;
    m->chatId = 1;
    m->senderId = 0;
    // Milliseconds, one minute apart for each id: item 2 is dated 60000 after item 1.
    m->date = 1'700'000'000'000 + id * 60000;
    m->text = text;
    Media md;
    md.kind = kind;
    md.fileId = QStringLiteral("f%1").arg(id);
    md.localPath = path;
    m->media = {md};
    return {m, md};
}

// One window with a home page and, after open(items), a viewer above it. Members are destroyed in
// reverse order, so the task goes before the root view.
struct Rig {
    common::RootView root;
    QWidget *home = new QWidget;
    std::optional<QCoro::Task<std::any>> task;
    bool forwarded = false;

    Rig()
    {
        root.resize(800, 600);
        root.setHome(home);
        root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&root));
    }
    // Starts the coroutine that shows the viewer. A QCoro task runs at once up to its first
    // suspension, so the route is looked for on the stack right after the call; the result is null
    // if the top route is not a viewer. The forward callback captures this Rig, which therefore
    // has to stay where it is while the viewer lives.
    MediaViewer *open(QList<pages::ViewerItem> items, int start = 0, ViewerTimings t = quick())
    {
        pages::MediaViewer album;
        album.items = std::move(items);
        album.initialIndex = start;
        album.onForward = [this](MessagePtr) { forwarded = true; };
        task.emplace(openViewer(home, {}, std::move(album), t));
        auto *route = qobject_cast<ViewerRoute *>(root.stack()->top());
        return route ? route->viewer() : nullptr;
    }
    // Zero durations let a test read the new page straight after a key, without waiting for a step
    // to end.
    static ViewerTimings quick()
    {
        ViewerTimings t;
        t.stepMs = t.chromeMs = t.zoomMs = t.tapMs = 0;
        return t;
    }
    // Looks at the top route only, so it is also false while a menu lies over the viewer.
    bool open() const { return qobject_cast<ViewerRoute *>(root.stack()->top()); }
};

// A key typed as a person types it: to whatever has the keyboard focus.
void key(Qt::Key k)
{
    // Asking for the focus widget anew on each call lets a test follow the focus as it moves.
    // Without any focus the QVERIFY fails the test but returns from this helper only.
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::keyClick(focus, k);
}

// The repeats of a held key, which the viewer leaves alone.
void heldKey(Qt::Key k)
{
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::simulateEvent(focus, true, k, Qt::NoModifier, QString(), true);
}

// Moves in equal steps with a pause before each, so the caller sets the speed as well as the
// distance: 100 px in 20 steps of 100 ms is 50 px a second.
void drag(QWidget *w, QPoint from, QPoint to, int steps, int msPerStep)
{
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    // Multiplying before dividing keeps rounding from adding up. For 130 px in 20 steps the points
    // are 7, 13, 20 and so on to exactly 130; a step rounded first would be 7 and end at 140.
    for (int i = 1; i <= steps; ++i)
        QTest::mouseMove(w, from + (to - from) * i / steps, msPerStep);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to, msPerStep);
}

} // namespace

// Qt Test runs the private slots, and a slot ending in _data supplies the rows for the slot of the
// same name. A Rig is local to its test, so its window is already gone when cleanup() runs.
class TestMediaViewer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        fixUiForTests();
        // The later tests write their pictures and clips here, so nothing is worth running without
        // the directory.
        QVERIFY(dir.isValid());
    }
    void cleanup()
    {
        // The routes taken down with the window hand their results to the event loop; the
        // pages awaiting them finish here instead of staying suspended past the last test.
        QCoreApplication::sendPostedEvents();
    }

    // ---- rules ----------------------------------------------------------------------

    void dismissAndFade_data()
    {
        QTest::addColumn<double>("drag");
        QTest::addColumn<double>("velocity");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<double>("opacity");
        // Neither 100 px nor a velocity of 200 is enough to close. The opacity falls in a straight
        // line to nothing at 300 px, here to two thirds.
        QTest::newRow("100 px slowly springs back") << 100.0 << 200.0 << false << 1 - 100.0 / 300;
        QTest::newRow("120 px closes") << 120.0 << 0.0 << true << 0.6;
        QTest::newRow("a short fast flick closes") << 50.0 << 1000.0 << true << 1 - 50.0 / 300;
        // Only the size of the drag counts, not its sign: 150 px up leaves half the opacity, as
        // 150 px down would.
        QTest::newRow("upward too") << -150.0 << -100.0 << true << 0.5;
        QTest::newRow("at 300 transparent") << 300.0 << 0.0 << true << 0.0;
        QTest::newRow("beyond 300 stays transparent") << 450.0 << 0.0 << true << 0.0;
    }
    void dismissAndFade()
    {
        QFETCH(double, drag);
        QFETCH(double, velocity);
        QFETCH(bool, closes);
        QFETCH(double, opacity);
        QCOMPARE(shouldDismiss(drag, velocity), closes);
        // The expected values are computed fractions, hence a tolerance instead of equality.
        QVERIFY(qAbs(backgroundOpacity(drag) - opacity) < 1e-9);
    }

    void zoomRules()
    {
        const QSizeF page(800, 600);
        // Wheel and pinch stay within 1 … 6, and the page stays covered.
        ViewTransform t;
        // Ten steps are enough to pass the limit, as 1.2 to the tenth is about 6.19; the other
        // thirty push against it.
        for (int i = 0; i < 40; ++i)
            t = zoomAbout(t, 1.2, QPointF(100, 100), page);
        QCOMPARE(t.scale, 6.0);
        for (int i = 0; i < 40; ++i)
            t = zoomAbout(t, 1 / 1.2, QPointF(700, 500), page);
        // Zooming out about another point still has to end at exactly the untouched transform, so
        // no leftover offset may remain once the scale is back at 1.
        QCOMPARE(t, ViewTransform{});
        // The zoom keeps the point under the pointer where it is.
        const ViewTransform z = zoomAbout({}, 2, QPointF(300, 200), page);
        QCOMPARE(z.map(QPointF(300, 200)), QPointF(300, 200));
        // Double tap: from 1.01 in to 2.5 about the tapped point; from 1.5 back to the whole.
        const QPointF p(320, 240);
        // A scale of 1.01 still counts as unzoomed, so the double tap zooms in. The limit is
        // strict: 1.02 is not zoomed and 1.021 is, as checked below.
        const ViewTransform in = doubleTapTarget({1.01, {}}, p);
        QCOMPARE(in.scale, 2.5);
        QCOMPARE(in.map(p), p);
        QCOMPARE(doubleTapTarget({1.5, {-10, -10}}, p), ViewTransform{});
        QVERIFY(!isZoomed({1.02, {}}));
        QVERIFY(isZoomed({1.021, {}}));
    }

    void topBarAndMenu()
    {
        // With a single item the counter is left out. The index counts from 0 and the text from 1,
        // so index 2 of 7 reads "3 of 7".
        QCOMPARE(subtitle(QStringLiteral("Mar 5, 2024, 14:05"), 0, 1), QStringLiteral("Mar 5, 2024, 14:05"));
        QCOMPARE(subtitle(QStringLiteral("D"), 2, 7), QStringLiteral("D  ·  3 of 7"));
        using V = ViewerEntry;
        // Save as is there in each case. The id is checked before the flags: with id 0 all three
        // flags are set and still add nothing.
        QCOMPARE(viewerMenu(5, true, true, true), (QList<V>{V::SaveAs, V::Forward, V::ShowInChat, V::Delete}));
        QCOMPARE(viewerMenu(0, true, true, true), QList<V>{V::SaveAs});                    // an unsent message
        QCOMPARE(viewerMenu(5, false, false, false), QList<V>{V::SaveAs});                 // the avatar view
        QCOMPARE(viewerMenu(5, false, true, false), (QList<V>{V::SaveAs, V::ShowInChat})); // shared media
        // A duration of 0, as before it is known, gives 0 instead of a division by zero, and a
        // position past the end is held at 1.
        QCOMPARE(sliderValue(500, 0), 0.0);
        QCOMPARE(sliderValue(1500, 1000), 1.0);
        // Half of 3001 is 1500.5, which rounds up to 1501.
        QCOMPARE(seekTarget(3001, 0.5), qint64(1501));
        // An aspect of 0 falls back to 16:9.
        QCOMPARE(videoAspect(0), 16.0 / 9.0);
        // The longer side is brought down to 8192 and the other by the same factor: 8192 / 20000
        // is 0.4096, and 5000 times that is 2048. A picture already within the cap keeps its size.
        QCOMPARE(decodeSize(QSize(20000, 5000)), QSize(8192, 2048));
        QCOMPARE(decodeSize(QSize(4000, 3000)), QSize(4000, 3000));
    }

    void videoLayers_data()
    {
        QTest::addColumn<bool>("player");
        QTest::addColumn<bool>("frame");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<VideoLayers>("drawn");
        // The first flag holds until a frame arrives, the second only until there is a player, and
        // the third needs a frame.
        QTest::newRow("downloading") << false << false << false << VideoLayers{true, true, false};
        QTest::newRow("a player without a frame keeps the poster")
                << true << false << false << VideoLayers{true, false, false};
        QTest::newRow("the first frame takes over") << true << true << false << VideoLayers{false, false, true};
        QTest::newRow("failed before a player") << false << false << true << VideoLayers{};
        // Failure outranks the rest: even with a player and a frame, no layer is drawn.
        QTest::newRow("failed with a player") << true << true << true << VideoLayers{};
    }
    void videoLayers()
    {
        QFETCH(bool, player);
        QFETCH(bool, frame);
        QFETCH(bool, failed);
        QFETCH(VideoLayers, drawn);
        QCOMPARE(media::videoLayers(player, frame, failed), drawn);
    }

    // ---- the viewer ---------------------------------------------------------------------

    void pagesByKeysAndArrowsKeepingOnlyThePageShown()
    {
        Rig r;
        const QString a = writePicture(dir.filePath(QStringLiteral("a.png")), {400, 300}, Qt::darkGreen);
        const QString b = writePicture(dir.filePath(QStringLiteral("b.png")), {300, 400}, Qt::darkBlue);
        MediaViewer *v = r.open({item(1, MediaKind::photo, a, QStringLiteral("A caption under the first photo")),
                                 item(2, MediaKind::photo, b), item(3, MediaKind::photo, a)});
        QVERIFY(v);
        // Keys go to the focused widget, so the test waits for the viewer to take the focus before
        // typing.
        QTRY_VERIFY(v->hasFocus());
        QCOMPARE(v->index(), 0);
        QVERIFY(!v->leftArrow()->isVisible());
        QVERIFY(v->rightArrow()->isVisible());
        // Only the counter is compared; the wording of the date before it is left open.
        QVERIFY(v->dateLabel()->text().endsWith(QStringLiteral("  ·  1 of 3")));
        QCOMPARE(v->captionText(), QStringLiteral("A caption under the first photo"));
        // The photo is decoded after the viewer opens. Waiting for Ready also puts it into the
        // gallery picture saved next.
        QTRY_COMPARE(static_cast<PhotoPage *>(v->currentPage())->state(), PhotoPage::State::Ready);
        v->grab().save(galleryDir() + QStringLiteral("/media_viewer_photo.png"));

        key(Qt::Key_Left); // nothing before the first
        QCOMPARE(v->index(), 0);
        heldKey(Qt::Key_Right); // a held key's repeats are not handled
        QCOMPARE(v->index(), 0);
        key(Qt::Key_Right);
        QCOMPARE(v->index(), 1);
        // The page left behind must already be gone here, without another turn of the event loop.
        QCOMPARE(v->livePages().size(), 1);
        QVERIFY(v->captionText().isEmpty());
        QTest::mouseClick(v->rightArrow(), Qt::LeftButton);
        QCOMPARE(v->index(), 2);
        QVERIFY(!v->rightArrow()->isVisible());
        key(Qt::Key_Right);
        QCOMPARE(v->index(), 2);
        // Live pages are keyed by their index, so this checks which page is alive and not only how
        // many.
        QCOMPARE(v->livePages().keys(), QList<int>{2});
        // A tap hides the chrome (arrows too) and a second shows it again.
        QTest::mouseClick(v, Qt::LeftButton, {}, QPoint(400, 300));
        // Waiting here lets the first tap take effect before the second is sent.
        QTRY_VERIFY(!v->chrome());
        QVERIFY(!v->leftArrow()->isVisible());
        QTest::mouseClick(v, Qt::LeftButton, {}, QPoint(400, 300));
        QTRY_VERIFY(v->chrome());
        // The menu of a confirmed message with only onForward: Save as… and Forward.
        v->openMenu();
        // The menu is a route of its own on the same stack, so it is now the top one instead of
        // the viewer.
        auto *menu = qobject_cast<menus::MenuRoute *>(r.root.stack()->top());
        QVERIFY(menu);
        // Rows count from 0, so row 1 is Forward, which leads to the callback that sets the Rig's
        // forwarded flag.
        menu->tapRow(1);
        QTRY_VERIFY(!r.open());
        QVERIFY(r.forwarded);
    }

    void zoomedPhotoPansInsteadOfPagingAndEscapeStillCloses()
    {
        Rig r;
        const QString a = writePicture(dir.filePath(QStringLiteral("z.png")), {800, 600}, Qt::darkRed);
        MediaViewer *v = r.open({item(1, MediaKind::photo, a), item(2, MediaKind::photo, a)});
        auto *page = static_cast<PhotoPage *>(v->currentPage());
        QTRY_COMPARE(page->state(), PhotoPage::State::Ready);
        // The wheel zooms up to 6 and no further.
        for (int i = 0; i < 30; ++i) {
            // An angle of 120 is one notch of a common mouse wheel. sendEvent delivers before it
            // returns, so the event can live on the stack.
            QWheelEvent wheel(QPointF(400, 300), v->mapToGlobal(QPointF(400, 300)), {}, {0, 120}, Qt::NoButton, {},
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(page, &wheel);
        }
        QCOMPARE(page->transform().scale, 6.0);
        QVERIFY(v->zoomed());
        // Dragging pans the photo: no paging, no dismiss.
        const ViewTransform before = page->transform();
        // The drag goes 150 px down, more than the 120 px that close an unzoomed viewer, so only
        // the zoom keeps it from being a dismissal.
        drag(page, QPoint(400, 300), QPoint(200, 450), 10, 30);
        QCOMPARE(v->index(), 0);
        QCOMPARE(v->drag(), 0.0);
        QVERIFY(r.open());
        QVERIFY(page->transform().offset != before.offset);
        // A double tap goes back to the whole picture.
        QTest::mouseDClick(page, Qt::LeftButton, {}, QPoint(300, 300));
        QCOMPARE(page->transform(), ViewTransform{});
        QTest::mouseDClick(page, Qt::LeftButton, {}, QPoint(300, 300));
        QCOMPARE(page->transform().scale, 2.5);
        QVERIFY(v->zoomed());
        // The keys still page, and the next page starts unzoomed.
        key(Qt::Key_Right);
        QCOMPARE(v->index(), 1);
        // The viewer's zoomed state has to follow the current page, or the zoom of the page just
        // left would stick.
        QVERIFY(!v->zoomed());
        QVERIFY(!v->currentPage()->zoomed());
        // Setting the transform on the page directly shows that the viewer learns of a zoom made
        // without a gesture. One Escape then closes the viewer, rather than just undoing the zoom.
        static_cast<PhotoPage *>(v->currentPage())->setTransform({3, {}});
        QVERIFY(v->zoomed());
        key(Qt::Key_Escape);
        QTRY_VERIFY(!r.open());
    }

    void dragDismissesAndSpringsBack()
    {
        Rig r;
        const QString a = writePicture(dir.filePath(QStringLiteral("d.png")), {400, 300}, Qt::gray);
        MediaViewer *v = r.open({item(1, MediaKind::photo, a)});
        // With one item there is nowhere to page to, so both arrows and the counter stay away.
        QVERIFY(!v->leftArrow()->isVisible() && !v->rightArrow()->isVisible());
        QVERIFY(!v->dateLabel()->text().contains(QStringLiteral("of")));
        // At 50 px a second this is no flick, and the distance is short of the limit, so the photo
        // must return to rest.
        drag(v, QPoint(400, 200), QPoint(400, 300), 20, 100); // 100 px, slowly
        QCOMPARE(v->drag(), 0.0);
        QVERIFY(r.open());
        // This is still slow, 65 px a second, so the distance alone closes the viewer.
        drag(v, QPoint(400, 200), QPoint(400, 330), 20, 100); // 130 px
        QTRY_VERIFY(!r.open());
    }

    void hugePhotoDecodesWithinTheCap()
    {
        Rig r;
        const QString huge = dir.filePath(QStringLiteral("huge.png"));
        {
            // One byte a pixel keeps this image at about 36 MB, and the inner scope frees it
            // before the viewer decodes the file.
            QImage img(12000, 3000, QImage::Format_Grayscale8);
            img.fill(128);
            QVERIFY(img.save(huge));
        }
        MediaViewer *v = r.open({item(1, MediaKind::photo, huge)});
        auto *page = static_cast<PhotoPage *>(v->currentPage());
        // Waiting for any state but Loading ends the wait at once on a failed decode, and the next
        // line then reports the state reached.
        QTRY_VERIFY_WITH_TIMEOUT(page->state() != PhotoPage::State::Loading, 20000);
        QCOMPARE(page->state(), PhotoPage::State::Ready);
        // 8192 / 12000 of a height of 3000 is 2048.
        QCOMPARE(page->shownImage().size(), QSize(8192, 2048));
    }

    void gifAnimatesAndABrokenPhotoSaysSo()
    {
        Rig r;
        const QString gif = dir.filePath(QStringLiteral("anim.gif"));
        {
            // The scope closes the file, so its bytes are on disk before the viewer reads it.
            QFile f(gif);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(reinterpret_cast<const char *>(kGif), sizeof kGif);
        }
        const QString broken = dir.filePath(QStringLiteral("broken.jpg"));
        {
            QFile f(broken);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a picture");
        }
        MediaViewer *v = r.open({item(1, MediaKind::gif, gif), item(2, MediaKind::photo, broken)});
        auto *page = static_cast<PhotoPage *>(v->currentPage());
        QTRY_VERIFY(page->movie());
        QSet<QRgb> colours;
        // The comma expression samples one pixel at each try and passes once two different colors
        // were seen. Each frame is a single color, so any pixel would do, and 3 seconds cover many
        // 100 ms frames.
        QTRY_VERIFY_WITH_TIMEOUT((colours.insert(page->shownImage().pixel(0, 0)), colours.size() >= 2), 3000);
        key(Qt::Key_Right);
        auto *bad = static_cast<PhotoPage *>(v->currentPage());
        QTRY_VERIFY(bad->showsError());
    }

    // A click leaves the focus on the control clicked (an arrow, the play button, the
    // slider, a button pressed and let go beside it), and the keys still page from there.
    void keysPageWhereverTheFocusIs_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("after"); // the index the click leads to, from 1
        QTest::newRow("left arrow") << QStringLiteral("viewerPrev") << 0;
        QTest::newRow("right arrow") << QStringLiteral("viewerNext") << 2;
        QTest::newRow("close, let go beside it") << QStringLiteral("viewerClose") << 1;
        QTest::newRow("more, its menu closed by Escape") << QStringLiteral("viewerMore") << 1;
        QTest::newRow("play button") << QStringLiteral("videoPlay") << 1;
        QTest::newRow("video slider") << QStringLiteral("videoSlider") << 1;
    }
    void keysPageWhereverTheFocusIs()
    {
        QFETCH(QString, control);
        QFETCH(int, after);
        const QString clip = dir.filePath(QStringLiteral("keys.mkv"));
        const bool video = control.startsWith(u"video");
        // The clip is made once and used again by the second video row.
        if (video && !QFileInfo::exists(clip)) {
            const QString why = writeTestClip(clip, 2);
            if (!why.isEmpty())
                QSKIP(qPrintable(why));
        }
        Rig r;
        const QString a = writePicture(dir.filePath(QStringLiteral("k.png")), {400, 300}, Qt::darkMagenta);
        // The viewer starts on the middle of three items, so both arrows are there to click. Only
        // that middle item becomes a video, for the rows that need its controls.
        MediaViewer *v = r.open({item(1, MediaKind::photo, a),
                                 item(2, video ? MediaKind::video : MediaKind::photo, video ? clip : a),
                                 item(3, MediaKind::photo, a)},
                                1);
        // Qt reports a focus widget only for the active window, so without this key() could find
        // none.
        QVERIFY(QTest::qWaitForWindowActive(&r.root));
        QTRY_VERIFY(v->hasFocus());
        QWidget *w = v->findChild<QWidget *>(control);
        QVERIFY(w);
        if (video) {
            auto *page = qobject_cast<VideoPage *>(v->currentPage());
            // Either outcome ends the wait, so a machine that cannot play the clip skips the row
            // instead of timing out.
            QTRY_VERIFY(page->player() || !page->error().isEmpty());
            if (!page->error().isEmpty())
                QSKIP("the generated clip cannot be played here");
        }
        QTRY_VERIFY(w->isVisible());
        if (control == u"viewerClose") {
            // Letting go well outside the button makes it a press without a click: the focus may
            // move to the button, but the viewer must stay open.
            QTest::mousePress(w, Qt::LeftButton, {}, w->rect().center());
            QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(w->width() * 3, w->height() * 3));
        } else {
            QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        }
        if (control == u"viewerMore") {
            QTRY_VERIFY(qobject_cast<menus::MenuRoute *>(r.root.stack()->top()));
            key(Qt::Key_Escape);
            // The viewer has to be on top again before the next key, which would otherwise be
            // meant for the menu.
            QTRY_VERIFY(qobject_cast<ViewerRoute *>(r.root.stack()->top()));
        }
        QVERIFY(r.open());
        QCOMPARE(v->index(), after);
        const int from = after;
        // Goes forward from 0 and 1 and backward from 2, the last index, so there is always a page
        // to go to.
        const int toward = from < 2 ? +1 : -1;
        key(toward > 0 ? Qt::Key_Right : Qt::Key_Left);
        QCOMPARE(v->index(), from + toward);
        // The way back matters as well: paging may have removed the play button or slider that was
        // clicked, and the keys must still find a focused widget.
        key(toward > 0 ? Qt::Key_Left : Qt::Key_Right);
        QCOMPARE(v->index(), from);
        key(Qt::Key_Escape);
        QTRY_VERIFY(!r.open());
    }

    // A video that cannot be played offers its file in the viewer's own white, over black
    // in either theme.
    void failedVideoOffersTheFileInWhite_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void failedVideoOffersTheFileInWhite()
    {
        QFETCH(bool, dark);
        Rig r;
        // The theme is set on the root before the viewer opens, so the viewer is built under it.
        theme::setPaletteOverride(&r.root,
                                  dark ? QColors::darkTheme(QColor(0x3390ec)) : QColors::light(QColor(0x3390ec)));
        pages::ViewerItem broken = item(1, MediaKind::video, dir.filePath(QStringLiteral("no-such-clip.mp4")));
        // The path names a file that does not exist; without an id as well, the item has nothing
        // to identify another copy by.
        broken.media.fileId.clear();
        MediaViewer *v = r.open({broken});
        auto *page = qobject_cast<VideoPage *>(v->currentPage());
        QVERIFY(page);
        QTRY_COMPARE(page->error(), QStringLiteral("Could not play the video"));
        auto *save = page->findChild<common::TextButton *>(QStringLiteral("videoSave"));
        QVERIFY(save && save->isVisible());
        QCOMPARE(save->text(), QStringLiteral("Save the file"));
        QCOMPARE(save->labelColor(), QColor(Qt::white));
        // The label's brightest ink is white on the black page.
        const QImage shot = v->grab().toImage();
        // The button's rectangle is moved into the viewer's coordinates, which are those of the
        // grabbed picture.
        const QRect box = save->geometry().translated(page->mapTo(v, QPoint(0, 0)));
        int brightest = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                brightest = std::max(brightest, qGray(shot.pixel(x, y)));
        // Smoothed letter edges are grey, so only the brightest pixel counts, and a limit of 230
        // instead of 255 allows for thin strokes.
        QVERIFY2(brightest > 230, qPrintable(QString::number(brightest)));
        v->grab().save(galleryDir()
                       + (dark ? QStringLiteral("/media_viewer_failed_video_dark.png")
                               : QStringLiteral("/media_viewer_failed_video_light.png")));
    }

    void videoPlaysPausesWhenLeftAndStartsAgainWhenBack()
    {
        const QString clip = dir.filePath(QStringLiteral("clip.mkv"));
        const QString why = writeTestClip(clip, 2);
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        Rig r;
        const QString a = writePicture(dir.filePath(QStringLiteral("v.png")), {400, 300}, Qt::darkCyan);
        MediaViewer *v = r.open({item(1, MediaKind::video, clip, QStringLiteral("not shown for a video")),
                                 item(2, MediaKind::photo, a, QStringLiteral("shown for a photo"))});
        QVERIFY(v->captionText().isEmpty());
        auto *page = qobject_cast<VideoPage *>(v->currentPage());
        QVERIFY(page);
        QTRY_VERIFY(page->player());
        // A position past 200 ms shows that playback really advances, not only that a player
        // exists.
        QTRY_VERIFY_WITH_TIMEOUT(!page->error().isEmpty() || page->player()->position() > 200, 10000);
        if (!page->error().isEmpty())
            QSKIP("the generated clip cannot be played here");
        QCOMPARE(page->player()->playbackState(), QMediaPlayer::PlayingState);
        // The clip is 160 × 120, so 4:3; the tolerance covers a rectangle rounded to whole pixels.
        QVERIFY(qAbs(double(page->videoRect().width()) / page->videoRect().height() - 4.0 / 3) < 0.02);
        // The frames are painted by the page, under its controls.
        QTRY_VERIFY(page->grab().toImage().pixelColor(page->width() * 3 / 4, page->height() / 3) != QColor(Qt::black));
        v->grab().save(galleryDir() + QStringLiteral("/media_viewer_video.png"));
        // These pointers turn null when their objects are deleted, which shows right after the key
        // that both are gone.
        QPointer<QMediaPlayer> first = page->player();
        QPointer<VideoPage> firstPage(page);
        key(Qt::Key_Right);
        QCOMPARE(v->captionText(), QStringLiteral("shown for a photo"));
        QVERIFY(!first && !firstPage); // the page that left took its player along
        key(Qt::Key_Left);
        auto *again = qobject_cast<VideoPage *>(v->currentPage());
        QVERIFY(again);
        QTRY_VERIFY(again->player());
        QTRY_VERIFY_WITH_TIMEOUT(again->player()->position() > 200, 10000);
        // Played to its end, the play button starts it from the beginning.
        QTRY_VERIFY_WITH_TIMEOUT(again->player()->mediaStatus() == QMediaPlayer::EndOfMedia, 10000);
        again->togglePlay();
        QTRY_VERIFY(again->player()->playbackState() == QMediaPlayer::PlayingState);
        QVERIFY(again->player()->position() < 1500);
    }

private:
    // Removed with its contents when the test object is destroyed. The tests share it, so each
    // uses its own file names.
    QTemporaryDir dir;
};

// Provides main() with an application object. The class is declared in a .cpp file, so its moc
// output is included after it.
QTEST_MAIN(TestMediaViewer)
#include "tst_media_viewer.moc"
