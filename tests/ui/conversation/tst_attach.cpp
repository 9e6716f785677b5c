// Attachments against the local test server: the first 30 paths, the size limit with one
// toast, the send preview's forms and removal, an album and a PDF chosen in the dialog and
// received by another client with the right kinds, "as files" sending the very file
// chosen, and previews upright by their orientation tag.
#include "composer_rig.h"

#include "core/app.h"
#include "ui/screens/conversation/send_preview.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFileDialog>
#include <QImageWriter>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The image format follows from the extension in the name, as save() is given none: "a.png" is
// written as PNG, "two.jpg" as JPEG. The file lives only as long as the caller's QTemporaryDir, so
// that must stay in scope while a send still reads it.
QString writePhoto(const QTemporaryDir &dir, const QString &name, QSize size, QColor color = Qt::darkCyan)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    const QString path = dir.filePath(name);
    image.save(path);
    return path;
}

// Writes exactly the given number of bytes, which the size limit test counts on. The QFile closes,
// and so flushes, on return, before a caller can use the path. The content is plain "x" whatever
// the name says, so "doc.pdf" is a PDF by its name alone.
QString writeFile(const QTemporaryDir &dir, const QString &name, qint64 bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(bytes, 'x'));
    return path;
}

// Waits for the preview that a spawned send puts up. The send runs as a coroutine beside the test,
// so the preview need not exist yet when this is called. Gives null when none became visible in
// time, which callers check before using it.
attach::SendPreview *openPreview(common::RootView &root)
{
    attach::SendPreview *p = nullptr;
    const bool shown = testwait::until(
            [&] {
                p = root.findChild<attach::SendPreview *>(QStringLiteral("qvSendPreview"));
                return p && p->isVisible();
            },
            8000);
    // After a timeout p may still point to a preview that was found but never visible, so the
    // wait's result decides and not p.
    return shown ? p : nullptr;
}

} // namespace

// Each test gets a rig of its own with a new server, client and chat, so a changed config or a
// sent message does not reach the next test.
class TstAttach : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { fixUiForTests(); }
    void init()
    {
        r = std::make_unique<ComposerRig>();
        // A failure here makes Qt Test skip the test function, so the tests can rely on an open
        // chat with a message in it.
        QVERIFY(r->ready);
    }
    // Dropped here and not left to the next init(), where make_unique would build the new rig
    // while the old one was still alive.
    void cleanup() { r.reset(); }

    void firstThirtyPaths();
    void sizeLimitOneToast();
    void removingDownToOne();
    void albumAndPdfReachAnotherClient();
    void asFilesSendsTheChosenFile();
    void pickerFailure();
    void dialogChoiceReachesPreview();
    void previewIsUpright();

private:
    std::unique_ptr<ComposerRig> r;
};

// The limit counts paths looked at, not files accepted. Of 33 paths the first 30 are the folder,
// the missing file and f0 to f27, which leaves 28 items with f27.txt as the last.
void TstAttach::firstThirtyPaths()
{
    QTemporaryDir dir;
    QStringList paths;
    for (int i = 0; i < 31; ++i)
        paths << writeFile(dir, QStringLiteral("f%1.txt").arg(i), 10);
    paths.insert(0, dir.path());                           // a folder: skipped
    paths.insert(1, dir.filePath(QStringLiteral("gone"))); // missing: skipped
    app::spawn(QStringLiteral("t"), attach::sendPaths(r->home, r->context, r->chatId, paths, {}, {}));
    attach::SendPreview *p = openPreview(r->root);
    QVERIFY(p);
    // The two skipped entries count among the 30 looked at.
    QCOMPARE(p->items().size(), 28);
    QCOMPARE(p->titleText(), QStringLiteral("Send 28 files"));
    QCOMPARE(p->items().last().media.name, QStringLiteral("f27.txt"));
    // Neither the skipped entries nor the paths past the limit are reported to the user.
    QVERIFY(r->toast().isEmpty());
    QTest::mouseClick(p->findChild<QAbstractButton *>(QStringLiteral("qvSendPreviewCancel")), Qt::LeftButton);
    QTRY_VERIFY(!r->root.findChild<attach::SendPreview *>());
    // The send resumes from the closed preview on the event loop's next passes.
    for (int i = 0; i < 2; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(r->client()->pendingIn(r->chatId).size(), 0);
}

// The limit is inclusive: with 1000 allowed, the file of 1000 bytes stays and those of 1001 and
// 5000 go. Two files are refused, but the toast names the first of them.
void TstAttach::sizeLimitOneToast()
{
    // Set on the client itself before the send starts, so that the files are measured against 1000
    // bytes.
    inside(r->client()).config() = json::parse(QByteArray(R"({"max_file_size":1000})"));
    QTemporaryDir dir;
    const QStringList paths{writeFile(dir, QStringLiteral("big one.bin"), 1001),
                            writeFile(dir, QStringLiteral("exact.txt"), 1000),
                            writeFile(dir, QStringLiteral("big two.bin"), 5000)};
    app::spawn(QStringLiteral("t"), attach::sendPaths(r->home, r->context, r->chatId, paths, {}, {}));
    attach::SendPreview *p = openPreview(r->root);
    QVERIFY(p);
    QCOMPARE(r->toast(), attach::tooLargeText(QStringLiteral("big one.bin"), 1000));
    QCOMPARE(p->items().size(), 1);
    QCOMPARE(p->items().first().media.name, QStringLiteral("exact.txt"));
    // The title counts what is left after the refusals, one file, and not the three paths given.
    QCOMPARE(p->titleText(), QStringLiteral("Send file"));
}

// A photo and a text file together are "items". Once the text file is removed the title names the
// remaining kind, and the single item is shown in another form, without a remove button.
void TstAttach::removingDownToOne()
{
    QTemporaryDir dir;
    const QStringList paths{writePhoto(dir, QStringLiteral("a.png"), {300, 200}),
                            writeFile(dir, QStringLiteral("b.txt"), 5)};
    app::spawn(QStringLiteral("t"), attach::sendPaths(r->home, r->context, r->chatId, paths, {}, {}));
    attach::SendPreview *p = openPreview(r->root);
    QVERIFY(p);
    QCOMPARE(p->titleText(), QStringLiteral("Send 2 items"));
    QVERIFY(p->findChild<QCheckBox *>()->isVisible());
    QCOMPARE(p->findChildren<QAbstractButton *>(QStringLiteral("qvSendPreviewRemove")).size(), 2);
    // The second button belongs to b.txt, as the title "Send photo" below confirms.
    QTest::mouseClick(p->findChildren<QAbstractButton *>(QStringLiteral("qvSendPreviewRemove")).at(1), Qt::LeftButton);
    // Items and title must be right as soon as the click returns. The widgets are waited for,
    // since they may be swapped on a later pass of the event loop.
    QCOMPARE(p->items().size(), 1);
    QCOMPARE(p->titleText(), QStringLiteral("Send photo"));
    QTRY_VERIFY(p->findChild<QWidget *>(QStringLiteral("qvSendPreviewSingle")));
    QTRY_COMPARE(p->findChildren<QAbstractButton *>(QStringLiteral("qvSendPreviewRemove")).size(), 0);
    // Ticking the box switches the title and the form.
    p->findChild<QCheckBox *>()->setChecked(true);
    QCOMPARE(p->titleText(), QStringLiteral("Send file"));
    QTRY_VERIFY(!p->findChild<QWidget *>(QStringLiteral("qvSendPreviewSingle")));
}

// Chosen in the dialog: three photos and a PDF with a caption and a reply. The other side
// gets one album with the caption, its bold and the reply, then the PDF alone.
void TstAttach::albumAndPdfReachAnotherClient()
{
    // The rig's own peer is only an account on the server, so a second client logs in to the same
    // server to see what a receiver really gets. It needs its own private chat with the user.
    ClientRig peerRig(&r->server);
    QClient *peer = peerRig.startOnline();
    const qint64 peerId = peerRig.userId();
    const qint64 chatId = r->server.privateChat(r->me(), peerId);
    r->server.sendMessage(peerId, chatId, QStringLiteral("send me the pictures"));
    QVERIFY(r->waitChat(chatId));
    auto ctl = r->client()->controller(chatId);
    ctl->open();
    QTRY_VERIFY_WITH_TIMEOUT(!ctl->messages().isEmpty(), 8000);
    const MessagePtr ask = ctl->messages().last();

    QTemporaryDir dir;
    // The PDF stands between the photos, so an album of three shows that photos are gathered
    // across it. The web address is no local file and is left out, hence "Send 4 items" from five
    // entries.
    const QList<QUrl> chosen{QUrl::fromLocalFile(writePhoto(dir, QStringLiteral("one.png"), {640, 480}, Qt::red)),
                             QUrl::fromLocalFile(writePhoto(dir, QStringLiteral("two.jpg"), {480, 640}, Qt::green)),
                             QUrl::fromLocalFile(writeFile(dir, QStringLiteral("doc.pdf"), 2048)),
                             QUrl::fromLocalFile(writePhoto(dir, QStringLiteral("three.png"), {500, 500}, Qt::blue)),
                             QUrl(QStringLiteral("https://example.com/not-a-file"))};
    attach::FileChooser choose = [chosen](QWidget *, QString title) -> QCoro::Task<QList<QUrl>> {
        // A request with another title gets an empty choice, so no preview would open and the test
        // would fail at openPreview().
        if (title != u"Choose files")
            co_return QList<QUrl>();
        co_return chosen;
    };
    // Captured by reference below, so it has to outlive the send; the wait for it after the click
    // sees to that.
    bool after = false;
    attach::AfterSend afterSend = [&after] { after = true; };
    app::spawn(QStringLiteral("t"), attach::attachTo(r->home, r->context, chatId, afterSend, ask, choose));
    attach::SendPreview *p = openPreview(r->root);
    QVERIFY(p);
    QCOMPARE(p->titleText(), QStringLiteral("Send 4 items"));
    auto *caption = p->findChild<QPlainTextEdit *>(QStringLiteral("qvSendPreviewCaption"));
    // The caption takes the keyboard focus with the dialog.
    QTRY_COMPARE(p->window()->focusWidget(), static_cast<QWidget *>(caption));
    QTest::keyClicks(caption, QStringLiteral("**look**"));
    QTest::mouseClick(p->findChild<QAbstractButton *>(QStringLiteral("qvSendPreviewSend")), Qt::LeftButton);
    QTRY_VERIFY(after);

    auto peerCtl = peer->controller(chatId);
    peerCtl->open();
    // Three messages are the question, the album and the PDF. Waiting for a file in the last place
    // keeps the checks from running when only the album has arrived. The size test comes first, so
    // last() is not called on an empty list.
    QTRY_VERIFY_WITH_TIMEOUT(peerCtl->messages().size() >= 3 && peerCtl->messages().last()->media.size() == 1
                                     && peerCtl->messages().last()->media.first().kind == MediaKind::file,
                             15000);
    const QList<MessagePtr> &got = peerCtl->messages();
    const Message &album = *got[got.size() - 2];
    const Message &pdf = *got.last();
    QCOMPARE(album.media.size(), 3);
    for (const Media &m : album.media)
        QCOMPARE(m.kind, MediaKind::photo);
    // The asterisks typed in the caption are markup: "**look**" arrives as the text "look" with
    // one bold entity.
    QCOMPARE(album.text, QStringLiteral("look"));
    QCOMPARE(album.entities.size(), 1);
    QCOMPARE(album.entities.first().type, QStringLiteral("bold"));
    QVERIFY(album.reply);
    QCOMPARE(album.reply->id, ask->id);
    QCOMPARE(pdf.media.first().name, QStringLiteral("doc.pdf"));
    QCOMPARE(pdf.text, QString());
    QVERIFY(!pdf.reply);
}

// "Without compression — as a file": the photo goes as a file under its own name with its
// own bytes, not as the re-encoded JPEG.
void TstAttach::asFilesSendsTheChosenFile()
{
    QTemporaryDir dir;
    const QString photo = writePhoto(dir, QStringLiteral("cat.png"), {800, 600});
    app::spawn(QStringLiteral("t"), attach::sendPaths(r->home, r->context, r->chatId, {photo}, {}, {}));
    attach::SendPreview *p = openPreview(r->root);
    QVERIFY(p);
    QCOMPARE(p->titleText(), QStringLiteral("Send photo"));
    QVERIFY(p->items().first().media.localPath != photo); // compressed by default
    p->findChild<QCheckBox *>()->setChecked(true);
    QTest::mouseClick(p->findChild<QAbstractButton *>(QStringLiteral("qvSendPreviewSend")), Qt::LeftButton);
    // The lambda is called in place, so every retry of the macro asks the server again. The chat
    // starts with the peer's "hello", which has no media, so media on the last message means that
    // the photo has arrived.
    QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QList<QJsonObject> all = r->serverMessages();
                return !all.isEmpty() && !all.last().value("media").toArray().isEmpty();
            }(),
            10000);
    const QJsonObject media = r->serverMessages().last().value("media").toArray().first().toObject();
    QCOMPARE(media.value("kind").toString(), QStringLiteral("file"));
    QCOMPARE(media.value("name").toString(), QStringLiteral("cat.png"));
    QFile source(photo);
    QVERIFY(source.open(QIODevice::ReadOnly));
    QCOMPARE(r->server.fileBytes(media.value("file_id").toString()), source.readAll());
}

void TstAttach::pickerFailure()
{
    attach::FileChooser broken = [](QWidget *, QString) -> QCoro::Task<QList<QUrl>> {
        throw std::runtime_error("no portal");
        // Never reached, but it makes the lambda a coroutine: the exception is then held in the
        // task and thrown where the task is awaited, not at the call.
        co_return QList<QUrl>();
    };
    // Awaited and not spawned, as no preview opens to wait for. The exception must end inside
    // attachTo() as a toast; one that escaped would fail the test here.
    await(attach::attachTo(r->home, r->context, r->chatId, {}, {}, broken));
    QCOMPARE(r->toast(), QStringLiteral("Could not open the picker"));
}

// The program's own file dialog (no platform dialog offscreen): the file accepted in it
// reaches the send preview.
void TstAttach::dialogChoiceReachesPreview()
{
    QTemporaryDir dir;
    const QString photo = writePhoto(dir, QStringLiteral("sea.png"), {320, 240});
    app::spawn(QStringLiteral("t"), attach::attachTo(r->home, r->context, r->chatId, {}, {}));
    QFileDialog *dialog = nullptr;
    // The assignment sits inside the condition so that each retry searches again; the dialog
    // appears only once the spawned task has run.
    QTRY_VERIFY((dialog = r->root.window()->findChild<QFileDialog *>()) && dialog->isVisible());
    dialog->selectFile(photo);
    // accept() is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(dialog, "accept");
    attach::SendPreview *p = openPreview(r->root);
    QVERIFY(p);
    QCOMPARE(p->titleText(), QStringLiteral("Send photo"));
}

// The size limit applies to the width after turning. The 200x100 picture shows as 100x200; a limit
// of 1000 does not enlarge it, and a limit of 50 gives 50x100, where limiting the longer side
// would give 25x50.
void TstAttach::previewIsUpright()
{
    QTemporaryDir dir;
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QString path = dir.filePath(QStringLiteral("turned.jpg"));
    QImageWriter writer(path);
    // For JPEG this writes an orientation tag and leaves the stored pixels at 200x100, so only a
    // decoder that heeds the tag gives 100x200.
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    QVERIFY(writer.write(image));
    const QImage shown = await(attach::decodePreview(path, 1000));
    QCOMPARE(shown.size(), QSize(100, 200));
    const QImage small = await(attach::decodePreview(path, 50));
    QCOMPARE(small.width(), 50);
    QCOMPARE(small.height(), 100);
    // A file that cannot be read gives a null image, not an exception.
    QVERIFY(await(attach::decodePreview(dir.filePath(QStringLiteral("none.jpg")), 150)).isNull());
}

QTEST_MAIN(TstAttach)
#include "tst_attach.moc"
