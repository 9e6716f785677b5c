// The composer against the real client and the local test server: the keys insert
// exactly one line break or send under both settings, long texts arrive in parts with
// the reply on the first, arrow up and the bar drive edits (a formatting-only edit is
// saved, an unchanged one is not sent), drafts travel between two devices without
// overwriting the field being typed in, and every paste opens at most one preview.
#include "composer_rig.h"

#include "core/prefs.h"
#include "ui/screens/conversation/chat_screen.h"
#include "ui/screens/conversation/composer_parts.h"
#include "ui/screens/conversation/send_preview.h"
#include "ui/widgets/emoji_panel.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

MessagePtr waitOwnMessage(ComposerRig &r, const QString &text)
{
    MessagePtr found;
    const bool arrived = testwait::until(
            [&] {
                for (const MessagePtr &m : r.ctl->messages())
                    if (m->id != 0 && m->text == text && m->senderId == r.me()) {
                        found = m;
                        return true;
                    }
                return false;
            },
            8000);
    return arrived ? found : nullptr;
}

QByteArray pngBytes(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return bytes;
}

} // namespace

class TstComposer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { fixUiForTests(); }
    void init()
    {
        r = std::make_unique<ComposerRig>();
        QVERIFY(r->ready);
    }
    void cleanup() { r.reset(); }

    void keys_data();
    void keys();
    void longTextInPartsWithReplyOnFirst();
    void blankSendsNothing();
    void arrowUpEditsAndSavesFormatting();
    void unchangedEditSendsNothing();
    void escapeOrder();
    void startFillsWithoutSaving();
    void draftsBetweenDevices();
    void paste_data();
    void paste();
    void droppedFilesPassThrough();
    void hostedByTheChatScreen();
    void focusedOnceShown();

private:
    std::unique_ptr<ComposerRig> r;
};

void TstComposer::keys_data()
{
    QTest::addColumn<bool>("enterSends");
    QTest::newRow("enter sends") << true;
    QTest::newRow("ctrl+enter sends") << false;
}

// Every new-line key gives exactly one "\n" (never U+2028, never nothing); the send key
// sends the field once.
void TstComposer::keys()
{
    QFETCH(bool, enterSends);
    r->rig->prefs->setEnterSends(enterSends);
    // The "sent" sound follows the in-app sounds preference; both settings are tried here.
    r->rig->prefs->setInAppSounds(enterSends);
    int sounds = 0;
    r->context.sentSound = [&sounds] { ++sounds; };
    Composer *c = r->make();
    ComposerField *field = c->findChild<ComposerField *>(QStringLiteral("qvComposerField"));
    QVERIFY(field);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("a"));
    QTest::keyClick(field, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(field, Qt::Key_Return, Qt::AltModifier);
    QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(field, Qt::Key_Return, enterSends ? Qt::ControlModifier : Qt::NoModifier);
    QTest::keyClick(field, Qt::Key_Enter, enterSends ? Qt::KeypadModifier | Qt::ControlModifier : Qt::KeypadModifier);
    QTest::keyClicks(field, QStringLiteral("b"));
    QCOMPARE(field->toPlainText(), QStringLiteral("a\n\n\n\n\nb"));
    QVERIFY(!field->document()->toRawText().contains(QChar::LineSeparator));
    QCOMPARE(r->client()->pendingIn(r->chatId).size(), 0);
    QCOMPARE(c->actionKind(), QStringLiteral("send"));

    QSignalSpy sent(c, &Composer::sent);
    QTest::keyClick(field, Qt::Key_Return, enterSends ? Qt::NoModifier : Qt::ControlModifier);
    QTRY_COMPARE(sent.size(), 1);
    QCOMPARE(sounds, enterSends ? 1 : 0);
    QCOMPARE(field->toPlainText(), QString());
    QCOMPARE(c->actionKind(), QStringLiteral("mic"));
    QVERIFY(waitOwnMessage(*r, QStringLiteral("a\n\n\n\n\nb")));
    QCOMPARE(r->serverMessages().size(), 2);
}

void TstComposer::longTextInPartsWithReplyOnFirst()
{
    Composer *c = r->make();
    const MessagePtr hello = r->ctl->messages().last();
    r->ctl->setReply(hello);
    auto *bar = c->findChild<composer::ContextBar *>(QStringLiteral("qvComposerBar"));
    QVERIFY(bar && bar->isVisible());
    QCOMPARE(bar->title(), QStringLiteral("Anna Petrova"));
    QCOMPARE(bar->text(), QStringLiteral("hello"));

    const QString text = QStringLiteral("**") + QString(2500, u'x') + QStringLiteral("**\n") + QString(3000, u'y');
    c->field()->setPlainText(text);
    await(c->send());
    QVERIFY(!r->ctl->replyTo());
    QVERIFY(!bar->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(r->serverMessages().size(), 3, 8000);
    const QList<QJsonObject> got = r->serverMessages();
    QCOMPARE(got[1].value("text").toString(), QString(2500, u'x'));
    QCOMPARE(got[2].value("text").toString(), QString(3000, u'y'));
    QVERIFY(got[1].value("entities").toArray().isEmpty());
    QCOMPARE(got[1].value("reply_to").toObject().value("id").toVariant().toLongLong(), hello->id);
    QVERIFY(!got[2].contains("reply_to") || got[2].value("reply_to").isNull());
}

void TstComposer::blankSendsNothing()
{
    Composer *c = r->make();
    c->field()->setPlainText(QStringLiteral("  \n\t \n"));
    QCOMPARE(c->actionKind(), QStringLiteral("mic"));
    await(c->send());
    QCOMPARE(c->field()->toPlainText(), QStringLiteral("  \n\t \n"));
    QCOMPARE(r->client()->pendingIn(r->chatId).size(), 0);
}

void TstComposer::arrowUpEditsAndSavesFormatting()
{
    Composer *c = r->make();
    c->field()->setPlainText(QStringLiteral("**bold** words"));
    await(c->send());
    const MessagePtr mine = waitOwnMessage(*r, QStringLiteral("bold words"));
    QVERIFY(mine);
    // A newer voice note of the user's own is skipped: it cannot be edited.
    testserver::OutgoingMessage voice;
    const QString fileId
            = r->server.addFile(QByteArray(64, 'v'), QStringLiteral("voice.m4a"), QStringLiteral("audio/mp4"));
    voice.media.append(QJsonObject{{"kind", "voice"}, {"file_id", fileId}, {"name", "voice.m4a"}, {"size", 64}});
    r->server.sendMessage(r->me(), r->chatId, voice);
    QTRY_VERIFY_WITH_TIMEOUT(!r->ctl->messages().last()->media.isEmpty(), 8000);
    QTest::keyClick(c->field(), Qt::Key_Up);
    QCOMPARE(r->ctl->editing(), mine);
    QCOMPARE(c->state().shownEdit, mine);
    QCOMPARE(c->field()->toPlainText(), QStringLiteral("**bold** words"));
    QCOMPARE(c->actionKind(), QStringLiteral("save"));
    auto *bar = c->findChild<composer::ContextBar *>(QStringLiteral("qvComposerBar"));
    QCOMPARE(bar->title(), QStringLiteral("Editing message"));
    QVERIFY(!c->findChild<QWidget *>(QStringLiteral("qvComposerAttach"))->isVisible());

    // No draft while editing.
    r->server.clearRequests();
    c->field()->setPlainText(QStringLiteral("__bold__ words"));
    // Three periods of the client's draft timer, the only way a save starts: it would
    // have reached the server by then (nothing comes to wait for when none is made).
    QTest::qWait(r->client()->timings().draftMs * 3);
    QCOMPARE(r->requestsOf(QStringLiteral("PUT"), QStringLiteral("/api/v1/chats")), 0);

    // Same text, same number of entities, other formatting: saved.
    await(c->send());
    QVERIFY(!r->ctl->editing());
    QCOMPARE(c->field()->toPlainText(), QString());
    QCOMPARE(r->requestsOf(QStringLiteral("PATCH"), QStringLiteral("/api/v1/messages/")), 1);
    const QJsonObject saved = r->server.messageJson(mine->id, r->peer);
    QCOMPARE(saved.value("entities").toArray().first().toObject().value("type").toString(), QStringLiteral("italic"));
}

void TstComposer::unchangedEditSendsNothing()
{
    Composer *c = r->make();
    c->field()->setPlainText(QStringLiteral("keep **me**"));
    await(c->send());
    const MessagePtr mine = waitOwnMessage(*r, QStringLiteral("keep me"));
    QVERIFY(mine);
    r->ctl->setEditing(mine);
    QCOMPARE(c->field()->toPlainText(), QStringLiteral("keep **me**"));
    r->server.clearRequests();
    await(c->send());
    QCOMPARE(r->requestsOf(QStringLiteral("PATCH"), QStringLiteral("/api/v1/messages/")), 0);
    QVERIFY(!r->ctl->editing());
    QCOMPARE(c->field()->toPlainText(), QString());

    // A failed save keeps the edit and the text, and says why.
    r->ctl->setEditing(mine);
    c->field()->setPlainText(QStringLiteral("changed"));
    r->server.failRequests(400, QStringLiteral("bad"),
                           testserver::Match(QStringLiteral("/api/v1/messages/"), QStringLiteral("PATCH")),
                           QStringLiteral("Cannot edit"));
    await(c->send());
    QCOMPARE(r->ctl->editing(), mine);
    QCOMPARE(c->field()->toPlainText(), QStringLiteral("changed"));
    QCOMPARE(r->toast(), QStringLiteral("Cannot edit"));
}

void TstComposer::escapeOrder()
{
    Composer *c = r->make();
    c->field()->setFocus();
    c->field()->setPlainText(QStringLiteral("draft"));
    await(c->send());
    const MessagePtr mine = waitOwnMessage(*r, QStringLiteral("draft"));
    QVERIFY(mine);
    r->ctl->setReply(r->ctl->messages().first());
    r->ctl->setEditing(mine); // the edit wins and clears the reply
    QVERIFY(!r->ctl->replyTo());
    QTest::mouseClick(c->findChild<QWidget *>(QStringLiteral("qvComposerEmoji")), Qt::LeftButton);
    QVERIFY(c->state().emojiOpen);
    QVERIFY(c->emojiPanel()->isVisible());
    QCOMPARE(c->emojiPanel()->height(), Composer::kEmojiPanelHeight);
    // A picked emoji goes in at the cursor, and the field keeps the focus.
    auto *panel = qobject_cast<EmojiPanel *>(c->emojiPanel());
    QVERIFY(panel);
    c->field()->moveCursor(QTextCursor::Start);
    panel->pick(QString::fromUcs4(U"\U0001F600"));
    QCOMPARE(c->field()->toPlainText(), QString::fromUcs4(U"\U0001F600") + QStringLiteral("draft"));
    QVERIFY(c->field()->hasFocus());

    QTest::keyClick(c->field(), Qt::Key_Escape);
    QVERIFY(!r->ctl->editing());
    QCOMPARE(c->field()->toPlainText(), QString());
    r->ctl->setReply(mine);
    QTest::keyClick(c->field(), Qt::Key_Escape);
    QVERIFY(!r->ctl->replyTo());
    QTest::keyClick(c->field(), Qt::Key_Escape);
    QVERIFY(!c->state().emojiOpen);
    QVERIFY(!c->handleBack());

    // Nothing left to close: Escape goes on to the screen.
    struct Catcher : QObject {
        int escapes = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape)
                ++escapes;
            return false;
        }
    } catcher;
    r->home->installEventFilter(&catcher);
    QTest::keyClick(c->field(), Qt::Key_Escape);
    QVERIFY(catcher.escapes >= 1);
}

// The field filled from the chat's draft at the start saves nothing and types nothing;
// closing saves the field (without a reply id) unless an edit is shown.
void TstComposer::startFillsWithoutSaving()
{
    r->server.clearRequests();
    r->client()->saveDraft(r->chatId, QStringLiteral("left over"), 0);
    QTRY_VERIFY(r->requestsOf(QStringLiteral("PUT"), QStringLiteral("/api/v1/chats")) > 0); // saved before the composer
    r->server.clearRequests();
    QSignalSpy frames(&r->server, &testserver::TestServer::frameReceived);
    Composer *c = r->make();
    QCOMPARE(c->field()->toPlainText(), QStringLiteral("left over"));
    QCOMPARE(c->actionKind(), QStringLiteral("send"));
    QTest::qWait(r->client()->timings().draftMs * 3); // as above: a save would have come by now
    QCOMPARE(r->requestsOf(QStringLiteral("PUT"), QStringLiteral("/api/v1/chats")), 0);
    for (const auto &f : frames)
        QVERIFY(f.at(1).toJsonObject().value("t").toString() != u"typing");

    c->field()->setPlainText(QStringLiteral("left over, more"));
    QTRY_VERIFY(!frames.isEmpty());
    delete c;
    QCOMPARE(r->client()->chats().find(r->chatId)->draft->text, QStringLiteral("left over, more"));
    QTRY_COMPARE_WITH_TIMEOUT(r->server.chatJson(r->chatId, r->me()).value("draft").toObject().value("text").toString(),
                              QStringLiteral("left over, more"), 5000);
}

// Two devices of one account: a draft typed on one reaches the other's field while that
// field has no focus, and never replaces the text of a field being typed in.
void TstComposer::draftsBetweenDevices()
{
    ClientRig second(&r->server);
    const testserver::Actor other = r->server.addDevice(r->me(), QStringLiteral("second"));
    second.device.ident.deviceId = other.deviceId;
    QClient *c2 = second.startOnline();
    QVERIFY(c2);
    QCOMPARE(second.userId(), r->me());
    QVERIFY(testwait::until([&] { return c2->chats().find(r->chatId); }, 8000));
    UiContext ui2;
    ui2.client = c2;
    auto ctl2 = c2->controller(r->chatId);
    ctl2->open();
    auto *composer2 = new Composer(ui2, ctl2, r->home);
    r->home->layout()->addWidget(composer2);

    Composer *c = r->make();
    c->field()->setFocus();
    QTest::keyClicks(c->field(), QStringLiteral("from one"));
    QTRY_COMPARE_WITH_TIMEOUT(composer2->field()->toPlainText(), QStringLiteral("from one"), 8000);

    // The second device's field now has the focus: the next remote draft leaves it alone.
    composer2->field()->setFocus();
    QTRY_VERIFY(composer2->field()->hasFocus());
    QTest::keyClicks(composer2->field(), QStringLiteral(" and two"));
    // The first device, whose field has no focus now, takes that draft in.
    QTRY_COMPARE_WITH_TIMEOUT(c->field()->toPlainText(), QStringLiteral("from one and two"), 8000);
    // The first device changes its text (the two share a window here, so its field
    // cannot take the focus without taking it from the second).
    c->field()->setPlainText(QStringLiteral("overwrite?"));
    QTRY_COMPARE_WITH_TIMEOUT(ctl2->draft().value() ? ctl2->draft().value()->text : QString(),
                              QStringLiteral("overwrite?"), 8000);
    for (int i = 0; i < 2; ++i)
        QCoreApplication::processEvents(); // what the draft's arrival leaves for the event loop
    QVERIFY(composer2->field()->hasFocus());
    QCOMPARE(composer2->field()->toPlainText(), QStringLiteral("from one and two"));
    delete composer2;
}

void TstComposer::paste_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<int>("how"); // 0: Ctrl+V, 1: Shift+Insert, 2: paste() as the context menu does
    for (int how : {0, 1, 2}) {
        const QByteArray h = how == 0 ? " ctrl+v" : how == 1 ? " shift+insert" : " menu";
        QTest::newRow("image" + h) << "image" << how;
        QTest::newRow("files" + h) << "files" << how;
        QTest::newRow("text" + h) << "text" << how;
    }
}

// Whatever the way of pasting, the clipboard is read once: files open one preview and put
// no "file:///" text in the field; an image opens one preview; text is just inserted.
void TstComposer::paste()
{
    QFETCH(QString, what);
    QFETCH(int, how);
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("cat.png"));
    const QString doc = dir.filePath(QStringLiteral("notes.pdf"));
    {
        QFile f(photo);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(pngBytes(64, 48));
        QFile d(doc);
        QVERIFY(d.open(QIODevice::WriteOnly));
        d.write("%PDF-1.4 test");
    }
    auto *mime = new QMimeData;
    if (what == u"image")
        mime->setImageData(QImage::fromData(pngBytes(40, 30)));
    else if (what == u"files")
        mime->setUrls({QUrl::fromLocalFile(photo), QUrl::fromLocalFile(doc)});
    else
        mime->setText(QStringLiteral("pasted words"));
    QApplication::clipboard()->setMimeData(mime);

    Composer *c = r->make();
    QSignalSpy media(c, &Composer::mediaPasted);
    c->field()->setFocus();
    if (how == 0)
        QTest::keyClick(c->field(), Qt::Key_V, Qt::ControlModifier);
    else if (how == 1)
        QTest::keyClick(c->field(), Qt::Key_Insert, Qt::ShiftModifier);
    else
        c->field()->paste();

    if (what == u"text") {
        QCOMPARE(c->field()->toPlainText(), QStringLiteral("pasted words"));
        // Text starts no decode, and nothing can signal that none started: a short span
        // in which a (small) picture's decode would end.
        QTest::qWait(100);
        QCOMPARE(media.size(), 0);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(media.size(), 1, 8000);
    QTest::qWait(100); // a second handling of the paste would have started with the first
    QCOMPARE(media.size(), 1);
    QVERIFY(!c->field()->toPlainText().contains(QStringLiteral("file:")));
    const auto items = media.first().first().value<QList<attach::PreparedMedia>>();
    if (what == u"image") {
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().media.kind, MediaKind::photo);
    } else {
        QCOMPARE(items.size(), 2);
        QCOMPARE(items[0].media.kind, MediaKind::photo);
        QCOMPARE(items[0].sourcePath, QFileInfo(photo).canonicalFilePath());
        QCOMPARE(items[1].media.kind, MediaKind::file);
    }
}

// Files dropped on the field go on to the page under it; the field takes no text from them.
void TstComposer::droppedFilesPassThrough()
{
    struct Page : QWidget {
        int enters = 0;
        int drops = 0;
        using QWidget::QWidget;
        void dragEnterEvent(QDragEnterEvent *e) override
        {
            ++enters;
            e->acceptProposedAction();
        }
        void dropEvent(QDropEvent *e) override
        {
            ++drops;
            e->acceptProposedAction();
        }
    };
    Page page;
    page.setAcceptDrops(true);
    page.resize(400, 200);
    UiContext ui = r->context;
    auto *c = new Composer(ui, r->ctl, &page);
    c->setGeometry(0, 0, 400, 120);
    page.show();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/x.pdf"))});
    const QPoint at = c->field()->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(c->field()->viewport(), &enter);
    QCOMPARE(page.enters, 1);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(c->field()->viewport(), &drop);
    QCOMPARE(page.drops, 1);
    QCOMPARE(c->field()->toPlainText(), QString());
}

// The conversation screen builds the composer in its bottom area: a text goes out with
// Enter, and a pasted picture goes through the send preview with the reply target, which
// the send then clears.
void TstComposer::hostedByTheChatScreen()
{
    QWidget *screen = new conversation::ChatScreen(r->context, r->chatId, true);
    r->home->layout()->addWidget(screen);
    screen->show();
    Composer *c = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((c = screen->findChild<Composer *>()) && c->isVisible(), 8000);
    c->field()->setFocus();
    QTest::keyClicks(c->field(), QStringLiteral("from the screen"));
    QTest::keyClick(c->field(), Qt::Key_Return);
    QVERIFY(waitOwnMessage(*r, QStringLiteral("from the screen")));

    const MessagePtr hello = r->ctl->messages().first();
    r->ctl->setReply(hello);
    auto *mime = new QMimeData;
    mime->setImageData(QImage::fromData(pngBytes(120, 90)));
    QApplication::clipboard()->setMimeData(mime);
    c->field()->paste();
    attach::SendPreview *p = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT((p = r->root.findChild<attach::SendPreview *>()) && p->isVisible(), 8000);
    QCOMPARE(p->titleText(), QStringLiteral("Send photo"));
    QTest::mouseClick(p->findChild<QAbstractButton *>(QStringLiteral("qvSendPreviewSend")), Qt::LeftButton);
    QTRY_VERIFY(!r->ctl->replyTo());
    QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QList<QJsonObject> all = r->serverMessages();
                return !all.last().value("media").toArray().isEmpty();
            }(),
            10000);
    const QJsonObject last = r->serverMessages().last();
    QCOMPARE(last.value("media").toArray().first().toObject().value("kind").toString(), QStringLiteral("photo"));
    QCOMPARE(last.value("reply_to").toObject().value("id").toVariant().toLongLong(), hello->id);
    delete screen;
}

// A chat opens with its composer built before the screen shows: the field takes the
// keyboard focus once it is on screen.
void TstComposer::focusedOnceShown()
{
    QPointer<Composer> c = new Composer(r->context, r->ctl);
    for (int i = 0; i < 2; ++i)
        QCoreApplication::processEvents(); // the first-frame request finds the field hidden
    r->home->layout()->addWidget(c);
    c->show();
    QWidget *field = c->findChild<QWidget *>(QStringLiteral("qvComposerField"));
    QVERIFY(field);
    QTRY_COMPARE(r->root.window()->focusWidget(), field);
    delete c;
}

QTEST_MAIN(TstComposer)
#include "tst_composer.moc"
