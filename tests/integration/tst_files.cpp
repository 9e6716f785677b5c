// The media cache against the local test server: one download per file and size,
// the cache layout with hostile names, cancel, adoption, size and clearing, and
// server images that recover from broken cached files.

#include "../task_wait.h"
#include "core/api.h"
#include "core/files.h"

#include "testserver.h"

#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImageWriter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using testserver::Match;
using testserver::TestServer;

namespace {

// The default of one request lets a test disturb only the first attempt and see the next one go
// through; a larger count also covers repeated attempts.
Match at(const QString &path, int count = 1)
{
    Match m;
    m.pathPrefix = path;
    m.count = count;
    return m;
}

// The image is written straight into the byte array through the buffer, so the returned bytes are
// a complete PNG that no file on disk has to back.
QByteArray pngBytes(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::blue);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out;
}

// One finished task ends in one of three ways: a value, a cancel, or an error text. Tests read the
// field they expect, and a missing value alone does not tell a cancel from a failure.
template<typename T>
struct Result {
    std::optional<T> value;
    QString error; // the text form of whatever was thrown
    bool cancelled = false;
};

// Turns exceptions into data, so a test can wait for several tasks and inspect each outcome. The
// task is taken by value and lives in this coroutine's frame. QCoro tasks start running when they
// are created, so the wrapped fetch is already under way when this returns, up to its first
// suspension.
template<typename T>
QCoro::Task<Result<T>> capture(QCoro::Task<T> task)
{
    Result<T> r;
    try {
        r.value = co_await task;
    } catch (const CancelledException &) {
        // A cancel sets only the flag and leaves the error empty. The handler for std::exception
        // stands last because the first matching handler wins and it would swallow more specific
        // types derived from it.
        r.cancelled = true;
    } catch (const ApiException &e) {
        r.error = e.text();
    } catch (const std::exception &e) {
        r.error = QString::fromUtf8(e.what());
    }
    co_return r;
}

template<typename T>
Result<T> run(QCoro::Task<T> t)
{
    return testwait::finish(capture(std::move(t)));
}

// The results come out in the order of the vector, whichever task ends first. The tasks are
// already running, so awaiting them one by one does not serialise the work. Only the pointer is
// kept in the coroutine, so the vector must outlive the returned task.
template<typename T>
QCoro::Task<QList<Result<T>>> all(std::vector<QCoro::Task<Result<T>>> *tasks)
{
    QList<Result<T>> out;
    for (auto &t : *tasks)
        out.append(co_await t);
    co_return out;
}

// A file that is missing or can't be opened reads as an empty array, so comparing with non-empty
// bytes also proves that the file exists.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Creates the parent folders first, since QFile does not. Truncating matters when a path is
// written twice: 10 bytes over 1000 leave a file of 10. An empty array gives a file of length
// zero.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

// Every file below `dir`, relative to it.
QStringList tree(const QString &dir)
{
    QStringList out;
    // Hidden and system entries are included so that stray files can't go unnoticed. Folders
    // themselves are not listed, so a tree of empty folders gives an empty list.
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(QDir(dir).relativeFilePath(it.next()));
    // The iterator promises no order, and callers compare the whole list.
    out.sort();
    return out;
}

} // namespace

// Each test function, and each row of a data-driven one, gets its own folder, server, Api and
// FileManager, so request counts, versions and cached files never carry over between them.
class TestFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The order follows the dependencies: the Api needs the address of a started server and the
    // token of a created user, and the FileManager is given a plain pointer to the Api.
    void init()
    {
        root.reset(new QTemporaryDir);
        QVERIFY(root->isValid());
        server.reset(new TestServer);
        QVERIFY(server->start());
        const auto actor = server->createUser(QStringLiteral("Вера"));
        Api::Timing t;
        t.downloadHeaders = std::chrono::milliseconds(2000);
        t.downloadStall = std::chrono::milliseconds(150);
        t.downloadRetryUnit = std::chrono::milliseconds(1);
        api.reset(new Api(server->baseUrlText(), t));
        api->setToken(actor.token);
        // The cache sits two levels below the temporary folder, so a path that climbs out still
        // lands where a test can look. For example, "../../x" under media/files would become
        // data/x.
        media = root->filePath(QStringLiteral("data/media"));
        files.reset(new FileManager(api.get(), media));
        // Comes last, so the counts in the tests cover only requests made by the tests themselves.
        server->clearRequests();
    }
    // Tears down in the reverse order of init: the FileManager goes before the Api it points to,
    // and the server and the folder go after both of their users.
    void cleanup()
    {
        files.reset();
        api.reset();
        server.reset();
        root.reset();
    }

    // However many views ask at once, one download per file and size; a thumbnail is another key.
    void singleFlight()
    {
        const QByteArray bytes = pngBytes(300, 200);
        const QString id = server->addFile(bytes, QStringLiteral("p.png"), QStringLiteral("image/png"));
        QSignalSpy versions(files.get(), &FileManager::versionChanged);
        std::vector<QCoro::Task<Result<QString>>> tasks;
        for (int i = 0; i < 3; ++i)
            tasks.push_back(capture(files->fetch(id, QStringLiteral("p.png"))));
        tasks.push_back(capture(files->fetch(id, QStringLiteral("p.png"), 160)));
        // Checked before anything waits on the tasks: the transfer has to be visible as soon as
        // fetch has been called.
        QVERIFY(files->transferOf(id));
        const auto out = testwait::finish(all(&tasks));

        for (int i = 0; i < 3; ++i)
            QCOMPARE(*out[i].value, media + QStringLiteral("/files/") + id + QStringLiteral("/p.png"));
        QCOMPARE(*out[3].value, media + QStringLiteral("/thumbs/") + id + QStringLiteral("_160.jpg"));
        QVERIFY(readFile(*out[0].value) == bytes);
        // Four fetches make two requests: the three for the full size share one, and the 160
        // thumbnail needs its own.
        QCOMPARE(server->requests(QStringLiteral("/api/v1/files/")).size(), 2);
        QCOMPARE(versions.size(), 4); // start and end of each of the two downloads
        QVERIFY(!files->transferOf(id));

        // Cached now: at once, no request, no version change; the name must match.
        const int before = files->version();
        QCOMPARE(*run(files->fetch(id, QStringLiteral("p.png"))).value, *out[0].value);
        QCOMPARE(files->version(), before);
        QCOMPARE(server->requests(QStringLiteral("/api/v1/files/")).size(), 2);
        QCOMPARE(files->cached(id, QStringLiteral("p.png")), *out[0].value);
        QCOMPARE(files->cached(id), QString());
    }

    // Names from the server land in the file's own slot under "media", whatever they hold.
    void hostileNames_data()
    {
        // The first column is the name the server and the fetch are given, the second the file
        // name expected on disk.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored");
        QTest::newRow("dot dot") << ".."
                                 << "file";
        // The slashes turn into underscores and the dots stay, which leaves a single
        // harmless-looking segment instead of a path.
        QTest::newRow("climbing") << "../../x"
                                  << ".._.._x";
        // Windows reserves CON as a device name even with an extension, hence the expected prefix.
        QTest::newRow("device name") << "CON.txt"
                                     << "_CON.txt";
        // The escape takes exactly four hex digits, so the "exe" after it is ordinary text. U+202E
        // reverses the display of what follows, which can disguise an extension; it is replaced by
        // an underscore.
        QTest::newRow("bidi override") << "a\u202Eexe.txt"
                                       << "a_exe.txt";
        QTest::newRow("empty") << ""
                               << "file";
        const QString longName = QString(296, QLatin1Char('n')) + QStringLiteral(".txt");
        // 296 letters and ".txt" make 300 characters. The last 120 are kept, that is 116 letters
        // and the extension, so the file type survives the cut.
        QTest::newRow("300 characters") << longName << longName.right(120);
    }
    void hostileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, stored);
        const QByteArray bytes("payload");
        const QString id = server->addFile(bytes, name, QStringLiteral("text/plain"));
        const auto r = run(files->fetch(id, name));
        QVERIFY2(r.value, qPrintable(r.error));
        QCOMPARE(*r.value, media + QStringLiteral("/files/") + id + QLatin1Char('/') + stored);
        QVERIFY(readFile(*r.value) == bytes);
        // The whole temporary folder is compared, not just the slot, so a file written elsewhere
        // or a leftover partial file fails the test too.
        QCOMPARE(tree(root->path()), QStringList{QStringLiteral("data/media/files/") + id + QLatin1Char('/') + stored});
    }

    // An id that would climb out stays one segment on disk and in the request.
    void hostileId()
    {
        const auto r = run(files->fetch(QStringLiteral("../../x"), QStringLiteral("a.txt")));
        QVERIFY(!r.value);
        QVERIFY(!r.error.isEmpty());
        const auto log = server->requests(QStringLiteral("/api/v1/files/"));
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].path, QStringLiteral("/api/v1/files/../../x"));
        QVERIFY(!QFileInfo::exists(root->filePath(QStringLiteral("data/x"))));
        QVERIFY(!QFileInfo::exists(root->filePath(QStringLiteral("x"))));
        // The slot folder exists although the download failed, and its name shows the id flattened
        // the same way as a file name.
        const QStringList dirs
                = QDir(media + QStringLiteral("/files")).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(dirs, QStringList{QStringLiteral(".._.._x")});

        // An empty id fails without reaching the server: the request count stays at the one from
        // before.
        const auto empty = run(files->fetch(QString(), QStringLiteral("a.txt")));
        QVERIFY(!empty.value);
        QCOMPARE(server->requests(QStringLiteral("/api/v1/files/")).size(), 1);
    }

    void cancelFullSize()
    {
        const QString id = server->addFile(QByteArray(3 << 20, 'z'), QStringLiteral("big.bin"),
                                           QStringLiteral("application/octet-stream"));
        // The body stops after 1 MiB of 3 MiB, so progress settles near 0.33, just above the 0.3
        // awaited below. The count of 20 keeps further attempts stalling as well, so the download
        // can't finish before the cancel.
        server->stallBody(1 << 20, at(QStringLiteral("/api/v1/files/"), 20), 10000);
        QSignalSpy versions(files.get(), &FileManager::versionChanged);
        auto task = capture(files->fetch(id, QStringLiteral("big.bin")));
        // The pointer is taken while the transfer is running, because transferOf returns nothing
        // once it has ended.
        TransferPtr transfer = files->transferOf(id);
        QVERIFY(transfer);
        QTRY_VERIFY(transfer->progress() > 0.3);
        files->cancel(id);
        const auto r = testwait::finish(task);
        QVERIFY(r.cancelled);
        QVERIFY(!files->transferOf(id));
        QCOMPARE(versions.size(), 2);
        // The partial file stays for a later resume.
        QVERIFY(QFileInfo(media + QStringLiteral("/files/") + id + QStringLiteral("/big.bin.part")).size() > 0);
    }

    void progressWithoutLength()
    {
        const QString id = server->addFile(QByteArray(500000, 'q'), QStringLiteral("q.bin"),
                                           QStringLiteral("application/octet-stream"));
        server->omitContentLength(at(QStringLiteral("/api/v1/files/")));
        auto task = capture(files->fetch(id, QStringLiteral("q.bin")));
        TransferPtr transfer = files->transferOf(id);
        // The spy has to be in place before the wait below lets data arrive, or the first signal
        // would be missed.
        QSignalSpy progress(transfer.get(), &Transfer::progressChanged);
        QVERIFY(testwait::finish(task).value);
        QVERIFY(!progress.isEmpty());
        // Without a total there is no fraction to report, so the very first value is already the
        // final 1.0.
        QCOMPARE(progress.first().first().toDouble(), 1.0);
    }

    // A broken file in the cache is not served for ever.
    void emptyCachedFileIsFetchedAgain()
    {
        const QByteArray bytes("real content");
        const QString id = server->addFile(bytes, QStringLiteral("r.txt"), QStringLiteral("text/plain"));
        const QString path = files->pathFor(id, QStringLiteral("r.txt"), 0);
        // Plants a file of length zero exactly where a finished download would lie. The lookup
        // must treat it as absent, and the fetch must replace it at the same path.
        writeFile(path, QByteArray());
        QCOMPARE(files->cached(id, QStringLiteral("r.txt")), QString());
        QCOMPARE(*run(files->fetch(id, QStringLiteral("r.txt"))).value, path);
        QVERIFY(readFile(path) == bytes);
    }

    void serverImages()
    {
        const QString id = server->addFile(pngBytes(640, 480), QStringLiteral("i.png"), QStringLiteral("image/png"));
        ServerImage thumb{files.get(), id, 320, QStringLiteral("i.png")};
        const auto first = run(thumb.load());
        QVERIFY(first.value && !first.value->isNull());
        QVERIFY(qMax(first.value->width(), first.value->height()) <= 320);
        QCOMPARE(files->images().count(), 1);
        // Another view of the same file and size, without a name, shares the decoded image.
        const auto second = run(ServerImage{files.get(), id, 320, QString()}.load());
        // Compares the pictures by content; the entry count above and the single request below
        // show that nothing was fetched twice.
        QVERIFY(second.value && *second.value == *first.value);
        QCOMPARE(server->requests(QStringLiteral("/api/v1/files/")).size(), 1);
    }

    void coverSize_data()
    {
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<QSize>("box");
        QTest::addColumn<QSize>("decoded");
        QTest::newRow("no box") << QSize(800, 600) << QSize() << QSize(800, 600);
        // Height decides: 160 / 600 of 800 is 213.3, rounded up to 214 so that the box stays
        // covered.
        QTest::newRow("wide into a square") << QSize(800, 600) << QSize(160, 160) << QSize(214, 160);
        // Width decides: 320 / 600 of 800 is 426.7, rounded up to 427. The height far exceeds the
        // 96 asked for, since the picture covers the box rather than fitting inside it.
        QTest::newRow("tall into a wide box") << QSize(600, 800) << QSize(320, 96) << QSize(320, 427);
        QTest::newRow("never up") << QSize(100, 80) << QSize(448, 320) << QSize(100, 80);
        // The width already equals that of the box, so any shrinking would leave a gap.
        QTest::newRow("covering already") << QSize(448, 336) << QSize(448, 320) << QSize(448, 336);
    }
    void coverSize()
    {
        QFETCH(QSize, stored);
        QFETCH(QSize, box);
        QFETCH(QSize, decoded);
        // The leading colons are needed: inside the class the plain name means this test slot,
        // which hides the free function.
        QCOMPARE(::coverSize(stored, box), decoded);
    }

    // A box is part of the key: each view size decodes once, covering its box, and the
    // orientation a photo carries is applied after the smaller decode.
    void serverImagesDecodedToTheirBox()
    {
        QImage img(640, 480, QImage::Format_RGB32);
        img.fill(Qt::darkGreen);
        QByteArray jpeg;
        QBuffer buf(&jpeg);
        buf.open(QIODevice::WriteOnly);
        QImageWriter writer(&buf, "jpeg");
        // The pixels are stored as 640 x 480 with a rotation noted beside them, so a viewer that
        // honours it shows 480 x 640.
        writer.setTransformation(QImageIOHandler::TransformationRotate90);
        QVERIFY(writer.write(img));
        const QString id = server->addFile(jpeg, QStringLiteral("o.jpg"), QStringLiteral("image/jpeg"));

        const auto full = run(ServerImage{files.get(), id, 0, QStringLiteral("o.jpg")}.load());
        QVERIFY(full.value);
        QCOMPARE(full.value->size(), QSize(480, 640));
        const auto boxed = run(ServerImage{files.get(), id, 0, QStringLiteral("o.jpg"), QSize(120, 120)}.load());
        QVERIFY(boxed.value);
        // The upright 480 x 640 picture shrinks to a quarter, 120 x 160, which covers the 120 x
        // 120 box.
        QCOMPARE(boxed.value->size(), QSize(120, 160));
        // Two decoded entries, one without a box and one with, come from one downloaded file.
        QCOMPARE(files->images().count(), 2);
        QCOMPARE(server->requests(QStringLiteral("/api/v1/files/")).size(), 1);
    }

    // An empty or undecodable image fails, leaves no cache entry, and the next load downloads again.
    void brokenImagesRecover_data()
    {
        QTest::addColumn<bool>("emptyBody");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty body") << true << "empty image";
        QTest::newRow("not an image") << false << "undecodable image";
    }
    void brokenImagesRecover()
    {
        QFETCH(bool, emptyBody);
        QFETCH(QString, error);
        const QByteArray good = pngBytes(20, 20);
        const QString id = server->addFile(emptyBody ? good : QByteArray("<html>not an image</html>"),
                                           QStringLiteral("b.png"), QStringLiteral("image/png"));
        // Only the first response is replaced by an empty one with status 200; the good picture
        // stays on the server for the second load. In the other row the stored content itself is
        // no image.
        if (emptyBody)
            server->failRequestsRaw(200, QByteArray(), "image/png", at(QStringLiteral("/api/v1/files/")));
        ServerImage img{files.get(), id, 0, QStringLiteral("b.png")};
        const auto r = run(img.load());
        QVERIFY(!r.value);
        QCOMPARE(r.error, error);
        // Retried rather than checked once, so the entry may also be dropped shortly after the
        // load has reported its failure.
        QTRY_COMPARE(files->images().count(), 0);
        QCOMPARE(files->cached(id, QStringLiteral("b.png")), QString());

        const auto again = run(img.load());
        QCOMPARE(server->requests(QStringLiteral("/api/v1/files/")).size(), 2);
        // The second request shows that the broken file was not reused. It succeeds only in the
        // row with the empty body, as the other row downloads the same undecodable bytes again.
        QCOMPARE(bool(again.value), emptyBody);
    }

    void adoptSizeAndClear()
    {
        const QString local = root->filePath(QStringLiteral("outgoing/photo.jpg"));
        writeFile(local, QByteArray(1000, 'p'));
        testwait::finish(files->adopt(QStringLiteral("up1"), QStringLiteral("photo.jpg"), local));
        const QString adopted = files->cached(QStringLiteral("up1"), QStringLiteral("photo.jpg"));
        QVERIFY(!adopted.isEmpty());
        QVERIFY(readFile(adopted) == QByteArray(1000, 'p'));
        // Once in place, a later adopt leaves it alone.
        writeFile(local, QByteArray(10, 'n'));
        testwait::finish(files->adopt(QStringLiteral("up1"), QStringLiteral("photo.jpg"), local));
        // Still the first 1000 bytes, not the 10 written to the local file since.
        QCOMPARE(QFileInfo(adopted).size(), 1000);
        QCOMPARE(tree(media), QStringList{QStringLiteral("files/up1/photo.jpg")});

        const QString id = server->addFile(pngBytes(100, 100), QStringLiteral("t.png"), QStringLiteral("image/png"));
        const auto t = run(files->fetch(id, QString(), 160));
        QVERIFY(t.value);
        // The size counts full files and thumbnails together: the adopted 1000 bytes plus the
        // thumbnail just fetched.
        QCOMPARE(testwait::finish(files->cacheSize()), 1000 + QFileInfo(*t.value).size());

        QVERIFY(run(ServerImage{files.get(), id, 160, QString()}.load()).value);
        QCOMPARE(files->images().count(), 1);
        const int before = files->version();
        testwait::finish(files->clearCache());
        // Clearing raises the version once in all, not once per removed file.
        QCOMPARE(files->version(), before + 1);
        QCOMPARE(testwait::finish(files->cacheSize()), 0);
        QCOMPARE(files->images().count(), 0);
    }

    // Forgetting the account takes its files and decoded pictures at once; a download
    // still on its way ends without putting anything in place, and the next fetch of that
    // file is a download of its own.
    void forgetAccountDropsItsMedia()
    {
        const QString id = server->addFile(pngBytes(30, 20), QStringLiteral("a.png"), QStringLiteral("image/png"));
        QVERIFY(run(ServerImage{files.get(), id, 0, QStringLiteral("a.png"), QSize()}.load()).value);
        const QString late = server->addFile("late bytes", QStringLiteral("late.bin"), QStringLiteral("text/plain"));
        server->holdRequests(at(QStringLiteral("/api/v1/files/") + late));
        QCoro::Task<Result<QString>> pending = capture(files->fetch(late, QStringLiteral("late.bin")));
        // Waits until the request has reached the server, so that forgetting hits a download truly
        // in flight and not one still to be sent.
        QVERIFY(testwait::until([&] { return server->heldCount() == 1; }));
        QVERIFY(!tree(media).isEmpty());
        QCOMPARE(files->images().count(), 1);
        const int before = files->version();

        files->forgetAccount();
        QCOMPARE(tree(media), QStringList());
        QCOMPARE(files->images().count(), 0);
        QVERIFY(files->version() > before);
        QVERIFY(!files->transferOf(late));

        server->releaseHeld();
        const Result<QString> ended = testwait::finish(std::move(pending));
        QVERIFY(!ended.value);
        // The held answer was released after the account was forgotten; its bytes must not bring
        // the file back, not even as a partial one.
        QCOMPARE(tree(media), QStringList());
        // The hold covered one request, so this new download passes straight through.
        QVERIFY(run(files->fetch(late, QStringLiteral("late.bin"))).value);
        QCOMPARE(tree(media), QStringList{QStringLiteral("files/") + late + QStringLiteral("/late.bin")});
        QCOMPARE(readFile(files->cached(late, QStringLiteral("late.bin"))), QByteArray("late bytes"));
    }

private:
    // Members are destroyed in reverse order of declaration, which matches cleanup: manager, Api,
    // server, folder. Keep this order when adding one that depends on another.
    std::unique_ptr<QTemporaryDir> root;
    std::unique_ptr<TestServer> server;
    std::unique_ptr<Api> api;
    std::unique_ptr<FileManager> files;
    QString media;
};

// A QCoreApplication is enough for the event loop and for QImage; code using QPixmap would need
// the GUI variant.
QTEST_GUILESS_MAIN(TestFiles)
#include "tst_files.moc"
