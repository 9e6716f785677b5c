// Changes to the record that screens ask for: the user record edited in one place, so
// that every view showing the user follows and the change outlives a restart.

#include "fake_device.h"

#include "core/chat_controller.h"
#include "core/ops/users.h"

using testserver::TestServer;

namespace {

// The user under test and Anna with their private chat, its window open.
struct World {
    explicit World(TestServer *server) : anna(server), me(server)
    {
        anna.startOnline();
        me.startOnline();
        annaId = anna.userId();
        privateChat = server->privateChat(annaId, me.userId());
        server->sendMessage(annaId, privateChat, QStringLiteral("hello"));
        QClient *c = me.client.get();
        QTRY_VERIFY(c->chats().contains(privateChat) && c->users().contains(annaId));
        QVERIFY(quiet(c)); // the setup's read, delivery and refresh timers have run out
    }
    ClientRig anna;
    ClientRig me;
    qint64 annaId = 0;
    qint64 privateChat = 0;
};

} // namespace

class TestChatOps : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        server = std::make_unique<TestServer>();
        QVERIFY(server->start());
    }
    void cleanup() { server.reset(); }

    void updateUserReachesEveryView_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("contact name") << "contactName";
        QTest::newRow("contact") << "contact";
        QTest::newRow("blocked") << "blocked";
    }
    void updateUserReachesEveryView()
    {
        QFETCH(QString, field);
        World w(server.get());
        QClient *c = w.me.client.get();
        std::shared_ptr<ChatController> window = c->controller(w.privateChat);
        QSignalSpy users(c, &QClient::userChanged);
        QSignalSpy versions(&c->dialogsVersion(), &VersionCounter::changed);
        QSignalSpy touched(window.get(), &ChatController::chatChanged);

        const bool changed = c->updateUser(w.annaId, [&](User &u) {
            if (field == u"contactName")
                u.contactName = QStringLiteral("Annie");
            else if (field == u"contact")
                u.contact = !u.contact;
            else
                u.blocked = true;
            u.id = 999; // the key stays
        });
        QVERIFY(changed);
        QCOMPARE(users.size(), 1);
        QCOMPARE(users.at(0).at(0).toLongLong(), w.annaId);
        QCOMPARE(versions.size(), 1);
        QVERIFY(touched.size() >= 1);
        QVERIFY(!c->users().contains(999));

        const User now = *c->user(w.annaId);
        if (field == u"contactName")
            QCOMPARE(c->chatTitle(*c->chats().find(w.privateChat)), QStringLiteral("Annie"));
        if (field == u"blocked")
            QVERIFY(now.blocked);

        // Stored: the local store gives the same record back.
        bool stored = false;
        for (const User &u : inside(c).store()->loadUsers())
            if (u.id == w.annaId)
                stored = u.contact == now.contact && u.contactName == now.contactName && u.blocked == now.blocked;
        QVERIFY(stored);
    }

    // The profile's load of a user is answered after a block (or a contact name) set
    // meanwhile: the answer, read before the change, does not take it back.
    void lateUserAnswerKeepsNewerMarks_data()
    {
        QTest::addColumn<bool>("block");
        QTest::newRow("blocked meanwhile") << true;
        QTest::newRow("named meanwhile") << false;
    }
    void lateUserAnswerKeepsNewerMarks()
    {
        QFETCH(bool, block);
        World w(server.get());
        QClient *c = w.me.client.get();
        const qint64 anna = w.annaId;
        const QString path = QStringLiteral("/api/v1/users/%1").arg(anna);
        // The change lands while the server reads the request: its answer is older.
        QObject hook;
        connect(server.get(), &TestServer::requestReceived, &hook, [&](const QString &method, const QString &at) {
            if (method == u"GET" && at == path)
                c->updateUser(anna, [block](User &u) {
                    if (block)
                        u.blocked = true;
                    else
                        u.contactName = QStringLiteral("Annie");
                });
        });
        const std::optional<User> loaded = await(ops::users::load(c, anna));
        QVERIFY(loaded);
        if (block)
            QVERIFY(c->user(w.annaId)->blocked);
        else
            QCOMPARE(c->user(w.annaId)->contactName, QStringLiteral("Annie"));
    }

    void updateUserWithoutChangeSaysSo()
    {
        World w(server.get());
        QClient *c = w.me.client.get();
        QSignalSpy users(c, &QClient::userChanged);
        QSignalSpy versions(&c->dialogsVersion(), &VersionCounter::changed);
        bool called = false;
        QVERIFY(!c->updateUser(424242, [&](User &) { called = true; }));
        QVERIFY(!called);
        QVERIFY(!c->updateUser(w.annaId, [](User &) {}));
        QCOMPARE(users.size(), 0);
        QCOMPARE(versions.size(), 0);
    }

private:
    std::unique_ptr<TestServer> server;
};

QTEST_MAIN(TestChatOps)
#include "tst_chat_ops.moc"
