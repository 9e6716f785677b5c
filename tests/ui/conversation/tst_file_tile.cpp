// The file row: icon and size line rules, its states from a fake file cache, opening a
// file (download failures, no program, the question before a runnable file), and the
// upload ring following the client's upload steps.
#include "ui/widgets/file_tile.h"
#include "ui/widgets/media_tiles.h"

#include "core/errors.h"
#include "core/format.h"
#include "ui/widgets/timings.h"
#include "toast_rig.h"
#include "../chats/chats_rig.h"

#include "core/chat_controller.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace media_tiles;

namespace {

// A file cache held in two maps that the test edits by hand. Nothing in it emits changed(), so a
// test that edits a map has to emit the signal itself before the tile can notice.
class FakeFiles : public FileAccess {
public:
    QHash<QString, QString> cache;
    QHash<QString, TransferPtr> transfers;
    QString fetchResult; // a path, or "cancel" / "fail"
    // Only a record: cancel() leaves the entry in transfers, so a cancelled download still looks
    // running until the test clears the map.
    QStringList cancelled;
    int fetches = 0;

    // An id that is not in the map yields an empty string here, and a null pointer in
    // transferOf(), which is how the tests express "no cached copy" and "no running transfer".
    QString cached(const QString &id, const QString &) const override { return cache.value(id); }
    TransferPtr transferOf(const QString &id) const override { return transfers.value(id); }
    // The co_return makes this a coroutine, so the throws below are stored in the task and surface
    // where the caller awaits it. A QCoro task starts at once and nothing here suspends, so the
    // result is ready when the call returns.
    QCoro::Task<QString> fetch(QString id, QString) override
    {
        // Counted before the outcome is chosen, so a failed or cancelled fetch counts too; open()
        // expects one fetch in every row.
        ++fetches;
        if (fetchResult == u"cancel")
            throw CancelledException();
        if (fetchResult == u"fail")
            throw ApiException(500, {}, QStringLiteral("boom"));
        co_return fetchResult;
    }
    void cancel(const QString &id) override { cancelled << id; }
};

// The default id "f1" is the key the tests use in the FakeFiles maps. Passing "" gives a file
// without an id, as for one still being uploaded or known only by its local path.
Media file(const char *name, const char *mime = "", const char *fileId = "f1")
{
    Media m;
    m.kind = MediaKind::file;
    m.name = QString::fromUtf8(name);
    m.mime = QString::fromLatin1(mime);
    m.fileId = QString::fromLatin1(fileId);
    // 1536 bytes is 1.5 * 1024, hence the "1.5 KB" in every expected size line of icon_data().
    m.size = 1536;
    return m;
}

// Joins the toast rig with fake files, a fake launcher and a fake question. Tests set fetchResult,
// launchResult and answer before the click and read fetches, launched and asked after it.
struct Rig : ToastRig {
    FakeFiles files;
    QStringList launched;
    bool launchResult = true;
    int asked = 0;
    bool answer = false;

    FileServices services()
    {
        // The services hold a raw pointer to files, and lambdas that captured this, so the rig has
        // to outlive the tile and stay at its address. The tests declare the rig before the tile
        // for that reason.
        FileServices s;
        s.files = &files;
        s.launch = [this](const QString &p) {
            // Recorded before the result is returned, so a launch that reports failure still shows
            // which path was tried.
            launched << p;
            return launchResult;
        };
        // A coroutine lambda reads its captures from the closure object, not from its own frame.
        // The body never suspends, so it finishes within the call; a co_await added here would
        // need the closure to live until the coroutine resumes.
        s.confirmRunnable = [this](QWidget *) -> QCoro::Task<bool> {
            ++asked;
            co_return answer;
        };
        return s;
    }
};

} // namespace

class TstFileTile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Text widths and heights depend on the font, expected strings are in English, and ring
        // values are compared right after they are set. These three settings keep such comparisons
        // from depending on the machine or on a running animation.
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
        L::setLanguage(QStringLiteral("en"));
        common::setAnimationsEnabled(false);
    }

    void icon_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mime");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("line");
        // The icon and the line use different sources: the mime type picks "image", while the line
        // still takes ZIP from the name.
        QTest::newRow("mime before extension") << "photo.zip"
                                               << "image/png"
                                               << "image"
                                               << "1.5 KB · ZIP";
        QTest::newRow("video mime") << "a.bin"
                                    << "video/mp4"
                                    << "movie"
                                    << "1.5 KB · BIN";
        // Only the part after the last dot counts and its case does not matter for the icon, so
        // "final" is ignored and PDF is matched.
        QTest::newRow("upper-case pdf") << "report.final.PDF"
                                        << ""
                                        << "picture_as_pdf"
                                        << "1.5 KB · PDF";
        // Six letters are too many to be shown as an extension, while the four of "pptx" below are
        // shown.
        QTest::newRow("long extension: generic, none shown") << "archive.backup"
                                                             << ""
                                                             << "insert_drive_file"
                                                             << "1.5 KB";
        QTest::newRow("archive") << "x.tar"
                                 << ""
                                 << "folder_zip"
                                 << "1.5 KB · TAR";
        QTest::newRow("text") << "notes.md"
                              << ""
                              << "description"
                              << "1.5 KB · MD";
        QTest::newRow("table") << "t.csv"
                               << ""
                               << "table_chart"
                               << "1.5 KB · CSV";
        QTest::newRow("slides") << "s.pptx"
                                << ""
                                << "slideshow"
                                << "1.5 KB · PPTX";
        QTest::newRow("program") << "setup.exe"
                                 << ""
                                 << "apps"
                                 << "1.5 KB · EXE";
        QTest::newRow("no dot") << "README"
                                << ""
                                << "insert_drive_file"
                                << "1.5 KB";
        // An empty extension behaves like no extension: the line ends after the size, with no
        // separator left hanging.
        QTest::newRow("trailing dot") << "name."
                                      << ""
                                      << "insert_drive_file"
                                      << "1.5 KB";
    }
    void icon()
    {
        QFETCH(QString, name);
        QFETCH(QString, mime);
        QFETCH(QString, icon);
        QFETCH(QString, line);
        // The temporary byte arrays live until the end of this statement, and file() has copied
        // them into strings by then.
        const Media m = file(name.toUtf8(), mime.toLatin1());
        QCOMPARE(_fileIcon(m), icon);
        QCOMPARE(sizeLine(m), line);
    }

    void noNameIsFile() { QCOMPARE(fileName(file("")), QStringLiteral("File")); }

    void runnable_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("runnable");
        // Each name is also the row's name, so a failure tells which extension broke. "b.MSI"
        // checks that case is ignored.
        for (const char *n : {"a.exe", "b.MSI", "c.bat", "d.cmd", "e.com", "f.ps1", "g.vbs", "h.js", "i.jse", "j.wsf",
                              "k.scr", "l.lnk", "m.hta", "n.jar", "o.reg"})
            QTest::newRow(n) << QString::fromLatin1(n) << true;
        QTest::newRow("pdf") << "report.pdf" << false;
        // The decision rests on the last extension alone: "exe.txt" is text, and a bare "exe" has
        // no extension at all.
        QTest::newRow("exe inside the name") << "exe.txt" << false;
        QTest::newRow("no extension") << "exe" << false;
    }
    void runnable()
    {
        QFETCH(QString, name);
        QFETCH(bool, runnable);
        QCOMPARE(isRunnable(name), runnable);
    }

    void states()
    {
        Rig rig;
        auto message = std::make_shared<Message>();
        message->id = 7;
        FileTile tile({}, message, file("a.pdf"), false, 0, rig.services(), {}, rig.home);
        QCOMPARE(tile.state(), FileState::absent);
        QVERIFY(!tile.ring());

        // A download runs: the ring follows it, a tap on it cancels the download.
        auto transfer = std::make_shared<Transfer>();
        // Set before the transfer is inserted, so the ring has to show 0.25 from the moment it
        // appears.
        transfer->setProgress(0.25);
        rig.files.transfers.insert(QStringLiteral("f1"), transfer);
        Q_EMIT rig.files.changed();
        QCOMPARE(tile.state(), FileState::downloading);
        QVERIFY(tile.ring());
        QCOMPARE(tile.ring()->value(), std::optional<double>(0.25));
        // No changed() is emitted this time: the ring has to follow the transfer itself.
        transfer->setProgress(0.5);
        QCOMPARE(tile.ring()->value(), std::optional<double>(0.5));
        // The tile needs a real size and has to be shown before a click on its ring can land. Its
        // height depends on the width, so it is asked for the same 300.
        tile.resize(300, tile.heightForWidth(300));
        tile.show();
        QTest::mouseClick(tile.ring(), Qt::LeftButton);
        QCOMPARE(rig.files.cancelled, QStringList{QStringLiteral("f1")});
        QVERIFY(rig.toast().isEmpty());

        // Both maps are edited before the one signal, so the tile goes from downloading straight
        // to present without passing through absent.
        rig.files.transfers.clear();
        rig.files.cache.insert(QStringLiteral("f1"), QStringLiteral("/cache/a.pdf"));
        Q_EMIT rig.files.changed();
        QCOMPARE(tile.state(), FileState::present);
        QVERIFY(!tile.ring());

        // Pending, not yet uploaded: the upload ring cancels the message.
        auto pending = std::make_shared<Message>();
        // This file has no id, so neither map can describe it; the uploading state has to come
        // from the message's own send state.
        pending->state = SendState::sending;
        pending->uploadProgress = 0.3;
        int cancels = 0;
        FileTile up(
                {}, pending, file("b.zip", "", ""), true, 40, rig.services(), [&] { ++cancels; }, rig.home);
        QCOMPARE(up.state(), FileState::uploading);
        up.resize(300, up.heightForWidth(300));
        up.show();
        QTest::mouseClick(up.ring(), Qt::LeftButton);
        QCOMPARE(cancels, 1);
    }

    void open_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fetch"); // a path, "cancel" or "fail"
        QTest::addColumn<bool>("launchOk");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<int>("asked");
        QTest::addColumn<QString>("launched");
        QTest::addColumn<QString>("toast");
        QTest::newRow("downloaded and opened") << "a.pdf"
                                               << "/c/a.pdf" << true << false << 0 << "/c/a.pdf"
                                               << "";
        // The launcher is called with the path and returns false, so the path is recorded and the
        // toast appears as well.
        QTest::newRow("nothing opens it") << "a.xyz"
                                          << "/c/a.xyz" << false << false << 0 << "/c/a.xyz"
                                          << "No app can open this file";
        // The toast is the tile's own wording, not the "boom" that the exception carries.
        QTest::newRow("download failed") << "a.pdf"
                                         << "fail" << true << false << 0 << ""
                                         << "Download failed";
        QTest::newRow("download cancelled: nothing") << "a.pdf"
                                                     << "cancel" << true << false << 0 << ""
                                                     << "";
        QTest::newRow("runnable, refused") << "setup.EXE"
                                           << "/c/setup.EXE" << true << false << 1 << ""
                                           << "";
        QTest::newRow("runnable, accepted") << "run.bat"
                                            << "/c/run.bat" << true << true << 1 << "/c/run.bat"
                                            << "";
        // The name has no extension, but the fetched path ends in .lnk. One question is expected,
        // so the path has to be judged as well as the name.
        QTest::newRow("runnable cache path") << "innocent"
                                             << "/c/innocent.lnk" << true << false << 1 << ""
                                             << "";
    }
    void open()
    {
        QFETCH(QString, name);
        QFETCH(QString, fetch);
        QFETCH(bool, launchOk);
        QFETCH(bool, answer);
        QFETCH(int, asked);
        QFETCH(QString, launched);
        QFETCH(QString, toast);
        Rig rig;
        rig.files.fetchResult = fetch;
        rig.launchResult = launchOk;
        rig.answer = answer;
        auto message = std::make_shared<Message>();
        message->id = 3;
        auto *tile = new FileTile({}, message, file(name.toUtf8()), false, 0, rig.services(), {}, rig.home);
        tile->resize(300, tile->heightForWidth(300));
        tile->show();
        // None of the fakes suspends, so the checks can follow the click directly without running
        // the event loop.
        QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(150, 20));
        QCOMPARE(rig.files.fetches, 1);
        QCOMPARE(rig.asked, asked);
        // An empty list joins to "", which is how the rows say that nothing was launched.
        QCOMPARE(rig.launched.join(u','), launched);
        QCOMPARE(rig.toast(), toast);
    }

    void ownLocalFileOpensWithoutDownload()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mine.exe"));
        QFile f(path);
        // Opening for writing creates the file on disk; its content plays no part.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        Rig rig;
        // With an empty id, localPath is the only way to reach the file.
        Media m = file("mine.exe", "", "");
        m.localPath = path;
        auto message = std::make_shared<Message>();
        message->id = 4;
        FileTile tile({}, message, m, true, 0, rig.services(), {}, rig.home);
        QCOMPARE(tile.state(), FileState::present);
        tile.resize(300, tile.heightForWidth(300));
        tile.show();
        QTest::mouseClick(&tile, Qt::LeftButton, {}, QPoint(150, 20));
        QCOMPARE(rig.files.fetches, 0);
        // Although .exe is a runnable extension, the user's own local file opens without the
        // question, unlike the downloaded ones in open().
        QCOMPARE(rig.asked, 0);
        QCOMPARE(rig.launched, QStringList{path});
    }

    // At the width the tile asks for, its name takes one line when it can.
    void nameFitsItsOwnWidth_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *n : {"trail-map.pdf", "report.pdf", "a-b-c-d-e.txt", "Quarterly report 2026.xlsx", "x.y"})
            QTest::newRow(n) << QString::fromLatin1(n);
    }
    void nameFitsItsOwnWidth()
    {
        QFETCH(QString, name);
        Media m = file(name.toUtf8().constData());
        m.size = 248000;
        // Rounded up, because losing a fraction of a pixel could push the last letter to a second
        // line. At 2000 each of these names has room to spare, so equal heights mean the name did
        // not wrap.
        const qreal own = std::ceil(fileTileWidth(m, 0));
        QCOMPARE(fileTileHeight(m, own), fileTileHeight(m, 2000));
    }

    // Each upload step the chat's window announces redraws the ring at the message's
    // progress, without waiting for the message itself to change.
    void uploadStepsMoveTheRing()
    {
        ChatsRig chats;
        const qint64 chat = chats.server.privateChat(chats.me(), chats.me());
        chats.server.sendMessage(chats.me(), chat, QStringLiteral("notes"));
        // The client has to know the chat before its controller is asked for.
        QVERIFY(chats.waitChat(chat));
        const std::shared_ptr<ChatController> ctl = chats.client()->controller(chat);
        QVERIFY(ctl);
        // Built by hand instead of being sent; chatId is what ties it to the controller's chat.
        auto message = std::make_shared<Message>();
        message->chatId = chat;
        message->state = SendState::sending;
        message->uploadProgress = 0.1;
        Rig rig;
        FileTile tile(chats.context, message, file("report.pdf", "application/pdf", ""), true, 0, rig.services(), {},
                      rig.home);
        QCOMPARE(tile.state(), FileState::uploading);
        QVERIFY(tile.ring());
        QCOMPARE(tile.ring()->value(), std::optional<double>(0.1));
        // Changing the field announces nothing. The controller call after it is the step the tile
        // has to react to.
        message->uploadProgress = 0.6;
        ctl->onUploadProgress(message);
        QVERIFY(tile.ring());
        QCOMPARE(tile.ring()->value(), std::optional<double>(0.6));
    }
};

// The test class is declared in a .cpp file, so its moc output has to be included here for the
// signals and slots to link.
QTEST_MAIN(TstFileTile)
#include "tst_file_tile.moc"
