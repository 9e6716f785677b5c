// Writing without a server, then quitting: three messages and a photo written while the
// server is down wait in the outbox, survive "Quit" from the tray menu and a new start,
// and reach the server once each, in the order written, when it comes back on the same
// port with the same state.
#include "journey_rig.h"

#include <QJsonArray>
#include <QTemporaryDir>

using namespace journey;

namespace {
const QString kJourney = QStringLiteral("offline_outbox");
}

class TstJourneyOfflineOutbox : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writtenOfflineSentOnceInOrder();
};

void TstJourneyOfflineOutbox::writtenOfflineSentOnceInOrder()
{
    testserver::TestServer server;
    QVERIFY(server.start());
    const quint16 port = server.port();
    const qint64 vera = server.createUser(QStringLiteral("Vera Lind"), QStringLiteral("vera_lind")).userId;
    QTemporaryDir files;
    const QString photo = writePicture(files.path(), QStringLiteral("summit.jpg"), QColor(0x26, 0x84, 0xa8));

    Device me(kJourney, QStringLiteral("me"), server.baseUrlText());
    QVERIFY(me.start());
    QVERIFY(me.waitPage(QStringLiteral("welcome")));
    const qint64 myId = meOf(me.lastState());
    QVERIFY(me.waitWidget(QStringLiteral("name")));
    QCOMPARE(me.run(QStringLiteral("type"),
                    {{QStringLiteral("name"), QStringLiteral("name")},
                     {QStringLiteral("text"), QStringLiteral("Mira")}}),
             QString());
    QCOMPARE(me.run(QStringLiteral("key"),
                    {{QStringLiteral("name"), QStringLiteral("name")},
                     {QStringLiteral("key"), QStringLiteral("Return")}}),
             QString());
    QVERIFY(me.waitPage(QStringLiteral("chats")));

    // Vera writes first, so the chat is in the list; it is opened from there.
    const qint64 chat = server.privateChat(vera, myId);
    server.sendMessage(vera, chat, QStringLiteral("Are you coming on Saturday?"));
    QVERIFY(me.waitState([&](const QJsonObject &s) { return !chatIn(s, chat).isEmpty(); }));
    QCOMPARE(me.run(QStringLiteral("clickItem"),
                    {{QStringLiteral("name"), QStringLiteral("chatList")},
                     {QStringLiteral("text"), QStringLiteral("Vera")}}),
             QString());
    QVERIFY(me.waitState(
            [&](const QJsonObject &s) { return s.value(QStringLiteral("openChat")).toInteger() == chat; }));
    QVERIFY(me.waitWidget(QStringLiteral("qvComposerField")));

    // The server goes away; everything written now waits.
    server.stop();
    const QStringList texts{QStringLiteral("Yes, count me in"), QStringLiteral("I will bring the stove"),
                            QStringLiteral("Here is the view from last time")};
    for (const QString &t : texts) {
        QCOMPARE(me.run(QStringLiteral("type"),
                        {{QStringLiteral("name"), QStringLiteral("qvComposerField")}, {QStringLiteral("text"), t}}),
                 QString());
        QCOMPARE(me.run(QStringLiteral("key"),
                        {{QStringLiteral("name"), QStringLiteral("qvComposerField")},
                         {QStringLiteral("key"), QStringLiteral("Return")}}),
                 QString());
    }
    QCOMPARE(me.run(QStringLiteral("click"), {{QStringLiteral("name"), QStringLiteral("qvComposerAttach")}}),
             QString());
    QVERIFY(testwait::until(
            [&] {
                return me.run(QStringLiteral("choose"), {{QStringLiteral("paths"), QJsonArray{photo}}}).isEmpty();
            },
            10000));
    QVERIFY(me.waitWidget(QStringLiteral("qvSendPreviewSend"), true, 15000));
    QCOMPARE(me.run(QStringLiteral("click"), {{QStringLiteral("name"), QStringLiteral("qvSendPreviewSend")}}),
             QString());
    const auto pendingFour = [](const QJsonObject &s) {
        const QList<QJsonObject> out = outgoing(s);
        return out.size() == 4 && std::all_of(out.begin(), out.end(), [](const QJsonObject &m) {
                   return m.value(QStringLiteral("id")).toInteger() == 0
                           && m.value(QStringLiteral("ticks")).toString() == u"pending";
               });
    };
    QVERIFY2(me.waitState(pendingFour), qPrintable(QJsonDocument(me.lastState()).toJson()));
    QCOMPARE(me.shot(QStringLiteral("offline-pending")), QString());

    // Quit from the tray menu and start again with the same data: the outbox is still there.
    QVERIFY(me.quit());
    QVERIFY(me.start());
    QVERIFY(me.waitPage(QStringLiteral("chats")));
    QCOMPARE(me.run(QStringLiteral("open"), {{QStringLiteral("chat"), chat}}), QString());
    QVERIFY2(me.waitState(pendingFour), qPrintable(QJsonDocument(me.lastState()).toJson()));
    // Her message, shown in the open chat, counts as read at once, server or not.
    QVERIFY2(me.waitState(
                     [&](const QJsonObject &s) { return chatIn(s, chat).value(QStringLiteral("unread")).toInt() == 0; },
                     5000),
             qPrintable(QJsonDocument(me.lastState()).toJson()));
    QCOMPARE(me.shot(QStringLiteral("restarted-pending")), QString());

    // The server is back with its state: each message arrives once, in the order written.
    QVERIFY(server.start(port));
    const auto mine = [&] {
        QList<QJsonObject> out;
        for (qint64 id : server.messageIds(chat)) {
            const QJsonObject m = server.messageJson(id, vera);
            if (m.value(QStringLiteral("sender_id")).toInteger() == myId)
                out << m;
        }
        return out;
    };
    QVERIFY2(testwait::until([&] { return mine().size() >= 4; }, 40000), qPrintable(QString::number(mine().size())));
    QVERIFY(me.waitState(
            [](const QJsonObject &s) {
                const QList<QJsonObject> out = outgoing(s);
                return out.size() == 4 && std::all_of(out.begin(), out.end(), [](const QJsonObject &m) {
                           return m.value(QStringLiteral("id")).toInteger() > 0;
                       });
            },
            20000));
    // A second copy would come now: the outbox's retry is the built program's own timing,
    // and nothing it sends when all is well marks the moment it would have retried.
    QTest::qWait(1500);
    const QList<QJsonObject> stored = mine();
    QCOMPARE(stored.size(), 4);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(stored[i].value(QStringLiteral("text")).toString(), texts[i]);
    QCOMPARE(stored[3].value(QStringLiteral("media")).toArray().size(), 1);
    QCOMPARE(stored[3]
                     .value(QStringLiteral("media"))
                     .toArray()
                     .at(0)
                     .toObject()
                     .value(QStringLiteral("kind"))
                     .toString(),
             QStringLiteral("photo"));
    QCOMPARE(outgoing(me.state()).size(), 4);
    QCOMPARE(me.shot(QStringLiteral("delivered")), QString());
    QVERIFY(me.quit());
    QCOMPARE(me.unexpectedErrors(), QString());
}

QTEST_GUILESS_MAIN(TstJourneyOfflineOutbox)
#include "tst_journey_offline_outbox.moc"
