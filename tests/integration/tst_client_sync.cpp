// The client in step with the server: live frames, gaps and the paged catch-up, the
// full reload, every update type, typing and presence, incoming-message events, and
// users and chats fetched on demand.

#include "fake_device.h"

#include "core/app.h"
#include "core/ops/chats.h"
#include "core/chat_controller.h"
#include "core/client_wire.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using testserver::Match;
using testserver::TestServer;

namespace {

// Counts exact matches of method and path, so whatever else requests(path) returns is left out: a
// GET of /api/v1/chats/7 does not raise the count for /api/v1/chats. The tests call
// clearRequests() first, so the number covers only the step under test.
int countRequests(TestServer &s, const QString &method, const QString &path)
{
    int n = 0;
    for (const auto &r : s.requests(path))
        if (r.method == method && r.path == path)
            ++n;
    return n;
}

// Writes the object out as text and parses it again, so a hand-built update reaches the client in
// the document type that parseJson gives, not as a Qt object. Callers that go on using a part of
// the document hold the pointer in a variable; the others use it within one expression.
json::DocPtr doc(const QJsonObject &o) { return parseJson(QJsonDocument(o).toJson(QJsonDocument::Compact)); }

// Hands one update straight to the client, with no socket and no server in between, so the result
// can be checked on the next line without waiting. Passing live = false applies it the way a
// catch-up page would.
void apply(QClient *c, const QJsonObject &update, bool live = true) { inside(c).apply(*doc(update), live); }

// The date grows with the id, so a message with a higher id is also the later one and the two
// orders cannot disagree in a test. Further fields, such as "edited" or "service", are inserted by
// the caller.
QJsonObject messageJson(qint64 id, qint64 chatId, qint64 senderId, const QString &text, const QString &type = "text")
{
    return QJsonObject{{"id", id},     {"chat_id", chatId}, {"sender_id", senderId}, {"date", 1700000000000LL + id},
                       {"type", type}, {"text", text}};
}

// Two users with a private chat, both clients online; `b` is the client under test.
struct Pair {
    // The expiry is set before b starts, so the client runs with it from the beginning. The chat
    // is created last, when both are online; b learns of it only through the first message, which
    // is why the tests send one and wait for the chat to appear.
    explicit Pair(TestServer *server, int typingExpiryMs = fastTimings().typingExpiryMs) : a(server), b(server)
    {
        b.timings.typingExpiryMs = typingExpiryMs;
        a.startOnline();
        b.startOnline();
        chat = server->privateChat(a.userId(), b.userId());
    }
    // Both rigs hold the server's raw pointer, so a Pair has to stay local to a test function: it
    // is then destroyed before cleanup() resets the server.
    ClientRig a;
    ClientRig b;
    qint64 chat = 0;
};

} // namespace

// Steps that cross the socket or the event loop are checked with the QTRY_ macros, which keep the
// loop running until the value is right or time runs out. A plain QCOMPARE or QVERIFY after one
// claims that the value is already settled at that moment, so swapping one kind for the other
// changes what a test proves.
class TestClientSync : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and before each data row, so every case gets a
    // new server with its own users, numbers and faults. If the server does not start, the case
    // fails here and its body is not run.
    void init()
    {
        server = std::make_unique<TestServer>();
        QVERIFY(server->start());
    }
    // Runs after the test function has returned, when the local clients that point to the server
    // are already gone.
    void cleanup() { server.reset(); }

    // Follows one chat through live, offline and live again. Nothing is read on the way, so after
    // the catch-up the unread count is 3: "one" from the live part, "two" and "three" from the
    // missed part.
    void messagesLiveAndAfterDisconnect()
    {
        Pair p(server.get());
        QClient *b = p.b.client.get();
        QSignalSpy events(b, &QClient::appEvent);
        QList<QJsonObject> acks;
        // The acks are gathered on the server's side, so an entry here means that the frame was
        // really sent and arrived, not just that the client meant to send it.
        connect(server.get(), &TestServer::frameReceived, this, [&](qint64, const QJsonObject &f) {
            if (f.value("t").toString() == "ack")
                acks.append(f);
        });

        // The first message of a chat the client does not know yet: fetched, then reported.
        const qint64 first = server->sendMessage(p.a.userId(), p.chat, "one").value("id").toInteger();
        QTRY_VERIFY(b->chats().contains(p.chat));
        QTRY_COMPARE(eventsOf<IncomingMessage>(events).size(), 1);
        QCOMPARE(eventsOf<IncomingMessage>(events).first().message.id, first);
        QVERIFY(!eventsOf<IncomingMessage>(events).first().silent);
        QTRY_COMPARE(acks.size(), 1);
        QCOMPARE(acks.first().value("max_id").toInteger(), first);

        // Offline: what was missed comes through the catch-up, silently.
        inside(b).ws()->stop();
        // The server has to see the socket gone before the next messages are sent; otherwise "two"
        // could still go out as a live frame and the catch-up would have less to bring.
        QTRY_COMPARE(server->socketCount(p.b.userId()), 0);
        server->sendMessage(p.a.userId(), p.chat, "two");
        const qint64 third = server->sendMessage(p.a.userId(), p.chat, "three").value("id").toInteger();
        server->clearRequests();
        inside(b).startRealtime();
        // The client turns online only after the missed updates are applied, so the last message,
        // the unread count and the number can be compared at once below.
        QTRY_COMPARE(b->conn(), ConnState::online);
        QCOMPARE(b->chats().find(p.chat)->lastMessage->id, third);
        QCOMPARE(b->chats().find(p.chat)->unread, qint64(3));
        QCOMPARE(b->pts(), server->pts(p.b.userId()));
        // One request is enough for both missed messages; a second one would mean that the client
        // asked again with nothing left to fetch.
        QCOMPARE(countRequests(*server, "GET", "/api/v1/sync"), 1);
        // The spy still holds the live event at index 0, so the two from the catch-up are at 1 and
        // 2, and only those must be silent.
        QTRY_COMPARE(eventsOf<IncomingMessage>(events).size(), 3);
        QVERIFY(eventsOf<IncomingMessage>(events).at(1).silent);
        QVERIFY(eventsOf<IncomingMessage>(events).at(2).silent);
        // The catch-up's messages are acknowledged too, with the highest id.
        QTRY_COMPARE(acks.last().value("max_id").toInteger(), third);

        // Live again.
        server->sendMessage(p.a.userId(), p.chat, "four");
        QTRY_COMPARE(b->chats().find(p.chat)->lastMessage->text, QString("four"));
        // The number must reach the store as well, since a restarted client has no other record of
        // where it stopped. The default of -1 makes a missing entry fail the comparison.
        QTRY_COMPARE(inside(b).store()->getInt("pts", -1), server->pts(p.b.userId()));
    }

    // A catch-up page of many updates tells the listeners once per chat and raises the
    // dialogs counter once, after the page is stored; its messages stay silent.
    void catchUpAnnouncesEachChatOnce()
    {
        Pair p(server.get());
        QClient *b = p.b.client.get();
        const qint64 third = server->createUser("Third").userId;
        const qint64 other = server->privateChat(third, p.b.userId());
        server->sendMessage(p.a.userId(), p.chat, "known");
        server->sendMessage(third, other, "known too");
        QTRY_VERIFY(b->chats().contains(p.chat) && b->chats().contains(other));
        QTRY_COMPARE(b->pts(), server->pts(p.b.userId()));
        // Work still running from the two first messages would raise signals of its own once the
        // spies are in place.
        QVERIFY(quiet(b));

        inside(b).ws()->stop();
        QTRY_COMPARE(server->socketCount(p.b.userId()), 0);
        qint64 last = 0;
        for (int i = 0; i < 6; ++i)
            last = server->sendMessage(p.a.userId(), p.chat, QStringLiteral("a%1").arg(i)).value("id").toInteger();
        for (int i = 0; i < 4; ++i)
            server->sendMessage(third, other, QStringLiteral("b%1").arg(i));
        // The spies are created while the client is offline and before startRealtime(), so they
        // see everything the page causes and nothing from before it.
        QSignalSpy changed(b, &QClient::chatChanged);
        QSignalSpy dialogs(&b->dialogsVersion(), &VersionCounter::changed);
        QSignalSpy events(b, &QClient::appEvent);
        server->clearRequests();
        inside(b).startRealtime();
        QTRY_COMPARE(b->conn(), ConnState::online);
        QTRY_COMPARE(b->pts(), server->pts(p.b.userId()));
        QCOMPARE(countRequests(*server, "GET", "/api/v1/sync"), 1);
        QCOMPARE(b->chats().find(p.chat)->lastMessage->id, last);

        // Signals are counted by the chat id in their first argument. A chat that was never
        // announced gives 0 from value(), so the check fails for too few signals as well as for
        // too many.
        QMap<qint64, int> perChat;
        for (const QList<QVariant> &args : std::as_const(changed))
            ++perChat[args.at(0).toLongLong()];
        QCOMPARE(perChat.value(p.chat), 1);
        QCOMPARE(perChat.value(other), 1);
        QCOMPARE(dialogs.count(), 1);
        // The incoming-message events may follow the page's application by a turn of the loop.
        QTRY_VERIFY(!eventsOf<IncomingMessage>(events).isEmpty());
        const QList<IncomingMessage> in = eventsOf<IncomingMessage>(events);
        for (const IncomingMessage &m : in)
            QVERIFY(m.silent);
        // What the listeners were told is what the store holds.
        const QList<Chat> stored = inside(b).store()->loadChats();
        const auto row = std::find_if(stored.begin(), stored.end(), [&](const Chat &x) { return x.id == p.chat; });
        QVERIFY(row != stored.end() && row->lastMessage && row->lastMessage->id == last);
    }

    // A live update whose number does not follow the client's own cannot simply be applied,
    // because something before it was missed. The client must fetch the difference, and do so
    // once.
    void gapStartsExactlyOneCatchUp()
    {
        Pair p(server.get());
        QClient *b = p.b.client.get();
        server->sendMessage(p.a.userId(), p.chat, "known");
        QTRY_VERIFY(b->chats().contains(p.chat));
        QTRY_COMPARE(b->pts(), server->pts(p.b.userId()));
        server->clearRequests();
        // The server moves its number on without sending anything. With the client at 5, number 6
        // is never delivered and the message comes as 7, which the client can tell from the 6 it
        // expects.
        server->skipPts(p.b.userId(), 1);
        server->sendMessage(p.a.userId(), p.chat, "after the gap");
        QTRY_COMPARE(b->chats().find(p.chat)->lastMessage->text, QString("after the gap"));
        QTRY_COMPARE(b->pts(), server->pts(p.b.userId()));
        // Waiting until the client is idle gives a surplus catch-up the time to show up in the
        // count; checked right away, a second request could still be on its way.
        QVERIFY(quiet(b));
        QCOMPARE(countRequests(*server, "GET", "/api/v1/sync"), 1);
        QCOMPARE(b->conn(), ConnState::online);
    }

    // Updates that arrive while a catch-up runs must be neither lost nor fetched one by one. Three
    // messages come in during the first pass, and the total is two requests: that pass and a
    // single further one for all three.
    void updatesDuringCatchUpCauseOneMorePass()
    {
        Pair p(server.get());
        QClient *b = p.b.client.get();
        server->sendMessage(p.a.userId(), p.chat, "known");
        QTRY_VERIFY(b->chats().contains(p.chat));
        QTRY_COMPARE(b->pts(), server->pts(p.b.userId()));
        server->clearRequests();
        // Holding back the first reply for 300 ms keeps the catch-up open long enough for the
        // messages below to arrive inside it. Only one reply is delayed, so the second pass runs
        // at normal speed.
        server->delayReplies(300, Match("/api/v1/sync", "GET", 1));
        server->skipPts(p.b.userId(), 1);
        server->sendMessage(p.a.userId(), p.chat, "gap");
        // The catch-up has to be running before the loop sends its messages; if they came earlier,
        // they would belong to the gap itself and the second pass would not be needed.
        QTRY_VERIFY(inside(b).syncing());
        for (int i = 7; i <= 9; ++i)
            server->sendMessage(p.a.userId(), p.chat, QString("during %1").arg(i));
        QTRY_VERIFY(!inside(b).syncing());
        QCOMPARE(b->chats().find(p.chat)->lastMessage->text, QString("during 9"));
        QCOMPARE(b->pts(), server->pts(p.b.userId()));
        QCOMPARE(countRequests(*server, "GET", "/api/v1/sync"), 2);
    }

    // When the server answers that the difference is too long, the client gives up on single
    // updates and loads the chat list instead. The list brings the last message and the new
    // number, but not the history between, so cached history can no longer be taken as complete.
    void tooLongReloadsChatList()
    {
        Pair p(server.get());
        QClient *b = p.b.client.get();
        server->sendMessage(p.a.userId(), p.chat, "known");
        QTRY_VERIFY(b->chats().contains(p.chat));
        QTRY_COMPARE(b->pts(), server->pts(p.b.userId()));
        // Marks the chat's history as cached without opening it, so that the drop can be seen
        // below.
        inside(b).cachedChats().insert(p.chat);
        // The pointer is kept until the end of the test, so the controller stays alive and the
        // check on disposed() looks at the same window that was there before the reload.
        std::shared_ptr<ChatController> window = b->controller(p.chat);
        server->clearRequests();
        server->answerTooLong(1);
        server->skipPts(p.b.userId(), 1);
        server->sendMessage(p.a.userId(), p.chat, "much later");
        QTRY_COMPARE(countRequests(*server, "GET", "/api/v1/chats"), 1);
        QTRY_COMPARE(b->chats().find(p.chat)->lastMessage->text, QString("much later"));
        QCOMPARE(b->pts(), server->pts(p.b.userId()));
        // The cached history was dropped; the window stays and reloads.
        QVERIFY(!inside(b).cachedChats().contains(p.chat));
        QVERIFY(!window->disposed());
        QTRY_COMPARE(b->conn(), ConnState::online);
    }

    // A page that promises more but has no updates and the same number would be asked for again
    // forever if the client went by "more" alone. The number has to move forward for another
    // request to make sense.
    void pageSayingMoreWithoutProgressStops()
    {
        Pair p(server.get());
        QClient *b = p.b.client.get();
        QTRY_COMPARE(b->pts(), server->pts(p.b.userId()));
        // Read only after the client has caught up, so the page built below carries exactly the
        // number the client already holds.
        const qint64 at = b->pts();
        const QByteArray page = QJsonDocument(QJsonObject{{"updates", QJsonArray()}, {"pts", at}, {"more", true}})
                                        .toJson(QJsonDocument::Compact);
        server->clearRequests();
        // The same page is prepared for 50 requests, so a client that did loop would keep getting
        // it and show up in the count. One request is expected, which leaves 49 answers for
        // clearFaults() to remove.
        server->failRequestsRaw(200, page, "application/json", Match("/api/v1/sync", "GET", 50));
        await(b->sync());
        QVERIFY(!inside(b).syncing());
        QCOMPARE(b->pts(), at);
        QCOMPARE(countRequests(*server, "GET", "/api/v1/sync"), 1);
        server->clearFaults();
    }

    // No new frame and no reconnect comes to the client's help here: after the failed request it
    // has to try again by itself, on the socket it still has.
    void failedCatchUpRetriesWhileSocketIsUp()
    {
        Pair p(server.get());
        QClient *b = p.b.client.get();
        QTRY_COMPARE(b->pts(), server->pts(p.b.userId()));
        server->clearRequests();
        server->failRequests(503, {}, Match("/api/v1/sync", "GET", 3));
        server->skipPts(p.b.userId(), 1);
        server->sendMessage(p.a.userId(), p.chat, "x");
        // The order of these two waits matters. syncing() is also false before the gap has been
        // noticed, so the request must be seen first; only then does the second wait mean that an
        // attempt has ended.
        QTRY_VERIFY(countRequests(*server, "GET", "/api/v1/sync") >= 1);
        QTRY_VERIFY(!inside(b).syncing());
        // The socket is up: the state stays updating until the retry succeeds.
        QCOMPARE(b->conn(), ConnState::updating);
        // Until here the 503 answers may still have one or more uses left; with them gone, the
        // next retry gets a real page.
        server->clearFaults();
        QTRY_COMPARE(b->conn(), ConnState::online);
        QCOMPARE(b->pts(), server->pts(p.b.userId()));
    }

    // Sends text that is no JSON, an update without its max_id and an id list with a text in it.
    // None of these may break the connection or stop the frames that follow.
    void malformedLiveUpdateIsSkipped()
    {
        Pair p(server.get());
        QClient *b = p.b.client.get();
        server->sendMessage(p.a.userId(), p.chat, "known");
        QTRY_VERIFY(b->chats().contains(p.chat));
        server->sendRawText(p.b.userId(), "{not json");
        server->pushUnnumbered(p.b.userId(), QJsonObject{{"type", "read_inbox"}, {"chat_id", p.chat}});
        server->pushUnnumbered(
                p.b.userId(),
                QJsonObject{{"type", "messages_delete"}, {"chat_id", p.chat}, {"ids", QJsonArray{1, "x"}}});
        // A valid draft goes last as a marker. Frames on one socket arrive in order, so once the
        // draft is visible, the three bad ones before it have been handled.
        server->pushUnnumbered(
                p.b.userId(),
                QJsonObject{{"type", "draft"}, {"chat_id", p.chat}, {"draft", QJsonObject{{"text", "still here"}}}});
        QTRY_VERIFY(b->chats().find(p.chat)->draft.has_value());
        QCOMPARE(b->chats().find(p.chat)->draft->text, QString("still here"));
        QCOMPARE(b->conn(), ConnState::online);
        QVERIFY(inside(b).ws()->connected());
    }

    // A page that cannot be read is rolled back and the catch-up is tried again later,
    // as after a network error; the stream is not left waiting for the next gap.
    void unreadablePageRollsBackAndRetries()
    {
        Pair p(server.get());
        QClient *b = p.b.client.get();
        server->sendMessage(p.a.userId(), p.chat, "known");
        QTRY_VERIFY(b->chats().contains(p.chat));
        QTRY_COMPARE(b->pts(), server->pts(p.b.userId()));
        // Messages are stored only for chats with cached history. Without this line the check that
        // the message is missing from the store would hold even if nothing had been rolled back.
        inside(b).cachedChats().insert(p.chat);
        const qint64 at = b->pts();
        // The update itself is well formed and comes before the fault, which is the text in "pts".
        // It shows that a page counts as a whole: what was applied from it has to go again when
        // the number cannot be read.
        const QJsonObject good{{"type", "message"}, {"message", messageJson(900001, p.chat, p.a.userId(), "ghost")}};
        const QByteArray page = QJsonDocument(QJsonObject{{"updates", QJsonArray{good}}, {"pts", "later"}})
                                        .toJson(QJsonDocument::Compact);
        server->clearRequests();
        server->failRequestsRaw(200, page, "application/json", Match("/api/v1/sync", "GET", 1));
        // Awaiting the call returns after the failed attempt but before the retry, so the old
        // number, the missing message and the updating state can all be seen in between.
        await(b->sync());
        QVERIFY(!inside(b).syncing());
        QCOMPARE(b->pts(), at);
        QVERIFY(!inside(b).store()->loadMessage(p.chat, 900001));
        QCOMPARE(b->conn(), ConnState::updating);
        // The retry gets the server's real page.
        QTRY_COMPARE(b->conn(), ConnState::online);
        // Two requests: the one that got the bad page and the one retry that got the real one.
        QCOMPARE(countRequests(*server, "GET", "/api/v1/sync"), 2);
        QCOMPARE(b->pts(), server->pts(p.b.userId()));
    }

    // An update that cannot be read, arriving live or in a catch-up page, is skipped by
    // the catch-up: the rest of the page applies and the stream goes on.
    void unreadableUpdateIsSkipped_data()
    {
        QTest::addColumn<bool>("live");
        QTest::addColumn<QString>("kind");
        // Says whether the update names its chat in "chat_id". If it does, the client can fetch
        // that chat to make up for what it could not read; if not, there is nothing to fetch.
        QTest::addColumn<bool>("namesChat");
        const QList<std::pair<const char *, bool>> kinds{
                {"read_inbox without max_id", true},      {"read_outbox with a text max_id", true},
                {"delivered without max_id", true},       {"history_clear without max_id", true},
                {"messages_delete with a text id", true}, {"messages_delete whose ids are no list", true},
                {"reactions without id", true},           {"message without an object", true},
                {"message_edit naming no chat", false},   {"chat without an object", true}};
        for (bool live : {false, true})
            for (const auto &[kind, names] : kinds)
                QTest::addRow("%s, %s", live ? "live" : "catch-up", kind) << live << QString(kind) << names;
    }
    // The live rows leave the socket up while the bad update is pushed; the catch-up rows stop it
    // first and start it again afterwards. Both ways lead through one catch-up, so the checks that
    // follow are the same.
    void unreadableUpdateIsSkipped()
    {
        QFETCH(bool, live);
        QFETCH(QString, kind);
        QFETCH(bool, namesChat);
        Pair p(server.get());
        QClient *b = p.b.client.get();
        server->sendMessage(p.a.userId(), p.chat, "known");
        QTRY_VERIFY(b->chats().contains(p.chat));
        QTRY_COMPARE(b->pts(), server->pts(p.b.userId()));
        QVERIFY(quiet(b)); // the first message's own chat fetch is over

        // Every object breaks a single rule of its type and is otherwise complete, so a row fails
        // for the reason in its name. The lookup uses at(), which throws on a misspelt kind
        // instead of pushing an empty update.
        const std::map<QString, QJsonObject> updates{
                {"read_inbox without max_id", {{"type", "read_inbox"}, {"chat_id", p.chat}, {"unread", 0}}},
                {"read_outbox with a text max_id", {{"type", "read_outbox"}, {"chat_id", p.chat}, {"max_id", "7"}}},
                {"delivered without max_id", {{"type", "delivered"}, {"chat_id", p.chat}}},
                {"history_clear without max_id", {{"type", "history_clear"}, {"chat_id", p.chat}}},
                {"messages_delete with a text id",
                 {{"type", "messages_delete"}, {"chat_id", p.chat}, {"ids", QJsonArray{1, "x"}}}},
                {"messages_delete whose ids are no list",
                 {{"type", "messages_delete"}, {"chat_id", p.chat}, {"ids", 5}}},
                {"reactions without id", {{"type", "reactions"}, {"chat_id", p.chat}, {"emoji", "🔥"}}},
                {"message without an object", {{"type", "message"}, {"chat_id", p.chat}, {"message", "hi"}}},
                {"message_edit naming no chat", {{"type", "message_edit"}}},
                {"chat without an object", {{"type", "chat"}, {"chat_id", p.chat}}}};
        const QString log = app::logPath();
        // Counts the "[async]" marks in the log, with a log that cannot be opened counting as
        // none. The file may hold entries from earlier cases, so only growth past the count taken
        // now says anything: a skipped update must leave a trace.
        auto asyncEntries = [&log] {
            QFile f(log);
            return f.open(QIODevice::ReadOnly) ? f.readAll().count("[async]") : 0;
        };
        const qsizetype logged = asyncEntries();
        server->clearRequests();

        if (!live)
            inside(b).ws()->stop();
        server->pushUpdate(p.b.userId(), updates.at(kind));
        server->sendMessage(p.a.userId(), p.chat, "after");
        if (!live)
            inside(b).startRealtime();

        QTRY_COMPARE(b->conn(), ConnState::online);
        QTRY_COMPARE(b->chats().find(p.chat)->lastMessage->text, QString("after"));
        QCOMPARE(b->pts(), server->pts(p.b.userId()));
        QVERIFY(!inside(b).syncing());
        QVERIFY(asyncEntries() > logged);
        const QString chatPath = QString("/api/v1/chats/%1").arg(p.chat);
        // A named chat is fetched exactly once to bring it up to date. For the other case the
        // client must be idle first, as a count of 0 proves nothing while a request could still
        // follow.
        if (namesChat) {
            QTRY_COMPARE(countRequests(*server, "GET", chatPath), 1);
        } else {
            QVERIFY(quiet(b));
            QCOMPARE(countRequests(*server, "GET", chatPath), 0);
        }
        // The stream goes on live.
        server->sendMessage(p.a.userId(), p.chat, "live again");
        QTRY_COMPARE(b->chats().find(p.chat)->lastMessage->text, QString("live again"));
        // Still one, even after another live message: the skipped update's number was taken over.
        // Had the client stayed in front of it, "live again" would have opened a new gap and a
        // second request.
        QCOMPARE(countRequests(*server, "GET", "/api/v1/sync"), 1);
    }

    // A failing store write is no unreadable update: the page is rolled back and the
    // catch-up tried again until the store takes it.
    void storeErrorInCatchUpIsNotSkipped()
    {
        Pair p(server.get());
        QClient *b = p.b.client.get();
        server->sendMessage(p.a.userId(), p.chat, "known");
        QTRY_VERIFY(b->chats().contains(p.chat));
        QTRY_COMPARE(b->pts(), server->pts(p.b.userId()));
        // Only a chat with cached history has its new messages written to the table, and without
        // such a write the trigger below would never fire.
        inside(b).cachedChats().insert(p.chat);
        const qint64 at = b->pts();
        // The trigger makes every insert into messages fail inside the database itself, so the
        // client meets a true SQL error on its normal path, while reads and other tables go on
        // working.
        inside(b).store()->database().exec(
                "CREATE TRIGGER no_room BEFORE INSERT ON messages BEGIN SELECT RAISE(ABORT, 'disk full'); END");
        server->clearRequests();
        inside(b).ws()->stop();
        const qint64 after = server->sendMessage(p.a.userId(), p.chat, "after").value("id").toInteger();
        inside(b).startRealtime();
        // At least two requests show that the client came back after the first failure. The exact
        // count depends on how many retries fit in before the trigger is dropped.
        QTRY_VERIFY(countRequests(*server, "GET", "/api/v1/sync") >= 2);
        QCOMPARE(b->pts(), at);
        QCOMPARE(b->conn(), ConnState::updating);
        QVERIFY(!inside(b).store()->loadMessage(p.chat, after));
        // With the trigger gone the next retry can write its page; the test does not start one
        // itself.
        inside(b).store()->database().exec("DROP TRIGGER no_room");
        QTRY_COMPARE(b->conn(), ConnState::online);
        QVERIFY(inside(b).store()->loadMessage(p.chat, after));
        QCOMPARE(b->pts(), server->pts(p.b.userId()));
    }

    // The hello frame carries the server's number, and the client decides by it whether it has
    // missed anything. The frames are passed to onFrame() directly, so the number in them can be
    // chosen freely.
    void helloRules()
    {
        Pair p(server.get());
        QClient *b = p.b.client.get();
        QTRY_COMPARE(b->pts(), server->pts(p.b.userId()));
        server->clearRequests();
        // Same number: online at once, no request.
        inside(b).onFrame(*doc(QJsonObject{{"t", "hello"}, {"pts", b->pts()}}));
        QCOMPARE(b->conn(), ConnState::online);
        QVERIFY(quiet(b));
        // The prefix takes in all API calls, so not just the catch-up but any request at all would
        // fail this.
        QCOMPARE(server->requests("/api/v1/").size(), 0);
        // No number known: a full reload even when the server says 0.
        inside(b).pts() = -1;
        inside(b).onFrame(*doc(QJsonObject{{"t", "hello"}, {"pts", 0}}));
        QTRY_COMPARE(countRequests(*server, "GET", "/api/v1/chats"), 1);
        QTRY_VERIFY(!inside(b).syncing());
        // The number comes from the reload, not from the 0 in the hello frame.
        QCOMPARE(b->pts(), server->pts(p.b.userId()));
    }

    // An account change reloads while the socket's hello may ask for a reload of its
    // own: the second request joins the first instead of resetting the list again.
    void reloadAskedForDuringReloadJoinsIt()
    {
        // The slow first reply keeps the first reload running while the second is asked for.
        Pair p(server.get());
        QClient *b = p.b.client.get();
        QTRY_COMPARE(b->pts(), server->pts(p.b.userId()));
        server->clearRequests();
        server->delayReplies(300, Match("/api/v1/chats", "GET", 1));
        QSignalSpy resets(b, &QClient::chatsReset);
        // QCoro tasks start when they are called, not when they are awaited, so the first reload
        // is already under way on the next line. Awaiting the second one first shows that it ends
        // together with the reload it joined.
        QCoro::Task<> first = inside(b).fullReload();
        QCoro::Task<> second = inside(b).fullReload();
        await(std::move(second));
        await(std::move(first));
        QCOMPARE(countRequests(*server, "GET", "/api/v1/chats"), 1);
        // One reset of the list for two calls; a second would make the views rebuild twice for the
        // same data.
        QCOMPARE(resets.count(), 1);
        QCOMPARE(b->pts(), server->pts(p.b.userId()));
        // Once it has ended, the next call reloads again.
        await(inside(b).fullReload());
        QCOMPARE(countRequests(*server, "GET", "/api/v1/chats"), 2);
    }

    // Each name picks a branch in updateTypes(). A name added here needs its branch there too,
    // because a row without one runs the common setup and nothing more.
    void updateTypes_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *k : {"message",     "late message", "own message",   "archived unmuted", "archived muted",
                              "edit",        "delete last",  "reactions",     "read_inbox",       "read_outbox",
                              "delivered",   "chat",         "chat_info",     "chat_delete",      "history_clear",
                              "draft",       "user live",    "user catch-up", "settings",         "device other",
                              "device self", "unknown type", "uncached chat"})
            QTest::newRow(k) << QString(k);
    }
    // All rows start from the same state: a private chat with two messages from a friend, m2 being
    // the last, both in the store. Updates then go in through apply(), without the server, so each
    // branch sees only the effect of its own update.
    void updateTypes()
    {
        QFETCH(QString, kind);
        ClientRig rig(server.get());
        QClient *c = rig.startOnline();
        const qint64 me = rig.userId();
        const qint64 friendId = server->createUser("Friend").userId;
        const qint64 chat = server->privateChat(friendId, me);
        server->sendMessage(friendId, chat, "m1");
        const qint64 m2 = server->sendMessage(friendId, chat, "m2").value("id").toInteger();
        QTRY_VERIFY(inside(c).chats().contains(chat) && inside(c).chats().find(chat)->lastMessage
                    && c->chats().find(chat)->lastMessage->id == m2);
        QTRY_VERIFY(c->users().contains(friendId));
        // The history is cached, as an opened window leaves it.
        inside(c).cachedChats().insert(chat);
        // The store gets a row for m2 - 1 and one for m2. "delete last" needs the earlier one to
        // fall back on, and "late message" needs it as the row to overwrite.
        inside(c).store()->saveMessages(
                QList<Message>{Message::fromJson(*doc(messageJson(m2 - 1, chat, friendId, "m1"))),
                               *c->chats().find(chat)->lastMessage});
        // Looks the chat up again on each call and returns a copy, so no pointer into the list is
        // kept across an update that may change it. It must not be called once the chat has been
        // deleted.
        auto chatNow = [&] { return *c->chats().find(chat); };
        const qint64 unread = chatNow().unread;
        const int versions = c->dialogsVersion().value();
        QSignalSpy events(c, &QClient::appEvent);

        if (kind == "message") {
            apply(c, {{"type", "message"}, {"message", messageJson(m2 + 10, chat, friendId, "new")}});
            QCOMPARE(chatNow().lastMessage->text, QString("new"));
            QCOMPARE(chatNow().unread, unread + 1);
            QVERIFY(inside(c).store()->loadMessage(chat, m2 + 10));
        } else if (kind == "late message") {
            // An id below the last one belongs into the history only: the stored text changes from
            // "m1" to "late", while the last message and the unread count stay as they were.
            apply(c, {{"type", "message"}, {"message", messageJson(m2 - 1, chat, friendId, "late")}});
            QCOMPARE(chatNow().lastMessage->id, m2);
            QCOMPARE(chatNow().unread, unread);
            QCOMPARE(inside(c).store()->loadMessage(chat, m2 - 1)->text, QString("late"));
        } else if (kind == "own message") {
            // Sent by the same account from another device: it becomes the last message but is not
            // unread.
            apply(c, {{"type", "message"}, {"message", messageJson(m2 + 10, chat, me, "from my phone")}});
            QCOMPARE(chatNow().lastMessage->text, QString("from my phone"));
            QCOMPARE(chatNow().unread, unread);
        } else if (kind == "archived unmuted" || kind == "archived muted") {
            // A new message brings an archived chat back to the main list unless the chat is
            // muted. The mute is an end time in seconds, set here to one hour from now so that it
            // is still running.
            inside(c).chats().find(chat)->archived = true;
            if (kind == "archived muted")
                inside(c).chats().find(chat)->mutedUntil = QDateTime::currentSecsSinceEpoch() + 3600;
            apply(c, {{"type", "message"}, {"message", messageJson(m2 + 10, chat, friendId, "hi")}});
            QCOMPARE(chatNow().archived, kind == "archived muted");
        } else if (kind == "edit") {
            QJsonObject m = messageJson(m2, chat, friendId, "edited");
            m.insert("edited", 1700000001);
            apply(c, {{"type", "message_edit"}, {"message", m}});
            QCOMPARE(chatNow().lastMessage->text, QString("edited"));
            QCOMPARE(inside(c).store()->loadMessage(chat, m2)->text, QString("edited"));
        } else if (kind == "delete last") {
            apply(c, {{"type", "messages_delete"}, {"chat_id", chat}, {"ids", QJsonArray{m2}}});
            QCOMPARE(chatNow().lastMessage->id, m2 - 1);
            QVERIFY(!inside(c).store()->loadMessage(chat, m2));
        } else if (kind == "reactions") {
            // The list has only emoji and counts, not who reacted. The client works out its own
            // mark from "actor_id" and "emoji": the actor is this user and the emoji is the fire,
            // so entry 1 is marked and entry 0 is not.
            const QJsonArray list{QJsonObject{{"e", "👍"}, {"c", 2}}, QJsonObject{{"e", "🔥"}, {"c", 1}}};
            apply(c,
                  {{"type", "reactions"},
                   {"chat_id", chat},
                   {"id", m2},
                   {"actor_id", me},
                   {"emoji", "🔥"},
                   {"reactions", list}});
            const QList<Reaction> r = chatNow().lastMessage->reactions;
            QCOMPARE(r.size(), 2);
            QVERIFY(!r[0].me);
            QVERIFY(r[1].me);
            QCOMPARE(inside(c).store()->loadMessage(chat, m2)->reactions, r);
            // Someone else's reaction keeps mine.
            apply(c,
                  {{"type", "reactions"},
                   {"chat_id", chat},
                   {"id", m2},
                   {"actor_id", friendId},
                   {"emoji", "👍"},
                   {"reactions", list}});
            QVERIFY(chatNow().lastMessage->reactions[1].me);
            // Reactions do not change the chat list, so the dialogs counter must not move for
            // them.
            QCOMPARE(c->dialogsVersion().value(), versions);
        } else if (kind == "read_inbox") {
            // Reading clears the manual unread mark as well as the count. The second update has
            // max_id 1, below m2, and must not move the read mark back.
            inside(c).chats().find(chat)->unreadMark = true;
            apply(c, {{"type", "read_inbox"}, {"chat_id", chat}, {"max_id", m2}, {"unread", 0}});
            QCOMPARE(chatNow().readInboxMax, m2);
            QCOMPARE(chatNow().unread, qint64(0));
            QVERIFY(!chatNow().unreadMark);
            apply(c, {{"type", "read_inbox"}, {"chat_id", chat}, {"max_id", 1}, {"unread", 4}});
            QCOMPARE(chatNow().readInboxMax, m2);
        } else if (kind == "read_outbox") {
            // A message that was read has also been delivered, so one update with 40 raises both
            // marks.
            apply(c, {{"type", "read_outbox"}, {"chat_id", chat}, {"max_id", 40}});
            QCOMPARE(chatNow().readOutboxMax, qint64(40));
            QCOMPARE(chatNow().deliveredMax, qint64(40));
        } else if (kind == "delivered") {
            // Delivery marks only rise: 30 and then 20 leaves 30, whatever order the updates come
            // in.
            apply(c, {{"type", "delivered"}, {"chat_id", chat}, {"max_id", 30}});
            apply(c, {{"type", "delivered"}, {"chat_id", chat}, {"max_id", 20}});
            QCOMPARE(chatNow().deliveredMax, qint64(30));
        } else if (kind == "chat") {
            // A chat object replaces the held one, but an empty invite does not erase a known one,
            // and the online count of 3 is carried over. Users sent along with the chat are taken
            // in too. The last update shows that an unknown chat is added even if the account is
            // no member of it.
            inside(c).chats().find(chat)->onlineCount = 3;
            QJsonObject obj = server->chatJson(chat, me);
            obj.insert("title", "renamed");
            obj.insert("invite", "");
            inside(c).chats().find(chat)->invite = "keep";
            apply(c,
                  {{"type", "chat"},
                   {"chat", obj},
                   {"users", QJsonArray{QJsonObject{{"id", 4242}, {"name", "Member"}}}}});
            QCOMPARE(chatNow().invite, QString("keep"));
            QCOMPARE(chatNow().onlineCount, qint64(3));
            QCOMPARE(c->users().value(4242).name, QString("Member"));
            apply(c, {{"type", "chat"}, {"chat", QJsonObject{{"id", 777777}, {"type", "group"}, {"member", false}}}});
            QVERIFY(c->chats().contains(777777));
        } else if (kind == "chat_info") {
            // The update leaves out three fields, and they are treated differently: a missing
            // title or member count keeps the old value, while a missing "about" empties it.
            inside(c).chats().find(chat)->title = "T";
            inside(c).chats().find(chat)->about = "A";
            inside(c).chats().find(chat)->membersCount = 5;
            apply(c, {{"type", "chat_info"}, {"chat_id", chat}, {"username", "u1"}});
            QCOMPARE(chatNow().title, QString("T"));
            QCOMPARE(chatNow().about, QString());
            QCOMPARE(chatNow().username, QString("u1"));
            QCOMPARE(chatNow().membersCount, qint64(5));
        } else if (kind == "chat_delete") {
            // The chat goes from the list together with its stored messages. The event is waited
            // for, as it is delivered later than the change itself.
            apply(c, {{"type", "chat_delete"}, {"chat_id", chat}});
            QVERIFY(!c->chats().contains(chat));
            QVERIFY(!inside(c).store()->loadMessage(chat, m2));
            QTRY_COMPARE(eventsOf<ChatRemoved>(events).size(), 1);
            QCOMPARE(eventsOf<ChatRemoved>(events).first().chatId, chat);
        } else if (kind == "history_clear") {
            // Clearing up to m2 takes both stored messages, so there is no earlier one to become
            // the last message, and nothing is left to be unread.
            apply(c, {{"type", "history_clear"}, {"chat_id", chat}, {"max_id", m2}});
            QVERIFY(!chatNow().lastMessage);
            QCOMPARE(chatNow().unread, qint64(0));
            QVERIFY(inside(c).store()->loadMessages(chat, 10).isEmpty());
        } else if (kind == "draft") {
            // A draft object sets the draft, and a JSON null in its place removes it.
            apply(c, {{"type", "draft"}, {"chat_id", chat}, {"draft", QJsonObject{{"text", "later"}, {"date", 5}}}});
            QCOMPARE(chatNow().draft->text, QString("later"));
            apply(c, {{"type", "draft"}, {"chat_id", chat}, {"draft", QJsonValue()}});
            QVERIFY(!chatNow().draft);
        } else if (kind == "user live" || kind == "user catch-up") {
            // The update has only an id and a name. The contact name and last-seen time are
            // carried over in both rows, but the online flag differs: a live update without it
            // means offline, while one from a catch-up says nothing about the present and keeps
            // it. The pointer is used only before the update is applied.
            User *known = inside(c).users().find(friendId);
            QVERIFY(known);
            known->online = true;
            known->contact = true;
            known->contactName = "Buddy";
            known->lastSeen = 99;
            apply(c, {{"type", "user"}, {"user", QJsonObject{{"id", friendId}, {"name", "New name"}}}},
                  kind == "user live");
            const User u = c->users().value(friendId);
            QCOMPARE(u.name, QString("New name"));
            QCOMPARE(u.contactName, QString("Buddy"));
            QCOMPARE(u.lastSeen, qint64(99));
            QCOMPARE(u.online, kind == "user catch-up");
            // An explicit "contact" carries nothing over.
            apply(c, {{"type", "user"}, {"user", QJsonObject{{"id", friendId}, {"contact", false}}}});
            QCOMPARE(c->users().value(friendId).contactName, QString());
        } else if (kind == "settings") {
            // The settings are also written to the store as JSON text, so they are read back and
            // parsed here.
            apply(c, {{"type", "settings"}, {"settings", QJsonObject{{"last_seen", "nobody"}}}});
            QCOMPARE(c->settings().lastSeen, QString("nobody"));
            QCOMPARE(AccountSettings::fromJsonText(inside(c).store()->get("settings")->toUtf8()).lastSeen,
                     QString("nobody"));
        } else if (kind == "device other") {
            // The second device comes from a catch-up, so it raises no event: news about a device
            // is reported only when it happens. One event is left, the live one.
            apply(c,
                  {{"type", "device"},
                   {"event", "linked"},
                   {"device", QJsonObject{{"id", 123456}, {"name", "Phone"}}}});
            apply(c, {{"type", "device"}, {"device", QJsonObject{{"id", 123457}}}}, false);
            QTRY_COMPARE(eventsOf<DeviceChanged>(events).size(), 1);
            QCOMPARE(eventsOf<DeviceChanged>(events).first().event, QString("linked"));
            QCOMPARE(eventsOf<DeviceChanged>(events).first().device.name, QString("Phone"));
        } else if (kind == "device self") {
            // The account's own device is no news to itself. drained() lets queued events through
            // first; without it the list would be empty in any case.
            QVERIFY(c->device());
            apply(c, {{"type", "device"}, {"device", QJsonObject{{"id", c->device()->id}}}});
            QVERIFY(drained(c));
            QVERIFY(eventsOf<DeviceChanged>(events).isEmpty());
        } else if (kind == "unknown type") {
            // A type this client does not know is passed over, so a newer server can send it
            // without harm.
            apply(c, {{"type", "future"}, {"chat_id", chat}});
            QCOMPARE(c->dialogsVersion().value(), versions);
        } else if (kind == "uncached chat") {
            // A chat without cached history keeps none: neither a new nor an edited
            // message lands in the store, so a later window does not take a gap for history.
            inside(c).cachedChats().remove(chat);
            inside(c).store()->clearChatMessages(chat);
            apply(c, {{"type", "message"}, {"message", messageJson(m2 + 10, chat, friendId, "new")}});
            apply(c, {{"type", "message_edit"}, {"message", messageJson(m2, chat, friendId, "edited")}});
            apply(c, {{"type", "reactions"}, {"chat_id", chat}, {"id", m2}, {"reactions", QJsonArray()}});
            QVERIFY(inside(c).store()->loadMessages(chat, 10).isEmpty());
            // The last message shown in the chat list still moves on, although nothing went into
            // the history.
            QCOMPARE(chatNow().lastMessage->id, m2 + 10);
            // Updates for chats the client does not hold change nothing.
            apply(c, {{"type", "read_inbox"}, {"chat_id", 5555555}, {"max_id", 3}});
            apply(c, {{"type", "chat_info"}, {"chat_id", 5555555}, {"title", "x"}});
            QVERIFY(!c->chats().contains(5555555));
        }
    }

    // A message may reach the client twice, by a live frame and by a catch-up, but its event must
    // come once. The highest id reported per chat is kept in notifiedMax(), and an id at or below
    // it is not reported again.
    void incomingMessageOncePerMessage()
    {
        ClientRig rig(server.get());
        QClient *c = rig.startOnline();
        const qint64 me = rig.userId();
        const qint64 friendId = server->createUser("Friend").userId;
        const qint64 chat = server->privateChat(friendId, me);
        const qint64 first = server->sendMessage(friendId, chat, "hello").value("id").toInteger();
        QTRY_VERIFY(c->chats().contains(chat));
        // The event for the first message is still queued; let it pass first.
        QTRY_COMPARE(inside(c).notifiedMax().value(chat), first);
        QVERIFY(quiet(c) && drained(c));
        QSignalSpy events(c, &QClient::appEvent);
        const QJsonObject again{{"type", "message"}, {"message", messageJson(first, chat, friendId, "hello")}};
        apply(c, again, false);
        apply(c, {{"type", "message"}, {"message", messageJson(first + 5, chat, me, "mine")}});
        // It comes from the friend and has a new id, so its type alone keeps it from being
        // reported.
        QJsonObject service = messageJson(first + 6, chat, friendId, "");
        service.insert("type", "service");
        service.insert("service", QJsonObject{{"a", "pin"}});
        apply(c, {{"type", "message"}, {"message", service}});
        // The same id comes first from a catch-up and then live. The first one is reported,
        // silently, and raises the mark to first + 7, so the live copy adds nothing.
        apply(c, {{"type", "message"}, {"message", messageJson(first + 7, chat, friendId, "next")}}, false);
        apply(c, {{"type", "message"}, {"message", messageJson(first + 7, chat, friendId, "next")}});
        QVERIFY(quiet(c) && drained(c));
        const QList<IncomingMessage> in = eventsOf<IncomingMessage>(events);
        QCOMPARE(in.size(), 1);
        QCOMPARE(in.first().message.id, first + 7);
        QVERIFY(in.first().silent);
        QCOMPARE(in.first().chat.id, chat);

        // With nothing reported yet, the read mark decides.
        inside(c).notifiedMax().clear();
        // Without a mark of its own the client falls back on what has been read: first + 15 lies
        // below first + 20, so no event follows and the count stays at 1.
        inside(c).chats().find(chat)->readInboxMax = first + 20;
        apply(c, {{"type", "message"}, {"message", messageJson(first + 15, chat, friendId, "already read")}});
        QVERIFY(quiet(c) && drained(c));
        QCOMPARE(eventsOf<IncomingMessage>(events).size(), 1);
    }

    // Acknowledging the highest id covers the lower ones, so messages that arrive close together
    // need a single frame.
    void ackCoalesces()
    {
        ClientRig rig(server.get());
        QClient *c = rig.startOnline();
        const qint64 friendId = server->createUser("Friend").userId;
        const qint64 chat = server->privateChat(friendId, rig.userId());
        const qint64 first = server->sendMessage(friendId, chat, "a").value("id").toInteger();
        QTRY_VERIFY(c->chats().contains(chat));
        QVERIFY(quiet(c) && framesIn(c, server.get())); // the first message's ack is out
        QList<QJsonObject> acks;
        connect(server.get(), &TestServer::frameReceived, this, [&](qint64, const QJsonObject &f) {
            if (f.value("t").toString() == "ack")
                acks.append(f);
        });
        // Both messages go in without a turn of the event loop between them, so the ack for the
        // first is still waiting when the second raises its id to first + 2.
        apply(c, {{"type", "message"}, {"message", messageJson(first + 1, chat, friendId, "b")}});
        apply(c, {{"type", "message"}, {"message", messageJson(first + 2, chat, friendId, "c")}});
        QTRY_COMPARE(acks.size(), 1);
        QVERIFY(quiet(c) && framesIn(c, server.get())); // a second ack would be in
        QCOMPARE(acks.size(), 1);
        QCOMPARE(acks.first().value("max_id").toInteger(), first + 2);
        QCOMPARE(acks.first().value("chat_id").toInteger(), chat);
    }

    // Runs through the short-lived state that has no number and is not caught up on: who is typing
    // and who is online. It is driven by server frames, ended by time, by a message or by the
    // closing socket.
    void typingPresenceAndClose()
    {
        // Long enough that the steps between the frames below fit inside it however slow the run.
        Pair p(server.get(), int(fastTimings().typingExpiryMs * testwait::slowness()));
        QClient *b = p.b.client.get();
        server->sendMessage(p.a.userId(), p.chat, "hi");
        QTRY_VERIFY(b->chats().contains(p.chat));
        QTRY_VERIFY(b->users().contains(p.a.userId()));

        int typingVersion = b->typingVersion().value();
        server->typing(p.a.userId(), p.chat);
        QTRY_COMPARE(b->typingIn(p.chat).value(p.a.userId()), QString("typing"));
        // The clock starts once the first frame has been seen, so the older entry has run out at
        // the latest when this clock reaches the expiry.
        QElapsedTimer since;
        since.start();
        QVERIFY(b->typingVersion().value() > typingVersion);
        // A newer frame replaces the entry; the older expiry cannot end it. The entry has to
        // age for that (half its life), then the older one's end has to pass, while the
        // newer still has half its life to go.
        const int expiry = p.b.timings.typingExpiryMs;
        QTest::qWait(expiry / 2);
        server->typing(p.a.userId(), p.chat, "voice");
        QTRY_COMPARE(b->typingIn(p.chat).value(p.a.userId()), QString("voice"));
        // With an expiry of 800 ms, "voice" is sent at 400 or later and lasts until at least 1200.
        // The check is made at 800 + 100 = 900, after the older end and before the newer one. The
        // max() keeps the wait from turning negative if the steps before took longer.
        QTest::qWait(int(std::max<qint64>(0, expiry + expiry / 8 - since.elapsed())));
        QCOMPARE(b->typingIn(p.chat).value(p.a.userId()), QString("voice"));
        QTRY_VERIFY(b->typingIn(p.chat).isEmpty());
        server->typing(p.a.userId(), p.chat);
        QTRY_VERIFY(!b->typingIn(p.chat).isEmpty());
        // A message from the typist ends the line.
        server->sendMessage(p.a.userId(), p.chat, "done typing");
        QTRY_VERIFY(b->typingIn(p.chat).isEmpty());

        int versions = b->dialogsVersion().value();
        server->sendFrame(
                p.b.userId(),
                QJsonObject{{"t", "presence"}, {"user_id", p.a.userId()}, {"online", false}, {"last_seen", 1234}});
        QTRY_COMPARE(b->users().value(p.a.userId()).lastSeen, qint64(1234));
        QVERIFY(!b->users().value(p.a.userId()).online);
        QVERIFY(b->dialogsVersion().value() > versions);
        // This frame has no "last_seen", so the time from the frame before it stays.
        server->sendFrame(p.b.userId(), QJsonObject{{"t", "presence"}, {"user_id", p.a.userId()}, {"online", true}});
        QTRY_VERIFY(b->users().value(p.a.userId()).online);
        QCOMPARE(b->users().value(p.a.userId()).lastSeen, qint64(1234));
        versions = b->dialogsVersion().value();
        // A user the client does not hold changes nothing in the list. The frame is passed in
        // directly, so the counter can be compared at once.
        inside(b).onFrame(*doc(QJsonObject{{"t", "presence"}, {"user_id", 987654321}, {"online", true}}));
        QCOMPARE(b->dialogsVersion().value(), versions);

        // The socket closing: everybody offline, every typing line gone.
        server->typing(p.a.userId(), p.chat, "voice");
        QTRY_VERIFY(!b->typingIn(p.chat).isEmpty());
        typingVersion = b->typingVersion().value();
        server->dropSockets(p.b.userId());
        // The typing line and the online flag are checked without waiting: they have to be cleared
        // by the time the state is seen to leave online. A contact is known to be present only as
        // long as the socket is up.
        QTRY_VERIFY(inside(b).conn() != ConnState::online);
        QVERIFY(b->typingIn(p.chat).isEmpty());
        QVERIFY(!b->users().value(p.a.userId()).online);
        QVERIFY(b->typingVersion().value() > typingVersion);
        // The client connects again by itself; the test only dropped the socket.
        QTRY_COMPARE(b->conn(), ConnState::online);
    }

    // Callers that ask for the same unknown user at the same time share one request, and each gets
    // the user. A failure must not stay behind as an answer, so the next call asks again.
    void oneUserFetchForManyCallers()
    {
        ClientRig rig(server.get());
        QClient *c = rig.startOnline();
        const qint64 stranger = server->createUser("Stranger").userId;
        const QString path = QString("/api/v1/users/%1").arg(stranger);
        server->clearRequests();

        // A known user comes at once, without a request.
        QVERIFY(await(c->ensureUser(rig.userId())).has_value());

        // A failed request gives none and leaves nothing behind.
        server->failRequests(500, "boom", Match(path, "GET", 1));
        QVERIFY(!await(c->ensureUser(stranger)));
        QVERIFY(!c->users().contains(stranger));

        // Neither does a reply that holds no user.
        server->failRequestsRaw(200, "{}", "application/json", Match(path, "GET", 1));
        QVERIFY(!await(c->ensureUser(stranger)));
        QVERIFY(!c->users().contains(stranger));

        // The five calls are all started before the first is awaited. Awaiting each inside the
        // loop would let it finish first, and the later ones would find the user already known.
        std::vector<QCoro::Task<std::optional<User>>> calls;
        for (int i = 0; i < 5; ++i)
            calls.push_back(c->ensureUser(stranger));
        for (auto &t : calls) {
            const std::optional<User> u = await(std::move(t));
            QVERIFY(u);
            QCOMPARE(u->name, QString("Stranger"));
        }
        // Three in all: the 500, the empty reply and one request for the five callers.
        QCOMPARE(countRequests(*server, "GET", path), 3);
        // Finished fetches are removed from the table; an entry left there would be joined by
        // later callers although nothing runs any more.
        QVERIFY(inside(c).userFetches().empty());
    }

    void chatFetchDebounceJoinAndRemoval()
    {
        ClientRig rig(server.get());
        // Longer than the five asks below take however slow the run.
        rig.timings.refreshMs = int(fastTimings().refreshMs * testwait::slowness());
        QClient *c = rig.startOnline();
        const qint64 friendId = server->createUser("Friend").userId;
        const qint64 chat = server->privateChat(friendId, rig.userId());
        server->sendMessage(friendId, chat, "hi");
        QTRY_VERIFY(c->chats().contains(chat));
        QVERIFY(quiet(c));
        const QString path = QString("/api/v1/chats/%1").arg(chat);
        server->clearRequests();

        for (int i = 0; i < 5; ++i) {
            c->refreshDialog(chat);
            QTest::qWait(20); // asked again and again while the first wait runs
        }
        // Nothing has been sent yet, as the wait is still running. The five asks then end in one
        // request, and the check after quiet() shows that no other follows.
        QCOMPARE(countRequests(*server, "GET", path), 0);
        QTRY_COMPARE(countRequests(*server, "GET", path), 1);
        QVERIFY(quiet(c));
        QCOMPARE(countRequests(*server, "GET", path), 1);

        // A fetch asked for while one runs joins it.
        server->clearRequests();
        server->delayReplies(150, Match(path, "GET", 1));
        // The task starts at once and its reply is held back, so the refresh on the next line
        // finds it running. It is awaited only after that.
        auto first = inside(c).fetchDialog(chat);
        c->refreshDialog(chat, true);
        await(std::move(first));
        QVERIFY(quiet(c));
        QCOMPARE(countRequests(*server, "GET", path), 1);

        // 404: a held chat goes, with its event; an unknown one changes nothing.
        QSignalSpy events(c, &QClient::appEvent);
        // The path is a prefix here, so the two answers serve two different chat ids.
        server->failRequests(404, "not_found", Match("/api/v1/chats/", "GET", 2));
        await(inside(c).fetchDialog(chat));
        await(inside(c).fetchDialog(9999999));
        QVERIFY(!c->chats().contains(chat));
        QTRY_COMPARE(eventsOf<ChatRemoved>(events).size(), 1);
        QCOMPARE(eventsOf<ChatRemoved>(events).first().chatId, chat);
    }

    // Covers the ways in which chats and users from replies enter the client: opening a private
    // chat, taking over a user list and taking over a single chat.
    void adoptAndOpenPrivate()
    {
        ClientRig rig(server.get());
        QClient *c = rig.startOnline();
        const qint64 me = rig.userId();
        const qint64 friendId = server->createUser("Friend").userId;
        server->clearRequests();

        // 0 and the own id both give the saved chat; asked for once, as the chat with oneself.
        const Chat saved = await(ops::chats::openPrivate(c, 0));
        QCOMPARE(saved.type, QString("saved"));
        QCOMPARE(await(ops::chats::openPrivate(c, me)).id, saved.id);
        const auto posts = server->requests("/api/v1/chats/private");
        QCOMPARE(posts.size(), 1);
        QCOMPARE(posts.first().json().value("user_id").toInteger(), me);

        const Chat direct = await(ops::chats::openPrivate(c, friendId));
        QCOMPARE(direct.peerId, friendId);
        // The new chat can be found by its peer, and the friend was taken in with it, so the next
        // openPrivate() for this user has what it needs.
        QCOMPARE(inside(c).privateChatWith(friendId), direct.id);
        QVERIFY(c->users().contains(friendId));
        // This holds only as long as all held chats have the account as a member, so it must stay
        // before the channel below is taken over.
        QCOMPARE(inside(c).store()->loadChats().size(), c->chats().size());

        // A user list holding the current user updates it without notifying; only the
        // account's own signal follows it.
        QSignalSpy changed(c, &QClient::changed);
        QSignalSpy meChanged(c, &QClient::meChanged);
        // The document is kept in a variable because json::field() gives a pointer to a part of
        // it.
        const json::DocPtr list = doc(QJsonObject{{"list", QJsonArray{QJsonObject{{"id", me}, {"name", "Renamed"}}}}});
        client_wire::adoptUsers(*c, *json::field(*list, "list"));
        QCOMPARE(inside(c).me()->name, QString("Renamed"));
        QCOMPARE(User::fromJsonText(inside(c).store()->get("me")->toUtf8()).name, QString("Renamed"));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(meChanged.size(), 1);

        // A non-member chat is held for viewing but not stored.
        const Chat viewed = client_wire::adoptChat(
                *c, *doc(QJsonObject{{"chat", QJsonObject{{"id", 31337}, {"type", "channel"}, {"member", false}}}}));
        QVERIFY(c->chats().contains(viewed.id));
        for (const Chat &stored : inside(c).store()->loadChats())
            QVERIFY(stored.id != 31337);
        // A reply without a chat has nothing to return, so it is refused with an UpdateError. The
        // flag moves the check behind the try block, where a call that returned normally fails it.
        bool refused = false;
        try {
            client_wire::adoptChat(*c, *doc(QJsonObject{{"users", QJsonArray()}}));
        } catch (const UpdateError &) {
            refused = true;
        }
        QVERIFY(refused);
    }

private:
    // Made in init() and released in cleanup(); the clients get only the raw pointer and must not
    // outlive it.
    std::unique_ptr<TestServer> server;
};

// Starts a core application without a GUI, which supplies the event loop that sockets, timers and
// the waiting macros need. The class with Q_OBJECT is defined in this source file, so the moc
// output has to be included below.
QTEST_GUILESS_MAIN(TestClientSync)
#include "tst_client_sync.moc"
