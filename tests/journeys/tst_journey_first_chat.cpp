// A new user's first run, end to end in the built program: the welcome page, a name and a
// photo, a person found by username, and a conversation with every kind of message the
// composer makes (text, markup, a reply, an album, a file, a voice note), until both sides
// have read each other. The other person is played by the test through the server.
#include "journey_rig.h"

#include <QJsonArray>
#include <QTemporaryDir>

using namespace journey;

namespace {

const QString kJourney = QStringLiteral("first_chat");

QJsonObject serverMessage(testserver::TestServer &server, qint64 id, qint64 viewer)
{
    return server.messageJson(id, viewer);
}

QStringList mediaKinds(const QJsonObject &m)
{
    QStringList out;
    for (const QJsonValue &v : m.value(QStringLiteral("media")).toArray())
        out << v.toObject().value(QStringLiteral("kind")).toString();
    return out;
}

QStringList entityTypes(const QJsonObject &m)
{
    QStringList out;
    for (const QJsonValue &v : m.value(QStringLiteral("entities")).toArray())
        out << v.toObject().value(QStringLiteral("type")).toString();
    return out;
}

} // namespace

class TstJourneyFirstChat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstRunToReadTicks();
};

void TstJourneyFirstChat::firstRunToReadTicks()
{
    testserver::TestServer server;
    QVERIFY(server.start());
    const qint64 vera = server.createUser(QStringLiteral("Vera Lind"), QStringLiteral("vera_lind")).userId;
    QTemporaryDir files;
    const QString avatar = writePicture(files.path(), QStringLiteral("me.jpg"), QColor(0x3d, 0x8b, 0xd9), {400, 400});
    QStringList album;
    for (const QColor &c : {QColor(0xe0, 0x6c, 0x3c), QColor(0x4c, 0xaf, 0x50), QColor(0x9c, 0x27, 0xb0)})
        album << writePicture(files.path(), QStringLiteral("trip-%1.jpg").arg(album.size() + 1), c);
    const QString notes = files.filePath(QStringLiteral("packing-list.txt"));
    {
        QFile f(notes);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("tent\nstove\nmap\n");
    }

    Device me(kJourney, QStringLiteral("me"), server.baseUrlText());
    QVERIFY(me.start());

    // First start: the device has an account, the welcome page asks for a name.
    QVERIFY2(me.waitPage(QStringLiteral("welcome")), qPrintable(me.lastError()));
    QVERIFY(me.waitWidget(QStringLiteral("name")));
    QCOMPARE(me.shot(QStringLiteral("welcome")), QString());
    const qint64 myId = meOf(me.state());
    QVERIFY(myId != 0);

    // A photo through the file dialog, then the name and "Continue".
    QCOMPARE(me.run(QStringLiteral("click"), {{QStringLiteral("name"), QStringLiteral("photo")}}), QString());
    QVERIFY(testwait::until(
            [&] {
                return me.run(QStringLiteral("choose"), {{QStringLiteral("paths"), QJsonArray{avatar}}}).isEmpty();
            },
            10000));
    // Uploaded: the button holds the photo's file id.
    QVERIFY(testwait::until(
            [&] {
                return !me.call(QStringLiteral("find"), {{QStringLiteral("name"), QStringLiteral("photo")}})
                                .value(QStringLiteral("photoId"))
                                .toString()
                                .isEmpty();
            },
            15000));
    QCOMPARE(me.run(QStringLiteral("type"),
                    {{QStringLiteral("name"), QStringLiteral("name")},
                     {QStringLiteral("text"), QStringLiteral("Mira Stone")}}),
             QString());
    QCOMPARE(me.shot(QStringLiteral("welcome-filled")), QString());
    QCOMPARE(me.run(QStringLiteral("click"), {{QStringLiteral("name"), QStringLiteral("continue")}}), QString());
    QVERIFY2(me.waitPage(QStringLiteral("chats")), qPrintable(me.lastError()));
    const QJsonObject profile = server.userJson(myId, myId);
    QCOMPARE(profile.value(QStringLiteral("name")).toString(), QStringLiteral("Mira Stone"));
    QVERIFY2(!profile.value(QStringLiteral("avatar")).toString().isEmpty(),
             qPrintable(QJsonDocument(profile).toJson()));
    QCOMPARE(me.shot(QStringLiteral("chats-empty")), QString());

    // The person, found by username on the server, opens as a new private chat.
    QCOMPARE(me.run(QStringLiteral("type"),
                    {{QStringLiteral("name"), QStringLiteral("listSearch")},
                     {QStringLiteral("text"), QStringLiteral("vera_lind")}}),
             QString());
    QVERIFY(testwait::until(
            [&] {
                return me
                        .run(QStringLiteral("clickItem"),
                             {{QStringLiteral("name"), QStringLiteral("searchResults")},
                              {QStringLiteral("text"), QStringLiteral("Vera Lind")}})
                        .isEmpty();
            },
            10000));
    QVERIFY(me.waitState([](const QJsonObject &s) { return !s.value(QStringLiteral("openChat")).isNull(); }));
    const qint64 chat = me.lastState().value(QStringLiteral("openChat")).toInteger();
    QCOMPARE(chat, server.privateChat(myId, vera));
    QVERIFY(me.waitWidget(QStringLiteral("qvComposerField")));

    const auto say = [&](const QString &text) {
        QString e
                = me.run(QStringLiteral("type"),
                         {{QStringLiteral("name"), QStringLiteral("qvComposerField")}, {QStringLiteral("text"), text}});
        if (e.isEmpty())
            e = me.run(QStringLiteral("key"),
                       {{QStringLiteral("name"), QStringLiteral("qvComposerField")},
                        {QStringLiteral("key"), QStringLiteral("Return")}});
        return e;
    };
    const auto sentCount = [&](int n) {
        return me.waitState(
                [n](const QJsonObject &s) {
                    const QList<QJsonObject> out = outgoing(s);
                    return out.size() == n && std::all_of(out.begin(), out.end(), [](const QJsonObject &m) {
                               return m.value(QStringLiteral("id")).toInteger() > 0;
                           });
                },
                20000);
    };

    QCOMPARE(say(QStringLiteral("Hi Vera, it is Mira from the club")), QString());
    QCOMPARE(say(QStringLiteral("Saturday is **settled**, bring __your__ map")), QString());
    QVERIFY2(sentCount(2), qPrintable(QJsonDocument(me.lastState()).toJson()));

    // She answers; the answer is quoted in a reply through the message menu.
    const qint64 hers = server.sendMessage(vera, chat, QStringLiteral("Great, see you at the station"))
                                .value(QStringLiteral("id"))
                                .toInteger();
    QVERIFY(me.waitState([&](const QJsonObject &s) {
        const QList<QJsonObject> all = messagesOf(s);
        return std::any_of(all.begin(), all.end(),
                           [&](const QJsonObject &m) { return m.value(QStringLiteral("id")).toInteger() == hers; });
    }));
    // Read before it is answered: the server takes a reply as reading the chat, and a read
    // mark that reaches it only after the reply no longer shows her the message read.
    QVERIFY2(testwait::until([&] {
                 return server.chatJson(chat, vera).value(QStringLiteral("read_outbox_max")).toInteger() >= hers;
             }),
             "her message was not read");
    QCOMPARE(me.run(QStringLiteral("message"),
                    {{QStringLiteral("text"), QStringLiteral("see you at the station")},
                     {QStringLiteral("button"), QStringLiteral("right")}}),
             QString());
    QVERIFY(testwait::until(
            [&] {
                return me.run(QStringLiteral("menu"), {{QStringLiteral("label"), QStringLiteral("Reply")}}).isEmpty();
            },
            5000));
    QVERIFY(me.waitWidget(QStringLiteral("qvComposerBar"), false));
    QCOMPARE(me.shot(QStringLiteral("reply-bar")), QString());
    QCOMPARE(say(QStringLiteral("I will be there at 7:50")), QString());
    QVERIFY(sentCount(3));

    // An album of three photos and a file, each through the attach button and the preview.
    const auto attach = [&](const QStringList &paths, const QString &shotName) {
        QString e = me.run(QStringLiteral("click"), {{QStringLiteral("name"), QStringLiteral("qvComposerAttach")}});
        if (!e.isEmpty())
            return e;
        if (!testwait::until(
                    [&] {
                        return me
                                .run(QStringLiteral("choose"),
                                     {{QStringLiteral("paths"), QJsonArray::fromStringList(paths)}})
                                .isEmpty();
                    },
                    10000))
            return me.lastError();
        if (!me.waitWidget(QStringLiteral("qvSendPreviewSend"), true, 15000))
            return QStringLiteral("no send preview");
        if (!shotName.isEmpty())
            me.shot(shotName);
        return me.run(QStringLiteral("click"), {{QStringLiteral("name"), QStringLiteral("qvSendPreviewSend")}});
    };
    QCOMPARE(attach(album, QStringLiteral("album-preview")), QString());
    QVERIFY(sentCount(4));
    QCOMPARE(attach({notes}, QString()), QString());
    QVERIFY(sentCount(5));

    // A voice note with the microphone button: this machine has no audio input, so the
    // recorder hears a tone; what it records is encoded and sent as a real note is.
    QCOMPARE(me.run(QStringLiteral("microphone"), {{QStringLiteral("tone"), true}}), QString());
    QCOMPARE(me.run(QStringLiteral("click"), {{QStringLiteral("name"), QStringLiteral("qvComposerAction")}}),
             QString());
    QVERIFY2(me.waitWidget(QStringLiteral("voiceSend")), "the recording row did not show");
    // Two seconds on its clock (over one and a half recorded, however it rounds): well past
    // the shortest note that is sent.
    QVERIFY2(testwait::until([&] {
                 const QString t = me.text(QStringLiteral("voiceTime"));
                 return !t.isEmpty() && t != u"0:00" && t != u"0:01";
             }),
             qPrintable(me.text(QStringLiteral("voiceTime"))));
    QCOMPARE(me.shot(QStringLiteral("recording")), QString());
    QCOMPARE(me.run(QStringLiteral("click"), {{QStringLiteral("name"), QStringLiteral("voiceSend")}}), QString());
    QVERIFY2(sentCount(6), qPrintable(QJsonDocument(me.lastState()).toJson()));

    // The server holds each of them once, in order, as written.
    const QList<qint64> ids = server.messageIds(chat);
    QList<QJsonObject> mine;
    for (qint64 id : ids) {
        const QJsonObject m = serverMessage(server, id, vera);
        if (m.value(QStringLiteral("sender_id")).toInteger() == myId)
            mine << m;
    }
    QCOMPARE(mine.size(), 6);
    QCOMPARE(mine[0].value(QStringLiteral("text")).toString(), QStringLiteral("Hi Vera, it is Mira from the club"));
    QCOMPARE(mine[1].value(QStringLiteral("text")).toString(), QStringLiteral("Saturday is settled, bring your map"));
    QCOMPARE(entityTypes(mine[1]), (QStringList{QStringLiteral("bold"), QStringLiteral("italic")}));
    QCOMPARE(mine[2].value(QStringLiteral("reply_to")).toObject().value(QStringLiteral("id")).toInteger(), hers);
    QCOMPARE(mediaKinds(mine[3]),
             (QStringList{QStringLiteral("photo"), QStringLiteral("photo"), QStringLiteral("photo")}));
    QCOMPARE(mediaKinds(mine[4]), QStringList{QStringLiteral("file")});
    QCOMPARE(mine[4].value(QStringLiteral("media")).toArray().at(0).toObject().value(QStringLiteral("name")).toString(),
             QStringLiteral("packing-list.txt"));
    QCOMPARE(mediaKinds(mine[5]), QStringList{QStringLiteral("voice")});
    const QJsonObject note = mine[5].value(QStringLiteral("media")).toArray().at(0).toObject();
    QCOMPARE(note.value(QStringLiteral("mime")).toString(), QStringLiteral("audio/mp4"));
    QVERIFY(note.value(QStringLiteral("dur")).toDouble() >= 1);
    QVERIFY(server.fileBytes(note.value(QStringLiteral("file_id")).toString()).size() > 200);

    // She reads everything: every tick of hers turns to read on this side.
    server.markRead(vera, chat, ids.last());
    QVERIFY2(me.waitState([](const QJsonObject &s) {
        const QList<QJsonObject> out = outgoing(s);
        return out.size() == 6 && std::all_of(out.begin(), out.end(), [](const QJsonObject &m) {
                   return m.value(QStringLiteral("ticks")).toString() == u"read";
               });
    }),
             qPrintable(QJsonDocument(me.lastState()).toJson()));
    // And this side has read hers: the server shows her message as read to her.
    QVERIFY2(testwait::until(
                     [&] {
                         return server.chatJson(chat, vera).value(QStringLiteral("read_outbox_max")).toInteger()
                                 >= hers;
                     },
                     10000),
             qPrintable(QJsonDocument(server.chatJson(chat, vera)).toJson()));
    QCOMPARE(chatIn(me.state(), chat).value(QStringLiteral("unread")).toInt(), 0);
    QCOMPARE(me.shot(QStringLiteral("conversation-read")), QString());

    QVERIFY(me.quit());
    QCOMPARE(me.unexpectedErrors(), QString());
}

QTEST_GUILESS_MAIN(TstJourneyFirstChat)
#include "tst_journey_first_chat.moc"
