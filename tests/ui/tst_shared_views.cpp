// Shared views: the ticks rule, avatar choices and photo loading, badge, rows and the
// logo, probed at known pixels.
#include "ui/widgets/shared_views.h"

#include "../unit/chat_fixture.h"
#include "core/files.h"
#include "core/format.h"
#include "ui/icons.h"
#include "ui/ui_context.h"

#include <QApplication>
#include <QDir>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTemporaryDir>
#include <QTest>

using namespace shared;

namespace {

// Compares each colour channel within `tol` and wants alpha above 240, so a transparent or
// half-covered pixel does not match whatever its colour. Edges, gradients and JPEG images need a
// larger tolerance than the default 6.
bool near(QRgb a, QRgb b, int tol = 6)
{
    return std::abs(qRed(a) - qRed(b)) <= tol && std::abs(qGreen(a) - qGreen(b)) <= tol
            && std::abs(qBlue(a) - qBlue(b)) <= tol && qAlpha(a) > 240;
}

// Eight digits with alpha first, as in "FFF2541B": the form of the expected values in seeds_data()
// and of the failure messages.
QString hex(QRgb v) { return QString::asprintf("%08X", v); }

// Draws a widget at its preferred size in a given palette, so that pixel positions in the tests
// are fixed by the size hint. The override stays on the widget until the next call replaces it.
QImage grabOn(QWidget *w, const QColors &c)
{
    theme::setPaletteOverride(w, c);
    w->resize(w->sizeHint());
    // Rendered onto transparency (a grab would fill in the window background).
    QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; without the fill, the checks for transparent corners
    // would mean nothing.
    img.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground leaves the pixels that the widget does not paint
    // transparent.
    w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img.convertToFormat(QImage::Format_ARGB32);
}

// The contact name, photo, online and deleted fields keep their defaults; a test sets those it is
// about.
User user(qint64 id, const QString &name, qint64 color = 0)
{
    User u;
    u.id = id;
    u.name = name;
    u.color = color;
    return u;
}

} // namespace

class TstSharedViews : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
        L::setLanguage(QStringLiteral("en"));
        // Expected colours are mostly read from these palettes, so those checks follow the theme;
        // the avatar gradients are compared with fixed values.
        _light = theme::buildTheme(0, false).c;
        _dark = theme::buildTheme(0, true).c;
    }

    void ticks_data();
    void ticks();
    void thumbSizesAndDots();
    void seeds_data();
    void seeds();
    void avatarOfUser();
    void avatarOfChat();
    void avatarPixels();
    void avatarPhoto();
    void delegatePhotos();
    void badge();
    void menuRow();
    void logoPixels();
    void emptyState();
    void iconNames_data();
    void iconNames();

private:
    QColors _light, _dark;
};

void TstSharedViews::ticks_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<qint64>("id");
    // Cast to SendState in the test: 1 gives the pending clock, 2 the failure mark, and with 0 the
    // chat decides.
    QTest::addColumn<int>("state");
    QTest::addColumn<qint64>("readOutboxMax");
    QTest::addColumn<qint64>("deliveredMax");
    QTest::addColumn<int>("kind");
    QTest::addColumn<qreal>("iconSize");
    using K = TickKind;
    // Both read marks are past the id and the type is a channel, yet the failure wins.
    QTest::newRow("failed beats everything")
            << "channel" << qint64(0) << 2 << qint64(9) << qint64(9) << int(K::Failed) << 16.0;
    // 16 - 2 = 14: the clock alone is drawn smaller than the size asked for.
    QTest::newRow("pending: clock 2 smaller, also in a channel")
            << "channel" << qint64(0) << 1 << qint64(0) << qint64(0) << int(K::Pending) << 14.0;
    QTest::newRow("channel: nothing") << "channel" << qint64(5) << 0 << qint64(9) << qint64(9) << int(K::None) << 0.0;
    QTest::newRow("saved: always double")
            << "saved" << qint64(5) << 0 << qint64(0) << qint64(0) << int(K::DoubleSaved) << 16.0;
    // The read mark includes the message itself: 5 >= 5 counts as read.
    QTest::newRow("read in a group") << "group" << qint64(5) << 0 << qint64(5) << qint64(0) << int(K::DoubleRead)
                                     << 16.0;
    // The read mark 4 is below id 5. The delivered mark 9 is past it, but outside a private chat
    // that gives no second tick.
    QTest::newRow("group: delivery does not count")
            << "group" << qint64(5) << 0 << qint64(4) << qint64(9) << int(K::Single) << 16.0;
    // Delivered (5 >= 5) but not read (4 < 5).
    QTest::newRow("private delivered") << "private" << qint64(5) << 0 << qint64(4) << qint64(5)
                                       << int(K::DoubleDelivered) << 16.0;
    // Both marks are past the id; read is tested before delivered.
    QTest::newRow("private read") << "private" << qint64(5) << 0 << qint64(6) << qint64(6) << int(K::DoubleRead)
                                  << 16.0;
    QTest::newRow("private sent") << "private" << qint64(5) << 0 << qint64(4) << qint64(4) << int(K::Single) << 16.0;
}

void TstSharedViews::ticks()
{
    QFETCH(QString, type);
    QFETCH(qint64, id);
    QFETCH(int, state);
    QFETCH(qint64, readOutboxMax);
    QFETCH(qint64, deliveredMax);
    Message m;
    m.id = id;
    m.state = SendState(state);
    Chat c;
    c.type = type;
    c.readOutboxMax = readOutboxMax;
    c.deliveredMax = deliveredMax;
    const TickKind k = ticksKind(m, c);
    QTEST(int(k), "kind");
    QTEST(tickIconSize(k, 16), "iconSize");
    // A colour passed in by the caller. Failed and read ticks replace it with a palette colour,
    // and the other kinds must return it unchanged.
    const QColor given = QColor::fromRgba(0xFF123456);
    const QColor colour = tickColor(k, given, _light);
    if (k == TickKind::Failed)
        QCOMPARE(colour, _light.danger);
    else if (k == TickKind::DoubleRead)
        QCOMPARE(colour, _light.readTicks);
    else
        QCOMPARE(colour, given);
    // Without a tick the size is empty, so nothing takes up room beside the time or text.
    QCOMPARE(ticksSize(k, 16).isEmpty(), k == TickKind::None);
    // The widget draws the chosen icon.
    Ticks t(m, c, given, 16);
    QCOMPARE(t.sizeHint(), ticksSize(k, 16).toSize());
    if (k != TickKind::None) {
        // Counts pixels that are more than half opaque. The shape is not checked, only that the
        // icon font was loaded and drew something.
        const QImage img = grabOn(&t, _light);
        int inked = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                inked += qAlpha(img.pixel(x, y)) > 128 ? 1 : 0;
        QVERIFY2(inked > 5, "the icon font drew nothing");
    }
}

void TstSharedViews::thumbSizesAndDots()
{
    // The limits are inclusive: 100 still takes the 320 thumbnail and 101 the next one. In the
    // same way 60 takes 160 and 61 takes 320.
    QCOMPARE(avatarThumbSize(100), 320);
    QCOMPARE(avatarThumbSize(101), 800);
    QCOMPARE(avatarThumbSize(60), 160);
    QCOMPARE(avatarThumbSize(61), 320);
    // 10.8 is 0.27 of 40. At that share 30 would give 8.1 and 80 would give 21.6, but the dot is
    // held at 10 and 16.
    QCOMPARE(onlineDotDiameter(40), 10.8);
    QCOMPARE(onlineDotDiameter(30), 10.0);
    QCOMPARE(onlineDotDiameter(80), 16.0);
}

void TstSharedViews::seeds_data()
{
    QTest::addColumn<qint64>("seed");
    QTest::addColumn<QString>("top");
    QTest::addColumn<QString>("bottom");
    QTest::newRow("-1: accent") << qint64(-1) << "FFF2541B"
                                << "FFF2541B";
    // A negative seed gives the accent at both ends, a flat circle, and must not be used as a row
    // index.
    QTest::newRow("-9: accent, never the table") << qint64(-9) << "FFF2541B"
                                                 << "FFF2541B";
    QTest::newRow("0: row 0") << qint64(0) << "FFFF8A5C"
                              << "FFF2541B";
    // 9 leaves 1 when divided by 8, and lands in row 1.
    QTest::newRow("9: row 1") << qint64(9) << "FFFFC56E"
                              << "FFF08A1C";
    // This is 2^53 + 1, which also leaves 1 when divided by 8. A double cannot hold it and would
    // round to 2^53, giving row 0, so the seed has to stay an integer throughout.
    QTest::newRow("64-bit chat id") << qint64(9007199254740993LL) << "FFFFC56E"
                                    << "FFF08A1C";
}

void TstSharedViews::seeds()
{
    QFETCH(qint64, seed);
    const auto [top, bottom] = avatarColors(seed, _light);
    QTEST(hex(top.rgba()), "top");
    QTEST(hex(bottom.rgba()), "bottom");
}

void TstSharedViews::avatarOfUser()
{
    IdleClient f; // signed in as user 1
    UiContext ui{f.client.get()};

    // No user at all still gives a valid spec: seed 0 with no name, photo or dot, although the dot
    // was asked for.
    const AvatarSpec absent = AvatarSpec::forUser(ui, std::nullopt, 40, true);
    QCOMPARE(absent.seed, 0);
    QVERIFY(absent.name.isEmpty() && absent.photo.isEmpty() && !absent.online);

    User gone = user(3, QStringLiteral("Gone"), 4);
    // Colour, online state and photo are all set, so the checks show that deletion overrides them:
    // seed 7 instead of 4, a fixed icon, no photo and no dot.
    gone.deleted = true;
    gone.online = true;
    gone.avatar = QStringLiteral("f-gone");
    const AvatarSpec deleted = AvatarSpec::forUser(ui, gone, 40, true);
    QCOMPARE(deleted.seed, 7);
    QCOMPARE(deleted.icon, QStringLiteral("person_off"));
    QVERIFY(!deleted.online && deleted.photo.isEmpty());

    User me = user(IdleClient::kMe, QStringLiteral("Me"), 2);
    me.online = true;
    // The signed-in user gets no dot on their own avatar, even when online and with the dot asked
    // for.
    QVERIFY(!AvatarSpec::forUser(ui, me, 40, true).online);

    User anna = user(2, QStringLiteral("raw name"), 5);
    anna.contactName = QStringLiteral("Anna Petrova");
    anna.online = true;
    anna.avatar = QStringLiteral("f-anna");
    // The name is looked up through the client, so the user has to be in its store before the spec
    // is made.
    inside(f.client).users().set(anna.id, anna);
    const AvatarSpec a = AvatarSpec::forUser(ui, anna, 40, true);
    QVERIFY(a.online);
    QCOMPARE(a.name, QStringLiteral("Anna Petrova")); // the client's name for the user
    QCOMPARE(a.photo, QStringLiteral("f-anna"));
    QCOMPARE(a.seed, 5);
    // The last argument asks for the dot; an online user alone is not enough.
    QVERIFY(!AvatarSpec::forUser(ui, anna, 40, false).online);

    // Nobody signed in: compared with id 0.
    inside(f.client).me().reset();
    // The same user as above now gets the dot: with nobody signed in, their id is compared with 0
    // and no longer matches.
    QVERIFY(AvatarSpec::forUser(ui, me, 40, true).online);
    // Without a client: the user's own name.
    QCOMPARE(AvatarSpec::forUser(UiContext{}, anna, 40).name, QStringLiteral("raw name"));
}

void TstSharedViews::avatarOfChat()
{
    IdleClient f;
    User anna = user(2, QStringLiteral("Anna"), 6);
    anna.online = true;
    inside(f.client).users().set(anna.id, anna);
    UiContext ui{f.client.get()};

    Chat saved;
    saved.type = QStringLiteral("saved");
    // Set to show that a saved chat ignores its own photo and uses the bookmark icon on the accent
    // circle.
    saved.avatar = QStringLiteral("never-loaded");
    const AvatarSpec s = AvatarSpec::forChat(ui, saved, 40, true);
    QCOMPARE(s.seed, -1);
    QCOMPARE(s.icon, QStringLiteral("bookmark"));
    QVERIFY(s.photo.isEmpty() && !s.online);
    Avatar savedView(s);
    QVERIFY(!savedView.imageSource());

    Chat priv;
    priv.type = QStringLiteral("private");
    priv.peerId = 2;
    // A private chat borrows its look from the peer: seed 6 is Anna's colour, not the chat's id.
    QCOMPARE(AvatarSpec::forChat(ui, priv, 40, true).seed, 6);
    QVERIFY(AvatarSpec::forChat(ui, priv, 40, true).online);
    priv.peerId = 99; // not loaded: the absent user's avatar
    QCOMPARE(AvatarSpec::forChat(ui, priv, 40, true), AvatarSpec::forUser(ui, std::nullopt, 40, true));

    Chat group;
    group.type = QStringLiteral("group");
    group.id = -100123;
    group.title = QStringLiteral("Team");
    group.avatar = QStringLiteral("f-team");
    const AvatarSpec g = AvatarSpec::forChat(ui, group, 100, true);
    // A group is coloured by its own id, passed on with its sign.
    QCOMPARE(g.seed, group.id);
    QCOMPARE(g.name, QStringLiteral("Team"));
    QVERIFY(!g.online);
    Avatar gv(g);
    // Size 100 asks for the 320 thumbnail; setSpec() below works the choice out again and 101 gets
    // 800.
    QCOMPARE(gv.imageSource()->thumb, 320);
    QCOMPARE(gv.imageSource()->fileId, QStringLiteral("f-team"));
    gv.setSpec(AvatarSpec::forChat(ui, group, 101));
    QCOMPARE(gv.imageSource()->thumb, 800);
    AvatarSpec withIcon = g;
    // The photo id is still in the spec, so the icon alone switches the photo off.
    withIcon.icon = QStringLiteral("group");
    gv.setSpec(withIcon);
    QVERIFY(!gv.imageSource()); // an icon means no photo
}

void TstSharedViews::avatarPixels()
{
    AvatarSpec spec;
    spec.size = 80;
    spec.seed = 4;
    spec.online = true;
    Avatar a(spec);
    const QImage img = grabOn(&a, _light);
    QCOMPARE(img.size(), QSize(80, 80));
    QCOMPARE(qAlpha(img.pixel(0, 0)), 0); // outside the circle
    // Near the top and the bottom of the circle the vertical gradient of seed 4 is close to its
    // end colours. Tolerance 12 allows for the few rows it has already moved.
    QVERIFY2(near(img.pixel(40, 2), 0xFF72B8FF, 12), qPrintable(hex(img.pixel(40, 2))));
    QVERIFY2(near(img.pixel(40, 77), 0xFF2B7BF5, 12), qPrintable(hex(img.pixel(40, 77))));
    // The 16-wide dot at the bottom-right: online fill inside a ring of the surface.
    QVERIFY(near(img.pixel(72, 72), _light.online.rgba()));
    // The dot covers 64 to 80 in both directions, so (72, 64) is on its upper edge, in the ring.
    // Smoothing there needs the wider tolerance.
    QVERIFY(near(img.pixel(72, 64), _light.surface.rgba(), 20));

    // A plain accent circle in the dark palette, with the white icon.
    AvatarSpec saved;
    saved.size = 40;
    saved.seed = -1;
    saved.icon = QStringLiteral("bookmark");
    Avatar s(saved);
    const QImage si = grabOn(&s, _dark);
    // Inside the circle but left of the icon, where only the flat accent can show.
    QVERIFY(near(si.pixel(6, 20), _dark.accent.rgba()));
    // Looks for one white pixel along the middle row, since the glyph's exact outline depends on
    // the font.
    bool white = false;
    for (int x = 12; x < 28; ++x)
        white = white || near(si.pixel(x, 20), 0xFFFFFFFF, 30);
    QVERIFY(white);

    // Initials in white.
    AvatarSpec named;
    named.size = 60;
    named.seed = 2;
    named.name = QStringLiteral("Anna Petrova");
    Avatar n(named);
    const QImage ni = grabOn(&n, _light);
    // Counted over the middle 40 × 30 pixels, because the letters' positions depend on the font.
    int whites = 0;
    for (int y = 15; y < 45; ++y)
        for (int x = 10; x < 50; ++x)
            whites += near(ni.pixel(x, y), 0xFFFFFFFF, 40) ? 1 : 0;
    QVERIFY(whites > 20);
}

void TstSharedViews::avatarPhoto()
{
    QTemporaryDir dir;
    // Made without a client; the photos below have to come from files placed under this directory.
    FileManager files(nullptr, dir.path());
    // A thumbnail already in the media cache loads without the network.
    QImage red(64, 64, QImage::Format_RGB32);
    red.fill(QColor(200, 0, 0));
    // The 160 has to match avatarThumbSize(40), or the avatar would look for another file and miss
    // this one.
    const QString path = files.pathFor(QStringLiteral("f-red"), QString(), 160);
    QDir().mkpath(QFileInfo(path).path());
    // The format is named, so it does not depend on the path's suffix. JPEG changes colours
    // slightly, hence the tolerance of 20 below.
    QVERIFY(red.save(path, "JPG", 95));
    // This file is found in the cache but cannot be decoded, so the failure comes from the decoder
    // and not from a missing file.
    QFile broken(files.pathFor(QStringLiteral("f-broken"), QString(), 160));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not an image at all");
    broken.close();

    AvatarSpec spec;
    spec.size = 40;
    spec.seed = 4;
    spec.photo = QStringLiteral("f-red");
    Avatar a;
    a.setFileManager(&files);
    // The spy is connected before setSpec(), which may emit the signal itself.
    QSignalSpy loaded(&a, &Avatar::imageLoaded);
    a.setSpec(spec);
    // The fallback shows until the first frame is ready (a fast decode may already have
    // finished inside setSpec, so the signal is counted rather than waited for).
    QVERIFY(loaded.count() == 1 || !a.showsPhoto());
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, 5000);
    QVERIFY(a.showsPhoto());
    QVERIFY(near(grabOn(&a, _light).pixel(20, 20), 0xFFC80000, 20));

    // A second avatar of the same file and size shares the decoded image at once.
    Avatar b;
    b.setFileManager(&files);
    b.setSpec(spec);
    // Checked without running the event loop: the decoded image has to be ready when setSpec()
    // returns.
    QVERIFY(b.showsPhoto());

    // Made for a user through the context: the photo comes from the context's file manager.
    User withPhoto = user(7, QStringLiteral("Red"), 1);
    withPhoto.avatar = QStringLiteral("f-red");
    // The avatar is made without a parent, so the test owns it. The context has no client, only
    // the file manager.
    std::unique_ptr<Avatar> viaContext(Avatar::user(UiContext{nullptr, &files}, withPhoto, 40));
    QTRY_VERIFY_WITH_TIMEOUT(viaContext->showsPhoto(), 5000);
    // An avatar that learns where photos come from only after it knows its photo still loads it.
    Avatar late(spec);
    late.setFileManager(&files);
    QTRY_VERIFY_WITH_TIMEOUT(late.showsPhoto(), 5000);

    // Loading fails: the fallback gradient shows.
    spec.photo = QStringLiteral("f-broken");
    Avatar c;
    c.setFileManager(&files);
    QSignalSpy done(&c, &Avatar::imageLoaded);
    c.setSpec(spec);
    // The signal means that loading has ended, not that it worked: it comes for a broken file too,
    // and showsPhoto() tells the difference.
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 5000);
    QVERIFY(!c.showsPhoto());
    QVERIFY(near(grabOn(&c, _light).pixel(20, 2), 0xFF72B8FF, 14));
}

void TstSharedViews::delegatePhotos()
{
    QTemporaryDir dir;
    FileManager files(nullptr, dir.path());
    QImage blue(32, 32, QImage::Format_RGB32);
    blue.fill(QColor(0, 0, 200));
    const QString path = files.pathFor(QStringLiteral("f-blue"), QString(), 160);
    QDir().mkpath(QFileInfo(path).path());
    QVERIFY(blue.save(path, "PNG"));
    QFile broken(files.pathFor(QStringLiteral("f-bad"), QString(), 160));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("garbage");
    broken.close();

    // The object on whose behalf the photos are asked for; a plain QObject is enough, no widget is
    // needed.
    QObject view;
    int repaints = 0;
    AvatarSpec spec;
    spec.size = 44;
    spec.photo = QStringLiteral("f-blue");
    // Three rows of one photo ask together: each gets the photo or is told when it is ready.
    int shown = 0;
    // Each call either returns the image now or calls back later. If the decode is slow, `shown`
    // stays 0 and `repaints` reaches 3; if it is fast, some calls count in `shown` instead.
    for (int i = 0; i < 3; ++i)
        shown += shared::avatarPhoto(spec, &files, &view, [&] { ++repaints; }).isNull() ? 0 : 1;
    QTRY_VERIFY(shown + repaints >= 3);
    const int told = repaints;
    QVERIFY(!shared::avatarPhoto(spec, &files, &view, [&] { ++repaints; }).isNull());
    QCOMPARE(repaints, told); // ready now: nobody needs telling

    // A failed photo: the fallback, and no new load on the next paints.
    spec.photo = QStringLiteral("f-bad");
    int failures = 0;
    shared::avatarPhoto(spec, &files, &view, [&] { ++failures; });
    // A failure is announced as well, so the row repaints once with its fallback.
    QTRY_COMPARE(failures, 1);
    QVERIFY(shared::avatarPhoto(spec, &files, &view, [&] { ++failures; }).isNull());
    // A load started would be a decode on the shared pool: done, its result handed over.
    QVERIFY(testwait::until([] { return QThreadPool::globalInstance()->waitForDone(0); }));
    // Delivers results that a finished decode may have queued. A second load would raise
    // `failures` to 2 here.
    for (int i = 0; i < 2; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(failures, 1);

    // An icon or no file manager: nothing to load.
    spec.icon = QStringLiteral("bookmark");
    QVERIFY(shared::avatarPhoto(spec, &files, &view, {}).isNull());
    // Cleared so that the next check depends on the missing file manager and not on the icon.
    spec.icon.clear();
    QVERIFY(shared::avatarPhoto(spec, nullptr, &view, {}).isNull());
}

void TstSharedViews::badge()
{
    // The fields are the count, muted and dot only. The count of 25 does not widen a dot.
    QCOMPARE(badgeSize({25, false, true}), QSizeF(22, 22));
    QCOMPARE(badgeSize({5, false, false}).height(), 22.0);
    QVERIFY(badgeSize({5, false, false}).width() < 23); // one digit: about the 22 minimum
    QVERIFY(badgeSize({12345, false, false}).width() > 22);

    // Dot only: no number even with a count.
    CountBadge dot({25, false, true});
    const QImage di = grabOn(&dot, _light);
    // Every pixel of the inner 14 × 14 square must be the accent colour; a digit drawn there would
    // break it.
    for (int y = 4; y < 18; ++y)
        for (int x = 4; x < 18; ++x)
            QVERIFY(near(di.pixel(x, y), _light.accent.rgba()));

    CountBadge muted({7, true, false});
    const QImage mi = grabOn(&muted, _light);
    // At half height near the left edge, clear of the digit, so it shows the muted fill. The white
    // pixels counted below are the 7.
    QVERIFY(near(mi.pixel(3, 11), _light.badgeMuted.rgba()));
    int whites = 0;
    for (int y = 0; y < mi.height(); ++y)
        for (int x = 0; x < mi.width(); ++x)
            whites += near(mi.pixel(x, y), 0xFFFFFFFF, 40) ? 1 : 0;
    QVERIFY(whites > 3);
}

void TstSharedViews::menuRow()
{
    int taps = 0;
    MenuRow inert({QStringLiteral("info"), QStringLiteral("Version"), {}, QStringLiteral("1.0.0")});
    // A row made without a callback is for display only.
    QVERIFY(!inert.interactive());
    MenuRow row({QStringLiteral("palette"), QStringLiteral("Appearance"), QStringLiteral("Theme and colours")},
                [&] { ++taps; });
    QVERIFY(row.interactive());
    // The row's height depends on its width, so it is laid out before the click is aimed at its
    // centre.
    row.resize(360, row.heightForWidth(360));
    QTest::mouseClick(&row, Qt::LeftButton, {}, row.rect().center());
    QCOMPARE(taps, 1);
    // 13 above and below the taller of the 24 icon and the text column.
    QCOMPARE(menuRowHeight({QStringLiteral("x"), QString()}, 360), 50.0);
    // The subtitle makes the text column taller than the 24 icon, so the row grows past 13 + 24 +
    // 13 = 50.
    QVERIFY(row.heightForWidth(360) > 50);

    // Danger paints the icon in the danger colour.
    MenuRow danger({QStringLiteral("delete"), QStringLiteral("Delete account"), {}, {}, true});
    danger.resize(360, danger.heightForWidth(360));
    theme::setPaletteOverride(&danger, _light);
    // The window background may be filled in here, unlike in grabOn(): only pixels of the danger
    // colour are counted.
    const QImage img = danger.grab().toImage();
    int red = 0;
    // Columns 20 to 43 hold the 24-wide icon, so a label in the danger colour would not be
    // counted.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 20; x < 44; ++x)
            red += near(img.pixel(x, y), _light.danger.rgba(), 20) ? 1 : 0;
    QVERIFY(red > 10);
}

void TstSharedViews::logoPixels()
{
    AppLogo logo(96);
    const QImage img = grabOn(&logo, _light);
    QCOMPARE(img.size(), QSize(96, 96));
    QCOMPARE(qAlpha(img.pixel(0, 0)), 0); // the rounded corner
    QVERIFY(near(img.pixel(6, 48), _light.accent.rgba()));
    // The ring's stroke at (0.4375 s + 0.198 s, 0.5 s), its inside and the dot.
    QVERIFY2(near(img.pixel(60, 48), 0xFFFFFFFF, 10), qPrintable(hex(img.pixel(60, 48))));
    // The ring's centre is at 0.4375 × 96 = 42 and 0.5 × 96 = 48. The accent shows there, so the
    // ring is a stroke and not a filled disc.
    QVERIFY(near(img.pixel(42, 48), _light.accent.rgba()));
    QVERIFY(near(img.pixel(74, 64), 0xFFFFFFFF, 10));
    // The same widget drawn again: a new palette has to take effect without making a new logo.
    const QImage dark = grabOn(&logo, _dark);
    QVERIFY(near(dark.pixel(6, 48), _dark.accent.rgba()));
}

void TstSharedViews::emptyState()
{
    auto *button = new QWidget;
    EmptyState e(QStringLiteral("forum"), QStringLiteral("No chats yet"), QStringLiteral("Start one with the pencil."),
                 button);
    e.resize(400, 500);
    e.show();
    // The button was created without a parent. Here it has to be inside the state's content, which
    // then also deletes it.
    QVERIFY(e.widget()->isAncestorOf(button));
    QVERIFY(e.findChild<QWidget *>(QStringLiteral("qvEmptyTitle")));
    QVERIFY(e.findChild<QWidget *>(QStringLiteral("qvEmptySubtitle")));
    EmptyState bare(QStringLiteral("search"), QStringLiteral("Nothing found"));
    // Without a subtitle the label is not created at all, rather than left empty.
    QVERIFY(!bare.findChild<QWidget *>(QStringLiteral("qvEmptySubtitle")));
}

void TstSharedViews::iconNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("known");
    // The names the views call icons by, each one glyph of the bundled font.
    for (const char *n : {"arrow_back", "bookmark", "check", "close", "done", "done_all", "error", "expand_more",
                          "person_off", "schedule"})
        QTest::newRow(n) << QString::fromLatin1(n) << true;
    QTest::newRow("unknown name") << "no_such_icon_name" << false;
    // "done" is a known name and "done_all" too, but a name has to match whole, not by its
    // beginning.
    QTest::newRow("prefix of a name") << "done_al" << false;
}

void TstSharedViews::iconNames()
{
    QFETCH(QString, name);
    QFETCH(bool, known);
    QVERIFY(icons::ensureLoaded());
    QCOMPARE(icons::has(name), known);
    // One UTF-16 unit for a known name and an empty string for an unknown one, so a name is not
    // drawn as plain letters.
    QCOMPARE(icons::glyph(name).size(), known ? 1 : 0);
    const QImage img = icons::pixmap(name, 24, Qt::black).toImage();
    int inked = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            inked += qAlpha(img.pixel(x, y)) > 128 ? 1 : 0;
    // Works both ways: a known name must leave more than 10 inked pixels and an unknown one must
    // not.
    QCOMPARE(inked > 10, known);
}

QTEST_MAIN(TstSharedViews)
#include "tst_shared_views.moc"
