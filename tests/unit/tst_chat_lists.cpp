// Chat-list order and filters, the unread-chat count, display names and titles, and the
// registry of at most six message windows.

#include "chat_fixture.h"

#include "core/format.h"

#include <QDateTime>
#include <QTest>

namespace {

// Builds a group chat for the ordering tests. The units differ: lastDateMs is in milliseconds,
// createdAt in seconds. With lastDateMs at 0 the chat gets no last message at all, so its activity
// has to come from createdAt or a draft.
Chat chatOf(qint64 id, qint64 pinned = 0, qint64 lastDateMs = 0, qint64 createdAt = 0)
{
    Chat c;
    c.id = id;
    c.type = QStringLiteral("group");
    c.pinned = pinned;
    c.createdAt = createdAt;
    if (lastDateMs) {
        Message m;
        m.id = id * 10;
        m.chatId = id;
        m.date = lastDateMs;
        c.lastMessage = m;
    }
    return c;
}

QList<qint64> idsOf(const QList<Chat> &list)
{
    QList<qint64> out;
    for (const Chat &c : list)
        out.append(c.id);
    return out;
}

} // namespace

class TestChatLists : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void order_data()
    {
        QTest::addColumn<QList<Chat>>("chats");
        QTest::addColumn<QList<qint64>>("expected");
        const qint64 s = 1700000000; // a whole second
        const qint64 day = 86400;

        // Pins 5 and 2 put chats 4 and 2 in front although their messages are the oldest two. The
        // rest go by message time, newest first: 3 at s+50, 5 at s+40, 1 at s+30.
        QTest::newRow("pins first, higher pin first, then activity")
                << QList<Chat>{chatOf(1, 0, (s + 30) * 1000), chatOf(2, 2, (s + 1) * 1000),
                               chatOf(3, 0, (s + 50) * 1000), chatOf(4, 5, s * 1000), chatOf(5, 0, (s + 40) * 1000)}
                << QList<qint64>{4, 2, 3, 5, 1};
        // In one unit the message stands at s+0.5 and the creation at s+1, so chat 2 leads.
        // Comparing the raw numbers would let the millisecond value win by a factor of about a
        // thousand.
        QTest::newRow("creation in seconds beats a message 500 ms into the same second")
                << QList<Chat>{chatOf(1, 0, s * 1000 + 500), chatOf(2, 0, 0, s + 1)} << QList<qint64>{2, 1};
        // If -3 were compared as a number, chat 1 would fall below chat 2, whose pin is 0. Taken
        // as unpinned, the two are equal and the later message, s+9 against s+5, puts chat 1
        // ahead.
        QTest::newRow("a negative pin counts as unpinned")
                << QList<Chat>{chatOf(1, -3, (s + 9) * 1000), chatOf(2, 0, (s + 5) * 1000), chatOf(3, 1, s * 1000)}
                << QList<qint64>{3, 1, 2};
        QTest::newRow("equal pins fall back to activity")
                << QList<Chat>{chatOf(1, 3, s * 1000), chatOf(2, 3, (s + 1) * 1000)} << QList<qint64>{2, 1};

        // The message is a day old but the draft only 60 seconds, against 3600 seconds for chat 2,
        // so the draft's date is the one that counts.
        Chat drafted = chatOf(1, 0, (s - day) * 1000);
        drafted.draft = Draft{QStringLiteral("later"), 0, s - 60};
        QTest::newRow("a fresh draft lifts a day-old chat")
                << QList<Chat>{chatOf(2, 0, (s - 3600) * 1000), drafted} << QList<qint64>{1, 2};
        // Activity is the later of message and draft: s here, not s minus a day, which keeps this
        // chat ahead of the other one at s-10.
        Chat oldDraft = chatOf(1, 0, s * 1000);
        oldDraft.draft = Draft{QStringLiteral("old"), 0, s - day};
        QTest::newRow("an older draft does not lower the chat")
                << QList<Chat>{chatOf(2, 0, (s - 10) * 1000), oldDraft} << QList<qint64>{1, 2};
    }
    // The same order is checked by two routes: mainChats() works from the stored records, sorted()
    // from the list it is handed. Both must agree, as no row contains a chat that the main list
    // would leave out.
    void order()
    {
        QFETCH(QList<Chat>, chats);
        QFETCH(QList<qint64>, expected);
        IdleClient f;
        for (const Chat &c : chats)
            inside(f.client).chats().set(c.id, c);
        QCOMPARE(idsOf(f.client->mainChats()), expected);
        QCOMPARE(idsOf(inside(f.client).sorted(chats)), expected);
    }

    void listsAndUnreadCount()
    {
        IdleClient f;
        // Mutes are judged against the real clock, so the test's times are built around the
        // present moment. The margins, an hour ahead and ten seconds back, keep the outcome the
        // same while the test runs.
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const qint64 t = now * 1000;
        Chat a = chatOf(1, 0, t - 1000);
        a.unread = 2;
        Chat mutedUnread = chatOf(2, 0, t - 2000);
        mutedUnread.unread = 5;
        mutedUnread.mutedUntil = now + 3600;
        Chat marked = chatOf(3, 0, t - 3000);
        marked.unreadMark = true;
        Chat expiredMute = chatOf(4, 0, t - 4000);
        expiredMute.unread = 1;
        expiredMute.mutedUntil = now - 10;
        // This chat has the newest activity and seven unread messages, so it would head the main
        // list and raise the count if membership were ignored.
        Chat left = chatOf(5, 0, t);
        left.member = false;
        left.unread = 7;
        Chat archived = chatOf(6, 0, t - 500);
        archived.archived = true;
        archived.unread = 3;
        // It would come before chat 6 in the archive by its date; only the missing membership
        // keeps it out.
        Chat archivedLeft = chatOf(7, 0, t);
        archivedLeft.archived = true;
        archivedLeft.member = false;
        Chat quiet = chatOf(8, 0, t - 9000);
        for (const Chat &c : {a, mutedUnread, marked, expiredMute, left, archived, archivedLeft, quiet})
            inside(f.client).chats().set(c.id, c);

        // Newest first, from t-1000 down to t-9000. A mute affects the unread count but not the
        // listing, so chat 2 keeps its place.
        QCOMPARE(idsOf(f.client->mainChats()), (QList<qint64>{1, 2, 3, 4, 8}));
        QCOMPARE(idsOf(f.client->archivedChats()), QList<qint64>{6});
        // Counted: 1 (unread), 3 (mark only), 4 (mute over). Not: muted, left, archived, quiet.
        QCOMPARE(f.client->unreadChats(), 3);
    }

    void names_data()
    {
        QTest::addColumn<qint64>("userId");
        QTest::addColumn<QString>("name");
        // The client's own user is the exception to the fallbacks below: with an empty name it
        // yields an empty string, not the text used for nameless users.
        QTest::newRow("self with an empty name") << qint64(1) << QString();
        QTest::newRow("not loaded") << qint64(99) << QStringLiteral("\u2026");
        QTest::newRow("deleted, even with a contact name") << qint64(2) << QStringLiteral("Удалённый аккаунт");
        QTest::newRow("contact name first") << qint64(3) << QStringLiteral("Mum");
        QTest::newRow("profile name") << qint64(4) << QStringLiteral("Olga");
        QTest::newRow("no name at all") << qint64(5) << QStringLiteral("Без имени");
    }
    // Every row gets the same set of users, one for each step of the choice: deleted first, then
    // contact name, then profile name, then the fallback. Id 99 is left out of the store on
    // purpose, to stand for a user not loaded yet.
    void names()
    {
        QFETCH(qint64, userId);
        QFETCH(QString, name);
        IdleClient f;
        inside(f.client).me()->name.clear();
        User deleted;
        deleted.id = 2;
        deleted.deleted = true;
        deleted.contactName = QStringLiteral("Old friend");
        deleted.name = QStringLiteral("Ivan");
        User contact;
        contact.id = 3;
        contact.contactName = QStringLiteral("Mum");
        contact.name = QStringLiteral("Maria");
        User named;
        named.id = 4;
        named.name = QStringLiteral("Olga");
        User blank;
        blank.id = 5;
        for (const User &u : {deleted, contact, named, blank})
            inside(f.client).users().set(u.id, u);
        QCOMPARE(f.client->userName(userId), name);
    }

    void actorAndTitles()
    {
        IdleClient f;
        User olga;
        olga.id = 4;
        olga.name = QStringLiteral("Olga");
        inside(f.client).users().set(4, olga);

        L::setLanguage(QStringLiteral("en"));
        QCOMPARE(f.client->actorName(IdleClient::kMe), QStringLiteral("You"));
        QCOMPARE(f.client->actorName(4), QStringLiteral("Olga"));
        L::setLanguage(QStringLiteral("ru"));
        QCOMPARE(f.client->actorName(IdleClient::kMe), QStringLiteral("Вы"));
        // The core's own fallbacks stay Russian in the English UI too.
        L::setLanguage(QStringLiteral("en"));
        QCOMPARE(f.client->actorName(77), QStringLiteral("\u2026"));

        // For saved and private chats the title field is ignored. The first has a fixed name; the
        // second takes the peer's name, and so shows the ellipsis while the peer is not stored, as
        // with peer 5 below.
        Chat saved;
        saved.type = QStringLiteral("saved");
        saved.peerId = IdleClient::kMe;
        saved.title = QStringLiteral("ignored");
        QCOMPARE(f.client->chatTitle(saved), QStringLiteral("Избранное"));
        Chat priv;
        priv.type = QStringLiteral("private");
        priv.peerId = 4;
        priv.title = QStringLiteral("ignored");
        QCOMPARE(f.client->chatTitle(priv), QStringLiteral("Olga"));
        priv.peerId = 5;
        QCOMPARE(f.client->chatTitle(priv), QStringLiteral("\u2026"));
        // A group has no peer to borrow a name from, so its title is returned as it is, even when
        // empty.
        Chat group;
        group.type = QStringLiteral("group");
        QCOMPARE(f.client->chatTitle(group), QString());

        priv.peerId = 4;
        QCOMPARE(f.client->peerOf(priv)->name, QStringLiteral("Olga"));
        // A peer id alone is not enough: the same id that found the user for a private chat gives
        // null for a group.
        group.peerId = 4;
        QVERIFY(!f.client->peerOf(group));
    }

    // Windows for chats 1..7 in turn: the seventh creation disposes the oldest window
    // that is neither the one asked for nor the open chat's.
    void seventhWindowEvicts_data()
    {
        QTest::addColumn<int>("openChat"); // 0: none
        QTest::addColumn<qint64>("evicted");
        QTest::newRow("chat 1 open") << 1 << qint64(2);
        // Chat 1 is looked up again just before the seventh window is made and is still the one to
        // go, so age means order of creation, not of last use.
        QTest::newRow("nothing open") << 0 << qint64(1);
        QTest::newRow("chat 3 open") << 3 << qint64(1);
    }
    void seventhWindowEvicts()
    {
        QFETCH(int, openChat);
        QFETCH(qint64, evicted);
        IdleClient f;
        if (openChat)
            f.client->setOpenChat(qint64(openChat));
        // Holding every controller here keeps the evicted one alive after the registry lets it go,
        // so that disposed() can still be asked of it.
        std::map<qint64, std::shared_ptr<ChatController>> made;
        for (qint64 id = 1; id <= 6; ++id)
            made[id] = f.client->controller(id);
        // A lookup neither creates nor reorders.
        QCOMPARE(f.client->controller(1), made[1]);
        QCOMPARE(inside(f.client).controllers().size(), size_t(6));
        made[7] = f.client->controller(7);
        QCOMPARE(inside(f.client).controllers().size(), size_t(6));
        for (qint64 id = 1; id <= 7; ++id) {
            QCOMPARE(made[id]->disposed(), id == evicted);
            QCOMPARE(inside(f.client).controllers().contains(id), id != evicted);
        }
        // The evicted window's holder keeps a silent object; asking again gives a new one.
        auto again = f.client->controller(evicted);
        // Asking again adds a new window to a full registry and so evicts another one; that is why
        // this comes after the loop that checks all seven.
        QVERIFY(again != made[evicted]);
        QVERIFY(!again->opened());
        QVERIFY(!again->disposed());
    }

    // Twenty windows pass through a registry of six, so fourteen have to go. The open chat's
    // window is the oldest each time and is passed over in favour of the next.
    void openChatWindowIsNeverEvicted()
    {
        IdleClient f;
        f.client->setOpenChat(qint64(1));
        auto open = f.client->controller(1);
        for (qint64 id = 2; id <= 20; ++id)
            f.client->controller(id);
        QVERIFY(!open->disposed());
        QCOMPARE(f.client->controller(1), open);
        f.client->setOpenChat(std::nullopt);
        QVERIFY(!f.client->openChatId());
    }
};

QTEST_GUILESS_MAIN(TestChatLists)
#include "tst_chat_lists.moc"
