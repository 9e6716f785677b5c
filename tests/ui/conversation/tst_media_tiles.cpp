// Visual tiles: where the picture comes from, the labels, the ring and its taps.
#include "ui/widgets/media_tiles.h"

#include "../../unit/chat_fixture.h"
#include "../../client_access.h"
#include "core/chat_controller.h"
#include "core/files.h"
#include "core/prefs.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QBuffer>
#include <QTest>

using namespace media_tiles;

namespace {

// Without `local` the media has no local path at all, which is not the same as a path whose file
// is missing. The fixed 800 x 600 gives every tile a 4/3 picture.
Media media(MediaKind kind, const char *fileId, const char *thumbId = "", std::optional<QString> local = {})
{
    Media m;
    m.kind = kind;
    m.fileId = QString::fromLatin1(fileId);
    m.thumbId = QString::fromLatin1(thumbId);
    m.localPath = local;
    m.w = 800;
    m.h = 600;
    return m;
}

// A plain red 40 x 30 picture as base64 text, the form `_blurred` takes. QBuffer writes straight
// into `bytes`, so the data is complete once save returns.
QString tinyJpeg()
{
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(QColor(200, 40, 40));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG");
    return QString::fromLatin1(bytes.toBase64());
}

} // namespace

class TstMediaTiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"))); }

    // The order of the choice, row by row: an existing local file wins for a photo, then the
    // server's copy, then the blur. With automatic photos off, the server's copy is used just when
    // it is already cached.
    void source_data()
    {
        QTest::addColumn<MediaKind>("kind");
        QTest::addColumn<QString>("fileId");
        QTest::addColumn<QString>("thumbId");
        QTest::addColumn<QString>("local"); // "" none, "here" exists, "gone" missing
        QTest::addColumn<bool>("autoPhotos");
        QTest::addColumn<bool>("cached");
        QTest::addColumn<QString>("expected"); // "local:…", "server:…", "placeholder"
        QTest::newRow("local file first") << MediaKind::photo << "f1"
                                          << ""
                                          << "here" << true << false << "local:here";
        QTest::newRow("missing local file: server") << MediaKind::photo << "f1"
                                                    << ""
                                                    << "gone" << true << false << "server:f1";
        // The local file exists in this row and is still passed over: a video's local path holds a
        // film, not a picture, so the preview `t1` is shown.
        QTest::newRow("video never from local") << MediaKind::video << "f1"
                                                << "t1"
                                                << "here" << true << false << "server:t1";
        QTest::newRow("video without preview: the file") << MediaKind::video << "f1"
                                                         << ""
                                                         << "" << true << false << "server:f1";
        QTest::newRow("auto off, not cached: blur") << MediaKind::photo << "f1"
                                                    << ""
                                                    << "" << false << false << "placeholder";
        QTest::newRow("auto off, cached: server") << MediaKind::photo << "f1"
                                                  << ""
                                                  << "" << false << true << "server:f1";
        // Both flags that would allow a server picture are on, so the missing id alone leads to
        // the placeholder.
        QTest::newRow("no file id: blur") << MediaKind::gif << ""
                                          << ""
                                          << "" << true << true << "placeholder";
    }
    void source()
    {
        QFETCH(MediaKind, kind);
        QFETCH(QString, fileId);
        QFETCH(QString, thumbId);
        QFETCH(QString, local);
        QFETCH(bool, autoPhotos);
        QFETCH(bool, cached);
        QFETCH(QString, expected);
        // The table's column is a plain string, so the empty one is turned into "no local path"
        // here.
        const Media m = media(kind, fileId.toLatin1(), thumbId.toLatin1(),
                              local.isEmpty() ? std::nullopt : std::optional<QString>(local));
        // The file check and the cache lookup are passed in as functions, so the choice runs
        // without a disk or a client. The cache answer ignores the id and gives the row's flag.
        const auto s = pictureSource(
                m, autoPhotos, [](const QString &p) { return p == u"here"; }, [&](const QString &) { return cached; });
        // Kind and id are joined into one string, so a failed comparison prints both.
        const QString got = s.kind == PictureSource::local ? QStringLiteral("local:") + s.id
                : s.kind == PictureSource::server          ? QStringLiteral("server:") + s.id
                                                           : QStringLiteral("placeholder");
        QCOMPARE(got, expected);
    }

    void pill_data()
    {
        QTest::addColumn<MediaKind>("kind");
        QTest::addColumn<double>("dur");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("expected");
        // Duration goes before size: 65 seconds read 1:05 although a size is known. Without a
        // duration the size is used, 1536 / 1024 = 1.5 KB, and with neither the label is empty.
        QTest::newRow("video duration") << MediaKind::video << 65.0 << qint64(1536) << "1:05";
        QTest::newRow("video size without duration") << MediaKind::video << 0.0 << qint64(1536) << "1.5 KB";
        QTest::newRow("video with neither") << MediaKind::video << 0.0 << qint64(0) << "";
        QTest::newRow("gif") << MediaKind::gif << 3.0 << qint64(10) << "GIF";
        QTest::newRow("photo") << MediaKind::photo << 0.0 << qint64(10) << "";
    }
    void pill()
    {
        QFETCH(MediaKind, kind);
        QFETCH(double, dur);
        QFETCH(qint64, size);
        QFETCH(QString, expected);
        Media m = media(kind, "f");
        m.dur = dur;
        m.size = size;
        QCOMPARE(pillText(m), expected);
    }

    // The limit belongs to the spinning side: 0.02 still spins and 0.03 shows progress. Unknown
    // progress spins as well.
    void ringSpinsUpToTwoPercent()
    {
        QVERIFY(spins(std::nullopt));
        QVERIFY(spins(0.02));
        QVERIFY(!spins(0.03));
    }

    // Empty input and text that decodes to no picture must both give a null image. The colour
    // limits are loose because JPEG and the blur may shift the source's 200, 40, 40 a little.
    void blurredPlaceholder()
    {
        QVERIFY(_blurred({}).isNull());
        QVERIFY(_blurred(QStringLiteral("not base64 of a picture")).isNull());
        const QImage img = _blurred(tinyJpeg());
        QVERIFY(!img.isNull());
        const QColor mid = img.pixelColor(img.width() / 2, img.height() / 2);
        QVERIFY(mid.red() > 150 && mid.green() < 90);
    }

    // Sides are multiplied by the pixel ratio, then rounded up to a multiple of 32, so small
    // changes in layout ask for the same box. For example, 210 x 158 at ratio 2 is 420 x 316 and
    // becomes 448 x 320; 100 at 1.25 is 125 and becomes 128.
    void decodeBox_data()
    {
        QTest::addColumn<QSizeF>("logical");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QSize>("box");
        // A tile without a size gets the invalid QSize(), which differs from QSize(0, 0) in the
        // comparison.
        QTest::newRow("not laid out") << QSizeF(0, 0) << 1.0 << QSize();
        QTest::newRow("on a step") << QSizeF(320, 224) << 1.0 << QSize(320, 224);
        QTest::newRow("rounded up") << QSizeF(301, 200.5) << 1.0 << QSize(320, 224);
        QTest::newRow("pixel ratio 2") << QSizeF(210, 158) << 2.0 << QSize(448, 320);
        QTest::newRow("fractional ratio") << QSizeF(100, 100) << 1.25 << QSize(128, 128);
    }
    void decodeBox()
    {
        QFETCH(QSizeF, logical);
        QFETCH(qreal, ratio);
        QFETCH(QSize, box);
        QCOMPARE(media_tiles::decodeBox(logical, ratio), box);
    }

    // The rows fit three screens at four bytes a pixel, kept between 16 and 128 MiB. 1280 x 1024
    // gives 15 and is raised to 16; 5120 x 2880 gives about 168 and is cut to 128.
    void imageCacheBound_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<qint64>("mib");
        QTest::newRow("no screen") << QSize() << qint64(16);
        QTest::newRow("1280 x 1024") << QSize(1280, 1024) << qint64(16);
        QTest::newRow("1920 x 1080") << QSize(1920, 1080) << qint64(23);
        QTest::newRow("2560 x 1440 at 2") << QSize(5120, 2880) << qint64(128);
    }
    void imageCacheBound()
    {
        QFETCH(QSize, screen);
        QFETCH(qint64, mib);
        // The division drops the fraction: 1920 x 1080 comes to about 23.7 MiB and compares as 23.
        QCOMPARE(media_tiles::imageCacheBytes(screen) / (1024 * 1024), mib);
    }

    // A server picture is decoded once its tile has a size, at that size, and again only
    // when the tile grows past it.
    void serverPictureDecodedAtTheTileSize()
    {
        // Order of declaration matters in this test: locals are destroyed in reverse, so the host
        // and its tile go before the client, and the client before the device, the preferences and
        // the directory it was given.
        QTemporaryDir dir;
        auto prefs = Prefs::loadFile(dir.filePath(QStringLiteral("prefs.ini")));
        IdleDevice device;
        QClient client(prefs.get(), &device);
        inside(client).files() = std::make_unique<FileManager>(nullptr, dir.filePath(QStringLiteral("media")));
        FileManager *files = client.files();
        // The picture is written where the file manager looks for the server's thumbnail of `f1`,
        // so the tile can find it on disk. The folder has to be made first, because QImage::save
        // creates none.
        const QString path = files->pathFor(QStringLiteral("f1"), {}, kServerThumb);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QImage thumb(800, 600, QImage::Format_RGB32);
        thumb.fill(Qt::darkCyan);
        QVERIFY(thumb.save(path, "JPEG"));
        UiContext ui;
        ui.client = &client;

        auto sent = std::make_shared<Message>();
        sent->id = 5;
        sent->chatId = 7;
        QWidget host;
        auto *tile = new VisualTile(ui, sent, media(MediaKind::photo, "f1"), {}, {}, {}, &host);
        // The source is settled in the constructor, but nothing may be decoded yet: the tile has
        // no size to decode for.
        QCOMPARE(tile->source().kind, PictureSource::server);
        QCOMPARE(files->images().count(), 0);

        tile->setGeometry(0, 0, 200, 150);
        host.show();
        // The decode ends in a later turn of the event loop, so the test has to wait for the
        // picture.
        QTRY_VERIFY(tile->showsPicture());
        QCOMPARE(files->images().count(), 1);
        const qreal ratio = tile->devicePixelRatioF();
        // The box is part of the cache key, so it must be computed with the tile's real pixel
        // ratio. At ratio 1, 200 x 150 gives 224 x 160.
        ServerImage key{files, QStringLiteral("f1"), kServerThumb, {}, media_tiles::decodeBox(QSizeF(200, 150), ratio)};
        const QImage small = files->images().find(key);
        QVERIFY(!small.isNull());
        // One side has to reach the box, or the tile would stretch the picture; the next check
        // shows that it was not kept at its full 800.
        QVERIFY(small.width() >= key.box.width() || small.height() >= key.box.height());
        QVERIFY(small.width() < 800);
        // The 4/3 shape survives the scaling: a width of 224 goes with a height of 168.
        QCOMPARE(small.width() * 3 / 4, small.height());

        tile->resize(100, 75);
        for (int i = 0; i < 2; ++i)
            QCoreApplication::processEvents(); // a decode the smaller size asked for would be asked now
        QCOMPARE(files->images().count(), 1);
        // At ratio 1 this needs 416 x 320, more than the first decode holds, so a second image
        // joins the first in the cache.
        tile->resize(400, 300);
        QTRY_COMPARE(files->images().count(), 2);
    }

    void pendingAlbumRingsCancelTheMessage()
    {
        // The message has no id yet and is still sending. Progress belongs to the message, so all
        // three rings show the same 0.4.
        auto message = std::make_shared<Message>();
        message->state = SendState::sending;
        message->uploadProgress = 0.4;
        // The counters are captured by reference and therefore stand before the grid that holds
        // the callbacks.
        int cancels = 0, opens = 0;
        QList<Media> visuals(3, media(MediaKind::photo, ""));
        MediaGrid grid(
                {}, message, visuals, 400, [&](int) { ++opens; }, {}, [&] { ++cancels; });
        grid.show();
        QCOMPARE(grid.tiles().size(), 3);
        for (VisualTile *t : grid.tiles()) {
            QVERIFY(t->ring());
            QCOMPARE(t->ring()->value(), std::optional<double>(0.4));
            QCOMPARE(t->source().kind, PictureSource::placeholder);
        }
        // A click on any one ring cancels the whole message once, and it must not also reach the
        // tile below, which would count as an open.
        QTest::mouseClick(grid.tiles()[2]->ring(), Qt::LeftButton);
        QCOMPARE(cancels, 1);
        QCOMPARE(opens, 0);
        // Confirmed: no ring, a tap opens the tile's index.
        message->id = 9;
        // The grid shares this message object, so changing it in place is enough for the tile to
        // see the new state; refresh then makes it drop its ring.
        message->state = SendState::sent;
        grid.tiles()[1]->refresh();
        QVERIFY(!grid.tiles()[1]->ring());
        QTest::mouseClick(grid.tiles()[1], Qt::LeftButton);
        QCOMPARE(opens, 1);
    }

    // The outbox reports upload steps through the chat's window; the tile of a pending
    // photo follows them, and a tile of a sent photo opens no window of its own.
    void ringFollowsUploadSteps()
    {
        QTemporaryDir dir;
        auto prefs = Prefs::loadFile(dir.filePath(QStringLiteral("prefs.ini")));
        IdleDevice device;
        QClient client(prefs.get(), &device);
        // Both chats are known to the client, so the later check on chat 8 does not pass merely
        // because the chat is absent.
        for (qint64 id : {7, 8}) {
            Chat chat;
            chat.id = id;
            chat.type = QStringLiteral("private");
            inside(client).chats().set(id, chat);
        }
        UiContext ui;
        ui.client = &client;
        // Held for the whole test, so the window of chat 7 exists before the tile is built and
        // stays alive while it reports.
        const std::shared_ptr<ChatController> ctl = client.controller(7);
        auto pending = std::make_shared<Message>();
        pending->chatId = 7;
        pending->state = SendState::sending;
        pending->uploadProgress = 0.2;
        VisualTile tile(ui, pending, media(MediaKind::photo, ""), {}, {});
        QCOMPARE(tile.ring()->value(), std::optional<double>(0.2));
        pending->uploadProgress = 0.7;
        // The step is reported on the same message object the tile holds. The ring is read
        // straight afterwards, without refresh or an event loop turn, so the tile has to update
        // within this call.
        ctl->onUploadProgress(pending);
        QCOMPARE(tile.ring()->value(), std::optional<double>(0.7));

        auto sent = std::make_shared<Message>();
        sent->id = 5;
        sent->chatId = 8;
        VisualTile other(ui, sent, media(MediaKind::photo, "f1"), {}, {});
        // Looks into the map of controllers directly, after the tile of the sent photo was built
        // with a client at hand.
        QVERIFY(!inside(client).controllers().contains(8));
    }
};

// These tests build real widgets and click them, so they need a full QApplication.
QTEST_MAIN(TstMediaTiles)
#include "tst_media_tiles.moc"
