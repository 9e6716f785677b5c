// What one change costs the open conversation, against the local test server: each change
// that reaches a chat (a message coming in to the open chat or to another, a read mark,
// typing, a send, its confirmation and its failure, a rename) is counted as the window's
// typed signals, the view calls they follow, the list syncs the conversation screen makes
// of them (it syncs its list on windowChanged and selectionChanged, and on nothing else)
// and the store's committed writes. Beside them, the client's signals of the account, its
// settings and the connection: a change of one of these raises its own signal once, a
// write of the same value none, and a chat's change none of them.

#include "fake_device.h"

#include "core/ops/account.h"
#include "core/ops/profile.h"
#include "core/chat_controller.h"
#include "core/store.h"

#include <QJsonObject>

using testserver::Match;
using testserver::TestServer;

namespace {

constexpr int kWait = 10000;

QString postsPath(qint64 chatId) { return QStringLiteral("/api/v1/chats/%1/messages").arg(chatId); }

// Stands where the conversation screen stands: the window's attached view, and a listener
// of each of its typed signals.
class Probe : public ChatViewDelegate {
public:
    explicit Probe(ChatController *window) : _window(window)
    {
        window->attach(this);
        const auto count = [this, window](auto signal, const char *name) {
            QObject::connect(window, signal, &_context, [this, name] { signals_ << QString::fromLatin1(name); });
        };
        count(&ChatController::windowChanged, "window");
        count(&ChatController::selectionChanged, "selection");
        count(&ChatController::composingChanged, "composing");
        count(&ChatController::chatChanged, "chat");
        QObject::connect(window, &ChatController::uploadProgressed, &_context,
                         [this] { signals_ << QStringLiteral("upload"); });
    }
    ~Probe() override { _window->detach(this); }

    void didReset(std::optional<qint64>) override { ++viewCalls; }
    void didAppend(int, bool) override { ++viewCalls; }
    void didPrepend(int) override { ++viewCalls; }
    void didRemoveAt(int) override { ++viewCalls; }
    void didReplaceAt(int) override { ++viewCalls; }

    int listSyncs() const
    {
        return int(signals_.count(QStringLiteral("window")) + signals_.count(QStringLiteral("selection")));
    }
    void clear()
    {
        signals_.clear();
        viewCalls = 0;
    }

    QStringList signals_;
    int viewCalls = 0;

private:
    ChatController *_window;
    QObject _context; // ends with the probe: the window may outlive it
};

QString connSignal(ConnState state)
{
    switch (state) {
    case ConnState::offline:
        return QStringLiteral("offline");
    case ConnState::connecting:
        return QStringLiteral("connecting");
    case ConnState::updating:
        return QStringLiteral("updating");
    case ConnState::online:
        return QStringLiteral("online");
    }
    return {};
}

// The client's signals of the account, the settings and the connection, in order.
class AccountProbe {
public:
    explicit AccountProbe(QClient *c)
    {
        QObject::connect(c, &QClient::meChanged, &_context, [this] { seen << QStringLiteral("me"); });
        QObject::connect(c, &QClient::settingsChanged, &_context, [this] { seen << QStringLiteral("settings"); });
        QObject::connect(c, &QClient::connChanged, &_context, [this](ConnState state) { seen << connSignal(state); });
    }
    QStringList seen;

private:
    QObject _context;
};

} // namespace

class TestChangeProbe : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void changeCosts_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("signals");
        QTest::addColumn<int>("viewCalls");
        QTest::addColumn<int>("storeWrites");
        // Writes that depend on the order of two arrivals, on top of storeWrites.
        QTest::addColumn<int>("orderSlack");
        // The client's signals of the account, the settings and the connection.
        QTest::addColumn<QStringList>("account");
        const QStringList none;
        const QStringList window{QStringLiteral("window")};
        const QStringList chat{QStringLiteral("chat")};
        // Each numbered update also saves the sequence number once (the last write of
        // every row but typing, the send and the reconnection).
        // The message lands in the window (stored, with the chat's new last message); the
        // window's one signal says it all, so the chat's change is not told it again.
        QTest::newRow("incoming in the open chat") << "incoming" << window << 1 << 3 << 0 << none;
        QTest::newRow("incoming in another chat") << "elsewhere" << QStringList() << 0 << 2 << 0 << none;
        QTest::newRow("read mark") << "read" << chat << 0 << 2 << 0 << none;
        QTest::newRow("typing") << "typing" << QStringList() << 0 << 0 << 0 << none;
        // Stored in the outbox and shown at once, before anything goes to the server.
        QTest::newRow("send") << "send" << window << 1 << 1 << 0 << none;
        // The reply replaces the pending copy and stores the message and the chat; the
        // server's echo of the same message, whichever of the two comes first, finds it
        // applied and only clears the outbox row again. The window's one signal says it all.
        QTest::newRow("confirmation") << "confirm" << window << 1 << 5 << 0 << none;
        QTest::newRow("failure") << "fail" << window << 1 << 1 << 0 << none;
        QTest::newRow("rename") << "rename" << chat << 0 << 2 << 0 << none;
        // The profile save: the reply's user replaces the account (one batch), then the
        // server's echo brings the same record again, the user and the account each
        // stored on their own. The same record saved again announces nothing.
        QTest::newRow("own profile renamed") << "profile" << none << 0 << 4 << 0 << QStringList{"me"};
        QTest::newRow("own profile saved unchanged") << "same profile" << none << 0 << 4 << 0 << none;
        // Another device of the account renames it: the server's update alone.
        QTest::newRow("own profile renamed elsewhere")
                << "renamed elsewhere" << none << 0 << 3 << 0 << QStringList{"me"};
        // The reply's settings replace the account's; the server's echo brings them again.
        QTest::newRow("privacy setting changed") << "setting" << none << 0 << 3 << 0 << QStringList{"settings"};
        QTest::newRow("privacy setting sent unchanged") << "same setting" << none << 0 << 3 << 0 << none;
        // The socket drops and comes back in step: each state the connection passes
        // through once, and nothing to store.
        QTest::newRow("connection lost and back")
                << "reconnect" << none << 0 << 0 << 0
                << QStringList{connSignal(ConnState::connecting), connSignal(ConnState::updating),
                               connSignal(ConnState::online)};
    }
    void changeCosts()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, signals);
        QFETCH(int, viewCalls);
        QFETCH(int, storeWrites);
        QFETCH(int, orderSlack);
        QFETCH(QStringList, account);

        TestServer server;
        QVERIFY(server.start());
        ClientRig rig(&server);
        QClient *c = rig.startOnline(kWait);
        QVERIFY(c && c->me());
        const qint64 me = rig.userId();
        const qint64 friendId = server.createUser(QStringLiteral("Friend")).userId;
        const qint64 chatId = server.privateChat(friendId, me);
        const qint64 groupId = server.createGroup(friendId, QStringLiteral("Crew"), {me});
        server.sendMessage(friendId, chatId, QStringLiteral("hi"));
        server.sendMessage(friendId, groupId, QStringLiteral("hello crew"));
        QTRY_VERIFY_WITH_TIMEOUT(c->chats().contains(chatId) && c->chats().contains(groupId), kWait);

        std::shared_ptr<ChatController> window = c->controller(chatId);
        c->setOpenChat(chatId);
        window->open();
        QTRY_VERIFY_WITH_TIMEOUT(!window->loading() && !window->messages().isEmpty(), kWait);
        // What the start and the first page left behind settles first.
        QVERIFY(quiet(c));
        Probe probe(window.get());
        AccountProbe accountProbe(c);
        const QClientTestAccess::StoreWrites writes = inside(c).storeWrites();
        const qint64 pts = inside(c).pts();

        // Every change ends in something visible; a short quiet follows for what it still
        // brings (the echo of a sent message, a late chat refresh).
        if (change == u"incoming") {
            server.sendMessage(friendId, chatId, QStringLiteral("news"));
            QTRY_VERIFY_WITH_TIMEOUT(window->messages().last()->text == u"news", kWait);
        } else if (change == u"elsewhere") {
            server.sendMessage(friendId, groupId, QStringLiteral("elsewhere"));
            QTRY_VERIFY_WITH_TIMEOUT(c->chats().find(groupId)->lastMessage->text == u"elsewhere", kWait);
        } else if (change == u"read") {
            // Own messages to be read first, outside the count.
            const QJsonObject mine = server.sendMessage(me, chatId, QStringLiteral("mine"));
            QTRY_VERIFY_WITH_TIMEOUT(inside(c).pts() >= pts + 1, kWait);
            QVERIFY(quiet(c));
            probe.clear();
            writes.reset();
            server.markRead(friendId, chatId, qint64(mine.value(u"id").toInteger()));
            QTRY_VERIFY_WITH_TIMEOUT(c->chats().find(chatId)->readOutboxMax == mine.value(u"id").toInteger(), kWait);
        } else if (change == u"typing") {
            server.typing(friendId, chatId);
            QTRY_VERIFY_WITH_TIMEOUT(!c->typingIn(chatId).isEmpty(), kWait);
        } else if (change == u"profile" || change == u"same profile") {
            const QString name = change == u"profile" ? QStringLiteral("Renamed me") : c->me()->name;
            const qint64 echo = server.pts(me) + 1;
            await(ops::profile::save(c, {name, {}, {}, {}}));
            QCOMPARE(c->me()->name, name);
            QTRY_VERIFY_WITH_TIMEOUT(inside(c).pts() >= echo, kWait);
        } else if (change == u"renamed elsewhere") {
            server.updateProfile(me, QJsonObject{{QStringLiteral("name"), QStringLiteral("Renamed me")}});
            QTRY_VERIFY_WITH_TIMEOUT(c->me()->name == u"Renamed me", kWait);
        } else if (change == u"setting" || change == u"same setting") {
            const bool receipts = c->settings().readReceipts == (change == u"same setting");
            const qint64 echo = server.pts(me) + 1;
            await(ops::account::changeSetting(c, {QStringLiteral("read_receipts"), receipts}));
            QCOMPARE(c->settings().readReceipts, receipts);
            QTRY_VERIFY_WITH_TIMEOUT(inside(c).pts() >= echo, kWait);
        } else if (change == u"reconnect") {
            server.dropSockets(me);
            QTRY_VERIFY_WITH_TIMEOUT(c->conn() != ConnState::online, kWait);
            QTRY_COMPARE_WITH_TIMEOUT(c->conn(), ConnState::online, kWait);
        } else if (change == u"send" || change == u"confirm") {
            QClient::Outgoing out;
            out.text = QStringLiteral("sent");
            const MessagePtr m = c->send(chatId, nullptr, out);
            QCOMPARE(m->id, 0);
            if (change == u"confirm") {
                probe.clear();
                writes.reset();
                // Both the reply and the server's echo over the live connection.
                QTRY_VERIFY_WITH_TIMEOUT(c->pendingIn(chatId).isEmpty() && inside(c).pts() >= pts + 1, kWait);
                QVERIFY(window->messages().last()->id > 0);
            } else {
                // Only what the call did, before the sender runs.
                QCOMPARE(accountProbe.seen, account);
                QCOMPARE(probe.signals_, signals);
                QCOMPARE(probe.viewCalls, viewCalls);
                QCOMPARE(probe.listSyncs(), int(signals.count(QStringLiteral("window"))));
                QCOMPARE(writes.count(), storeWrites);
                return;
            }
        } else if (change == u"fail") {
            server.failRequests(400, QStringLiteral("too_long"), Match(postsPath(chatId), QStringLiteral("POST"), 1));
            QClient::Outgoing out;
            out.text = QStringLiteral("refused");
            const MessagePtr m = c->send(chatId, nullptr, out);
            probe.clear();
            writes.reset();
            QTRY_VERIFY_WITH_TIMEOUT(m->state == SendState::failed, kWait);
        } else if (change == u"rename") {
            QJsonObject u;
            u.insert(QStringLiteral("type"), QStringLiteral("chat_info"));
            u.insert(QStringLiteral("chat_id"), chatId);
            u.insert(QStringLiteral("title"), QStringLiteral("Renamed"));
            server.pushUpdate(me, u);
            QTRY_VERIFY_WITH_TIMEOUT(c->chats().find(chatId)->title == u"Renamed", kWait);
        }
        // Whatever the change set going (reads, refreshes, saves) has run its course.
        QVERIFY(quiet(c));

        QCOMPARE(accountProbe.seen, account);
        QCOMPARE(probe.signals_, signals);
        QCOMPARE(probe.viewCalls, viewCalls);
        QCOMPARE(probe.listSyncs(), int(signals.count(QStringLiteral("window"))));
        QVERIFY2(writes.count() >= storeWrites && writes.count() <= storeWrites + orderSlack,
                 qPrintable(QStringLiteral("%1 store writes").arg(writes.count())));
    }
};

QTEST_MAIN(TestChangeProbe)
#include "tst_change_probe.moc"
