// Pictures of the composer for a person to look at ("gallery/" beside this executable):
// empty, answering, editing, with a long text, and the send preview with an album and as
// a single photo; with a few checks of what the pictures must show.
#include "../gallery.h"
#include "composer_rig.h"

#include "core/app.h"
#include "ui/screens/conversation/composer_parts.h"
#include "ui/screens/conversation/send_preview.h"
#include "ui/widgets/emoji_panel.h"

#include <QTemporaryDir>
#include <QThreadPool>
#include <QTest>

// Drives a real composer through its states and writes a PNG of each one, so that a person can
// judge the look while the checks pin what must hold. Each test slot builds its own ComposerRig,
// so no state passes between them. Within a slot the steps build on each other: a state is set,
// save() lets the event loop settle and grabs the widget, then the checks follow.
class TstComposerGallery : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { fixUiForTests(); }
    void states();
    void sendPreview();

private:
    // The event loop's next passes: what a change laid out or asked to paint is done.
    static void drain()
    {
        for (int i = 0; i < 2; ++i)
            QCoreApplication::processEvents();
    }
    // The pictures decoded off the UI thread, and their results handed to the widgets.
    static bool decoded()
    {
        // A timeout of 0 makes waitForDone() report at once whether the pool is idle, so the
        // waiting is left to testwait::until().
        if (!testwait::until([] { return QThreadPool::globalInstance()->waitForDone(0); }))
            return false;
        drain();
        return true;
    }
    // A failed check in here leaves only save(); the calling slot runs on, with the failure
    // recorded.
    void save(QWidget *w, const QString &name)
    {
        drain();
        const QImage image = w->grab().toImage();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(galleryDir() + QStringLiteral("/composer_") + name + QStringLiteral(".png")));
    }
};

void TstComposerGallery::states()
{
    ComposerRig r;
    QVERIFY(r.ready);
    Composer *c = r.make();
    c->setFixedWidth(720);
    save(c, QStringLiteral("empty"));
    QCOMPARE(c->actionKind(), QStringLiteral("mic"));
    QCOMPARE(c->height(), 1 + 7 + 46 + 7);

    // last() needs a non-empty list, so the rig's chat must already hold a message.
    r.ctl->setReply(r.ctl->messages().last());
    c->field()->setPlainText(QStringLiteral("Sure, **see** you there"));
    save(c, QStringLiteral("reply"));
    QCOMPARE(c->actionKind(), QStringLiteral("send"));

    r.ctl->setReply(nullptr);
    c->field()->clear();
    await(r.ctl->showLatest());
    r.server.sendMessage(r.me(), r.chatId, QStringLiteral("An older line of mine\nwith two lines"));
    // The new line arrives asynchronously. Without this wait last() could still be someone else's
    // message, and the next step would edit that one.
    QTRY_VERIFY_WITH_TIMEOUT(r.ctl->messages().last()->senderId == r.me(), 8000);
    r.ctl->setEditing(r.ctl->messages().last());
    save(c, QStringLiteral("edit"));
    QCOMPARE(c->actionKind(), QStringLiteral("save"));
    QVERIFY(!c->findChild<QWidget *>(QStringLiteral("qvComposerAttach"))->isVisible());

    r.ctl->setEditing(nullptr);
    QStringList lines;
    // Fourteen lines are four more than the field shows, so the height check below meets the cap.
    for (int i = 1; i <= 14; ++i)
        lines << QStringLiteral("Line %1 of a long message that keeps going").arg(i);
    c->field()->setPlainText(lines.join(u'\n'));
    drain();
    save(c, QStringLiteral("long_text"));
    // The field stops growing at ten lines.
    QCOMPARE(c->field()->height(), c->field()->heightForLines(10));

    c->field()->clear();
    QTest::mouseClick(c->findChild<QWidget *>(QStringLiteral("qvComposerEmoji")), Qt::LeftButton);
    auto *panel = qobject_cast<EmojiPanel *>(c->emojiPanel());
    QVERIFY(panel);
    QTRY_VERIFY_WITH_TIMEOUT(panel->loaded(), 20000);
    save(c, QStringLiteral("emoji_open"));
    QCOMPARE(c->emojiPanel()->height(), Composer::kEmojiPanelHeight);
}

void TstComposerGallery::sendPreview()
{
    ComposerRig r;
    QVERIFY(r.ready);
    QTemporaryDir dir;
    QStringList paths;
    const QList<QColor> colors{QColor(0xE5, 0x73, 0x73), QColor(0x64, 0xB5, 0xF6), QColor(0x81, 0xC7, 0x84)};
    for (int i = 0; i < 3; ++i) {
        // The second photo is upright and the others lie flat, so the album has to lay out mixed
        // shapes.
        QImage image(i == 1 ? QSize(480, 640) : QSize(640, 480), QImage::Format_RGB32);
        image.fill(colors[i]);
        const QString path = dir.filePath(QStringLiteral("photo_%1.png").arg(i + 1));
        image.save(path);
        paths << path;
    }
    QFile doc(dir.filePath(QStringLiteral("Quarterly report.pdf")));
    QVERIFY(doc.open(QIODevice::WriteOnly));
    doc.write(QByteArray(180000, 'p'));
    doc.close();
    paths << doc.fileName();

    // Spawned rather than awaited, so the test can go on and look for the preview while the task
    // runs.
    app::spawn(QStringLiteral("t"), attach::sendPaths(r.home, r.context, r.chatId, paths, {}, {}));
    attach::SendPreview *p = nullptr;
    // The macro evaluates the condition anew on each try, so p is set by the try that succeeds.
    QTRY_VERIFY_WITH_TIMEOUT((p = r.root.findChild<attach::SendPreview *>()) && p->isVisible(), 8000);
    QVERIFY(decoded()); // the thumbnails
    QVERIFY(p->width() <= attach::SendPreview::kMaxWidth);
    save(&r.root, QStringLiteral("send_preview_album"));
    common::closeRoute(p);
    // The first preview must be gone before the second is asked for, or findChild() could return
    // the old one.
    QTRY_VERIFY(!r.root.findChild<attach::SendPreview *>());

    app::spawn(QStringLiteral("t"), attach::sendPaths(r.home, r.context, r.chatId, {paths.first()}, {}, {}));
    QTRY_VERIFY_WITH_TIMEOUT((p = r.root.findChild<attach::SendPreview *>()) && p->isVisible(), 8000);
    QVERIFY(decoded());
    save(&r.root, QStringLiteral("send_preview_photo"));
}

QTEST_MAIN(TstComposerGallery)
#include "tst_composer_gallery.moc"
