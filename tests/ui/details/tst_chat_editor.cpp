// The chat editor against the local test server: a photo chosen through the picker
// becomes the group's photo for every member; a save sends only what changed (an empty
// object when nothing did) and closes; a name at its limit keeps its last emoji whole
// and a longer one never ends in half of one; a refused save keeps every entry.
#include "details_rig.h"

#include "core/client_wire.h"
#include "ui/screens/details/avatar_view.h"
#include "ui/screens/details/chat_editor_screen.h"
#include "ui/widgets/avatar.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>

using namespace details;
using testserver::Match;

namespace {

// Cut between its two units it would leave a lone surrogate, which is what the limit tests look
// for.
const QString kEmoji = QString::fromUtf8("\xF0\x9F\x8C\x8B"); // a volcano, two UTF-16 units

} // namespace

// Each test opens the editor through open(), acts on its fields and buttons, and then reads three
// places: the PATCH requests the server logged, the client's own copy of the chat, and the toast.
class TstChatEditor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { fixUiForTests(); }
    // Runs before each test and each data row, so server, client and recorded viewers start empty
    // every time.
    void init() { p = std::make_unique<DetailsRig>(); }
    void cleanup() { p.reset(); }

    void photoReachesOtherMembers();
    void sendsOnlyChanges_data();
    void sendsOnlyChanges();
    void limitsKeepEmojiWhole_data();
    void limitsKeepEmojiWhole();
    void refusedSaveKeepsEntries();
    void doneWaitsForTheUpload();
    void saveAnsweredAfterTheEditorClosed();
    void aboutGrowsToFiveLines();
    void pickerOutcomes_data();
    void pickerOutcomes();
    void showAvatarOpensOnePhoto();

private:
    // Clears the request log first, so patches() counts only what is sent after the editor opens.
    // Setup requests must therefore come before this call.
    EditChatScreen *open(qint64 chatId, flows::FileChooser pick = {})
    {
        p->server().clearRequests();
        return p->open(new EditChatScreen(p->context(), chatId, std::move(pick)));
    }
    // Reads the log afresh on each call, which lets the QTRY macros poll it.
    QList<testserver::LoggedRequest> patches(qint64 chatId) const
    {
        return p->requests(QStringLiteral("/api/v1/chats/%1").arg(chatId), QStringLiteral("PATCH"));
    }
    std::unique_ptr<DetailsRig> p;
};

void TstChatEditor::photoReachesOtherMembers()
{
    // A second client on the same server plays the other member.
    ClientRig other(&p->server());
    QClient *boris = other.startOnline();
    const qint64 group = p->server().createGroup(p->me(), QStringLiteral("Hikers"), {other.userId()});
    // Both clients need the group in their own lists before going on; the lookups further down use
    // the result of find() without a null check.
    QVERIFY(p->r->waitChat(group));
    QTRY_VERIFY(boris->chats().find(group));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lake.jpg"));
    {
        // The inner scope closes the file, so its bytes are on disk before the chooser hands out
        // the path.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Not square on purpose: the 640 × 640 result then shows that the picture was cut or
        // scaled to a square, not passed through.
        f.write(jpegBytes(QColor(40, 120, 200), {1500, 1000}));
    }
    QString askedTitle;
    auto chooser = [&](QWidget *, QString title) -> QCoro::Task<QString> {
        askedTitle = title;
        co_return path;
    };
    // Through the registry, as the details page opens it.
    pages::show(p->home, p->context(), pages::ChatEditor{group});
    QTRY_VERIFY(p->shown<EditChatScreen>());
    // Takes the editor opened through the registry off the stack, so that shown<EditChatScreen>()
    // later speaks of the one with the test's chooser.
    p->root->stack()->popToFirst();
    QTRY_VERIFY(!p->shown<EditChatScreen>());

    EditChatScreen *page = open(group, chooser);
    QTRY_VERIFY(page->isVisible());
    QVERIFY(!page->removePhotoButton()->isVisible());
    QTest::mouseClick(page->photoButton(), Qt::LeftButton);
    // The id is filled in only when the upload has succeeded, so this waits for the whole chain of
    // choosing, converting and uploading.
    QTRY_VERIFY(!page->avatarId().isEmpty());
    QCOMPARE(askedTitle, QStringLiteral("Choose a photo"));
    const QString fileId = page->avatarId();
    QVERIFY(page->removePhotoButton()->isVisible());
    // Nothing is sent before "Done"; the photo is a 640 px square JPEG.
    QVERIFY(patches(group).isEmpty());
    const QImage uploaded = QImage::fromData(p->server().fileBytes(fileId));
    QCOMPARE(uploaded.size(), QSize(640, 640));

    QTest::mouseClick(page->doneButton(), Qt::LeftButton);
    QTRY_COMPARE(patches(group).size(), 1);
    QCOMPARE(patches(group).first().json().value(QStringLiteral("avatar")).toString(), fileId);
    QTRY_VERIFY(!p->shown<EditChatScreen>());
    // This client already has the new photo when the editor closes, so no retry is needed. The
    // other member hears of it from the server and has to be waited for.
    QCOMPARE(p->client()->chats().find(group)->avatar, fileId);
    QTRY_COMPARE(boris->chats().find(group)->avatar, fileId);
}

void TstChatEditor::sendsOnlyChanges_data()
{
    QTest::addColumn<QString>("type");
    // A keyword that sendsOnlyChanges() turns into clicks or typing; empty means "Done" is pressed
    // straight away.
    QTest::addColumn<QString>("edit"); // what the user does
    QTest::addColumn<QByteArray>("body");
    // The key order matters, because the bodies are compared as raw bytes.
    const QByteArray perms
            = R"("permissions":{"send":true,"media":true,"add_users":true,"pin":false,"edit_info":false})";
    QTest::newRow("channel, nothing changed") << "channel"
                                              << "" << QByteArray("{}");
    QTest::newRow("group, nothing changed: whole permissions") << "group"
                                                               << ""
                                                               << "{" + perms + "}";
    // A single changed switch still sends all five permissions, not just the one that changed.
    QTest::newRow("group, pin allowed")
            << "group"
            << "pin"
            << QByteArray(
                       R"({"permissions":{"send":true,"media":true,"add_users":true,"pin":true,"edit_info":false}})");
    QTest::newRow("channel, new name and description")
            << "channel"
            << "texts" << QByteArray(R"({"title":"Lake walks","about":"Weekends\nand holidays"})");
    // The leading @ is dropped from what is sent.
    QTest::newRow("channel, username with @") << "channel"
                                              << "username" << QByteArray(R"({"username":"lakewalks"})");
    // Clearing is sent as an empty string; leaving the key out would mean "unchanged".
    QTest::newRow("channel, username cleared") << "channel"
                                               << "clear" << QByteArray(R"({"username":""})");
    QTest::newRow("channel, photo removed") << "channel"
                                            << "remove" << QByteArray(R"({"avatar":""})");
}

void TstChatEditor::sendsOnlyChanges()
{
    QFETCH(QString, type);
    QFETCH(QString, edit);
    QFETCH(QByteArray, body);
    auto &s = p->server();
    const QString photo = s.addFile(jpegBytes(Qt::darkGreen), QStringLiteral("a.jpg"), QStringLiteral("image/jpeg"));
    qint64 chat = 0;
    if (type == u"channel") {
        chat = s.createChannel(p->me(), QStringLiteral("Hiking news"), QStringLiteral("hikingnews"));
        s.sendMessage(p->me(), chat, QStringLiteral("first post"));
    } else {
        chat = s.createGroup(p->me(), QStringLiteral("Hikers"), {});
    }
    QVERIFY(p->r->waitChat(chat));
    // The photo is set as another admin would, so the editor opens on a chat that has one.
    json::DocPtr reply = await(
            inside(p->client())
                    .api()
                    ->patch(QStringLiteral("/api/v1/chats/%1").arg(chat), "{\"avatar\":\"" + photo.toUtf8() + "\"}"));
    // Puts the reply into the client's chats directly, so the editor sees the photo without
    // waiting for an update. The PATCH above precedes open() and is not among those counted at the
    // end.
    client_wire::adoptChat(*p->client(), *reply);
    EditChatScreen *page = open(chat);
    QTRY_VERIFY(page->isVisible());
    QCOMPARE(page->usernameField() != nullptr, true); // the owner
    // Only groups have permission switches, one for each key in the expected body and in the same
    // order: index 3 is "pin", index 0 "send".
    QCOMPARE(page->switches().size(), type == u"group" ? 5 : 0);
    if (edit == u"pin")
        page->switches()[3]->click();
    if (edit == u"texts") {
        // The outer spaces and the final newline are there to be trimmed; the newline between the
        // two lines must survive.
        page->titleField()->setText(QStringLiteral(" Lake walks "));
        page->aboutField()->setPlainText(QStringLiteral("Weekends\nand holidays\n"));
    }
    if (edit == u"username")
        page->usernameField()->setText(QStringLiteral("@lakewalks"));
    if (edit == u"clear")
        page->usernameField()->clear();
    if (edit == u"remove") {
        QVERIFY(page->removePhotoButton()->isVisible());
        QTest::mouseClick(page->removePhotoButton(), Qt::LeftButton);
        // The button goes away at once, before anything is saved.
        QVERIFY(!page->removePhotoButton()->isVisible());
    }
    QTest::mouseClick(page->doneButton(), Qt::LeftButton);
    // Must hold right after the click, since this state is what makes the direct second call below
    // do nothing.
    QVERIFY(page->saving());
    // A second "Done" while the first runs sends nothing more.
    page->_save();
    QTRY_VERIFY(!p->shown<EditChatScreen>());
    QCOMPARE(patches(chat).size(), 1);
    // Raw bytes, not parsed JSON, so an extra unchanged key would fail the row.
    QCOMPARE(patches(chat).first().body, body);
}

void TstChatEditor::limitsKeepEmojiWhole_data()
{
    QTest::addColumn<int>("letters");
    QTest::addColumn<QString>("sent");
    // 126 letters and the emoji's 2 units make exactly 128, so all of it stays. With 127 the total
    // is 129: cutting at 128 would split the emoji, so it is dropped whole and 127 units remain.
    QTest::newRow("128 units ending in an emoji") << 126 << QString(126, u'n') + kEmoji;
    QTest::newRow("an emoji past the limit goes whole") << 127 << QString(127, u'n');
}

void TstChatEditor::limitsKeepEmojiWhole()
{
    QFETCH(int, letters);
    QFETCH(QString, sent);
    const qint64 chat = p->server().createChannel(p->me(), QStringLiteral("Hiking news"));
    p->server().sendMessage(p->me(), chat, QStringLiteral("first post"));
    QVERIFY(p->r->waitChat(chat));
    EditChatScreen *page = open(chat);
    page->titleField()->clear();
    // Letters and emoji arrive in one piece, so the limit has to cut inside the inserted text.
    page->titleField()->insert(QString(letters, u'n') + kEmoji);
    QCOMPARE(page->titleField()->text(), sent);
    // The description and the username cut the same way.
    page->aboutField()->setPlainText(QString(499, u'd') + kEmoji);
    // 499 + 2 = 501 units do not fit, and the field keeps 499 instead of 500 with half an emoji.
    QCOMPARE(page->aboutField()->toPlainText(), QString(499, u'd'));
    page->usernameField()->setText(QString(30, u'u') + kEmoji);
    // Here 30 + 2 = 32 units still fit, so nothing is cut.
    QCOMPARE(page->usernameField()->text(), QString(30, u'u') + kEmoji);
    // Emptied again so that the save does not carry the emoji username.
    page->usernameField()->clear();
    QTest::mouseClick(page->doneButton(), Qt::LeftButton);
    QTRY_COMPARE(patches(chat).size(), 1);
    QCOMPARE(patches(chat).first().json().value(QStringLiteral("title")).toString(), sent);
    QTRY_COMPARE(p->client()->chats().find(chat)->title, sent);
}

// "Done" while the chosen photo still uploads: busy, nothing sent, then one save that
// carries the new photo.
void TstChatEditor::doneWaitsForTheUpload()
{
    const qint64 group = p->server().createGroup(p->me(), QStringLiteral("Hikers"), {});
    QVERIFY(p->r->waitChat(group));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lake.jpg"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(jpegBytes(QColor(40, 120, 200), {800, 800}));
    }
    EditChatScreen *page = open(group, [path](QWidget *, QString) -> QCoro::Task<QString> { co_return path; });
    // The editor may be deleted once it closes; the guarded pointer lets the wait below accept
    // either a hidden page or one that is gone.
    QPointer<EditChatScreen> alive(page);
    QTRY_VERIFY(page->isVisible());
    // Only the reply is late; the request is logged on arrival. 2.5 seconds leave room for the
    // checks in between and stay within the five seconds QTRY waits by default.
    p->server().delayReplies(2500, Match(QStringLiteral("/api/v1/files"), QStringLiteral("POST")));
    QTest::mouseClick(page->photoButton(), Qt::LeftButton);
    // Makes sure the upload has reached the server, so that "Done" is pressed in the middle of it
    // and not before it.
    QTRY_COMPARE(p->requests(QStringLiteral("/api/v1/files"), QStringLiteral("POST")).size(), 1);
    QVERIFY(page->photoOnTheWay());
    page->titleField()->setText(QStringLiteral("Lake hikers"));
    QTest::mouseClick(page->doneButton(), Qt::LeftButton);
    QVERIFY(page->saving());
    // isHidden() is true only for a widget hidden explicitly, so this cannot pass merely because a
    // parent is not shown.
    QVERIFY(page->doneButton()->isHidden());
    QVERIFY(patches(group).isEmpty());

    QTRY_VERIFY(!alive || !alive->isVisible());
    // One request with both changes: the name must not go out first with the photo following in a
    // second save.
    QCOMPARE(patches(group).size(), 1);
    const QJsonObject body = patches(group).first().json();
    QCOMPARE(body.value(QStringLiteral("title")).toString(), QStringLiteral("Lake hikers"));
    const QString photo = body.value(QStringLiteral("avatar")).toString();
    QVERIFY(!photo.isEmpty());
    QCOMPARE(p->client()->chats().find(group)->avatar, photo);
}

// A save the server answers after the editor was closed reaches the chat and nothing on
// screen: the page under the editor stays and no toast shows.
void TstChatEditor::saveAnsweredAfterTheEditorClosed()
{
    const qint64 group = p->server().createGroup(p->me(), QStringLiteral("Hikers"), {});
    QVERIFY(p->r->waitChat(group));
    // A plain page to lie under the editor; it must still be there at the end.
    QPointer<QWidget> below = p->open(new QWidget);
    QTRY_VERIFY(below->isVisible());
    QPointer<EditChatScreen> page = new EditChatScreen(p->context(), group);
    common::openPageThen(below, page, common::kDefaultCardHeight, {});
    QTRY_VERIFY(page->isVisible());
    page->titleField()->setText(QStringLiteral("Lake hikers"));
    p->server().holdRequests(Match(QStringLiteral("/api/v1/chats/%1").arg(group), QStringLiteral("PATCH")));
    QTest::mouseClick(page->doneButton(), Qt::LeftButton);
    // The save has left the client and waits at the server, so closing the editor now cannot
    // prevent it.
    QTRY_COMPARE(p->server().heldCount(), 1);
    QVERIFY(page->saving());
    common::closePage(page);
    // Wait until the page is really destroyed before the reply is let through; otherwise the save
    // could still end on a living editor and the test would miss its point.
    QTRY_VERIFY(!page);
    p->server().releaseHeld();
    QTRY_COMPARE(p->client()->chats().find(group)->title, QStringLiteral("Lake hikers"));
    // The absence of a toast cannot be polled for, so all outstanding work has to finish before
    // the last two checks mean anything.
    QVERIFY(p->idle());
    QVERIFY(below && below->isVisible());
    QCOMPARE(p->toast(), QString());
}

void TstChatEditor::refusedSaveKeepsEntries()
{
    const qint64 chat = p->server().createGroup(p->me(), QStringLiteral("Hikers"), {});
    QVERIFY(p->r->waitChat(chat));
    EditChatScreen *page = open(chat);
    page->titleField()->setText(QStringLiteral("Walkers"));
    page->aboutField()->setPlainText(QStringLiteral("All year"));
    // Turns "send" off, which gives the refused save a name, a description and a permission to
    // preserve.
    page->switches()[0]->click();
    p->server().failRequests(400, QStringLiteral("bad_title"),
                             Match(QStringLiteral("/api/v1/chats/%1").arg(chat), QStringLiteral("PATCH")),
                             QStringLiteral("Название не подходит"));
    QTest::mouseClick(page->doneButton(), Qt::LeftButton);
    // The server's own message is shown as it came, not replaced by a general one.
    QTRY_COMPARE(p->toast(), QStringLiteral("Название не подходит"));
    // The toast may appear slightly before the saving state ends.
    QTRY_VERIFY(!page->saving());
    QVERIFY(page->isVisible() && page->doneButton()->isVisible());
    QCOMPARE(page->titleField()->text(), QStringLiteral("Walkers"));
    QCOMPARE(page->aboutField()->toPlainText(), QStringLiteral("All year"));
    QVERIFY(!page->switches()[0]->isChecked());
    // The client's copy changes only on success, so the old name must still be there.
    QCOMPARE(p->client()->chats().find(chat)->title, QStringLiteral("Hikers"));
    // Once the server takes it, the same entries go out again.
    QTest::mouseClick(page->doneButton(), Qt::LeftButton);
    QTRY_VERIFY(!p->shown<EditChatScreen>());
    QCOMPARE(patches(chat).size(), 2);
    // Equal bodies show that the refused attempt did not count any entry as already saved.
    QCOMPARE(patches(chat)[0].body, patches(chat)[1].body);
    QCOMPARE(p->client()->chats().find(chat)->title, QStringLiteral("Walkers"));
    // The chat now has the switch's value as well, not only the new name.
    QVERIFY(!p->client()->chats().find(chat)->permissions.send);
}

void TstChatEditor::aboutGrowsToFiveLines()
{
    const qint64 chat = p->server().createChannel(p->me(), QStringLiteral("Hiking news"));
    p->server().sendMessage(p->me(), chat, QStringLiteral("first post"));
    QVERIFY(p->r->waitChat(chat));
    EditChatScreen *page = open(chat);
    QTRY_VERIFY(page->aboutField()->isVisible());
    // Height with no text, the base for the sums below: three lines come to `one` plus two line
    // spacings.
    const int one = page->aboutField()->height();
    const int line = page->aboutField()->fontMetrics().lineSpacing();
    page->aboutField()->setPlainText(QStringLiteral("one\ntwo\nthree"));
    QCOMPARE(page->aboutField()->height(), one + 2 * line);
    // Wrapped text counts by its shown lines, also when it was there before the page showed.
    page->aboutField()->setPlainText(QString(60, u'w').split(QString()).join(u' '));
    // Sixty one-letter words form a single paragraph without a newline, so any extra height comes
    // from wrapping.
    QVERIFY(page->aboutField()->height() > one);
    page->aboutField()->setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8"));
    // Eight lines stop at five: the base height plus four line spacings.
    QCOMPARE(page->aboutField()->height(), one + 4 * line);
}

void TstChatEditor::pickerOutcomes_data()
{
    // "": cancelled; "text": not an image; "refused": upload refused; "gone": removed after
    // the choice; "folder": a folder by that name; "large": above the server's file limit
    QTest::addColumn<QString>("file");
    // Empty when no toast may appear at all.
    QTest::addColumn<QString>("toast");
    QTest::newRow("cancelled") << ""
                               << "";
    QTest::newRow("a text file named .jpg") << "text"
                                            << "This file is not an image";
    QTest::newRow("upload refused") << "refused"
                                    << "Файл слишком большой";
    // A file that cannot be read or may not be sent says why, not that it is no image.
    QTest::newRow("file gone") << "gone"
                               << "Файл больше не найден на устройстве";
    QTest::newRow("unreadable") << "folder"
                                << "Не удалось прочитать файл: photo.jpg";
    QTest::newRow("too large") << "large"
                               << "Файл слишком большой: photo.jpg";
}

void TstChatEditor::pickerOutcomes()
{
    QFETCH(QString, file);
    QFETCH(QString, toast);
    const qint64 chat = p->server().createGroup(p->me(), QStringLiteral("Hikers"), {});
    QVERIFY(p->r->waitChat(chat));
    QTemporaryDir dir;
    QString path;
    // Stays empty for the cancelled row, as an empty path is how a chooser reports that nothing
    // was picked. "gone" gets a path but no file is ever made there.
    if (!file.isEmpty())
        path = dir.filePath(QStringLiteral("photo.jpg"));
    if (file == u"folder") {
        // The path exists, so this is not the "gone" case, but it cannot be read as a file.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("photo.jpg")));
    } else if (!file.isEmpty() && file != u"gone") {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // "refused" and "large" get a real JPEG, so they pass the image check and fail for their
        // own reason.
        f.write(file == u"text" ? QByteArray("just some words, not a picture") : jpegBytes(Qt::red));
    }
    // Lowers the limit in the client's copy of the server settings to 100 bytes, less than the
    // JPEG takes. The expected text names the file, unlike the server's refusal.
    if (file == u"large")
        inside(p->client()).config() = json::parse(QByteArray(R"({"max_file_size":100})"));
    if (file == u"refused")
        p->server().failRequests(413, QStringLiteral("too_large"), Match(QStringLiteral("/api/v1/files"), {}, 3),
                                 QStringLiteral("Файл слишком большой"));
    bool asked = false;
    EditChatScreen *page = open(chat, [&](QWidget *, QString) -> QCoro::Task<QString> {
        asked = true;
        co_return path;
    });
    QTest::mouseClick(page->photoButton(), Qt::LeftButton);
    // Without this wait the cancelled row could find the client idle before the chooser had even
    // run.
    QTRY_VERIFY(asked);
    if (toast.isEmpty())
        QVERIFY(p->idle()); // an upload started would have ended
    else
        QTRY_COMPARE(p->toast(), toast);
    QCOMPARE(p->toast(), toast);
    // After each of these outcomes the editor is as it was: no photo id and nothing to remove.
    QVERIFY(page->avatarId().isEmpty());
    QVERIFY(!page->removePhotoButton()->isVisible());
}

void TstChatEditor::showAvatarOpensOnePhoto()
{
    // With no photo id there is nothing to show, so no viewer may be asked for.
    details::showAvatar(p->home, p->context(), QString());
    // A viewer opened by it late would come first below, ahead of the photo's.
    QVERIFY(p->viewers.isEmpty());
    details::showAvatar(p->home, p->context(), QStringLiteral("f-avatar"));
    QTRY_COMPARE(p->viewers.size(), 1);
    const pages::MediaViewer &v = p->viewers.first();
    QCOMPARE(v.items.size(), 1);
    QCOMPARE(v.initialIndex, 0);
    QCOMPARE(v.items.first().media.fileId, QStringLiteral("f-avatar"));
    QCOMPARE(v.items.first().media.kind, MediaKind::photo);
    // The photo belongs to no message of a chat, so it travels in a made-up one with id -1. The
    // viewer accordingly gets no handlers for showing it in the chat, forwarding or deleting.
    QCOMPARE(v.items.first().message->id, qint64(-1));
    QVERIFY(!v.onShowInChat && !v.onForward && !v.onDelete);
}

QTEST_MAIN(TstChatEditor)
#include "tst_chat_editor.moc"
