// The conversation screen's rules from tables: how the list follows its window, the read
// mark's id and its conditions, the to-bottom button and badge, the reset offsets and
// dropped files.

#include "ui/screens/conversation/chat_screen_rules.h"

#include "core/format.h"

#include <QTemporaryDir>
#include <QTest>

using namespace conversation;

namespace {

// Builds a message with an id only; the other fields keep their defaults, so the read mark tables
// can vary nothing but ids. An id of 0 plays a message still pending, one the server has not
// confirmed.
MessagePtr msg(qint64 id)
{
    auto m = std::make_shared<Message>();
    m->id = id;
    return m;
}

} // namespace

// Turns the flags into one string the tables can compare. The letters follow the order of this
// list, so an expected value must too: "hpb" can match, "bph" cannot. A flag added to
// ChatFrameParts needs a pair here, or these tests will not notice it.
QString partLetters(const ChatFrameParts &p)
{
    QString out;
    for (const auto &[on, letter] : {std::pair{p.whole, u'w'},
                                     {p.header, u'h'},
                                     {p.pinned, u'p'},
                                     {p.pinnedList, u'l'},
                                     {p.bottom, u'b'},
                                     {p.area, u'a'},
                                     {p.overlays, u'o'},
                                     {p.rows, u'r'}})
        if (on)
            out += QChar(letter);
    // Stays empty when no flag is set, which is how the tables write that a change reaches no part
    // of the frame.
    return out;
}

// Each slot ending in _data fills the table for the slot of the same name, which QTest then runs
// once per row. Several slots share their name with the function they test and hide it inside the
// class, so those calls need the conversation:: prefix.
class TestChatScreenRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the other slots, so the language is the same for the whole class whatever
    // the machine's settings.
    void initTestCase() { L::setLanguage(QStringLiteral("en")); }

    // The split expected is the number of rows up to and including the anchor: index 3 gives 4,
    // index 0 gives 1.
    void resetPlace_data()
    {
        QTest::addColumn<int>("anchorIndex");
        QTest::addColumn<bool>("firstUnread");
        QTest::addColumn<int>("split");
        QTest::addColumn<bool>("flash");
        QTest::addColumn<double>("anchorAt"); // 0: the view goes down
        QTest::newRow("first unread: held at 55 %, no flash") << 3 << true << 4 << false << kUnreadAnchorAt;
        QTest::newRow("jump target: held at 40 %, flashes") << 3 << false << 4 << true << kJumpAnchorAt;
        QTest::newRow("target is the oldest row") << 0 << false << 1 << true << kJumpAnchorAt;
        // Index -1 must not follow the same sum, which would give a split of 0: the whole window
        // of 10 goes above the split and no anchor is held.
        QTest::newRow("anchor not in the window: the bottom") << -1 << false << 10 << false << 0.0;
        QTest::newRow("unread anchor gone: the bottom, no flash") << -1 << true << 10 << false << 0.0;
    }
    void resetPlace()
    {
        QFETCH(int, anchorIndex);
        QFETCH(bool, firstUnread);
        QFETCH(int, split);
        QFETCH(bool, flash);
        QFETCH(double, anchorAt);
        // The 10 is the window's size, the split the table expects when the anchor is missing.
        const ResetPlace p = conversation::resetPlace(anchorIndex, firstUnread, 10);
        QCOMPARE(p.split, split);
        QCOMPARE(p.flash, flash);
        // A missing anchorAt is read as 0.0, the table's sign for going to the bottom, so this
        // check does not tell a missing value from a stored 0.
        QCOMPARE(p.anchorAt.value_or(0.0), anchorAt);
    }

    // The first three columns go in, the last three are expected back. The window held 6 rows
    // before the append and holds 8 after it, so a split of 6 means that no row was held back and
    // a split of 5 that one was.
    void appendPlace_data()
    {
        QTest::addColumn<bool>("atBottom");
        QTest::addColumn<int>("split");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<int>("newSplit");
        QTest::addColumn<int>("newCount");
        QTest::addColumn<bool>("toBottom");
        // A window of 8 that grows by 2, with 3 counted as new before.
        QTest::newRow("at the bottom, nothing held back: taken in place") << true << 6 << false << 8 << 3 << false;
        // An own message asks for no move down here: the view is at the bottom and the split
        // simply grows from 6 to 8, with the count left at 3.
        QTest::newRow("own, at the bottom: taken in place") << true << 6 << true << 8 << 3 << false;
        // Being at the bottom is not enough: with one row already held back, the two new ones wait
        // as well, and the count goes from 3 to 5.
        QTest::newRow("at the bottom, rows held back: counted") << true << 5 << false << 5 << 5 << false;
        QTest::newRow("scrolled up: counted, the split stays") << false << 6 << false << 6 << 5 << false;
        QTest::newRow("own, scrolled up: down, the count cleared") << false << 4 << true << 8 << 0 << true;
        // The same place as two rows above, but the message is the user's own, so the held rows
        // are all let in (split 8) and the count starts again from 0.
        QTest::newRow("own, rows held back: down") << true << 5 << true << 8 << 0 << true;
    }
    void appendPlace()
    {
        QFETCH(bool, atBottom);
        QFETCH(int, split);
        QFETCH(bool, mine);
        QFETCH(int, newSplit);
        QFETCH(int, newCount);
        QFETCH(bool, toBottom);
        // The fixed arguments are the count before (3), the rows added (2) and the window's size
        // after the append (8).
        const AppendPlace p = conversation::appendPlace(atBottom, split, 3, 2, 8, mine);
        QCOMPARE(p.split, newSplit);
        QCOMPARE(p.newCount, newCount);
        QCOMPARE(p.toBottom, toBottom);
    }

    // The arguments are the split and the index of the removed row. Rows with an index below the
    // split lie above it, so index 4 lowers a split of 5 and index 5 does not.
    void splitAfterRemove()
    {
        QCOMPARE(conversation::splitAfterRemove(5, 2), 4); // above the split: it moves up
        QCOMPARE(conversation::splitAfterRemove(5, 4), 4); // the last row above it
        QCOMPARE(conversation::splitAfterRemove(5, 5), 5); // below: it stays
        // With a split of 0 no row lies above it, so it stays and cannot turn negative.
        QCOMPARE(conversation::splitAfterRemove(0, 0), 0);
    }

    // Any one of the four conditions is enough for a whole rebuild; the rows raise them one at a
    // time, so a condition that is dropped fails its own row.
    void syncWhole_data()
    {
        QTest::addColumn<bool>("lost");
        QTest::addColumn<int>("edits");
        QTest::addColumn<bool>("selecting");
        QTest::addColumn<bool>("unread");
        QTest::addColumn<bool>("whole");
        QTest::newRow("a few edits") << false << 3 << false << false << false;
        QTest::newRow("no edits") << false << 0 << false << false << false;
        // The limit itself still counts as few enough; only the next row, one edit more, goes over
        // it.
        QTest::newRow("as many edits as allowed") << false << kMaxEdits << false << false << false;
        QTest::newRow("one more") << false << kMaxEdits + 1 << false << false << true;
        // There are no edits to apply here, yet the list must be rebuilt: an empty edit list alone
        // does not prove that the view matches its window.
        QTest::newRow("after a reset") << true << 0 << false << false << true;
        QTest::newRow("selection mode changed") << false << 1 << true << false << true;
        QTest::newRow("unread divider moved") << false << 1 << false << true << true;
    }
    void syncWhole()
    {
        QFETCH(bool, lost);
        QFETCH(int, edits);
        QFETCH(bool, selecting);
        QFETCH(bool, unread);
        QFETCH(bool, whole);
        QCOMPARE(conversation::syncWhole(lost, edits, selecting, unread), whole);
    }

    // A page is asked for only when all three hold: the distance left is under the threshold, more
    // exists and no load is running. The last two rows use a distance of 0, so only the other
    // conditions can stop them.
    void loadPage_data()
    {
        QTest::addColumn<double>("left");
        QTest::addColumn<bool>("hasMore");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("load");
        QTest::newRow("near the edge") << kLoadAhead - 1 << true << false << true;
        // The comparison is strict, so a distance equal to the threshold does not load yet.
        QTest::newRow("at the threshold") << kLoadAhead << true << false << false;
        QTest::newRow("nothing more") << 0.0 << false << false << false;
        QTest::newRow("already loading") << 0.0 << true << true << false;
    }
    void loadPage()
    {
        QFETCH(double, left);
        QFETCH(bool, hasMore);
        QFETCH(bool, loading);
        QFETCH(bool, load);
        QCOMPARE(conversation::loadPage(left, hasMore, loading), load);
    }

    void readMarkId_data()
    {
        QTest::addColumn<bool>("atBottom");
        QTest::addColumn<bool>("hasNewer");
        QTest::addColumn<QList<qint64>>("window");
        QTest::addColumn<QList<qint64>>("inView");
        QTest::addColumn<qint64>("id");
        // Four confirmed ids, then two pending messages at the end, so taking the last element
        // would give 0 instead of 13. The casts in the rows matter: QTest wants values of exactly
        // the column's type, and a plain 13 is an int.
        const QList<qint64> window{10, 11, 12, 13, 0, 0};
        QTest::newRow("bottom: newest confirmed, pending after it")
                << true << false << window << QList<qint64>{13, 0} << qint64(13);
        // Newer messages exist beyond this window, so its end is not the chat's end: the answer is
        // 12 from the rows in view, not 13 from the window.
        QTest::newRow("bottom of a detached window: rows in view")
                << true << true << window << QList<qint64>{11, 12} << qint64(12);
        // The ids in view are out of order on purpose: the highest is wanted, and the last one
        // listed would be 11.
        QTest::newRow("scrolled up: highest in view")
                << false << false << window << QList<qint64>{10, 12, 11} << qint64(12);
        QTest::newRow("scrolled up, nothing in view") << false << false << window << QList<qint64>{} << qint64(0);
        // A pending message has no id to mark, so the answer is 0, the same as for nothing in
        // view.
        QTest::newRow("bottom, only pending") << true << false << QList<qint64>{0, 0} << QList<qint64>{0} << qint64(0);
    }
    void readMarkId()
    {
        QFETCH(bool, atBottom);
        QFETCH(bool, hasNewer);
        QFETCH(QList<qint64>, window);
        QFETCH(QList<qint64>, inView);
        QFETCH(qint64, id);
        QList<MessagePtr> ms;
        for (qint64 i : window)
            ms.append(msg(i));
        QCOMPARE(conversation::readMarkId(atBottom, hasNewer, ms, inView), id);
    }

    // Besides the answer, the rows fix the order of the tests: the foreground is asked only after
    // held, member and visible have passed, and before covered is looked at, which is why the
    // covered row still counts one call.
    void readGate_data()
    {
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("member");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("foreground");
        QTest::addColumn<bool>("covered"); // a page, card or dialog over the chat, in either layout
        QTest::addColumn<bool>("may");
        QTest::addColumn<int>("asked"); // how often the foreground test ran
        QTest::newRow("all met") << true << true << true << true << false << true << 1;
        QTest::newRow("chat not held") << false << true << true << true << false << false << 0;
        QTest::newRow("not a member") << true << false << true << true << false << false << 0;
        QTest::newRow("window not visible: foreground not asked")
                << true << true << false << true << false << false << 0;
        QTest::newRow("another app in front") << true << true << true << false << false << false << 1;
        QTest::newRow("covered") << true << true << true << true << true << false << 1;
    }
    void readGate()
    {
        QFETCH(bool, held);
        QFETCH(bool, member);
        QFETCH(bool, visible);
        QFETCH(bool, foreground);
        QFETCH(bool, covered);
        QFETCH(bool, may);
        QFETCH(int, asked);
        int calls = 0;
        // The values are matched to the fields by position, so the order here must follow the
        // declaration of ReadGate. The lambda counts its calls through a reference, which shows
        // whether the gate stopped before reaching it.
        ReadGate g{held, member, visible,
                   [&] {
                       ++calls;
                       return foreground;
                   },
                   covered};
        QCOMPARE(mayMarkRead(g), may);
        QCOMPARE(calls, asked);
    }

    // Joins the gate and the choice of the id. Membership alone opens or closes the gate here, as
    // the single conditions have their own table above.
    void readMark_data()
    {
        QTest::addColumn<bool>("member"); // the gate: open for a member
        QTest::addColumn<bool>("atBottom");
        QTest::addColumn<bool>("hasNewer");
        QTest::addColumn<QList<qint64>>("inView");
        QTest::addColumn<qint64>("id");  // 0: no mark goes out
        QTest::addColumn<int>("listed"); // how often the rows in view were listed
        QTest::newRow("scrolled up: the highest in view")
                << true << false << false << QList<qint64>{10, 12} << qint64(12) << 1;
        // Only 12 is in view but 13 is expected, so at the true bottom the id comes from the
        // window. The rows in view are still listed once.
        QTest::newRow("at the bottom: the newest confirmed")
                << true << true << false << QList<qint64>{12} << qint64(13) << 1;
        QTest::newRow("bottom of a detached window: the rows in view")
                << true << true << true << QList<qint64>{11} << qint64(11) << 1;
        QTest::newRow("nothing confirmed in view") << true << false << false << QList<qint64>{0} << qint64(0) << 1;
        // Listing the rows must wait for the gate: a closed one leaves the count at 0.
        QTest::newRow("gate closed: nothing, rows not listed")
                << false << false << false << QList<qint64>{10, 12} << qint64(0) << 0;
    }
    void readMark()
    {
        QFETCH(bool, member);
        QFETCH(bool, atBottom);
        QFETCH(bool, hasNewer);
        QFETCH(QList<qint64>, inView);
        QFETCH(qint64, id);
        QFETCH(int, listed);
        QList<MessagePtr> window;
        for (qint64 i : {10, 11, 12, 13, 0})
            window.append(msg(i));
        // The field covered is not set, so the rows with an open gate rely on it being false by
        // default.
        ReadGate gate;
        gate.chatHeld = true;
        gate.member = member;
        gate.visible = true;
        gate.foreground = [] { return true; };
        int calls = 0;
        const std::optional<qint64> mark = conversation::readMark(gate, atBottom, hasNewer, window, [&] {
            ++calls;
            return inView;
        });
        // No mark at all is compared as 0, the value the table uses for it.
        QCOMPARE(mark.value_or(0), id);
        QCOMPARE(calls, listed);
    }

    // The limit of 280 is itself still hidden. A detached window shows the button at any distance,
    // even 0, because its bottom is not the newest message.
    void downButtonAndBadge_data()
    {
        QTest::addColumn<double>("above");
        QTest::addColumn<bool>("hasNewer");
        QTest::addColumn<bool>("shown");
        QTest::newRow("at 280") << 280.0 << false << false;
        QTest::newRow("just above 280") << 280.5 << false << true;
        QTest::newRow("at the bottom, detached window") << 0.0 << true << true;
    }
    void downButtonAndBadge()
    {
        QFETCH(double, above);
        QFETCH(bool, hasNewer);
        QFETCH(bool, shown);
        QCOMPARE(showDownButton(above, hasNewer), shown);
        // The two counts are not added up: 7 unread and 3 new give 7, and the second number is
        // used only when the first is 0.
        QCOMPARE(badgeCount(7, 3), qint64(7)); // the chat's unread count first
        QCOMPARE(badgeCount(0, 3), qint64(3));
        QCOMPARE(badgeCount(0, 0), qint64(0));
    }

    // Offsets here are negative above the bottom. With a height of 600 the lines are 0.55 * 600 =
    // 330 and 0.40 * 600 = 240 above it; when the content only reaches 100 up, -240 is limited to
    // -100.
    void offsets()
    {
        // The anchor line 55 % or 40 % above the bottom, but never below the bottom.
        QCOMPARE(anchorPixels(true, 600, -2000), -330.0);
        QCOMPARE(anchorPixels(false, 600, -2000), -240.0);
        QCOMPARE(anchorPixels(false, 600, -100), -100.0);
        QCOMPARE(anchorPixels(true, 0, -100), 0.0);
        // The way down: a jump to 1200 above the bottom only beyond 3000.
        QCOMPARE(toBottomJump(5000, -6), std::optional<double>(1194));
        // The distance is measured from the bottom offset: 2994 - (-6) is exactly 3000, not beyond
        // it, so there is no jump. In the line above it is 5006, and the jump lands at 1200 + (-6)
        // = 1194.
        QCOMPARE(toBottomJump(2994, -6), std::nullopt);
    }

    // A jump's target keeps its bottom 40 % above the view's bottom while its top is in
    // view; a taller one comes down until it is whole under the day label's band, or whole
    // at all, and one taller than the view shows its top. The first unread keeps its line.
    void tallTargets_data()
    {
        QTest::addColumn<bool>("firstUnread");
        QTest::addColumn<double>("view");
        QTest::addColumn<double>("row");
        QTest::addColumn<double>("minExtent");
        QTest::addColumn<double>("top"); // the row's top edge in view coordinates
        // The usual line leaves the top at 600 - 240 - 80 = 280. A row of 324 ends exactly at 36,
        // the lower edge of the band, so it is the tallest that needs no shift.
        QTest::newRow("short target: the usual line") << false << 600.0 << 80.0 << -2000.0 << 280.0;
        QTest::newRow("just fits above the line") << false << 600.0 << 324.0 << -2000.0 << 36.0;
        // On the usual line the top would be at 600 - 240 - 420 = -60, out of view, so the row
        // comes down until its top is at 36.
        QTest::newRow("an album: whole, under the band") << false << 600.0 << 420.0 << -2000.0 << 36.0;
        // Under the band it would end at 36 + 580 = 616, past the view, so it rests on the view's
        // bottom and its top is at 600 - 580 = 20.
        QTest::newRow("fits the view, not the band") << false << 600.0 << 580.0 << -2000.0 << 20.0;
        QTest::newRow("as tall as the view") << false << 600.0 << 600.0 << -2000.0 << 0.0;
        QTest::newRow("taller than the view: its top") << false << 600.0 << 900.0 << -2000.0 << 0.0;
        // The band would need an offset of -144, but the content allows only -40, so the top ends
        // at 600 - 40 - 420 = 140.
        QTest::newRow("near the bottom: the bottom holds") << false << 600.0 << 420.0 << -40.0 << 140.0;
        // No shift for height here: 600 - 330 - 420 = -150, and the top stays out of view.
        QTest::newRow("first unread: its line") << true << 600.0 << 420.0 << -2000.0 << -150.0;
        QTest::newRow("a view of no height") << false << 0.0 << 300.0 << -2000.0 << 0.0;
    }
    void tallTargets()
    {
        QFETCH(bool, firstUnread);
        QFETCH(double, view);
        QFETCH(double, row);
        QFETCH(double, minExtent);
        const double pixels = anchorPixels(firstUnread, view, minExtent, row);
        // The anchor line (the row's bottom edge) sits at view + pixels from the view's top.
        QTEST(view + pixels - row, "top");
    }

    // Which parts of the frame a chat's change reaches: the parts written as letters,
    // h header, p pinned bar, l its list asked for again, b bottom, a area note,
    // o overlays, r rows in view, w all of it.
    void framePartsOfChat_data()
    {
        QTest::addColumn<ChatChanges>("changes");
        QTest::addColumn<QString>("parts");
        // Compared with the next row, it is unread that brings the overlays: lastMessage and order
        // appear in both, and the next row reaches nothing.
        QTest::newRow("incoming message") << (ChatChange::lastMessage | ChatChange::unread | ChatChange::order) << "o";
        QTest::newRow("own message confirmed")
                << (ChatChange::lastMessage | ChatChange::pending | ChatChange::order) << "";
        // A single flag is wrapped in ChatChanges because the bare enum value is not the column's
        // type; flags joined with | already are.
        QTest::newRow("typing") << ChatChanges(ChatChange::typing) << "h";
        QTest::newRow("pin") << ChatChanges(ChatChange::pins) << "l";
        QTest::newRow("read by the peer") << ChatChanges(ChatChange::readMarks) << "r";
        QTest::newRow("renamed") << ChatChanges(ChatChange::title) << "h";
        QTest::newRow("online count") << ChatChanges(ChatChange::online) << "h";
        QTest::newRow("made admin") << ChatChanges(ChatChange::role) << "hpb";
        QTest::newRow("muted") << ChatChanges(ChatChange::settings) << "hb";
        QTest::newRow("draft") << ChatChanges(ChatChange::draft) << "";
        QTest::newRow("invite link") << ChatChanges(ChatChange::invite) << "";
        QTest::newRow("kind and description") << ChatChanges(ChatChange::info) << "hba";
        // A reset sets the whole-frame flag in place of the single parts, but the rows in view are
        // still named separately.
        QTest::newRow("a reset") << allChatChanges << "wr";
    }
    void framePartsOfChat()
    {
        QFETCH(ChatChanges, changes);
        QTEST(partLetters(framePartsFor(changes)), "parts");
    }

    // What a user's change reaches depends on the role in this chat: the peer of a private chat,
    // someone typing, or neither.
    void framePartsOfUser_data()
    {
        QTest::addColumn<UserChanges>("changes");
        QTest::addColumn<bool>("peer");
        QTest::addColumn<bool>("typist");
        QTest::addColumn<QString>("parts");
        QTest::newRow("peer online") << UserChanges(UserChange::presence) << true << false << "h";
        QTest::newRow("someone else online") << UserChanges(UserChange::presence) << false << false << "";
        QTest::newRow("peer blocked") << UserChanges(UserChange::blocked) << true << false << "b";
        QTest::newRow("peer renamed") << UserChanges(UserChange::name) << true << false << "hbr";
        QTest::newRow("typist renamed") << UserChanges(UserChange::name) << false << true << "hr";
        // The rows are reached with both roles false, since any user may have sent a message in
        // view.
        QTest::newRow("sender's new photo") << UserChanges(UserChange::photo) << false << false << "r";
        QTest::newRow("typist's bio") << UserChanges(UserChange::info) << false << true << "";
    }
    void framePartsOfUser()
    {
        QFETCH(UserChanges, changes);
        QFETCH(bool, peer);
        QFETCH(bool, typist);
        QTEST(partLetters(framePartsFor(changes, peer, typist)), "parts");
    }

    void droppedFilesKeepOrder()
    {
        QTemporaryDir dir;
        // The names run against the alphabet, b.txt before a.png, so a result sorted by name would
        // fail.
        const QString a = dir.filePath(QStringLiteral("b.txt")), b = dir.filePath(QStringLiteral("a.png"));
        for (const QString &p : {a, b}) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        // Of the five, the folder, the missing file and the web address must drop out, and the two
        // real files keep the order in which they were dropped.
        const QList<QUrl> urls{QUrl::fromLocalFile(a), QUrl::fromLocalFile(dir.filePath(QStringLiteral("folder"))),
                               QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.txt"))),
                               QUrl(QStringLiteral("https://example.com/x.png")), QUrl::fromLocalFile(b)};
        QCOMPARE(droppedFiles(urls), (QStringList{a, b}));
    }

    void sameDayIsLocal()
    {
        // Moscow time in tests: 20:58 and 21:01 UTC fall on two local days.
        const QDateTime a = QDateTime(QDate(2024, 3, 5), QTime(20, 58), Qt::UTC).toLocalTime();
        const QDateTime b = QDateTime(QDate(2024, 3, 5), QTime(21, 1), Qt::UTC).toLocalTime();
        QVERIFY(!sameDay(a, b));
        // A minute after 23:58 is 23:59, still before local midnight.
        QVERIFY(sameDay(a, a.addSecs(60)));
    }
};

// Starts a QCoreApplication without a GUI, so the rules tested here must not need widgets or a
// screen.
QTEST_GUILESS_MAIN(TestChatScreenRules)
#include "tst_chat_screen_rules.moc"
