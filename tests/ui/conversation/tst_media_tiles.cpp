// Visual tiles: where the picture comes from, the labels, the ring and its taps.
#include "ui/widgets/media_tiles.h"

#include "../../unit/chat_fixture.h"
#include "../../client_access.h"
#include "core/chat_controller.h"
#include "core/prefs.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QBuffer>
#include <QTest>

using namespace media_tiles;

namespace {

Media media(const char *kind, const char *fileId, const char *thumbId = "", std::optional<QString> local = {})
{
    Media m;
    m.kind = QString::fromLatin1(kind);
    m.fileId = QString::fromLatin1(fileId);
    m.thumbId = QString::fromLatin1(thumbId);
    m.localPath = local;
    m.w = 800;
    m.h = 600;
    return m;
}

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

    void source_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("fileId");
        QTest::addColumn<QString>("thumbId");
        QTest::addColumn<QString>("local"); // "" none, "here" exists, "gone" missing
        QTest::addColumn<bool>("autoPhotos");
        QTest::addColumn<bool>("cached");
        QTest::addColumn<QString>("expected"); // "local:…", "server:…", "placeholder"
        QTest::newRow("local file first") << "photo"
                                          << "f1"
                                          << ""
                                          << "here" << true << false << "local:here";
        QTest::newRow("missing local file: server") << "photo"
                                                    << "f1"
                                                    << ""
                                                    << "gone" << true << false << "server:f1";
        QTest::newRow("video never from local") << "video"
                                                << "f1"
                                                << "t1"
                                                << "here" << true << false << "server:t1";
        QTest::newRow("video without preview: the file") << "video"
                                                         << "f1"
                                                         << ""
                                                         << "" << true << false << "server:f1";
        QTest::newRow("auto off, not cached: blur") << "photo"
                                                    << "f1"
                                                    << ""
                                                    << "" << false << false << "placeholder";
        QTest::newRow("auto off, cached: server") << "photo"
                                                  << "f1"
                                                  << ""
                                                  << "" << false << true << "server:f1";
        QTest::newRow("no file id: blur") << "gif"
                                          << ""
                                          << ""
                                          << "" << true << true << "placeholder";
    }
    void source()
    {
        QFETCH(QString, kind);
        QFETCH(QString, fileId);
        QFETCH(QString, thumbId);
        QFETCH(QString, local);
        QFETCH(bool, autoPhotos);
        QFETCH(bool, cached);
        QFETCH(QString, expected);
        const Media m = media(kind.toLatin1(), fileId.toLatin1(), thumbId.toLatin1(),
                              local.isEmpty() ? std::nullopt : std::optional<QString>(local));
        const auto s = pictureSource(
                m, autoPhotos, [](const QString &p) { return p == u"here"; }, [&](const QString &) { return cached; });
        const QString got = s.kind == PictureSource::local ? QStringLiteral("local:") + s.id
                : s.kind == PictureSource::server          ? QStringLiteral("server:") + s.id
                                                           : QStringLiteral("placeholder");
        QCOMPARE(got, expected);
    }

    void pill_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<double>("dur");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("expected");
        QTest::newRow("video duration") << "video" << 65.0 << qint64(1536) << "1:05";
        QTest::newRow("video size without duration") << "video" << 0.0 << qint64(1536) << "1.5 KB";
        QTest::newRow("video with neither") << "video" << 0.0 << qint64(0) << "";
        QTest::newRow("gif") << "gif" << 3.0 << qint64(10) << "GIF";
        QTest::newRow("photo") << "photo" << 0.0 << qint64(10) << "";
    }
    void pill()
    {
        QFETCH(QString, kind);
        QFETCH(double, dur);
        QFETCH(qint64, size);
        QFETCH(QString, expected);
        Media m = media(kind.toLatin1(), "f");
        m.dur = dur;
        m.size = size;
        QCOMPARE(pillText(m), expected);
    }

    void ringSpinsUpToTwoPercent()
    {
        QVERIFY(spins(std::nullopt));
        QVERIFY(spins(0.02));
        QVERIFY(!spins(0.03));
    }

    void blurredPlaceholder()
    {
        QVERIFY(_blurred({}).isNull());
        QVERIFY(_blurred(QStringLiteral("not base64 of a picture")).isNull());
        const QImage img = _blurred(tinyJpeg());
        QVERIFY(!img.isNull());
        const QColor mid = img.pixelColor(img.width() / 2, img.height() / 2);
        QVERIFY(mid.red() > 150 && mid.green() < 90);
    }

    void pendingAlbumRingsCancelTheMessage()
    {
        auto message = std::make_shared<Message>();
        message->state = SendState::sending;
        message->uploadProgress = 0.4;
        int cancels = 0, opens = 0;
        QList<Media> visuals(3, media("photo", ""));
        MediaGrid grid(
                {}, message, visuals, 400, [&](int) { ++opens; }, {}, [&] { ++cancels; });
        grid.show();
        QCOMPARE(grid.tiles().size(), 3);
        for (VisualTile *t : grid.tiles()) {
            QVERIFY(t->ring());
            QCOMPARE(t->ring()->value(), std::optional<double>(0.4));
            QCOMPARE(t->source().kind, PictureSource::placeholder);
        }
        QTest::mouseClick(grid.tiles()[2]->ring(), Qt::LeftButton);
        QCOMPARE(cancels, 1);
        QCOMPARE(opens, 0);
        // Confirmed: no ring, a tap opens the tile's index.
        message->id = 9;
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
        for (qint64 id : {7, 8}) {
            Chat chat;
            chat.id = id;
            chat.type = QStringLiteral("private");
            inside(client).chats().set(id, chat);
        }
        UiContext ui;
        ui.client = &client;
        const std::shared_ptr<ChatController> ctl = client.controller(7);
        auto pending = std::make_shared<Message>();
        pending->chatId = 7;
        pending->state = SendState::sending;
        pending->uploadProgress = 0.2;
        VisualTile tile(ui, pending, media("photo", ""), {}, {});
        QCOMPARE(tile.ring()->value(), std::optional<double>(0.2));
        pending->uploadProgress = 0.7;
        ctl->onUploadProgress(pending);
        QCOMPARE(tile.ring()->value(), std::optional<double>(0.7));

        auto sent = std::make_shared<Message>();
        sent->id = 5;
        sent->chatId = 8;
        VisualTile other(ui, sent, media("photo", "f1"), {}, {});
        QVERIFY(!inside(client).controllers().contains(8));
    }
};

QTEST_MAIN(TstMediaTiles)
#include "tst_media_tiles.moc"
