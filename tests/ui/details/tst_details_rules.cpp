// The rules of the chat details pages without widgets: what the chat editor's save sends
// for each kind of edit and viewer, how the shared media page orders, lays out and pages
// its items, and the one-photo viewer of an avatar.
#include "core/endpoints.h"
#include "core/format.h"
#include "ui/screens/details/avatar_view.h"
#include "ui/screens/details/chat_editor_rules.h"
#include "ui/screens/details/shared_media_rules.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace details;

namespace {

// Baseline chat for the editor tests. The rows of editorChange_data spell out the same title,
// about, username and avatar, so changing a value here turns the "unchanged" rows into edits.
Chat chatOf(const QString &type, const QString &role)
{
    Chat c;
    c.id = 7;
    c.type = type;
    c.role = role;
    c.title = QStringLiteral("Hikers");
    c.about = QStringLiteral("Trails");
    c.username = QStringLiteral("hikers");
    c.avatar = QStringLiteral("f-old");
    return c;
}

// The name repeats the id so that a failed comparison is easy to trace; size, mime and thumbnails
// keep their defaults.
Media media(MediaKind kind, const QString &id)
{
    Media m;
    m.kind = kind;
    m.fileId = id;
    m.name = id;
    return m;
}

// Builds a message in chat 7, the same chat id chatOf uses. The list is taken by value and moved
// in, so callers can pass a braced list directly.
MessagePtr message(qint64 id, QList<Media> items, const QString &text = {})
{
    auto m = std::make_shared<Message>();
    m->id = id;
    m->chatId = 7;
    m->media = std::move(items);
    m->text = text;
    return m;
}

// Reduces viewer items to their file ids, so that a whole order can be compared in one QCOMPARE.
QStringList ids(const QList<pages::ViewerItem> &items)
{
    QStringList out;
    for (const auto &i : items)
        out.append(i.media.fileId);
    return out;
}

} // namespace

// Qt Test runs the private slots as tests and pairs each name with its "_data" slot, which
// supplies the rows; renaming one means renaming the other. Several slots share their name with
// the function they check, so inside them that function has to be called as details::name, because
// the plain name finds the slot.
class TstDetailsRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before all tests. titles() compares English wording, so the language must not
    // depend on the machine.
    void initTestCase() { L::setLanguage(QStringLiteral("en")); }

    void editorChange_data();
    void editorChange();
    void editorParts_data();
    void editorParts();

    void visualItemsAndViewerOrder();
    void gridGeometry_data();
    void gridGeometry();
    void wantsMore_data();
    void wantsMore();
    void rowMedia();
    void links_data();
    void links();
    void pagesJoin();
    void titles();

    void avatarViewer();
};

// Title, about, username and avatar are the values left in the editor, and body is the exact JSON
// the save must produce from them. Fields equal to the chat's own are expected to be absent from
// it.
void TstDetailsRules::editorChange_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("about");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("avatar");
    QTest::addColumn<QByteArray>("body");
    // Kept without outer braces so rows can place it alone or after other keys. chatOf sets no
    // permissions, so these are the values an untouched chat yields. The comparison is by bytes,
    // which makes the key order part of the expectation.
    const QByteArray perms
            = R"("permissions":{"send":true,"media":true,"add_users":true,"pin":false,"edit_info":false})";
    const QString hikers = QStringLiteral("hikers"), trails = QStringLiteral("Trails"), name = QStringLiteral("Hikers");
    const QString old = QStringLiteral("f-old");
    QTest::newRow("channel unchanged") << "channel"
                                       << "owner" << name << trails << hikers << old << QByteArray("{}");
    // Permissions are sent whole whenever the viewer may edit them, so an unchanged save by a
    // group admin is not an empty object, unlike the channel row above.
    QTest::newRow("group admin unchanged: whole permissions")
            << "group"
            << "admin" << name << trails << hikers << old << "{" + perms + "}";
    // Trimming has to come before the comparison with the chat: "  Hikers " becomes "Hikers",
    // which equals the current title, and the key is left out.
    QTest::newRow("blanks added at the ends are no change") << "channel"
                                                            << "owner"
                                                            << "  Hikers "
                                                            << "\nTrails  "
                                                            << " hikers " << old << QByteArray("{}");
    QTest::newRow("new name and about, trimmed")
            << "channel"
            << "admin"
            << " Walkers "
            << " Hills " << hikers << old << QByteArray(R"({"title":"Walkers","about":"Hills"})");
    QTest::newRow("owner types @ before a new name")
            << "channel"
            << "owner" << name << trails << "@walkers" << old << QByteArray(R"({"username":"walkers"})");
    // Both clean-ups apply before comparing: " @hikers" loses its space and its @, leaving the
    // current name, so nothing is sent.
    QTest::newRow("owner types @ before the current name")
            << "channel"
            << "owner" << name << trails << " @hikers" << old << QByteArray("{}");
    // Just one @ is removed, and not only from the front: "ab@cd@" becomes "abcd@".
    QTest::newRow("the first @ goes wherever it stands")
            << "channel"
            << "owner" << name << trails << "ab@cd@" << old << QByteArray(R"({"username":"abcd@"})");
    // Clearing is a change of its own: the key is sent with an empty string, while a missing key
    // means the field was not touched.
    QTest::newRow("owner clears the username")
            << "channel"
            << "owner" << name << trails << "" << old << QByteArray(R"({"username":""})");
    // The field differs from the chat's username, yet the admin role keeps it out of the body.
    // This matches editorParts, where editsUsername holds for owners alone.
    QTest::newRow("an admin's username field is not read")
            << "channel"
            << "admin" << name << trails << "other" << old << QByteArray("{}");
    QTest::newRow("photo removed") << "channel"
                                   << "admin" << name << trails << hikers << "" << QByteArray(R"({"avatar":""})");
    QTest::newRow("photo replaced") << "channel"
                                    << "admin" << name << trails << hikers << "f-new"
                                    << QByteArray(R"({"avatar":"f-new"})");
    // A member's title edit still goes through, but the group's permissions stay out because the
    // role is neither owner nor admin.
    QTest::newRow("member with edit rights: no permissions")
            << "group"
            << "member"
            << "Walkers" << trails << hikers << old << QByteArray(R"({"title":"Walkers"})");
    // Fixes the order title, about, avatar, username, permissions. The table's columns put
    // username before avatar, so they are no guide to the order in the body.
    QTest::newRow("group owner: all keys in order")
            << "group"
            << "owner"
            << "A"
            << "B"
            << "c"
            << ""
            << "{\"title\":\"A\",\"about\":\"B\",\"avatar\":\"\",\"username\":\"c\"," + perms + "}";
}

void TstDetailsRules::editorChange()
{
    QFETCH(QString, type);
    QFETCH(QString, role);
    QFETCH(QString, title);
    QFETCH(QString, about);
    QFETCH(QString, username);
    QFETCH(QString, avatar);
    QFETCH(QByteArray, body);
    const Chat original = chatOf(type, role);
    // Starts from the chat's own fields, so whatever the table does not override, such as the
    // permissions, counts as unedited.
    EditorFields f = fieldsOf(original);
    f.title = title;
    f.about = about;
    f.username = username;
    f.avatar = avatar;
    // Checks two steps at once: editorChange picks what differs, and chatChangeBody turns that
    // into bytes. A failing row can come from either.
    QCOMPARE(endpoints::chatChangeBody(details::editorChange(original, f)), body);
}

// The username depends on the role alone (owner), while permissions need both a group and a role
// of owner or admin.
void TstDetailsRules::editorParts_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("username");
    QTest::addColumn<bool>("permissions");
    QTest::newRow("group owner") << "group"
                                 << "owner" << true << true;
    QTest::newRow("group admin") << "group"
                                 << "admin" << false << true;
    QTest::newRow("group member") << "group"
                                  << "member" << false << false;
    QTest::newRow("channel owner") << "channel"
                                   << "owner" << true << false;
    QTest::newRow("channel admin") << "channel"
                                   << "admin" << false << false;
}

void TstDetailsRules::editorParts()
{
    QFETCH(QString, type);
    QFETCH(QString, role);
    QFETCH(bool, username);
    QFETCH(bool, permissions);
    const Chat c = chatOf(type, role);
    QCOMPARE(editsUsername(c), username);
    QCOMPARE(editsPermissions(c), permissions);
}

void TstDetailsRules::visualItemsAndViewerOrder()
{
    // Oldest first as loaded; the grid shows newest first, each message's pictures in its order.
    const QList<MessagePtr> loaded{
            message(1,
                    {media(MediaKind::photo, QStringLiteral("a0")), media(MediaKind::file, QStringLiteral("skip")),
                     media(MediaKind::video, QStringLiteral("a1"))}),
            message(2,
                    {media(MediaKind::photo, QStringLiteral("b0")), media(MediaKind::photo, QStringLiteral("b1")),
                     media(MediaKind::gif, QStringLiteral("b2"))}),
            message(3, {media(MediaKind::voice, QStringLiteral("skip"))}),
    };
    const QList<pages::ViewerItem> grid = visualItems(loaded);
    // Messages are reversed but the pictures inside each are not, so b0 leads rather than b2. The
    // file and voice items are dropped, which leaves message 3 with no tile at all.
    QCOMPARE(ids(grid), (QStringList{"b0", "b1", "b2", "a0", "a1"}));
    // Each tile keeps the message it came from: index 3 is a0, the first picture of message 1.
    QCOMPARE(grid[3].message->id, qint64(1));

    // The viewer gets the list reversed (so one message's pictures too) and starts on the tapped one.
    for (int tapped = 0; tapped < grid.size(); ++tapped) {
        // Reversing the list moves the tapped tile to size - 1 - tapped. Tapping b1, index 1 of 5,
        // must start the viewer at index 3, which is b1 again.
        const pages::MediaViewer v = viewerFor(grid, tapped);
        QCOMPARE(ids(v.items), (QStringList{"a1", "a0", "b2", "b1", "b0"}));
        QCOMPARE(v.items[v.initialIndex].media.fileId, grid[tapped].media.fileId);
    }
    QList<pages::ViewerItem> ten;
    // The messages carry no media of their own; the viewer works from the media stored in each
    // item.
    for (int i = 0; i < 10; ++i)
        ten.append(pages::ViewerItem{message(i, {}), media(MediaKind::photo, QString::number(i))});
    const pages::MediaViewer third = viewerFor(ten, 2);
    // 10 - 1 - 2 = 7, a case where an index left unreversed would show clearly.
    QCOMPARE(third.initialIndex, 7);
    QCOMPARE(third.items[third.initialIndex].media.fileId, QStringLiteral("2"));
    // viewerFor leaves forwarding and deleting unset.
    QVERIFY(!third.onForward && !third.onDelete);
}

// Tile sides are stored as hundredths in whole numbers, because a side can be fractional: at width
// 700, six tiles and seven gaps of 2 give (700 - 14) / 6 = 114.33, written 11433.
void TstDetailsRules::gridGeometry_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("tileTimes100");
    QTest::newRow("one tile exactly") << 134 << 1 << 13000;
    // A single tile would be 135 - 4 = 131 wide, over the limit, so a second column is added and
    // the side falls to (135 - 6) / 2 = 64.5.
    QTest::newRow("just past one tile") << 135 << 2 << 6450;
    QTest::newRow("narrow page 700") << 700 << 6 << 11433;
    QTest::newRow("card 480") << 480 << 4 << 11750;
}

void TstDetailsRules::gridGeometry()
{
    QFETCH(int, width);
    QFETCH(int, columns);
    QFETCH(int, tileTimes100);
    const GridGeometry g = details::gridGeometry(width);
    QCOMPARE(g.columns, columns);
    QCOMPARE(qRound(g.side * 100), tileTimes100);
    QVERIFY(g.side <= kTileMax);
    // The tiles and their gaps fill the width.
    QCOMPARE(qRound(g.columns * g.side + (g.columns + 1) * kTileGap), width);
}

// What counts is the content left below the viewport, content - top - viewport, and more is wanted
// when it is under 400. With 2000, 801 and 800 that leaves 399.
void TstDetailsRules::wantsMore_data()
{
    QTest::addColumn<int>("content");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("viewport");
    QTest::addColumn<bool>("more");
    // The remainder is negative here (1200 - 1500 = -300), which still asks for more; content that
    // does not fill the window cannot be scrolled to trigger loading.
    QTest::newRow("all fits in a tall window") << 1200 << 0 << 1500 << true;
    QTest::newRow("far from the end") << 5000 << 0 << 800 << false;
    QTest::newRow("400 left: not yet") << 2000 << 800 << 800 << false;
    QTest::newRow("399 left") << 2000 << 801 << 800 << true;
    QTest::newRow("at the end") << 2000 << 1200 << 800 << true;
}

void TstDetailsRules::wantsMore()
{
    QFETCH(int, content);
    QFETCH(int, top);
    QFETCH(int, viewport);
    QFETCH(bool, more);
    QCOMPARE(details::wantsMore(content, top, viewport), more);
}

void TstDetailsRules::rowMedia()
{
    const Media photo = media(MediaKind::photo, QStringLiteral("p")),
                file = media(MediaKind::file, QStringLiteral("f")),
                voice = media(MediaKind::voice, QStringLiteral("v"));
    // A file wins over a picture that stands before it. The message is a temporary that lasts only
    // for this comparison, so the result is read within the same expression.
    QCOMPARE(fileRowMedia(*message(1, {photo, file}))->fileId, QStringLiteral("f"));
    // All pictures: the first of them.
    QCOMPARE(fileRowMedia(*message(1, {photo, media(MediaKind::video, QStringLiteral("x"))}))->fileId,
             QStringLiteral("p"));
    QCOMPARE(voiceRowMedia(*message(1, {file, voice}))->fileId, QStringLiteral("v"));
    // With no voice item the row falls back to what the message does have.
    QCOMPARE(voiceRowMedia(*message(1, {file}))->fileId, QStringLiteral("f"));
    // A message without media gives an empty result, so callers must test it before reading
    // fields.
    QVERIFY(!fileRowMedia(*message(1, {})));
    QVERIFY(!voiceRowMedia(*message(1, {})));
}

void TstDetailsRules::links_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("link"); // empty: none
    QTest::addColumn<QString>("target");
    // firstLink returns the link as written in the text; the scheme is added only by linkTarget,
    // so the shown text and the opened address can differ.
    QTest::newRow("www gets https") << "see www.example.org/a ok"
                                    << "www.example.org/a"
                                    << "https://www.example.org/a";
    QTest::newRow("http kept") << "http://example.org and more"
                               << "http://example.org"
                               << "http://example.org";
    QTest::newRow("first of two") << "https://a.org https://b.org"
                                  << "https://a.org"
                                  << "https://a.org";
    QTest::newRow("no link") << "just words"
                             << ""
                             << "";
    // 0xD83D is the first half of a surrogate pair with no second half, so the text is not valid
    // UTF-16. The search must still get past it and find the link.
    QTest::newRow("a lone surrogate before the link") << QString(QChar(0xD83D)) + " https://c.org"
                                                      << "https://c.org"
                                                      << "https://c.org";
}

void TstDetailsRules::links()
{
    QFETCH(QString, text);
    QFETCH(QString, link);
    QFETCH(QString, target);
    const std::optional<QString> found = firstLink(text);
    QCOMPARE(found.value_or(QString()), link);
    // The target column is checked only when a link was found, since reading an empty optional is
    // undefined.
    if (found)
        QCOMPARE(linkTarget(*found), target);
    // Independent of the row, so it repeats for each one. The pair \r\n must become one space, not
    // two.
    QCOMPARE(oneLine(QStringLiteral("a\nb\r\nc")), QStringLiteral("a b c"));
}

void TstDetailsRules::pagesJoin()
{
    const QList<MessagePtr> loaded{message(61, {}), message(62, {})};
    Message a, b;
    a.id = 10;
    b.id = 11;
    // The older page goes in front, keeping the list oldest first, the order visualItems expects.
    const QList<MessagePtr> joined = withOlderPage({a, b}, loaded);
    QCOMPARE(joined.size(), 4);
    QCOMPARE(joined.first()->id, qint64(10));
    // Compares pointers, not contents: the messages already loaded must remain the same objects
    // after a join.
    QCOMPARE(joined[2], loaded[0]); // kept, not copied
    // A page of 60 counts as full and may have more behind it; anything shorter, including an
    // empty page, ends the list.
    QVERIFY(endsList(59));
    QVERIFY(!endsList(60));
    QVERIFY(endsList(0));
}

void TstDetailsRules::titles()
{
    Chat saved;
    saved.type = QStringLiteral("saved");
    Chat group = chatOf(QStringLiteral("group"), QStringLiteral("member"));
    QCOMPARE(sharedMediaTitle(&saved), QStringLiteral("Saved Messages"));
    QCOMPARE(sharedMediaTitle(&group), QStringLiteral("Media and files"));
    // The chat may be unknown; the title then falls back to the general one instead of reading
    // through the null pointer.
    QCOMPARE(sharedMediaTitle(nullptr), QStringLiteral("Media and files"));
}

void TstDetailsRules::avatarViewer()
{
    // Without a file id there is nothing to show, so no viewer is made, whatever the date.
    QVERIFY(!details::avatarViewer(QString(), 5));
    const std::optional<pages::MediaViewer> v = details::avatarViewer(QStringLiteral("f-9"), 1700000000123);
    QVERIFY(v);
    QCOMPARE(v->items.size(), 1);
    QCOMPARE(v->initialIndex, 0);
    // The photo does not belong to a chat message, so none of the message actions is offered.
    QVERIFY(!v->onShowInChat && !v->onForward && !v->onDelete);
    const pages::ViewerItem &item = v->items.first();
    QCOMPARE(item.media.kind, MediaKind::photo);
    QCOMPARE(item.media.fileId, QStringLiteral("f-9"));
    QCOMPARE(item.media.name, QStringLiteral("avatar.jpg"));
    QCOMPARE(item.media.size, qint64(0));
    QVERIFY(item.media.mime.isEmpty() && item.media.thumb.isEmpty() && item.media.thumbId.isEmpty());
    // The viewer's items need a message, so a made-up one is supplied: id -1 and zero for chat and
    // sender keep it apart from the messages of a real chat.
    QCOMPARE(item.message->id, qint64(-1));
    QCOMPARE(item.message->chatId, qint64(0));
    QCOMPARE(item.message->senderId, qint64(0));
    // The second argument is passed through unchanged; the value does not fit in 32 bits, so a
    // narrowing on the way would fail here.
    QCOMPARE(item.message->date, qint64(1700000000123));
    QCOMPARE(item.message->type, MessageType::text);
    // The photo is held twice, in the item and in its message's media list, and the two must
    // agree.
    QCOMPARE(item.message->media, QList<Media>{item.media});
}

// Runs the tests on a QCoreApplication, without a GUI, so the rules checked here must not need
// widgets. The moc include below is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstDetailsRules)
#include "tst_details_rules.moc"
