// The conversation header's rules from tables: the status line and its colour, the chat
// menu's entries, the selection bar's buttons, the search counter and the back order;
// and the in-chat search and pinned list state holders with scripted replies.

#include "ui/screens/conversation/chat_search.h"
#include "ui/screens/conversation/header_rules.h"
#include "ui/screens/conversation/pinned_bar.h"

#include "core/errors.h"
#include "core/format.h"

#include <QCoro/QCoroSignal>
#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

using namespace conversation;

namespace {

// Sets only the id, type and counts; tests that depend on the role, membership, mute time or
// permissions set those on the returned chat.
Chat chatOf(const QString &type, qint64 members = 0, qint64 online = 0)
{
    Chat c;
    c.id = 5;
    c.type = type;
    c.membersCount = members;
    c.onlineCount = online;
    return c;
}

// Full names on purpose for the status rows: "Anna Petrova" has to come out as "Anna". Ids outside
// the three get "User".
QString name(qint64 id)
{
    switch (id) {
    case 11:
        return QStringLiteral("Anna Petrova");
    case 12:
        return QStringLiteral("Boris");
    case 13:
        return QStringLiteral("Vera K");
    }
    return QStringLiteral("User");
}

// A reply the test hands out when it chooses: each request waits on its own signal.
// The event loop's next passes: a reply handed over resumes whatever awaited it there.
void drain()
{
    // The second pass runs what the first one queued. Tests call this before checking that nothing
    // changed, where there is no condition to wait for.
    for (int i = 0; i < 2; ++i)
        QCoreApplication::processEvents();
}

// Hands out replies in whatever order the test picks. Each request() call adds an entry to asked
// and stays suspended until answer() or failAt() settles that entry by its index, so an older
// request can be made to finish after a newer one.
class Replies : public QObject {
    Q_OBJECT
public:
    // The coroutine keeps one copy of this and asked keeps another. The shared pointers make both
    // see the same outcome, even after asked has grown and moved its elements.
    struct Pending {
        QString q;
        // The optional tells "not answered yet" from an answer that is an empty list.
        std::shared_ptr<std::optional<QList<Message>>> value = std::make_shared<std::optional<QList<Message>>>();
        std::shared_ptr<bool> fail = std::make_shared<bool>(false);
    };
    // Entries are never removed, so an index stays valid for the whole test and the size is the
    // number of requests made so far.
    QList<Pending> asked;
    // The task runs at once up to its first wait, so the entry is in asked by the time the call
    // returns.
    QCoro::Task<QList<Message>> request(QString q)
    {
        Pending p;
        p.q = q;
        asked.append(p);
        QPointer<Replies> self(this);
        // All waiting requests share one signal, so each rechecks its own entry when woken. When
        // answer(1, ...) is called while request 0 is open, request 0 wakes too, finds nothing and
        // waits again.
        while (!p.value->has_value() && !*p.fail)
            co_await qCoro(this, &Replies::answered);
        // The exception's last text is the one searchFailureKeepsHits() expects to receive through
        // failed().
        if (*p.fail)
            throw ApiException(500, QStringLiteral("down"), QStringLiteral("Search is down"));
        co_return **p.value;
    }
    // The value is stored before the signal goes out; a waiter woken earlier would find its entry
    // empty and go back to waiting. The ids keep their order, so the first is the first hit.
    void answer(int i, QList<qint64> ids)
    {
        QList<Message> list;
        for (qint64 id : ids) {
            Message m;
            m.id = id;
            m.text = QStringLiteral("hit %1").arg(id);
            list.append(m);
        }
        *asked[i].value = list;
        Q_EMIT answered();
    }
    void failAt(int i)
    {
        *asked[i].fail = true;
        Q_EMIT answered();
    }
Q_SIGNALS:
    void answered();
};

} // namespace

// Makes the types known to Qt's meta-type system so that test columns can carry them. The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(ChatMenuEntry)
Q_DECLARE_METATYPE(QList<ChatMenuEntry>)
Q_DECLARE_METATYPE(BackStep)

class TestHeaderRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { L::setLanguage(QStringLiteral("en")); }

    void status_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<qint64>("members");
        QTest::addColumn<qint64>("online");
        QTest::addColumn<QString>("typing"); // "11:typing 12:voice"
        QTest::addColumn<int>("peer");       // 0 none, 1 online, 2 offline long ago
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("accent");
        QTest::newRow("saved") << "saved" << qint64(0) << qint64(0) << "" << 0 << "your notes and files" << false;
        QTest::newRow("private, peer online") << "private" << qint64(0) << qint64(0) << "" << 1 << "online" << true;
        QTest::newRow("private, peer offline")
                << "private" << qint64(0) << qint64(0) << "" << 2 << "last seen a long time ago" << false;
        QTest::newRow("private, peer unknown") << "private" << qint64(0) << qint64(0) << "" << 0 << "" << false;
        // Typing outranks the offline peer's last-seen line, and a private chat leaves out the
        // name.
        QTest::newRow("private, peer typing")
                << "private" << qint64(0) << qint64(0) << "11:typing" << 2 << "typing…" << true;
        // A single online member is not mentioned; the count appears from two on, as the next row
        // shows.
        QTest::newRow("group, one online") << "group" << qint64(40) << qint64(1) << "" << 0 << "40 members" << false;
        QTest::newRow("group, two online")
                << "group" << qint64(40) << qint64(2) << "" << 0 << "40 members, 2 online" << false;
        QTest::newRow("one member") << "group" << qint64(1) << qint64(0) << "" << 0 << "1 member" << false;
        // A channel says subscribers and leaves out the online count even at 30.
        QTest::newRow("channel") << "channel" << qint64(1200) << qint64(30) << "" << 0 << "1200 subscribers" << false;
        QTest::newRow("one typing, first word")
                << "group" << qint64(3) << qint64(0) << "11:typing" << 0 << "Anna typing…" << true;
        QTest::newRow("one recording") << "group" << qint64(3) << qint64(0) << "11:voice" << 0
                                       << "Anna recording voice…" << true;
        QTest::newRow("photo") << "group" << qint64(3) << qint64(0) << "12:photo" << 0 << "Boris sending a photo…"
                               << true;
        // An action the rules do not know is shown as plain typing instead of being dropped.
        QTest::newRow("unknown action") << "group" << qint64(3) << qint64(0) << "12:dance" << 0 << "Boris typing…"
                                        << true;
        // Only the first two names are listed, Vera is left out, and differing actions collapse
        // into the general "are typing".
        QTest::newRow("three typing, two names") << "group" << qint64(3) << qint64(0) << "11:typing 12:voice 13:typing"
                                                 << 0 << "Anna, Boris are typing…" << true;
    }
    void status()
    {
        QFETCH(QString, type);
        QFETCH(qint64, members);
        QFETCH(qint64, online);
        QFETCH(QString, typing);
        QFETCH(int, peer);
        const Chat chat = chatOf(type, members, online);
        StatusInput in;
        // The input keeps a pointer to chat, so chat has to live until both calls below are done.
        in.chat = &chat;
        in.userName = name;
        // "11:typing 12:voice" becomes the pairs (11, "typing") and (12, "voice"). Skipping empty
        // parts makes an empty column mean nobody is typing, not one broken entry.
        for (const QString &part : typing.split(u' ', Qt::SkipEmptyParts))
            in.typing.append({part.section(u':', 0, 0).toLongLong(), part.section(u':', 1)});
        // For 0 the peer stays unset, which gives the empty line. For 2 the user is offline with
        // the last-seen time left at its default, and that reads as "a long time ago".
        if (peer) {
            User u;
            u.id = 11;
            u.online = peer == 1;
            in.peer = u;
        }
        QTEST(statusLine(in), "line");
        QTEST(statusAccent(in), "accent");
    }

    void chatMenu_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("member");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<QList<ChatMenuEntry>>("entries");
        using E = ChatMenuEntry;
        // Lists compare element by element, so these rows fix the order of the entries as well as
        // their presence.
        QTest::newRow("group, wide") << "group" << true << false << true
                                     << QList<E>{E::Info, E::Mute, E::ClearHistory, E::Delete};
        // Search is a menu entry only in the narrow layout, where it comes first, and Unmute takes
        // the place of Mute.
        QTest::newRow("group, narrow, muted") << "group" << true << true << false
                                              << QList<E>{E::Search, E::Info, E::Unmute, E::ClearHistory, E::Delete};
        QTest::newRow("saved has no mute")
                << "saved" << true << false << true << QList<E>{E::Info, E::ClearHistory, E::Delete};
        // Someone outside the chat loses mute, clear and delete; Info stays, with Search added
        // when narrow.
        QTest::newRow("not a member, narrow") << "channel" << false << false << false << QList<E>{E::Search, E::Info};
        QTest::newRow("not a member, wide") << "group" << false << false << true << QList<E>{E::Info};
    }
    void chatMenu()
    {
        QFETCH(QString, type);
        QFETCH(bool, member);
        QFETCH(bool, muted);
        QFETCH(bool, wide);
        Chat c = chatOf(type);
        c.member = member;
        // The mute is an end time in epoch seconds, so an hour ahead is still in force while the
        // row runs, and 0 means not muted.
        c.mutedUntil = muted ? QDateTime::currentSecsSinceEpoch() + 3600 : 0;
        QTEST(chatMenuEntries(c, wide), "entries");
    }

    void selectionButtons_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("member");
        QTest::addColumn<int>("selected");
        QTest::addColumn<bool>("text");
        QTest::addColumn<QString>("shown"); // r c f d
        QTest::newRow("one in a group") << "group"
                                        << "member" << true << 1 << true << "rcfd";
        // Reply needs exactly one selected message, while copy, forward and delete still work on
        // several.
        QTest::newRow("two: no reply") << "group"
                                       << "member" << true << 2 << true << "cfd";
        QTest::newRow("one without text") << "private"
                                          << "member" << true << 1 << false << "rfd";
        // A plain subscriber cannot reply in a channel but an admin can, as the next row shows.
        QTest::newRow("channel subscriber") << "channel"
                                            << "member" << true << 1 << true << "cfd";
        QTest::newRow("channel admin") << "channel"
                                       << "admin" << true << 1 << true << "rcfd";
        QTest::newRow("not a member") << "group"
                                      << "member" << false << 1 << true << "cf";
    }
    void selectionButtons()
    {
        QFETCH(QString, type);
        QFETCH(QString, role);
        QFETCH(bool, member);
        QFETCH(int, selected);
        QFETCH(bool, text);
        Chat c = chatOf(type);
        c.role = role;
        c.member = member;
        // Qualified because the test slot has the same name and would hide the free function
        // inside this class.
        const SelectionButtons b = conversation::selectionButtons(c, selected, text);
        QString shown;
        if (b.reply)
            shown += u'r';
        if (b.copy)
            shown += u'c';
        if (b.forward)
            shown += u'f';
        if (b.del)
            shown += u'd';
        QTEST(shown, "shown");
    }

    void counterAndBack()
    {
        // One letter is too short to search, so the counter stays blank even though there are 3
        // hits.
        QCOMPARE(searchCounter(QStringLiteral("a"), 3, 0, false), QString());
        // The text has two letters once trimmed, enough for a search, so zero hits are reported as
        // "none".
        QCOMPARE(searchCounter(QStringLiteral(" ab "), 0, 0, false), QStringLiteral("none"));
        // The index counts from 0 and the counter from 1, so index 2 of 3 hits reads "3 / 3".
        QCOMPARE(searchCounter(QStringLiteral("ab"), 3, 2, false), QStringLiteral("3 / 3"));
        QCOMPARE(searchCounter(QStringLiteral("ab"), 3, 0, true), QString());
        // Back undoes one layer at a time: the selection goes first, then the search, and only
        // then does the composer get its turn.
        QCOMPARE(backStep(true, true), BackStep::ClearSelection);
        QCOMPARE(backStep(false, true), BackStep::StopSearch);
        QCOMPARE(backStep(false, false), BackStep::Composer);
    }

    // Only the last text within the pause goes out; a reply for an older text or for a
    // closed search fills nothing; busy follows the newest request.
    void searchRequestsAndStaleReplies()
    {
        Replies r;
        // The search holds a lambda that refers to r, so r is declared first and destroyed last.
        // The pause is 30 milliseconds.
        ChatSearch s([&r](QString q) { return r.request(q); }, 30);
        QSignalSpy jumps(&s, &ChatSearch::jump);
        s.start();
        s.setText(QStringLiteral("a"));
        // Without this wait the zero below would prove nothing, since the request might just not
        // have gone out yet. After it, zero means that a single letter is refused.
        QVERIFY(testwait::until([&s] { return !s.timerPending(); })); // the pause has ended
        QCOMPARE(r.asked.size(), 0);
        s.setText(QStringLiteral("ab"));
        s.setText(QStringLiteral("abc"));
        QTRY_COMPARE(r.asked.size(), 1);
        QCOMPARE(r.asked[0].q, QStringLiteral("abc"));
        QVERIFY(s.busy());
        // A second search while the first runs; the first ends last.
        s.setText(QStringLiteral("abcd"));
        QTRY_COMPARE(r.asked.size(), 2);
        // The newer request is answered while the older one is still open. Its first hit, 7, has
        // to be jumped to at once.
        r.answer(1, {7, 6, 5});
        QTRY_VERIFY(!s.busy());
        QCOMPARE(s.hits().size(), 3);
        QCOMPARE(jumps.size(), 1);
        QCOMPARE(jumps.at(0).at(0).toLongLong(), qint64(7));
        r.answer(0, {1});
        drain();
        QCOMPARE(s.hits().size(), 3); // the older text's reply is dropped
        QVERIFY(!s.busy());
        // Three steps over three hits: the index goes 0, 1, 2 and then stays at 2, because
        // stepping stops at the oldest hit instead of wrapping.
        s.step(+1);
        s.step(+1);
        s.step(+1);
        QCOMPARE(s.index(), 2);
        QVERIFY(!s.canOlder());
        QVERIFY(s.canNewer());
        QCOMPARE(jumps.last().at(0).toLongLong(), qint64(5));

        // Closing the search: the pending pause never fires, a running reply fills nothing.
        s.setText(QStringLiteral("xyz"));
        QVERIFY(s.timerPending());
        s.stop();
        QVERIFY(!s.timerPending());
        drain();
        QCOMPARE(r.asked.size(), 2);
        s.start();
        s.setText(QStringLiteral("xyz"));
        QTRY_COMPARE(r.asked.size(), 3);
        s.stop();
        // Request 2 was still running when the search closed. Its hit 9 must not reach the list or
        // cause a jump, so the last jump is still 5.
        r.answer(2, {9});
        drain();
        QVERIFY(s.hits().isEmpty());
        QCOMPARE(jumps.last().at(0).toLongLong(), qint64(5));
        QVERIFY(!s.busy());
    }

    void searchFailureKeepsHits()
    {
        Replies r;
        ChatSearch s([&r](QString q) { return r.request(q); }, 10);
        QSignalSpy failed(&s, &ChatSearch::failed);
        s.start();
        s.setText(QStringLiteral("ab"));
        QTRY_COMPARE(r.asked.size(), 1);
        r.answer(0, {3, 2});
        QTRY_COMPARE(s.hits().size(), 2);
        s.setText(QStringLiteral("abc"));
        QTRY_COMPARE(r.asked.size(), 2);
        r.failAt(1);
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("Search is down"));
        // The two hits belong to "ab": the failed search for "abc" leaves them in place and only
        // clears busy.
        QCOMPARE(s.hits().size(), 2);
        QVERIFY(!s.busy());
    }

    // The list starts at its last message and steps towards the first, wrapping; a reply
    // overtaken by a newer count is dropped; a count of 0 asks nothing; a failed load
    // leaves the list, and the next count change asks again.
    void pinnedFollowsTheCount()
    {
        Replies r;
        // The text "pins" is just a label for Replies; what matters is how often the list is
        // requested.
        PinnedMessages pins([&r] { return r.request(QStringLiteral("pins")); });
        pins.follow(0);
        QCOMPARE(r.asked.size(), 0);
        pins.follow(3);
        QCOMPARE(r.asked.size(), 1);
        pins.follow(3);
        QCOMPARE(r.asked.size(), 1);
        pins.follow(2);
        QTRY_COMPARE(r.asked.size(), 2);
        r.answer(1, {10, 20});
        QTRY_COMPARE(pins.pinned().size(), 2);
        // Three pins from the overtaken request would replace the two loaded ones if replies were
        // taken in order of arrival.
        r.answer(0, {10, 20, 30}); // the older request answers last
        drain();
        QCOMPARE(pins.pinned().size(), 2);
        QCOMPARE(pins.index(), 1);
        QCOMPARE(pinnedTitle(pins.index(), 2), QStringLiteral("Pinned message 2 of 2"));
        // A tap returns the message at the current index and then moves one towards the first: 20
        // at index 1, then 10 at index 0, then back round to index 1.
        QCOMPARE(pins.tap(), qint64(20));
        QCOMPARE(pins.index(), 0);
        QCOMPARE(pins.tap(), qint64(10));
        QCOMPARE(pins.index(), 1);

        pins.follow(5);
        QTRY_COMPARE(r.asked.size(), 3);
        r.failAt(2);
        drain();
        QCOMPARE(pins.pinned().size(), 2);
        // Repeating the count does not ask again even though its load failed; it takes a different
        // count, as below, or retry().
        pins.follow(5);
        QCOMPARE(r.asked.size(), 3);
        pins.follow(1);
        QTRY_COMPARE(r.asked.size(), 4);
        r.answer(3, {40});
        QTRY_COMPARE(pins.pinned().size(), 1);
        QCOMPARE(pinnedTitle(0, 1), QStringLiteral("Pinned message"));
        // A count of 0 empties the list immediately and sends no request, so the total stays at 4.
        pins.follow(0);
        QVERIFY(pins.pinned().isEmpty());
        QCOMPARE(r.asked.size(), 4);
    }

    // A load that failed leaves the list owed: the next reconnection asks again (as does a
    // change of the count). A list that loaded, a failure that a newer request overtook
    // and a count gone to 0 owe nothing. Steps: "f<n>" the count becomes n, "x<i>" request
    // i fails, "a<i>" request i answers with two pins, "r" the connection is back.
    void pinnedAskedAgainAfterAFailure_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("asked");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<int>("pins");
        // f2 sends request 0, x0 fails it, r sends request 1 and a1 fills the list: two requests,
        // no failure left, two pins.
        QTest::newRow("failed, then the connection is back") << "f2 x0 r a1" << 2 << false << 2;
        QTest::newRow("failed twice: asked again each time") << "f2 x0 r x1 r a2" << 3 << false << 2;
        QTest::newRow("failed, then the count changed") << "f2 x0 f3 a1 r" << 2 << false << 2;
        QTest::newRow("failed, still owed until the connection is back") << "f2 x0" << 1 << true << 0;
        QTest::newRow("loaded: a reconnection asks nothing") << "f2 a0 r" << 1 << false << 2;
        QTest::newRow("the failure overtaken by a newer request") << "f2 f3 a1 x0 r" << 2 << false << 2;
        // The drop to 0 cancels what was owed, so the reconnection adds nothing to the single
        // request.
        QTest::newRow("failed, then the count went to 0") << "f2 x0 f0 r" << 1 << false << 0;
    }
    void pinnedAskedAgainAfterAFailure()
    {
        QFETCH(QString, steps);
        Replies r;
        PinnedMessages pins([&r] { return r.request(QStringLiteral("pins")); });
        for (const QString &step : steps.split(u' ')) {
            // The digits after the letter are the count or the request index. A lone "r" gives 0,
            // which its case does not use.
            const int n = step.mid(1).toInt();
            switch (step.at(0).toLatin1()) {
            case 'f':
                pins.follow(n);
                break;
            case 'x':
                r.failAt(n);
                // Overtaken, the failure leaves no mark; otherwise it is the mark.
                if (n == r.asked.size() - 1)
                    QVERIFY(testwait::until([&] { return pins.failed(); }));
                break;
            case 'a':
                r.answer(n, {10, 20});
                // The reply resumes the waiting load through the event loop, so the step ends only
                // once the pins are there. Otherwise the next step could run against the old
                // state.
                QVERIFY(testwait::until([&] { return pins.pinned().size() == 2; }));
                break;
            case 'r':
                pins.retry();
                break;
            }
        }
        // Sizes are wider than int, and QTEST needs the same type as the column, hence the cast.
        QTEST(int(r.asked.size()), "asked");
        QTEST(pins.failed(), "failed");
        QTEST(int(pins.pinned().size()), "pins");
    }

    void canPin_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("permission");
        QTest::addColumn<bool>("can");
        // Private and saved chats allow pinning whatever the permission says; both rows have it
        // off.
        QTest::newRow("private") << "private"
                                 << "member" << false << true;
        QTest::newRow("saved") << "saved"
                               << "member" << false << true;
        // In a channel the role decides: a subscriber is refused even with the permission on, and
        // an admin is allowed with it off.
        QTest::newRow("channel subscriber") << "channel"
                                            << "member" << true << false;
        QTest::newRow("channel admin") << "channel"
                                       << "admin" << false << true;
        // In a group a plain member depends on the permission, while the owner in the last row
        // does not need it.
        QTest::newRow("group member without the permission") << "group"
                                                             << "member" << false << false;
        QTest::newRow("group member with it") << "group"
                                              << "member" << true << true;
        QTest::newRow("group owner") << "group"
                                     << "owner" << false << true;
    }
    void canPin()
    {
        QFETCH(QString, type);
        QFETCH(QString, role);
        QFETCH(bool, permission);
        Chat c = chatOf(type);
        c.role = role;
        c.permissions.pin = permission;
        QTEST(conversation::canPin(c), "can");
    }
};

// Both Replies and the test class carry Q_OBJECT in this .cpp, and Replies sits in an unnamed
// namespace, so the moc output has to be included at the end, after both are defined.
QTEST_MAIN(TestHeaderRules)
#include "tst_header_rules.moc"
