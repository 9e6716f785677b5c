// The outbox against the local test server: sending text and files with progress, the
// order inside a chat and chats side by side, what is retried and what fails, retry and
// cancel, confirmations that lack the client id, and restarts with a queued outbox.

#include "../task_wait.h"
#include "fake_device.h"

#include "core/chat_controller.h"
#include "core/files.h"
#include "core/ops/messages.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using testserver::Match;
using testserver::TestServer;

namespace {

// Upper bound in milliseconds for a single wait. The waits poll and return as soon as their
// condition holds, so the full fifteen seconds pass only when something is wrong. The forward test
// also uses it as a settle time that is too long to run out.
constexpr int kWait = 15000;

// Used both to aim faults at a chat's posts and to look those posts up in the request log, so the
// two can't drift apart. Chat 7 gives /api/v1/chats/7/messages.
QString postsPath(qint64 chatId) { return QStringLiteral("/api/v1/chats/%1/messages").arg(chatId); }

// Client ids of the message posts to a chat, in the order the server received them.
QStringList postedIds(TestServer &s, qint64 chatId)
{
    // Lists attempts, not stored messages: a message posted twice appears twice. The retry tests
    // count on this. Method and full path are checked for each logged request, so a read of the
    // same path is not taken for a send.
    QStringList out;
    for (const auto &r : s.requests(postsPath(chatId)))
        if (r.method == u"POST" && r.path == postsPath(chatId))
            out.append(r.json().value(QStringLiteral("client_id")).toString());
    return out;
}

// Counts upload requests the server received, whatever became of them. An upload that is refused,
// delayed or left hanging counts too, which lets tests wait for the moment a request has arrived
// but is not yet answered.
int uploadCount(TestServer &s)
{
    int n = 0;
    for (const auto &r : s.requests(QStringLiteral("/api/v1/files")))
        if (r.method == u"POST" && r.path == u"/api/v1/files")
            ++n;
    return n;
}

// The server's messages of a chat, oldest first, as the given user sees them.
QList<QJsonObject> serverMessages(TestServer &s, qint64 chatId, qint64 viewer)
{
    QList<QJsonObject> out;
    for (qint64 id : s.messageIds(chatId))
        out.append(s.messageJson(id, viewer));
    return out;
}

// The list includes whatever the chat held before the test sent anything. Callers therefore either
// name the friend's greeting in the expected list or drop the first entry with mid(1).
QStringList serverTexts(TestServer &s, qint64 chatId, qint64 viewer)
{
    QStringList out;
    for (const QJsonObject &m : serverMessages(s, chatId, viewer))
        out.append(m.value(QStringLiteral("text")).toString());
    return out;
}

// Tells how many copies the server stored, where postedIds tells how often one was sent. Two posts
// with one client id should still give 1 here. Callers pass the sender's own id as the viewer.
int countWithClientId(TestServer &s, qint64 chatId, qint64 viewer, const QString &clientId)
{
    int n = 0;
    for (const QJsonObject &m : serverMessages(s, chatId, viewer))
        if (m.value(QStringLiteral("client_id")).toString() == clientId)
            ++n;
    return n;
}

// The same size and seed give the same bytes again, so a test can rebuild the expected content
// later instead of keeping it. Different seeds keep two files of one message distinguishable.
QByteArray patternBytes(qint64 size, quint32 seed)
{
    // The buffer may start uninitialized because the loop below writes each byte; bounded(256)
    // yields 0 to 255.
    QByteArray b(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (qint64 i = 0; i < size; ++i)
        b[i] = char(gen.bounded(256));
    return b;
}

// Creates the directory when needed and replaces an existing file. A short write ends the whole
// run, because a truncated file would show up later as a puzzling mismatch. The file closes when
// the function returns, so the caller can read its size from disk straight away.
QString writeFile(const QString &dir, const QString &name, const QByteArray &bytes)
{
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        qFatal("cannot write a test file");
    return path;
}

// Describes a file as if the user had just picked it. Name and size are read from disk during this
// call, so the file must exist now even if the test removes it afterwards. The file id stays
// empty, which marks the media as still to be uploaded.
OutgoingMedia fileMedia(const QString &path, MediaKind kind = MediaKind::file)
{
    OutgoingMedia m;
    m.kind = kind;
    m.localPath = path;
    m.name = QFileInfo(path).fileName();
    m.mime = QStringLiteral("application/octet-stream");
    m.size = QFileInfo(path).size();
    return m;
}

QClient::Outgoing text(const QString &t)
{
    QClient::Outgoing o;
    o.text = t;
    return o;
}

// Starts the rig's client with the outbox restart after `retryMs` and waits until it is
// in step with the server.
QClient *startClient(ClientRig &rig, int retryMs = 300)
{
    // The old client has to be gone before the next one is built, since both work on the same
    // preferences, device and options of the rig. This is also what makes a second call act as a
    // restart of the app over the same stored data.
    rig.client.reset();
    ClientOptions o = rig.options();
    // The default of 300 ms lets a retry happen well within kWait. Tests that pass 600000 push the
    // restart ten minutes away, so it cannot fire during the test and hide what a send or a manual
    // retry does.
    o.timings.outboxRetryMs = retryMs;
    rig.client = std::make_unique<QClient>(rig.prefs.get(), &rig.device, o);
    testwait::finish(rig.client->init());
    // A timeout only prints a warning here; the test goes on and fails at its own checks, with
    // this line in the log as the hint.
    if (!testwait::until([&] { return inside(rig.client).conn() == ConnState::online; }, kWait))
        qWarning("client did not get online");
    return rig.client.get();
}

// Waits until the outbox has nothing going: no sender runs, no restart of all senders is
// armed, and the client is quiet. A message it would still send has been sent by then.
[[nodiscard]] bool outboxQuiet(QClient *c)
{
    // An empty set of running senders is not enough: a sender stopped by a gateway failure has
    // left the set while the timer is armed to start it again. A client started with the
    // ten-minute delay can stay in that state, so this suits clients with the short one.
    return testwait::until(
            [c] { return inside(c).pumping().isEmpty() && !inside(c).retryTimer().isActive() && settled(c); });
}

// A private chat with a new user, known to the client.
qint64 chatWithFriend(TestServer &s, QClient *c, const QString &name = QStringLiteral("Friend"))
{
    // The friend's greeting gives the chat its first message. openWindow relies on that, as it
    // waits for a page that is not empty, and it is the first entry in the server's list of texts.
    const qint64 friendId = s.createUser(name).userId;
    const qint64 chatId = s.privateChat(friendId, inside(c).me()->id);
    s.sendMessage(friendId, chatId, QStringLiteral("hi from ") + name);
    if (!testwait::until([&] { return c->chats().contains(chatId); }, kWait))
        qWarning("chat did not arrive");
    return chatId;
}

// An opened window of the chat, with its first page loaded.
std::shared_ptr<ChatController> openWindow(QClient *c, qint64 chatId)
{
    std::shared_ptr<ChatController> w = c->controller(chatId);
    w->open();
    // Both conditions are needed: before the load begins the window may be idle but empty. For a
    // chat without messages the wait would run to its end and warn.
    if (!testwait::until([&] { return !w->loading() && !w->messages().isEmpty(); }, kWait))
        qWarning("window did not load");
    return w;
}

// With pendingOnly, counts just the copies whose id is still 0, meaning the server's id is not
// known yet. A total of 1 together with 0 pending shows that the pending copy was replaced by the
// confirmed one, not joined by it.
int inWindow(const ChatController &w, const QString &clientId, bool pendingOnly = false)
{
    int n = 0;
    for (const MessagePtr &m : w.messages())
        if (m->clientId == clientId && (!pendingOnly || m->id == 0))
            ++n;
    return n;
}

} // namespace

// Each test sets its faults on the server first, then sends, waits for the queue to reach a state,
// and compares up to four places that must agree: the server's request log, the messages it
// stored, the open window, and the outbox rows in the client's store. The request log shows
// attempts and the stored messages show results, so checking both tells a harmless repeat from a
// duplicate.
class TestOutbox : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and again for each data row, so faults, users
    // and logged requests never carry over from one case to the next.
    void init()
    {
        server = std::make_unique<TestServer>();
        QVERIFY(server->start());
    }
    // Runs after the test function has returned. The rig and its client are locals there and hold
    // a plain pointer to the server, so they are already destroyed when the server goes.
    void cleanup() { server.reset(); }

    void sendsTextQueuedFirstAndConfirmed()
    {
        ClientRig rig(server.get());
        QClient *c = startClient(rig);
        const qint64 chatId = chatWithFriend(*server, c);
        auto window = openWindow(c, chatId);
        const MessagePtr quoted = window->messages().last();
        // A draft kept (and uploaded), then more typed that is still held when the send goes.
        c->saveDraft(chatId, QStringLiteral("half-written"));
        // Forces the first draft out at once. After its request is seen, the log is cleared, so an
        // upload of a draft found in the log later can only come from the second text.
        c->flushDraft(chatId);
        QVERIFY(c->chats().find(chatId)->draft);
        const QString draftPath = QStringLiteral("/api/v1/chats/%1/draft").arg(chatId);
        QTRY_VERIFY(!server->requests(draftPath).isEmpty());
        server->clearRequests();
        // Not flushed on purpose: this text is still held back when the message is sent, and the
        // send has to drop it. Otherwise the draft would reappear on the server after its message
        // went out.
        c->saveDraft(chatId, QStringLiteral("half-written, and more"));

        QClient::Outgoing out = text(QStringLiteral("hello world"));
        Entity bold;
        bold.type = QStringLiteral("bold");
        bold.offset = 0;
        bold.length = 5;
        out.entities = {bold};
        // The returned object is the pending copy itself. The checks that follow, down to the
        // first QTRY, do not wait, so they see what send() left behind before any reply could be
        // handled.
        const MessagePtr m = c->send(chatId, quoted, out);

        // Queued, stored and shown before anything went to the server.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{24}$")).match(m->clientId).hasMatch());
        // Id 0 marks a message that has no server id yet; until it gets one, the client id is what
        // identifies it.
        QCOMPARE(m->id, 0);
        QCOMPARE(m->state, SendState::sending);
        QCOMPARE(m->senderId, inside(c).me()->id);
        QCOMPARE(m->replyToId, quoted->id);
        QVERIFY(m->reply);
        QCOMPARE(m->reply->text, quoted->text);
        QCOMPARE(m->reply->senderId, quoted->senderId);
        // Read from the store rather than from memory, to show that the row is written before
        // send() returns. That row is what a restarted client resumes from.
        const QList<Message> rows = inside(c).store()->loadOutbox();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].clientId, m->clientId);
        QCOMPARE(rows[0].state, SendState::sending);
        QCOMPARE(c->pendingIn(chatId), QList<MessagePtr>{m});
        QCOMPARE(inWindow(*window, m->clientId, true), 1);
        QVERIFY(window->messages().last() == m);
        // The draft went with the send, in memory and in the stored chat row.
        QVERIFY(!c->chats().find(chatId)->draft);
        for (const Chat &stored : inside(c).store()->loadChats())
            if (stored.id == chatId)
                QVERIFY(!stored.draft);

        QTRY_VERIFY_WITH_TIMEOUT(c->pendingIn(chatId).isEmpty(), kWait);
        QVERIFY(inside(c).store()->loadOutbox().isEmpty());
        // One copy in total and none pending: the window swapped the pending copy for the
        // confirmed one.
        QCOMPARE(inWindow(*window, m->clientId), 1);
        QCOMPARE(inWindow(*window, m->clientId, true), 0);
        const qint64 serverId = window->messages().last()->id;
        QVERIFY(serverId > 0);
        QCOMPARE(c->chats().find(chatId)->lastMessage->id, serverId);

        // The post body, key by key in the fixed order.
        const auto posts = server->requests(postsPath(chatId));
        // Comparing the whole list also proves that the message was posted exactly once.
        QCOMPARE(postedIds(*server, chatId), QStringList{m->clientId});
        // The body is compared as bytes and not as parsed JSON, so a changed key order or an extra
        // key fails the test. The expected form is client_id, text, entities, then reply_to with
        // the quoted message's id as a plain number.
        QByteArray expected = "{\"client_id\":\"" + m->clientId.toLatin1()
                + "\",\"text\":\"hello world\",\"entities\":[" + bold.toJsonText()
                + "],\"reply_to\":" + QByteArray::number(quoted->id) + "}";
        for (const auto &r : posts)
            if (r.method == u"POST")
                QCOMPARE(r.body, expected);
        const QJsonObject onServer = server->messageJson(serverId, inside(c).me()->id);
        QCOMPARE(onServer.value(QStringLiteral("client_id")).toString(), m->clientId);
        QCOMPARE(onServer.value(QStringLiteral("text")).toString(), QStringLiteral("hello world"));

        // The cancelled draft upload never runs.
        QVERIFY(quiet(c));
        // Looks at the log after the client has gone quiet, so an upload still waiting on a timer
        // would have shown up by now. Other methods on the draft path are allowed.
        for (const auto &r : server->requests(draftPath))
            QVERIFY2(r.method != u"PUT", "the draft of a sent message was uploaded");
    }

    // The post's reply and the server's echo of the same message reach the client in
    // either order; the second finds the message applied and must leave one confirmed
    // copy everywhere: the window, the stored history, the chat's last message, no row.
    void replyAndEchoInEitherOrder_data()
    {
        QTest::addColumn<bool>("echoFirst");
        QTest::newRow("reply first") << false;
        QTest::newRow("echo first") << true;
    }
    // The order is forced from the server's side, and pts tells which of the two has arrived: it
    // moves when the live update is applied and stays put when only the reply has been handled.
    void replyAndEchoInEitherOrder()
    {
        QFETCH(bool, echoFirst);
        ClientRig rig(server.get());
        QClient *c = startClient(rig);
        const qint64 chatId = chatWithFriend(*server, c);
        auto window = openWindow(c, chatId);
        const qint64 me = inside(c).me()->id;
        const qint64 ptsBefore = c->pts();
        // The faults go in before the send. With the echo first, the reply is held for 600 ms so
        // the live update overtakes it; with the reply first, one live update to this user is kept
        // back.
        if (echoFirst)
            server->delayReplies(600, Match(postsPath(chatId), QStringLiteral("POST"), 1));
        else
            server->withholdLive(me, 1);

        const MessagePtr m = c->send(chatId, nullptr, text(QStringLiteral("either way")));
        if (echoFirst) {
            // The echo has replaced the pending copy before the reply comes.
            QTRY_VERIFY_WITH_TIMEOUT(c->pts() > ptsBefore, kWait);
            QCOMPARE(inWindow(*window, m->clientId, true), 0);
        } else {
            // Confirmed by the reply; the echo comes later, through the catch-up.
            QTRY_VERIFY_WITH_TIMEOUT(c->pendingIn(chatId).isEmpty(), kWait);
            // An unchanged pts proves that the reply alone confirmed the message. Dropping the
            // socket then makes the client reconnect and fetch the update it missed.
            QCOMPARE(c->pts(), ptsBefore);
            server->dropSockets(me);
        }
        // Both signs are needed for both rows: an empty queue means the message is confirmed, a
        // higher pts means the echo was applied as well. Only then can a second copy have been
        // added.
        QTRY_VERIFY_WITH_TIMEOUT(c->pendingIn(chatId).isEmpty() && c->pts() > ptsBefore, kWait);
        QVERIFY(quiet(c));

        QCOMPARE(inWindow(*window, m->clientId), 1);
        QCOMPARE(inWindow(*window, m->clientId, true), 0);
        const qint64 serverId = window->messages().last()->id;
        QVERIFY(serverId > 0);
        QCOMPARE(window->messages().last()->text, QStringLiteral("either way"));
        QCOMPARE(c->chats().find(chatId)->lastMessage->id, serverId);
        QVERIFY(inside(c).store()->loadOutbox().isEmpty());
        int stored = 0;
        for (const Message &row : inside(c).store()->loadMessages(chatId, 50))
            stored += row.clientId == m->clientId;
        QCOMPARE(stored, 1);
        for (const Chat &row : inside(c).store()->loadChats())
            if (row.id == chatId)
                QCOMPARE(row.lastMessage ? row.lastMessage->id : 0, serverId);
    }

    void sendsFilesWithProgress()
    {
        ClientRig rig(server.get());
        QClient *c = startClient(rig);
        const qint64 chatId = chatWithFriend(*server, c);
        auto window = c->controller(chatId);
        const QString dir = rig.dir.filePath(QStringLiteral("picked"));
        // The sizes are chosen for a round share: 100000 of 400000 bytes is 0.25, so progress by
        // bytes must pass exactly that value when the first file is done. Counting by files would
        // give 0.5.
        const QByteArray a = patternBytes(100000, 1), b = patternBytes(300000, 2);
        QClient::Outgoing out;
        out.media = {fileMedia(writeFile(dir, QStringLiteral("a.bin"), a)),
                     fileMedia(writeFile(dir, QStringLiteral("b.bin"), b), MediaKind::audio)};

        // Empty until send() returns, while the listeners are already connected by then. They test
        // it first, so a signal raised during send() is skipped instead of reading a null message.
        MessagePtr m;
        QList<double> seen;
        // Stays at -1 if the message post is never seen, which the later comparison with 1.0 would
        // catch.
        double atPost = -1;
        // The listeners go before the locals they write into, while the client ends.
        QObject listening;
        connect(window.get(), &ChatController::uploadProgressed, &listening, [&] {
            if (m)
                seen.append(m->uploadProgress);
        });
        connect(server.get(), &TestServer::requestReceived, &listening,
                [&](const QString &method, const QString &path) {
                    // Samples the progress at the moment the post reaches the server. A value of
                    // 1.0 shows that the post waited for both uploads.
                    if (method == u"POST" && path == postsPath(chatId) && m)
                        atPost = m->uploadProgress;
                });
        m = c->send(chatId, nullptr, out);
        QCOMPARE(m->type, MessageType::file);
        QTRY_VERIFY_WITH_TIMEOUT(c->pendingIn(chatId).isEmpty(), kWait);

        // A quarter after the first file, rising to the whole during the second.
        QVERIFY(!seen.isEmpty());
        // Equal neighbours are fine, a step back is not: progress must not start over when the
        // second file begins.
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        QVERIFY(seen.contains(0.25));
        QVERIFY(std::any_of(seen.begin(), seen.end(), [](double p) { return p > 0.25 && p < 1; }));
        QCOMPARE(seen.last(), 1.0);
        QCOMPARE(atPost, 1.0);
        QCOMPARE(uploadCount(*server), 2);

        const QList<QJsonObject> msgs = serverMessages(*server, chatId, inside(c).me()->id);
        const QJsonArray media = msgs.last().value(QStringLiteral("media")).toArray();
        QCOMPARE(media.size(), 2);
        QCOMPARE(server->fileBytes(media[0][QStringLiteral("file_id")].toString()), a);
        QCOMPARE(server->fileBytes(media[1][QStringLiteral("file_id")].toString()), b);
        // The path on the device is kept in the outbox row for resuming, but must not appear in
        // what is sent.
        for (const auto &r : server->requests(postsPath(chatId)))
            if (r.method == u"POST")
                QVERIFY2(!r.body.contains("local_path"), r.body.constData());
        // The sent files are in the media cache without a download.
        for (const Media &sent : std::as_const(m->media))
            QTRY_VERIFY_WITH_TIMEOUT(!c->files()->cached(sent.fileId, sent.name).isEmpty(), kWait);
        // The trailing slash keeps the two upload posts out of this lookup, so an empty list means
        // that no single file was requested back from the server.
        QVERIFY(server->requests(QStringLiteral("/api/v1/files/")).isEmpty());
    }

    void keepsOrderInChatWhileChatsRunSideBySide()
    {
        ClientRig rig(server.get());
        QClient *c = startClient(rig);
        const qint64 slow = chatWithFriend(*server, c, QStringLiteral("Slow"));
        const qint64 fast = chatWithFriend(*server, c, QStringLiteral("Fast"));
        // Holds only the first post to the slow chat. The three seconds have to outlast the other
        // chat's full round trip, or the slow queue would have shrunk before it is compared below.
        server->delayReplies(3000, Match(postsPath(slow), QStringLiteral("POST"), 1));

        const MessagePtr a1 = c->send(slow, nullptr, text(QStringLiteral("a1")));
        const MessagePtr a2 = c->send(slow, nullptr, text(QStringLiteral("a2")));
        const MessagePtr b1 = c->send(fast, nullptr, text(QStringLiteral("b1")));

        // The other chat is not held up by the slow one.
        QTRY_VERIFY_WITH_TIMEOUT(c->pendingIn(fast).isEmpty(), kWait);
        // The pending list keeps the order of sending, with the message now being posted still in
        // it until its reply comes.
        QCOMPARE(c->pendingIn(slow), (QList<MessagePtr>{a1, a2}));
        // The second message of a chat waits for the first one's reply.
        QCOMPARE(postedIds(*server, slow), QStringList{a1->clientId});

        QTRY_VERIFY_WITH_TIMEOUT(c->pendingIn(slow).isEmpty(), kWait);
        // Posted once each and in order: the wait for the first reply delays the second message
        // but loses or repeats nothing.
        QCOMPARE(postedIds(*server, slow), (QStringList{a1->clientId, a2->clientId}));
        const QStringList expectedSlow{QStringLiteral("hi from Slow"), QStringLiteral("a1"), QStringLiteral("a2")};
        QCOMPARE(serverTexts(*server, slow, inside(c).me()->id), expectedSlow);
        QCOMPARE(countWithClientId(*server, fast, inside(c).me()->id, b1->clientId), 1);
    }

    void retriesAfterConnectionAndGatewayFailures_data()
    {
        QTest::addColumn<int>("status"); // 0: the reply is lost after the server stored the message
        QTest::newRow("no connection, stored") << 0;
        QTest::newRow("502") << 502;
        QTest::newRow("503") << 503;
        QTest::newRow("504") << 504;
    }
    void retriesAfterConnectionAndGatewayFailures()
    {
        QFETCH(int, status);
        ClientRig rig(server.get());
        QClient *c = startClient(rig);
        const qint64 chatId = chatWithFriend(*server, c);
        auto window = openWindow(c, chatId);
        // Counts the timeouts of the timer that restarts all senders. At least one proves that
        // delivery resumed by that route, without a retry from the user.
        QSignalSpy restarts(&inside(c).retryTimer(), &QTimer::timeout);
        // The last argument of Match limits how many requests the fault hits. A lost reply leaves
        // the message stored on the server, so a repeat of it must be recognised there; a gateway
        // status leaves nothing stored, and the repeat is the first real delivery.
        if (status == 0)
            server->dropReplyAfterHandling(Match(postsPath(chatId), QStringLiteral("POST"), 3));
        else
            server->failRequests(status, {}, Match(postsPath(chatId), QStringLiteral("POST"), 1));

        const MessagePtr first = c->send(chatId, nullptr, text(QStringLiteral("first")));
        const MessagePtr second = c->send(chatId, nullptr, text(QStringLiteral("second")));
        QTRY_VERIFY_WITH_TIMEOUT(c->pendingIn(chatId).isEmpty(), kWait);

        QVERIFY(restarts.count() >= 1);
        QCOMPARE(first->state, SendState::sending); // never marked failed on the way
        // The sender stopped at the failure: nothing of the later message went first.
        const QStringList posts = postedIds(*server, chatId);
        // The shortest good sequence has three posts: the first message failing, the same message
        // again, then the second one.
        QVERIFY(posts.size() >= 3);
        QCOMPARE(posts.last(), second->clientId);
        // The last attempt at the first message comes before the earliest attempt at the second,
        // so no retry was overtaken by the message behind it.
        QVERIFY(posts.lastIndexOf(first->clientId) < posts.indexOf(second->clientId));
        // Exact counts hold only for the gateway statuses, where one fault gives one extra post.
        // With lost replies the number of attempts is not fixed, so only the order and the stored
        // copies are checked.
        if (status != 0) {
            QCOMPARE(posts.count(first->clientId), 2);
            QCOMPARE(posts.count(second->clientId), 1);
        }
        // Every attempt carried the client id fixed at queueing, so the server and the
        // window hold each message once, however the reply or the live update came.
        QCOMPARE(countWithClientId(*server, chatId, inside(c).me()->id, first->clientId), 1);
        QCOMPARE(countWithClientId(*server, chatId, inside(c).me()->id, second->clientId), 1);
        QTRY_COMPARE_WITH_TIMEOUT(inWindow(*window, first->clientId), 1, kWait);
        QCOMPARE(inWindow(*window, first->clientId, true), 0);
        // mid(1) drops the friend's greeting, leaving just the two messages of this test.
        QCOMPARE(serverTexts(*server, chatId, inside(c).me()->id).mid(1),
                 (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        QVERIFY(inside(c).store()->loadOutbox().isEmpty());
    }

    void otherFailuresMarkFailedAndTheNextGoes_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("posted"); // the failing message reached the post
        // The same status as in the retry test, but here the answer carries an error code of the
        // server's own. That makes it a final refusal with a text for the user, while a bare 503
        // counts as a gateway failure and is retried.
        QTest::newRow("503 with the server's code") << "503 own"
                                                    << "Сервер перегружен" << true;
        QTest::newRow("400 with text") << "400"
                                       << "Сообщение слишком длинное" << true;
        // The server sends no text in this case, so the expected words are the client's own for a
        // server error.
        QTest::newRow("500 without text") << "500"
                                          << "Сервер временно недоступен. Попробуйте позже." << true;
        QTest::newRow("reply without message") << "no message"
                                               << "Не удалось отправить" << true;
        QTest::newRow("file deleted") << "missing"
                                      << "Файл больше не найден на устройстве" << false;
        QTest::newRow("path is a directory") << "directory"
                                             << "Файл больше не найден на устройстве" << false;
        QTest::newRow("file above the limit") << "too large"
                                              << "Файл слишком большой: big.bin" << false;
        QTest::newRow("upload refused") << "upload 400"
                                        << "Файл отклонён" << false;
    }
    void otherFailuresMarkFailedAndTheNextGoes()
    {
        QFETCH(QString, fault);
        QFETCH(QString, error);
        QFETCH(bool, posted);
        // Set before the client starts, so the limit is already in force when the client first
        // connects. The file used for this case has 201 bytes, one above the limit of 200.
        if (fault == u"too large")
            server->setConfig(QJsonObject{{QStringLiteral("max_file_size"), 200}});
        ClientRig rig(server.get());
        QClient *c = startClient(rig);
        const qint64 chatId = chatWithFriend(*server, c);
        const Match post(postsPath(chatId), QStringLiteral("POST"), 1);
        const QString dir = rig.dir.filePath(QStringLiteral("picked"));
        QClient::Outgoing failing = text(QStringLiteral("failing"));
        if (fault == u"503 own")
            server->failRequests(503, QStringLiteral("overloaded"), post, error);
        else if (fault == u"400")
            server->failRequests(400, QStringLiteral("too_long"), post, error);
        else if (fault == u"500")
            server->failRequests(500, {}, post);
        else if (fault == u"no message")
            server->failRequestsRaw(200, jq("{'ok':true}"), "application/json", post);
        else if (fault == u"missing")
            failing.media = {fileMedia(writeFile(dir, QStringLiteral("gone.bin"), "x"))};
        else if (fault == u"directory")
            failing.media = {fileMedia(dir)};
        else if (fault == u"too large")
            failing.media = {fileMedia(writeFile(dir, QStringLiteral("big.bin"), patternBytes(201, 3)))};
        else if (fault == u"upload 400") {
            failing.media = {fileMedia(writeFile(dir, QStringLiteral("x.bin"), patternBytes(50, 4)))};
            // This fault is aimed at the upload path instead of the message path, so the message
            // fails before it is ever posted.
            server->failRequests(400, QStringLiteral("bad_file"),
                                 Match(QStringLiteral("/api/v1/files"), QStringLiteral("POST"), 1), error);
        }
        // The media entry is built while the file exists, so it has a proper name and size; only
        // then is the file removed, as if it vanished between picking and sending.
        if (fault == u"missing")
            QFile::remove(failing.media[0].localPath);

        const MessagePtr bad = c->send(chatId, nullptr, failing);
        const MessagePtr good = c->send(chatId, nullptr, text(QStringLiteral("next")));
        // A queue holding exactly the bad message shows two things at once: the failed one stays
        // for the user to act on, and the one behind it was delivered without waiting for it.
        QTRY_COMPARE_WITH_TIMEOUT(c->pendingIn(chatId), QList<MessagePtr>{bad}, kWait);
        QCOMPARE(bad->state, SendState::failed);
        QCOMPARE(bad->error, error);
        QCOMPARE(good->state, SendState::sending); // the pending copy, replaced by the server's
        QCOMPARE(countWithClientId(*server, chatId, inside(c).me()->id, good->clientId), 1);
        QCOMPARE(countWithClientId(*server, chatId, inside(c).me()->id, bad->clientId), 0);
        QCOMPARE(postedIds(*server, chatId).contains(bad->clientId), posted);
        // These problems are found on the device, before any upload request is made. The refused
        // upload is not listed, since its request does reach the server.
        if (fault == u"too large" || fault == u"missing" || fault == u"directory")
            QCOMPARE(uploadCount(*server), 0);

        // The failure is kept in the row: a restart shows it failed, and sends nothing.
        const QList<Message> rows = inside(c).store()->loadOutbox();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].state, SendState::failed);
        QCOMPARE(rows[0].error, error);
        // Taken before the restart so that any post the new client adds would show. From here on
        // the pending messages must be read from the new client, as the old objects belong to the
        // previous one.
        const int postsBefore = postedIds(*server, chatId).size();
        c = startClient(rig);
        QCOMPARE(c->pendingIn(chatId).size(), 1);
        QCOMPARE(c->pendingIn(chatId)[0]->state, SendState::failed);
        QCOMPARE(c->pendingIn(chatId)[0]->error, error);
        QVERIFY(outboxQuiet(c));
        QCOMPARE(postedIds(*server, chatId).size(), postsBefore);
    }

    // The first message fails for good and the second waits for the timer. A manual retry of the
    // first has to wake the chat's sender and still deliver first, second, and not the other way
    // round.
    void retriedMessageKeepsItsPlace()
    {
        ClientRig rig(server.get());
        // The restart of all senders stays out of the way: only a send or a retry moves.
        QClient *c = startClient(rig, 600000);
        const qint64 chatId = chatWithFriend(*server, c);
        server->failRequests(400, QStringLiteral("nope"), Match(postsPath(chatId), QStringLiteral("POST"), 1),
                             QStringLiteral("Нельзя"));
        const MessagePtr first = c->send(chatId, nullptr, text(QStringLiteral("first")));
        QTRY_COMPARE_WITH_TIMEOUT(first->state, SendState::failed, kWait);

        // A later message meets a gateway failure and waits; its chat's sender stops.
        server->failRequests(503, {}, Match(postsPath(chatId), QStringLiteral("POST"), 1));
        const MessagePtr second = c->send(chatId, nullptr, text(QStringLiteral("second")));
        // An armed timer means the 503 was handled as a gateway failure. The next wait makes sure
        // the sender has really stopped, so that the retry below has to start it and is not picked
        // up by one still running.
        QTRY_VERIFY_WITH_TIMEOUT(inside(c).retryTimer().isActive(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!inside(c).pumping().contains(chatId), kWait);
        QCOMPARE(second->state, SendState::sending);

        c->retrySend(first);
        QCOMPARE(first->state, SendState::sending);
        QVERIFY(first->error.isEmpty());
        // The retried row is still the first one loaded: retrying changes its state but does not
        // move it behind the second message. Its new state is stored at once, so a restart here
        // would send it too.
        QCOMPARE(inside(c).store()->loadOutbox().first().state, SendState::sending);
        QTRY_VERIFY_WITH_TIMEOUT(c->pendingIn(chatId).isEmpty(), kWait);
        const QStringList expected{QStringLiteral("hi from Friend"), QStringLiteral("first"), QStringLiteral("second")};
        QCOMPARE(serverTexts(*server, chatId, inside(c).me()->id), expected);
        // The restart of all senders is still due.
        QVERIFY(inside(c).retryTimer().isActive());
    }

    void cancelWhileUploading()
    {
        ClientRig rig(server.get());
        QClient *c = startClient(rig);
        const qint64 chatId = chatWithFriend(*server, c);
        auto window = openWindow(c, chatId);
        QClient::Outgoing out;
        // Nine megabytes give the upload several progress steps, so there is a point between the
        // start and the half at which to cancel.
        out.media = {fileMedia(writeFile(rig.dir.filePath(QStringLiteral("picked")), QStringLiteral("big.bin"),
                                         patternBytes(9 * 1024 * 1024, 5)))};
        MessagePtr m;
        QObject listening; // ends before m, while the client is still there
        connect(window.get(), &ChatController::uploadProgressed, &listening, [&] {
            // The range keeps the cancel well inside the upload: above 0 it has begun, below 0.5
            // it cannot be complete. Further signals in the range may call cancelSend again for
            // the same message.
            if (m && m->uploadProgress > 0 && m->uploadProgress < 0.5)
                c->cancelSend(m);
        });
        m = c->send(chatId, nullptr, out);
        const MessagePtr next = c->send(chatId, nullptr, text(QStringLiteral("after the cancelled one")));
        QTRY_VERIFY_WITH_TIMEOUT(c->pendingIn(chatId).isEmpty(), kWait);

        QCOMPARE(inWindow(*window, m->clientId), 0);
        // Only the second message was posted, so the cancelled one stopped before its post and did
        // not block the queue behind it.
        QCOMPARE(postedIds(*server, chatId), QStringList{next->clientId});
        QVERIFY(inside(c).store()->loadOutbox().isEmpty());
        // The cancel token lives only as long as the delivery; a leftover entry would mean that
        // the ended upload was not cleaned up.
        QVERIFY(!inside(c).cancelTokens().contains(m->clientId));
    }

    void cancelQueuedFailedOrInFlight_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("waiting behind another") << "queued";
        QTest::newRow("failed") << "failed";
        QTest::newRow("post answered by a gateway failure") << "in flight";
    }
    void cancelQueuedFailedOrInFlight()
    {
        QFETCH(QString, which);
        ClientRig rig(server.get());
        QClient *c = startClient(rig);
        const qint64 chatId = chatWithFriend(*server, c);
        auto window = openWindow(c, chatId);
        const Match post(postsPath(chatId), QStringLiteral("POST"), 1);
        MessagePtr target;
        if (which == u"queued") {
            // Keeps the first message's post unanswered for a second, so the next one is surely
            // still waiting in the queue when it is cancelled.
            server->delayReplies(1000, post);
            c->send(chatId, nullptr, text(QStringLiteral("ahead")));
            target = c->send(chatId, nullptr, text(QStringLiteral("behind")));
        } else if (which == u"failed") {
            server->failRequests(400, QStringLiteral("nope"), post, QStringLiteral("Нельзя"));
            target = c->send(chatId, nullptr, text(QStringLiteral("fails")));
            QTRY_COMPARE_WITH_TIMEOUT(target->state, SendState::failed, kWait);
        } else {
            server->failRequests(503, {}, post);
            target = c->send(chatId, nullptr, text(QStringLiteral("taken back")));
            // A token exists while a message is being delivered. Its presence shows that the
            // cancel below meets a running delivery and not a message that merely waits.
            QVERIFY(inside(c).cancelTokens().contains(target->clientId));
        }
        // For the message in flight this only asks the running delivery to stop; its row goes when
        // the delivery ends. The other two have no delivery to wait for and must be gone on
        // return.
        c->cancelSend(target);
        if (which != u"in flight") {
            // Nothing is being delivered for it: it goes at once.
            QVERIFY(!c->pendingIn(chatId).contains(target));
            QCOMPARE(inWindow(*window, target->clientId), 0);
            for (const Message &row : inside(c).store()->loadOutbox())
                QVERIFY(row.clientId != target->clientId);
        }
        // For the waiting message this also covers the one ahead of it, whose delayed reply still
        // has to come in.
        QTRY_VERIFY_WITH_TIMEOUT(c->pendingIn(chatId).isEmpty(), kWait);
        QCOMPARE(inWindow(*window, target->clientId), 0);
        QVERIFY(inside(c).store()->loadOutbox().isEmpty());
        // A cancelled message is not sent later by the restart of all senders.
        QVERIFY(outboxQuiet(c));
        QCOMPARE(countWithClientId(*server, chatId, inside(c).me()->id, target->clientId), 0);
        // The count depends on the case: the waiting message is never posted, the failed one was
        // posted once, and the one in flight may be stopped before or after its post leaves. A
        // second post would mean that it was retried after the cancel.
        QVERIFY(postedIds(*server, chatId).count(target->clientId) <= 1);
    }

    void confirmationWithoutClientIdEndsTheQueue()
    {
        ClientRig rig(server.get());
        QClient *c = startClient(rig);
        const qint64 chatId = chatWithFriend(*server, c);
        auto window = openWindow(c, chatId);
        // A valid message with its own id but without client_id. The client cannot match it by
        // client id, so it has to tie it to the message whose post it answers.
        const QByteArray reply = "{\"message\":{\"id\":987654,\"chat_id\":" + QByteArray::number(chatId)
                + ",\"sender_id\":" + QByteArray::number(inside(c).me()->id)
                + ",\"date\":1700000000000,\"type\":\"text\",\"text\":\"plain\"}}";
        // The raw form lets the test choose the whole answer, here a normal status 200 with the
        // body above.
        server->failRequestsRaw(200, reply, "application/json", Match(postsPath(chatId), QStringLiteral("POST"), 1));

        const MessagePtr m = c->send(chatId, nullptr, text(QStringLiteral("plain")));
        QTRY_VERIFY_WITH_TIMEOUT(c->pendingIn(chatId).isEmpty(), kWait);
        // The confirmed copy can still be found by the client id although the reply did not
        // contain one, so the client carried it over from the pending message.
        QCOMPARE(inWindow(*window, m->clientId), 1);
        QCOMPARE(inWindow(*window, m->clientId, true), 0);
        QCOMPARE(window->messages().last()->id, 987654);
        QVERIFY(inside(c).store()->loadOutbox().isEmpty());
        QVERIFY(outboxQuiet(c));
        QCOMPARE(postedIds(*server, chatId).size(), 1);
    }

    void chatRemovedOrAccountResetDuringUploadLeavesNoGhost_data()
    {
        QTest::addColumn<bool>("reset");
        QTest::newRow("chat removed") << false;
        QTest::newRow("account reset") << true;
    }
    void chatRemovedOrAccountResetDuringUploadLeavesNoGhost()
    {
        QFETCH(bool, reset);
        ClientRig rig(server.get());
        QClient *c = startClient(rig);
        const qint64 chatId = chatWithFriend(*server, c);
        QClient::Outgoing out;
        out.media = {fileMedia(
                writeFile(rig.dir.filePath(QStringLiteral("picked")), QStringLiteral("f.bin"), patternBytes(64, 6)))};
        // Leaves 800 ms between the arrival of the upload and its reply. The change below has to
        // fall into that gap, which is why the test first waits until the request is logged.
        server->delayReplies(800, Match(QStringLiteral("/api/v1/files"), QStringLiteral("POST"), 1));
        const MessagePtr m = c->send(chatId, nullptr, out);
        QTRY_COMPARE_WITH_TIMEOUT(uploadCount(*server), 1, kWait);

        if (reset)
            inside(c).resetLocal();
        else
            inside(c).removeChat(chatId);
        // The row must be gone at once. It is checked again after the late reply, because a sender
        // that saves its progress then could write the row back.
        QVERIFY(inside(c).store()->loadOutbox().isEmpty());
        // The upload's reply comes back after the change.
        QTRY_VERIFY_WITH_TIMEOUT(!inside(c).pumping().contains(chatId), kWait);
        QVERIFY(outboxQuiet(c));
        QVERIFY(inside(c).store()->loadOutbox().isEmpty());
        // The upload was answered normally, so only the sender's own check that the message still
        // exists can keep it from posting.
        QVERIFY(postedIds(*server, chatId).isEmpty());
        QVERIFY(!c->pendingIn(chatId).contains(m));
    }

    void restartResumesQueuedOutboxOnce()
    {
        ClientRig rig(server.get());
        // With the long delay nothing is resumed while this first client lives; what is delivered
        // later is the work of the restarted one.
        QClient *c = startClient(rig, 600000);
        const qint64 chatA = chatWithFriend(*server, c, QStringLiteral("A"));
        const qint64 chatB = chatWithFriend(*server, c, QStringLiteral("B"));
        // A's first post is stored by the server but neither its reply nor its live update
        // reaches the client; B meets a gateway.
        server->withholdLive(inside(c).me()->id, 1);
        server->dropReplyAfterHandling(Match(postsPath(chatA), QStringLiteral("POST"), 3));
        server->failRequests(504, {}, Match(postsPath(chatB), QStringLiteral("POST"), 1));
        QStringList sentA;
        QList<MessagePtr> queued;
        for (int i = 0; i < 6; ++i) {
            queued.append(c->send(chatA, nullptr, text(QStringLiteral("a%1").arg(i))));
            sentA.append(QStringLiteral("a%1").arg(i));
        }
        queued.append(c->send(chatB, nullptr, text(QStringLiteral("b0"))));
        // Both senders must have given up before the queue is inspected, otherwise the rows could
        // still change under the test.
        QTRY_VERIFY_WITH_TIMEOUT(!inside(c).pumping().contains(chatA) && !inside(c).pumping().contains(chatB), kWait);
        QCOMPARE(c->pendingIn(chatA).size(), 6);
        // The server already holds a0 while the client still counts it as pending. After the
        // restart it is sent again under the same client id, and the server must not store it
        // twice.
        const qint64 storedA0 = countWithClientId(*server, chatA, inside(c).me()->id, queued[0]->clientId);
        QCOMPARE(storedA0, 1);

        // Rows queued in one millisecond keep the order they were queued in.
        {
            // One hour ahead, so these rows sort behind the six queued above. Their client ids run
            // against the order of saving: sorted by id, they would come out as a7, a8, a6 instead
            // of a6, a7, a8.
            const qint64 sameMs = QDateTime::currentMSecsSinceEpoch() + 3600 * 1000;
            for (const QString &id :
                 {QStringLiteral("ffffffffffffffffffffff01"), QStringLiteral("0000000000000000000000ff"),
                  QStringLiteral("8888888888888888888888ee")}) {
                Message row;
                row.chatId = chatA;
                row.date = sameMs;
                // The number continues from the texts so far, giving a6, a7 and a8, so the
                // expected list and the rows grow together.
                row.text = QStringLiteral("a%1").arg(sentA.size());
                row.clientId = id;
                row.senderId = inside(c).me()->id;
                row.state = SendState::sending;
                inside(c).store()->saveOutbox(row);
                sentA.append(row.text);
            }
        }

        // The client goes before the faults are cleared. In the other order the old client could
        // deliver messages itself, and the restart would have nothing left to prove.
        rig.client.reset();
        server->clearFaults();
        c = startClient(rig);
        QTRY_VERIFY_WITH_TIMEOUT(c->pendingIn(chatA).isEmpty() && c->pendingIn(chatB).isEmpty(), kWait);
        QCOMPARE(serverTexts(*server, chatA, inside(c).me()->id).mid(1), sentA);
        QCOMPARE(serverTexts(*server, chatB, inside(c).me()->id).mid(1), QStringList{QStringLiteral("b0")});
        // Covers both kinds of leftover: the message the server had already stored, and those that
        // never reached it.
        for (const MessagePtr &m : queued)
            QCOMPARE(countWithClientId(*server, m->chatId, inside(c).me()->id, m->clientId), 1);
        QVERIFY(inside(c).store()->loadOutbox().isEmpty());
    }

    void restartBetweenUploadsSendsOnlyTheRest()
    {
        ClientRig rig(server.get());
        QClient *c = startClient(rig, 600000);
        const qint64 chatId = chatWithFriend(*server, c);
        const QString dir = rig.dir.filePath(QStringLiteral("picked"));
        const QByteArray a = patternBytes(1000, 7), b = patternBytes(2000, 8);
        QClient::Outgoing out = text(QStringLiteral("two files"));
        out.media = {fileMedia(writeFile(dir, QStringLiteral("a.bin"), a)),
                     fileMedia(writeFile(dir, QStringLiteral("b.bin"), b))};
        // Once the first upload is answered, the second one hangs.
        connect(server.get(), &TestServer::requestReceived, this, [this](const QString &method, const QString &path) {
            // Reacts to each upload as it arrives, but sets the fault from a zero timer, after the
            // current request has been dealt with. The first upload is therefore answered normally
            // and only the next ones hang.
            if (method == u"POST" && path == u"/api/v1/files")
                QTimer::singleShot(0, server.get(), [this] {
                    // The count is 1 only after the first upload, so the fault is set once. Its 60
                    // seconds are longer than kWait, so the second upload cannot finish before the
                    // client is closed.
                    if (uploadCount(*server) == 1)
                        server->stallReplies(Match(QStringLiteral("/api/v1/files"), QStringLiteral("POST"), 3), 60000);
                });
        });
        const MessagePtr m = c->send(chatId, nullptr, out);
        QTRY_VERIFY_WITH_TIMEOUT(uploadCount(*server) >= 2, kWait);
        const QList<Message> rows = inside(c).store()->loadOutbox();
        QCOMPARE(rows.size(), 1);
        // The id of a finished upload is saved in the row before the next one starts. That is what
        // lets a restarted client skip the first file; the second still has its local path to read
        // from.
        QVERIFY(!rows[0].media[0].fileId.isEmpty());
        QVERIFY(rows[0].media[1].fileId.isEmpty());
        QCOMPARE(rows[0].media[1].localPath, out.media[1].localPath);

        rig.client.reset();
        server->clearFaults();
        // Without this the handler would run for the new client's upload as well.
        disconnect(server.get(), &TestServer::requestReceived, this, nullptr);
        const int uploadsBefore = uploadCount(*server);
        c = startClient(rig);
        QTRY_VERIFY_WITH_TIMEOUT(c->pendingIn(chatId).isEmpty(), kWait);
        // Exactly one more upload: the second file. The first is attached by the id saved before
        // the restart, and the contents below show that each file kept its place.
        QCOMPARE(uploadCount(*server), uploadsBefore + 1);
        const QJsonArray media
                = serverMessages(*server, chatId, inside(c).me()->id).last().value(QStringLiteral("media")).toArray();
        QCOMPARE(media.size(), 2);
        QCOMPARE(server->fileBytes(media[0][QStringLiteral("file_id")].toString()), a);
        QCOMPARE(server->fileBytes(media[1][QStringLiteral("file_id")].toString()), b);
        QCOMPARE(countWithClientId(*server, chatId, inside(c).me()->id, m->clientId), 1);
    }

    void cleanupSparesFilesTheOutboxNeeds()
    {
        ClientRig rig(server.get());
        QClient *c = startClient(rig);
        const qint64 chatId = chatWithFriend(*server, c);
        const QString outgoing = QDir(c->dataDir()).filePath(QStringLiteral("outgoing"));
        const QString needed = writeFile(outgoing, QStringLiteral("queued.jpg"), patternBytes(500, 9));
        const QString orphan = writeFile(outgoing, QStringLiteral("orphan.jpg"), patternBytes(500, 10));
        // Refusing the upload leaves the message failed in the outbox. Its file is then still
        // needed, because the user may retry.
        server->failRequests(400, QStringLiteral("bad_file"),
                             Match(QStringLiteral("/api/v1/files"), QStringLiteral("POST"), 1),
                             QStringLiteral("Файл отклонён"));
        QClient::Outgoing out;
        out.media = {fileMedia(needed, MediaKind::photo)};
        const MessagePtr m = c->send(chatId, nullptr, out);
        QTRY_COMPARE_WITH_TIMEOUT(m->state, SendState::failed, kWait);
        rig.client.reset();
        // Both files are made equally old, 25 hours, so age cannot explain why one is deleted and
        // the other kept; only the outbox row makes the difference.
        const QDateTime old = QDateTime::currentDateTime().addSecs(-25 * 3600);
        for (const QString &p : {needed, orphan}) {
            QFile f(p);
            // Qt needs the file open to change its times; opening it for reading and writing
            // leaves the content as it is.
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(old, QFileDevice::FileModificationTime));
        }

        // Asked before the start, the clean-up waits until the outbox is loaded.
        rig.client = std::make_unique<QClient>(rig.prefs.get(), &rig.device, rig.options());
        c = rig.client.get();
        c->cleanOutgoing();
        // The orphan still exists right after the call, so the request was put off. Cleaning
        // before the outbox is loaded could not tell a needed file from an orphan.
        QVERIFY(QFile::exists(orphan));
        testwait::finish(c->init());
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(orphan), kWait);
        QVERIFY(QFile::exists(needed));
        QCOMPARE(c->outboxFiles(), QSet<QString>{needed});

        // The message is taken from the new client, as the earlier object belongs to the closed
        // one. The retry proves that the spared file is not just present but still usable.
        c->retrySend(c->pendingIn(chatId).first());
        QTRY_VERIFY_WITH_TIMEOUT(c->pendingIn(chatId).isEmpty(), kWait);
        const QJsonArray media
                = serverMessages(*server, chatId, inside(c).me()->id).last().value(QStringLiteral("media")).toArray();
        QCOMPARE(server->fileBytes(media[0][QStringLiteral("file_id")].toString()), patternBytes(500, 9));
    }

    void snippetOfQuotedMessage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<MediaKind>>("kinds");
        QTest::addColumn<QString>("expected");
        using K = QList<MediaKind>;
        // Far longer than the limit, so the result must be exactly the first 160 characters.
        const QString long500 = QString(500, QLatin1Char('x'));
        QTest::newRow("long text") << long500 << K{} << long500.left(160);
        QTest::newRow("short text with a file")
                << QStringLiteral("look") << K{MediaKind::file} << QStringLiteral("look");
        QTest::newRow("file without text") << QString() << K{MediaKind::file} << QStringLiteral("report.pdf");
        QTest::newRow("audio without text") << QString() << K{MediaKind::audio} << QStringLiteral("report.pdf");
        QTest::newRow("photo without text") << QString() << K{MediaKind::photo} << QString();
        QTest::newRow("sticker without text") << QString() << K{MediaKind::sticker} << QString();
        QTest::newRow("unknown kind without text") << QString() << K{MediaKind::unknown} << QString();
        // Only the first attachment decides. A photo gives no text, and the file behind it is not
        // used instead, although it has a name.
        QTest::newRow("first one counts") << QString() << K{MediaKind::photo, MediaKind::file} << QString();
        // The emoji takes two UTF-16 units, at positions 159 and 160. A plain cut at 160 would
        // keep only half of it, so the snippet has to end one unit earlier, at 159.
        const QString pairAtCut
                = QString(159, QLatin1Char('y')) + QStringLiteral("\U0001F600") + QStringLiteral("tail");
        QTest::newRow("emoji across the cut") << pairAtCut << K{} << QString(159, QLatin1Char('y'));
    }
    void snippetOfQuotedMessage()
    {
        QFETCH(QString, text);
        QFETCH(QList<MediaKind>, kinds);
        QFETCH(QString, expected);
        Message m;
        m.text = text;
        for (MediaKind kind : kinds) {
            Media media;
            media.kind = kind;
            // Each attachment gets the same name, so an empty result for a photo or sticker comes
            // from its kind and not from a missing name.
            media.name = QStringLiteral("report.pdf");
            m.media.append(media);
        }
        QCOMPARE(QClientTestAccess::snippet(m), expected);
    }

    // A forward whose answer is lost after the server stored its copies: copies that
    // arrive (live, or with the catch-up once the socket is back) make it a success; when
    // none can arrive in time it fails, and the user's retry sends the same client ids, so
    // the server keeps each copy once.
    void forwardWithLostAnswerCopiesOnce_data()
    {
        QTest::addColumn<bool>("socketDropped"); // with the answer
        QTest::addColumn<bool>("backInTime");    // the client is in step again within the wait
        QTest::newRow("socket kept") << false << true;
        QTest::newRow("socket dropped, back in time") << true << true;
        QTest::newRow("socket dropped, back too late: retried") << true << false;
    }
    void forwardWithLostAnswerCopiesOnce()
    {
        QFETCH(bool, socketDropped);
        QFETCH(bool, backInTime);
        ClientRig rig(server.get());
        // How long a forward waits for its copies to arrive after the answer is lost. It must be
        // set before the client starts, since startClient reads the options from the rig. 300 ms
        // runs out while the server is kept unreachable.
        rig.timings.forwardSettleMs = backInTime ? kWait : 300;
        QClient *c = startClient(rig);
        const qint64 me = inside(c).me()->id;
        const qint64 from = chatWithFriend(*server, c);
        QList<qint64> ids;
        for (int i = 1; i <= 3; ++i)
            ids.append(server->sendMessage(me, from, QStringLiteral("note %1").arg(i)).value(u"id").toInteger());
        // The new group already has one message of its own. openWindow needs it to finish, and it
        // explains the mid(1) and the total count further down.
        const qint64 target = server->createGroup(me, QStringLiteral("Notes"), {});
        QTRY_VERIFY_WITH_TIMEOUT(c->chats().contains(target), kWait);
        auto window = openWindow(c, target);
        const QString path = QStringLiteral("/api/v1/chats/%1/forward").arg(target);

        server->dropReplyAfterHandling(Match(path, QStringLiteral("POST"), 3));
        QObject listening; // the server outlives this function
        if (socketDropped)
            connect(server.get(), &TestServer::requestReceived, &listening, [&](const QString &, const QString &p) {
                // The signal fires for every request to the server; only the forward itself may
                // trigger the faults.
                if (p != path)
                    return;
                server->dropSockets(me);
                if (!backInTime) {
                    // Neither the live connection nor a catch-up brings the copies now.
                    server->refuseUpgrades(100000);
                    server->failRequests(500, QStringLiteral("down"),
                                         Match(QStringLiteral("/api/v1/sync"), {}, 100000));
                }
            });
        std::optional<ApiException> failure;
        try {
            // The ids are passed out of order on purpose. The request has to carry them sorted, so
            // that the copies keep the order of the originals.
            await(ops::messages::forward(c, from, target, {ids[2], ids[0], ids[1]}));
        } catch (const ApiException &e) {
            failure = e;
        }
        QCOMPARE(failure.has_value(), !backInTime);
        if (failure) {
            // Status 0 means that no HTTP answer came at all, as opposed to an error the server
            // sent.
            QCOMPARE(failure->status, 0);
            // The listener goes first. Otherwise the second forward would trigger it, drop the
            // socket and set the faults just cleared.
            disconnect(server.get(), nullptr, &listening, nullptr);
            server->clearFaults();
            // The same messages in yet another order. The client has to see this as the unanswered
            // forward and reuse its client ids, or the server would store three more copies.
            await(ops::messages::forward(c, from, target, {ids[0], ids[1], ids[2]})); // the user tries again
        }

        // Every post of the forward carried the same client ids, in id order.
        const QList<testserver::LoggedRequest> sent = server->requests(path);
        // A failed case needs at least two posts, the lost one and the user's retry. More are
        // allowed, as a lost answer may lead to further attempts.
        QVERIFY(sent.size() >= (failure ? 2 : 1));
        const QJsonArray clientIds = sent.first().json().value(u"client_ids").toArray();
        QCOMPARE(clientIds.size(), 3);
        for (const testserver::LoggedRequest &r : sent) {
            QCOMPARE(r.json().value(u"ids").toArray(), (QJsonArray{ids[0], ids[1], ids[2]}));
            QCOMPARE(r.json().value(u"client_ids").toArray(), clientIds);
        }
        // Each copy once on the server and once in the window.
        QCOMPARE(serverTexts(*server, target, me).mid(1),
                 (QStringList{QStringLiteral("note 1"), QStringLiteral("note 2"), QStringLiteral("note 3")}));
        for (const QJsonValue &id : clientIds) {
            QCOMPARE(countWithClientId(*server, target, me, id.toString()), 1);
            QTRY_COMPARE_WITH_TIMEOUT(inWindow(*window, id.toString()), 1, kWait);
        }
        // Equal pts means that the client has applied all updates the server has for this user.
        // The counts are then taken once more, to catch a copy that arrived twice by different
        // routes.
        QTRY_COMPARE_WITH_TIMEOUT(c->pts(), server->pts(me), kWait);
        for (const QJsonValue &id : clientIds)
            QCOMPARE(inWindow(*window, id.toString()), 1);

        // Answered, the forward is done with: the same messages forwarded again on purpose
        // are new copies.
        server->clearFaults();
        await(ops::messages::forward(c, from, target, ids));
        // The last logged request is the new forward. None of its ids may appear in the earlier
        // set, or the server would take the copies for repeats and drop them.
        const QJsonArray again = server->requests(path).last().json().value(u"client_ids").toArray();
        QCOMPARE(again.size(), 3);
        for (const QJsonValue &id : again)
            QVERIFY(!clientIds.contains(id));
        // Seven texts: the group's first message, three copies from the first forward and three
        // from this one.
        QTRY_COMPARE_WITH_TIMEOUT(serverTexts(*server, target, me).size(), 7, kWait);
    }

    // Checks the form and that ids do not repeat: 200 ids in a set leave 200 entries only if no
    // two are equal.
    void clientIdsAreFreshHex()
    {
        QSet<QString> seen;
        const QRegularExpression hex(QStringLiteral("^[0-9a-f]{24}$"));
        for (int i = 0; i < 200; ++i) {
            const QString id = QClient::newClientId();
            QVERIFY2(hex.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
        }
        QCOMPARE(seen.size(), 200);
    }

private:
    // Replaced for each test by init() and cleanup(); the rigs only borrow it.
    std::unique_ptr<TestServer> server;
};

// Runs the tests on a core application without a window system. The moc include after it is needed
// because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestOutbox)
#include "tst_outbox.moc"
