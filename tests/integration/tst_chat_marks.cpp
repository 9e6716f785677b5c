// Read marks, drafts and typing against the local server: one read post per burst with
// the highest id, replies of outdated posts ignored, drafts uploaded once after the last
// change and received by another device of the account, the own typing throttle and the
// expiry of others' typing entries.

#include "fake_device.h"

#include "core/chat_controller.h"
#include "core/store.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>

using testserver::Match;
using testserver::TestServer;

namespace {

// The read pause and the typing expiry grow with a slow run: the steps the tests take
// between marks and frames must fit inside them.
ClientTimings marksTimings()
{
    ClientTimings t = fastTimings();
    t.readMs = int(400 * testwait::slowness());
    t.draftMs = 300;
    t.typingThrottleMs = 400;
    t.typingExpiryMs = int(1000 * testwait::slowness());
    return t;
}

QClient *startWith(ClientRig &rig, const ClientTimings &timings)
{
    ClientOptions o = rig.options();
    o.timings = timings;
    rig.client.reset();
    rig.client = std::make_unique<QClient>(rig.prefs.get(), &rig.device, o);
    await(rig.client->init());
    if (!testwait::until([&] { return inside(rig.client).conn() == ConnState::online; }, 5000))
        qWarning("client did not get online");
    return rig.client.get();
}

QList<testserver::LoggedRequest> posts(TestServer &s, const QString &path, const QString &method)
{
    QList<testserver::LoggedRequest> out;
    for (const auto &r : s.requests(path))
        if (r.path == path && r.method == method)
            out.append(r);
    return out;
}

} // namespace

class TestChatMarks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        server = std::make_unique<TestServer>();
        QVERIFY(server->start());
        rig = std::make_unique<ClientRig>(server.get());
        c = startWith(*rig, marksTimings());
        QVERIFY(c && c->me());
        friendId = server->createUser(QStringLiteral("Friend")).userId;
        chatId = server->privateChat(friendId, inside(c).me()->id);
        ids.clear();
        for (int i = 0; i < 20; ++i)
            ids.append(qint64(
                    server->sendMessage(friendId, chatId, QStringLiteral("m%1").arg(i)).value(u"id").toInteger()));
        QTRY_VERIFY_WITH_TIMEOUT(inside(c).chats().find(chatId) && inside(c).chats().find(chatId)->lastMessage
                                         && c->chats().find(chatId)->lastMessage->id == ids.last(),
                                 10000);
        QTRY_COMPARE(c->chats().find(chatId)->unread, qint64(20));
        readPath = QStringLiteral("/api/v1/chats/%1/read").arg(chatId);
        draftPath = QStringLiteral("/api/v1/chats/%1/draft").arg(chatId);
        server->clearRequests();
    }
    void cleanup()
    {
        rig.reset();
        server.reset();
    }

    void burstPostsOnceWithHighestId()
    {
        const int versions = c->dialogsVersion().value();
        c->markRead(chatId, ids[9]);
        c->markRead(chatId, ids[11]);
        QTest::qWait(100); // a later mark of the same burst, well inside the read pause
        c->markRead(chatId, ids[10]);
        // Applied at once; the count waits for the server while the mark is below the end.
        const Chat *chat = c->chats().find(chatId);
        QCOMPARE(chat->readInboxMax, ids[11]);
        QCOMPARE(chat->unread, qint64(20));
        QVERIFY(c->dialogsVersion().value() >= versions + 2);
        QVERIFY(posts(*server, readPath, QStringLiteral("POST")).isEmpty());

        QTRY_COMPARE_WITH_TIMEOUT(c->chats().find(chatId)->unread, qint64(8), 5000);
        QVERIFY(quiet(c));
        const auto sent = posts(*server, readPath, QStringLiteral("POST"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].json().value(u"max_id").toInteger(), ids[11]);

        // Read to the end: zero at once.
        c->markRead(chatId, ids.last());
        QCOMPARE(c->chats().find(chatId)->unread, qint64(0));
    }

    void markBelowReadMaxClearsUnreadMark()
    {
        Chat *chat = inside(c).chats().find(chatId);
        chat->readInboxMax = ids[11];
        chat->unread = 0;
        chat->unreadMark = true;
        c->markRead(chatId, ids[2]);
        QVERIFY(!c->chats().find(chatId)->unreadMark);
        QTRY_COMPARE(posts(*server, readPath, QStringLiteral("POST")).size(), 1);
        QCOMPARE(posts(*server, readPath, QStringLiteral("POST"))[0].json().value(u"max_id").toInteger(), ids[11]);
    }

    // A read post goes out only when it can change what the server holds: a mark above the
    // read one, the unread mark, or the last message while messages count as unread; never
    // the mark of the latest post again (the unread mark aside).
    void readPostsOnlyWhatChanges_data()
    {
        QTest::addColumn<int>("readTo"); // index into ids of Chat.readInboxMax
        QTest::addColumn<bool>("mark");  // Chat.unreadMark
        QTest::addColumn<int>("unread");
        QTest::addColumn<int>("posted"); // index of the latest post's mark; -1: none
        QTest::addColumn<int>("asked");  // index given to markRead
        QTest::addColumn<int>("sent");   // index of the mark posted; -1: no post
        QTest::newRow("above the read mark") << 5 << false << 14 << 5 << 8 << 8;
        QTest::newRow("the posted mark again, unread below it") << 12 << false << 7 << 12 << 12 << -1;
        QTest::newRow("below the read mark, unread below it") << 12 << false << 7 << 12 << 10 << -1;
        QTest::newRow("the read mark another device set") << 12 << false << 7 << -1 << 12 << -1;
        QTest::newRow("unread mark, below the read mark") << 11 << true << 0 << 11 << 2 << 11;
        QTest::newRow("the last message, still counted unread") << 19 << false << 3 << -1 << 19 << 19;
        QTest::newRow("the last message again after its post") << 19 << false << 3 << 19 << 19 << -1;
        QTest::newRow("unread mark after the same post") << 19 << true << 0 << 19 << 19 << 19;
        QTest::newRow("all read") << 19 << false << 0 << -1 << 19 << -1;
    }
    void readPostsOnlyWhatChanges()
    {
        QFETCH(int, readTo);
        QFETCH(bool, mark);
        QFETCH(int, unread);
        QFETCH(int, posted);
        QFETCH(int, asked);
        QFETCH(int, sent);
        Chat *chat = inside(c).chats().find(chatId);
        chat->readInboxMax = ids[readTo];
        chat->unreadMark = mark;
        chat->unread = unread;
        if (posted >= 0)
            inside(c).readPosted().insert(chatId, ids[posted]);
        c->markRead(chatId, ids[asked]);
        // Nothing armed is nothing posted: the post only ever leaves from the chat's timer.
        QCOMPARE(inside(c).readTimers().count(chatId), size_t(sent >= 0 ? 1 : 0));
        if (sent < 0) {
            QVERIFY(posts(*server, readPath, QStringLiteral("POST")).isEmpty());
            return;
        }
        QTRY_COMPARE(posts(*server, readPath, QStringLiteral("POST")).size(), 1);
        QCOMPARE(posts(*server, readPath, QStringLiteral("POST"))[0].json().value(u"max_id").toInteger(), ids[sent]);
    }

    // The server answers a read post and echoes it to every device of the account, this one
    // included. Each changes the chat, after which the view reads again what it shows: the
    // same mark, with messages still unread below it, is posted once.
    void sameMarkPostedOnceThroughAnswerAndEcho()
    {
        const qint64 me = inside(c).me()->id;
        c->markRead(chatId, ids[7]);
        QTRY_COMPARE(posts(*server, readPath, QStringLiteral("POST")).size(), 1);
        QTRY_COMPARE(c->chats().find(chatId)->unread, qint64(12)); // the answer
        QTRY_COMPARE(c->pts(), server->pts(me));                   // and the echo
        QCOMPARE(server->updatesOf(me).last().value(u"type").toString(), QStringLiteral("read_inbox"));
        c->markRead(chatId, ids[7]); // the view's next check
        QCOMPARE(inside(c).readTimers().count(chatId), size_t(0));
        QCOMPARE(inside(c).readPosts().value(chatId), quint64(1));
        QCOMPARE(c->chats().find(chatId)->readInboxMax, ids[7]);

        // Reading on posts again, once.
        c->markRead(chatId, ids[9]);
        QTRY_COMPARE(posts(*server, readPath, QStringLiteral("POST")).size(), 2);
        QTRY_COMPARE(c->chats().find(chatId)->unread, qint64(10));
        QTRY_COMPARE(c->pts(), server->pts(me));
        c->markRead(chatId, ids[9]);
        QCOMPARE(inside(c).readTimers().count(chatId), size_t(0));
        QCOMPARE(inside(c).readPosts().value(chatId), quint64(2));
    }

    void nothingToPost_data()
    {
        QTest::addColumn<QString>("why");
        QTest::newRow("left chat") << "left";
        QTest::newRow("unknown chat") << "unknown";
        QTest::newRow("nothing unread") << "read";
    }
    void nothingToPost()
    {
        QFETCH(QString, why);
        Chat *chat = inside(c).chats().find(chatId);
        qint64 target = chatId;
        if (why == u"left") {
            chat->member = false;
        } else if (why == u"unknown") {
            target = 987654321;
        } else {
            chat->readInboxMax = ids.last();
            chat->unread = 0;
        }
        const int versions = c->dialogsVersion().value();
        c->markRead(target, ids[5]);
        QVERIFY(quiet(c));
        QVERIFY(server->requests(QStringLiteral("/api/v1/chats/")).isEmpty());
        QCOMPARE(c->dialogsVersion().value(), versions);
    }

    // A reset of the local data (the device moved to another account) while a read
    // post and a draft upload wait: neither goes out with the new account's token.
    void resetDropsWaitingPosts()
    {
        c->markRead(chatId, ids[5]);
        c->saveDraft(chatId, QStringLiteral("old account"));
        inside(c).resetLocal();
        QVERIFY(quiet(c));
        QVERIFY(server->requests(QStringLiteral("/api/v1/chats/")).isEmpty());
    }

    // The post for one id is slow to answer and a later post for a higher id answers
    // first: the slow, older count must not overwrite the newer one.
    void outdatedReadReplyIsIgnored()
    {
        server->delayReplies(900, Match(readPath, QStringLiteral("POST"), 1));
        c->markRead(chatId, ids[12]);
        QTRY_COMPARE_WITH_TIMEOUT(posts(*server, readPath, QStringLiteral("POST")).size(), 1, 5000);
        c->markRead(chatId, ids[15]);
        QTRY_COMPARE_WITH_TIMEOUT(posts(*server, readPath, QStringLiteral("POST")).size(), 2, 5000);
        QVERIFY(quiet(c)); // the slow answer has come too
        QCOMPARE(c->chats().find(chatId)->unread, qint64(4));
        QCOMPARE(c->chats().find(chatId)->readInboxMax, ids[15]);
    }

    // The server takes the read post and answers "nothing unread", but a new message comes
    // through the live connection before the answer: the message stays unread.
    void readAnswerOvertakenByAMessage()
    {
        server->holdAnswers(Match(readPath, QStringLiteral("POST"), 1));
        c->markRead(chatId, ids.last());
        QTRY_COMPARE(server->heldCount(), 1);
        server->sendMessage(friendId, chatId, QStringLiteral("still there?"));
        QTRY_COMPARE(c->chats().find(chatId)->unread, qint64(1));
        server->releaseHeld();
        QVERIFY(quiet(c));
        QCOMPARE(c->chats().find(chatId)->unread, qint64(1));
        QCOMPARE(c->chats().find(chatId)->readInboxMax, ids.last());
    }

    // Keystrokes stay in memory: the record, the store, the list's signals and the
    // upload all come once, after the pause, with the last text.
    void draftUploadsOnceAfterTheLastChange()
    {
        int versions = c->dialogsVersion().value();
        QSignalSpy changed(c, &QClient::chatChanged);
        // What the listeners see at the first signal (the server's echo of the upload
        // may bring more signals later).
        int versionAtSignal = -1;
        QString draftAtSignal;
        // The client outlives this function; the listener must not, as it writes into
        // its locals.
        QObject listening;
        connect(c, &QClient::chatChanged, &listening, [&](qint64 id) {
            if (id != chatId || versionAtSignal >= 0)
                return;
            versionAtSignal = c->dialogsVersion().value();
            draftAtSignal = c->chats().find(chatId)->draft ? c->chats().find(chatId)->draft->text : QString();
        });
        c->saveDraft(chatId, QStringLiteral("a"));
        c->saveDraft(chatId, QStringLiteral("ab"));
        c->saveDraft(chatId, QStringLiteral("abc"), ids[3]);
        QCOMPARE(c->dialogsVersion().value(), versions);
        QCOMPARE(changed.count(), 0);
        QVERIFY(!c->chats().find(chatId)->draft);
        QTRY_COMPARE(posts(*server, draftPath, QStringLiteral("PUT")).size(), 1);
        QCOMPARE(versionAtSignal, versions + 1);
        QCOMPARE(draftAtSignal, QStringLiteral("abc"));
        QCOMPARE(c->chats().find(chatId)->draft->text, QStringLiteral("abc"));
        const QList<Chat> stored = inside(c).store()->loadChats();
        const auto row = std::find_if(stored.begin(), stored.end(), [&](const Chat &x) { return x.id == chatId; });
        QVERIFY(row != stored.end() && row->draft && row->draft->text == u"abc");
        QVERIFY(quiet(c));
        auto sent = posts(*server, draftPath, QStringLiteral("PUT"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].json().value(u"text").toString(), QStringLiteral("abc"));
        QCOMPARE(sent[0].json().value(u"reply_to").toInteger(), ids[3]);

        // The same text with trailing blanks changes nothing.
        QTRY_VERIFY(c->chats().find(chatId)->draft); // the server's echo may replace the object
        versions = c->dialogsVersion().value();
        c->saveDraft(chatId, QStringLiteral("abc  "));
        c->flushDraft(chatId);
        QCOMPARE(c->dialogsVersion().value(), versions);

        // Down to blanks: the local draft goes, and the blanks are uploaded as they are.
        server->clearRequests();
        c->saveDraft(chatId, QStringLiteral("   "));
        QTRY_VERIFY(!c->chats().find(chatId)->draft);
        QTRY_COMPARE(posts(*server, draftPath, QStringLiteral("PUT")).size(), 1);
        QCOMPARE(posts(*server, draftPath, QStringLiteral("PUT"))[0].json().value(u"text").toString(),
                 QStringLiteral("   "));
    }

    // What was typed is never lost: a flush (focus lost, chat left) keeps it at once,
    // and a client that ends before the pause has it in its store at the next start.
    void draftKeptOnFlushAndQuit()
    {
        c->saveDraft(chatId, QStringLiteral("flushed"));
        c->flushDraft(chatId);
        QCOMPARE(c->chats().find(chatId)->draft->text, QStringLiteral("flushed"));
        QTRY_COMPARE(posts(*server, draftPath, QStringLiteral("PUT")).size(), 1);

        // The server's echo of that upload is in before the last keys.
        QTRY_COMPARE(c->pts(), server->pts(inside(c).me()->id));
        c->saveDraft(chatId, QStringLiteral("typed just before quitting"), ids[2]);
        rig->client.reset();
        {
            auto store = LocalStore::open(
                    QDir(rig->options().dataDir).filePath(QString::fromLatin1(LocalStore::kFileName)));
            const QList<Chat> stored = store->loadChats();
            const auto row = std::find_if(stored.begin(), stored.end(), [&](const Chat &x) { return x.id == chatId; });
            QVERIFY(row != stored.end() && row->draft);
            QCOMPARE(row->draft->text, QStringLiteral("typed just before quitting"));
            QCOMPARE(row->draft->replyTo, ids[2]);
        }
        // The next start shows it and uploads it, even if its refresh brought the server's
        // older text back first.
        server->clearRequests();
        QClient *again = startWith(*rig, marksTimings());
        QTRY_COMPARE(posts(*server, draftPath, QStringLiteral("PUT")).size(), 1);
        QCOMPARE(posts(*server, draftPath, QStringLiteral("PUT"))[0].json().value(u"text").toString(),
                 QStringLiteral("typed just before quitting"));
        QTRY_VERIFY(again->chats().find(chatId) && again->chats().find(chatId)->draft
                    && again->chats().find(chatId)->draft->text == u"typed just before quitting");
        QVERIFY(quiet(again));
        QCOMPARE(again->chats().find(chatId)->draft->text, QStringLiteral("typed just before quitting"));
    }

    void draftReachesTheOtherDevice()
    {
        const testserver::Actor second = server->addDevice(inside(c).me()->id, QStringLiteral("Laptop"));
        ClientRig other(server.get(), second.deviceId);
        QClient *b = startWith(other, marksTimings());
        QCOMPARE(b->me()->id, inside(c).me()->id);
        QTRY_VERIFY(b->chats().contains(chatId));
        auto window = b->controller(chatId);
        QSignalSpy drafts(&window->draft(), &DraftValue::changed);

        c->saveDraft(chatId, QStringLiteral("from the phone"), ids[4]);
        QTRY_VERIFY_WITH_TIMEOUT(window->draft().value().has_value(), 5000);
        QCOMPARE(window->draft().value()->text, QStringLiteral("from the phone"));
        QCOMPARE(window->draft().value()->replyTo, ids[4]);
        QCOMPARE(b->chats().find(chatId)->draft->text, QStringLiteral("from the phone"));

        // And back: the other device clears it.
        auto mine = c->controller(chatId);
        b->saveDraft(chatId, QString());
        QTRY_VERIFY(!b->chats().find(chatId)->draft);
        QTRY_VERIFY_WITH_TIMEOUT(!c->chats().find(chatId)->draft, 5000);
        QTRY_VERIFY(drafts.count() >= 1);
        QVERIFY(!mine->draft().value());
    }

    void ownTypingIsThrottled()
    {
        QStringList frames;
        QObject listening; // the server outlives this function and its locals
        connect(server.get(), &TestServer::frameReceived, &listening, [&](qint64, const QJsonObject &f) {
            if (f.value(u"t").toString() == u"typing" && f.value(u"chat_id").toInteger() == chatId)
                frames << f.value(u"action").toString();
        });
        c->sendTyping(chatId);
        c->sendTyping(chatId);                          // within the window
        c->sendTyping(chatId, QStringLiteral("voice")); // always sent
        c->sendTyping(chatId);                          // the voice frame restarted the window
        c->sendTyping(chatId, QStringLiteral("cancel"));
        // The throttle's window runs on the clock: it has to pass before the next frame.
        QTest::qWait(marksTimings().typingThrottleMs + 100);
        c->sendTyping(chatId);
        QTRY_COMPARE(frames.size(), 4);
        QVERIFY(framesIn(c, server.get()));
        QCOMPARE(frames,
                 (QStringList{QStringLiteral("typing"), QStringLiteral("voice"), QStringLiteral("cancel"),
                              QStringLiteral("typing")}));
    }

    void othersTypingExpires()
    {
        const int versions = c->typingVersion().value();
        server->typing(friendId, chatId);
        QTRY_COMPARE(c->typingIn(chatId).value(friendId), QStringLiteral("typing"));
        QElapsedTimer since;
        since.start();
        QVERIFY(c->typingVersion().value() > versions);
        // The entry ages (expiries run on the clock), then the first frame's expiry passes
        // while the second frame's is still half its life away.
        const int expiry = marksTimings().typingExpiryMs;
        QTest::qWait(expiry / 2);
        server->typing(friendId, chatId, QStringLiteral("voice"));
        QTRY_COMPARE(c->typingIn(chatId).value(friendId), QStringLiteral("voice"));
        QTest::qWait(int(std::max<qint64>(0, expiry + expiry / 8 - since.elapsed())));
        QCOMPARE(c->typingIn(chatId).value(friendId), QStringLiteral("voice"));
        QTRY_VERIFY_WITH_TIMEOUT(c->typingIn(chatId).isEmpty(), 3000);

        // "cancel" ends the entry at once.
        server->typing(friendId, chatId);
        QTRY_VERIFY(!c->typingIn(chatId).isEmpty());
        server->typing(friendId, chatId, QStringLiteral("cancel"));
        QElapsedTimer t;
        t.start();
        QTRY_VERIFY(c->typingIn(chatId).isEmpty());
        QVERIFY(t.elapsed() < marksTimings().typingExpiryMs * 9 / 10);

        // A message from the typing user ends the entry too.
        server->typing(friendId, chatId);
        QTRY_VERIFY(!c->typingIn(chatId).isEmpty());
        server->sendMessage(friendId, chatId, QStringLiteral("done"));
        QTRY_VERIFY(c->typingIn(chatId).isEmpty());
    }

    void typingOfUnknownUserFetchesItOnce()
    {
        const qint64 stranger = server->createUser(QStringLiteral("Stranger")).userId;
        const qint64 group = server->createGroup(stranger, QStringLiteral("Group"), {inside(c).me()->id});
        QTRY_VERIFY(c->chats().contains(group));
        inside(c).users().erase(stranger);
        server->clearRequests();
        server->typing(stranger, group);
        server->typing(stranger, group, QStringLiteral("voice"));
        QTRY_VERIFY(c->users().contains(stranger));
        QVERIFY(quiet(c));
        QCOMPARE(posts(*server, QStringLiteral("/api/v1/users/%1").arg(stranger), QStringLiteral("GET")).size(), 1);
        QCOMPARE(c->userName(stranger), QStringLiteral("Stranger"));
        QCOMPARE(c->typingIn(group).value(stranger), QStringLiteral("voice"));
    }

private:
    std::unique_ptr<TestServer> server;
    std::unique_ptr<ClientRig> rig;
    QClient *c = nullptr;
    qint64 friendId = 0;
    qint64 chatId = 0;
    QList<qint64> ids;
    QString readPath;
    QString draftPath;
};

QTEST_GUILESS_MAIN(TestChatMarks)
#include "tst_chat_marks.moc"
