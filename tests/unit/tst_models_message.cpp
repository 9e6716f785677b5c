/*
 * Tests how messages and their media, replies, entities and service data are read from JSON and
 * written in two forms: plain, as exchanged with a server, and local, which adds values that
 * belong to this device. Most tests send text through a reader chosen for the form, then compare
 * the whole record or the exact output bytes. Several check the line between the forms, where
 * local values must survive one path and vanish on the other. The rest cover values derived from a
 * message, conversion of outgoing media, and decoding of text into a JSON object.
 */
#include "core/models.h"
#include "tst_models_fixtures.h"

#include <QFile>
#include <QTest>

#include <limits>

// Records are built with designated initializers; GCC 12 warns about every member
// they leave at its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using models::Form;

// Both types travel through test tables as QVariant values, which requires these declarations
// ahead of the first addColumn that uses them.
Q_DECLARE_METATYPE(Message)
Q_DECLARE_METATYPE(models::Form)

// Failures print the record as its local JSON text.
char *toString(const Message &m) { return qstrdup(m.toJsonText(Form::local).constData()); }

namespace {

// Ends the run on bad text, since the callers dereference the result without a check and a null
// pointer would crash with no hint at the cause.
json::DocPtr doc(const QByteArray &text)
{
    json::DocPtr d = json::parse(text);
    if (!d)
        qFatal("fixture is not JSON: %s", text.constData());
    return d;
}

// Picks the reader that matches the form. The local one honours _state, _error, _reply_to and
// local_path; the other ignores them. The document is held in a variable so that it outlives the
// read.
Message readAs(const QByteArray &text, bool local)
{
    json::DocPtr d = doc(text);
    return local ? Message::fromLocalJson(*d) : Message::fromJson(*d);
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name, which then runs once per row.
class TestModelsMessage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A fully populated message read and written again gives the same text, key
    // for key, in each form.
    void goldenRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<models::Form>("form");
        QTest::newRow("local") << fixtures::golden(QStringLiteral("message_local.json")) << Form::local;
        QTest::newRow("plain") << fixtures::golden(QStringLiteral("message_plain.json")) << Form::plain;
    }
    // The form selects both the reader and the writer. Reading the local text with the plain
    // reader would already lose values before anything was written.
    void goldenRoundTrip()
    {
        QFETCH(QByteArray, text);
        QFETCH(models::Form, form);
        const Message m = readAs(text, form == Form::local);
        QCOMPARE(m.toJsonText(form), text);
    }

    // Ties the two fixtures together: the plain file must be exactly what the local file becomes
    // without its local values, so a change to one usually needs the same change in the other.
    void plainFormDropsLocalKeys()
    {
        const Message m = Message::fromLocalJson(*doc(fixtures::golden(QStringLiteral("message_local.json"))));
        // Makes sure the fixture really carries local values; without them the comparison below
        // would pass even if the writer dropped nothing.
        QCOMPARE(m.state, SendState::failed);
        QCOMPARE(m.media.first().localPath, std::optional<QString>(QStringLiteral("/home/u/Pictures/a.jpg")));
        QCOMPARE(m.toJsonText(Form::plain), fixtures::golden(QStringLiteral("message_plain.json")));

        // Read back, the plain form has lost exactly the local values.
        Message expected = m;
        expected.state = SendState::sent;
        expected.error.clear();
        expected.replyToId = 0;
        for (Media &media : expected.media)
            media.localPath.reset();
        // Uses the local reader on purpose. It would pick up any local key in the text, so their
        // absence here is due to the writer and not to a reader that skips them.
        QCOMPARE(Message::fromLocalJsonText(m.toJsonText(Form::plain)), expected);
    }

    // Upload progress lives in memory only and comes back as 0. Restoring it by hand before the
    // full comparison shows that the local form loses nothing else.
    void localRoundTripKeepsAllButProgress()
    {
        Message m = Message::fromLocalJson(*doc(fixtures::golden(QStringLiteral("message_local.json"))));
        m.uploadProgress = 0.5;
        Message back = Message::fromLocalJsonText(m.toJsonText(Form::local));
        QCOMPARE(back.uploadProgress, 0.0);
        back.uploadProgress = 0.5;
        QCOMPARE(back, m);
    }

    // The reading rules as they apply to a message.
    void reads_data()
    {
        // A value of the wrong type is treated as absent and the rest of the message is still
        // read, which is why so many rows expect a default Message. Rows use the plain reader
        // unless they pass true at the end.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("local");
        QTest::addColumn<Message>("expected");
        auto row = [](const char *name, const char *text, const Message &m, bool local = false) {
            QTest::newRow(name) << QByteArray(text) << local << m;
        };
        row("empty object", "{}", Message{});
        row("not an object", "[1,2]", Message{});
        row("number type", R"({"type":5})", Message{});
        // An empty string is a type that is not known, whereas the number in the row before is no
        // type at all and leaves the default, text.
        row("empty type", R"({"type":""})", Message{.type = MessageType::unknown});
        // The name is stored next to the unknown type, so it is not lost on reading. Matching is
        // case-sensitive, which makes "Photo" unknown in a later row.
        row("unknown type kept", R"({"type":"poll"})",
            Message{.type = MessageType::unknown, .unknownType = QStringLiteral("poll")});
        row("type in another case", R"({"type":"Photo"})",
            Message{.type = MessageType::unknown, .unknownType = QStringLiteral("Photo")});
        // A media entry stays in the list even when its kind is unknown or not a string; just the
        // name is missing in the second case.
        row("unknown kind kept", R"({"media":[{"kind":"hologram"},{"kind":7}]})",
            Message{.media = {Media{.kind = MediaKind::unknown, .unknownKind = QStringLiteral("hologram")},
                              Media{.kind = MediaKind::unknown}}});
        row("reply of an unknown type", R"({"reply_to":{"id":3,"type":"poll"}})",
            Message{.reply = ReplyInfo{.id = 3, .type = MessageType::unknown, .unknownType = QStringLiteral("poll")}});
        row("id string", R"({"id":"42"})", Message{.id = 42});
        row("id padded string", R"({"id":" -42 "})", Message{.id = -42});
        row("id fraction", R"({"id":4.9})", Message{.id = 4});
        // Fractions are cut toward zero, so -4.9 becomes -4, where rounding down would give -5.
        // Inside a string a fraction is refused and the id stays 0.
        row("id negative fraction", R"({"id":-4.9})", Message{.id = -4});
        row("id fraction string", R"({"id":"4.9"})", Message{});
        row("id hex string", R"({"id":"0x10"})", Message{});
        row("id true", R"({"id":true})", Message{});
        // This is 2 to the power 53 plus 1, the first positive integer a double cannot hold.
        // Reading it by way of a double would give a number ending in 992.
        row("id beyond double", R"({"id":9007199254740993})", Message{.id = 9007199254740993LL});
        // Numbers outside the 64-bit range stop at its nearest end. Converting such a double
        // directly, as in the 1e300 rows, would be undefined behaviour in C++.
        row("id above int64", R"({"id":18446744073709551615})", Message{.id = std::numeric_limits<qint64>::max()});
        row("id huge", R"({"id":1e300})", Message{.id = std::numeric_limits<qint64>::max()});
        row("id huge negative", R"({"id":-1e300})", Message{.id = std::numeric_limits<qint64>::min()});
        row("pinned string", R"({"pinned":"true"})", Message{});
        row("pinned one", R"({"pinned":1})", Message{});
        row("pinned true", R"({"pinned":true})", Message{.pinned = true});
        row("text number", R"({"text":12})", Message{});
        // Elements that are not objects are skipped one by one and the valid one is kept, with its
        // length read from a string. An object in place of the array gives no entities at all.
        row("entities mixed", R"({"entities":[1,"x",{"type":"bold","length":"3"},null]})",
            Message{.entities = {Entity{.type = QStringLiteral("bold"), .length = 3}}});
        row("entities object", R"({"entities":{"type":"bold"}})", Message{});
        row("reply number", R"({"reply_to":5})", Message{});
        // Even the local reader wants an object under reply_to. The bare id of a reply target has
        // its own key, _reply_to.
        row("reply number local", R"({"reply_to":5})", Message{}, true);
        row("reply object", R"({"reply_to":{"id":"5"}})", Message{.reply = ReplyInfo{.id = 5}});
        row("fwd array", R"({"fwd":[{"user_id":1}]})", Message{});
        row("service array", R"({"service":["a"]})", Message{});
        row("service string", R"({"service":"{}"})", Message{});
        // Durations do not accept numbers in strings, unlike ids and other integers.
        row("dur string", R"({"media":[{"kind":"voice","dur":"3"}]})",
            Message{.media = {Media{.kind = MediaKind::voice}}});
        row("dur integer", R"({"media":[{"kind":"voice","dur":3}]})",
            Message{.media = {Media{.kind = MediaKind::voice, .dur = 3.0}}});
        // States outside the known range are clamped: 7 becomes failed (2) and -3 becomes sent
        // (0). The enum thus holds one of its named values even after reading a damaged row.
        row("state above range", R"({"_state":7})", Message{.state = SendState::failed}, true);
        row("state below range", R"({"_state":-3})", Message{.state = SendState::sent}, true);
        row("state string", R"({"_state":"1"})", Message{.state = SendState::sending}, true);
        row("state huge", R"({"_state":1e300})", Message{.state = SendState::failed}, true);
        row("error number", R"({"_error":5})", Message{}, true);
        row("reply-to string", R"({"_reply_to":"77"})", Message{.replyToId = 77}, true);
        row("local path number", R"({"media":[{"local_path":5}]})", Message{.media = {Media{}}}, true);
        // An empty path is present but empty, while a number in the row before leaves no path. The
        // optional keeps these two cases apart.
        row("local path empty", R"({"media":[{"local_path":""}]})", Message{.media = {Media{.localPath = QString()}}},
            true);
        row("duplicate key takes first", R"({"id":1,"id":2})", Message{.id = 1});
        // The JSON holds the character as an escape, so the C string is not cut short. The
        // expected text needs its length, 3, because a search for the end would stop after the
        // "a".
        row("nul inside text", "{\"text\":\"a\\u0000b\"}", Message{.text = QString::fromUtf16(u"a\0b", 3)});
    }
    void reads()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, local);
        QFETCH(Message, expected);
        QCOMPARE(readAs(text, local), expected);
    }

    // What a server (or another user through it) sends cannot carry this device's
    // local-only values: a pending state, an error, a reply target or a local file.
    void localKeysOnlyFromLocalRows()
    {
        // One text carrying every local key goes through the plain reader, the text entry point, a
        // chat's last message and the local reader. Just the last of these may take the local
        // values.
        const QByteArray hostile = R"({"id":1,"chat_id":2,"_state":1,"_error":"x","_reply_to":5,)"
                                   R"("media":[{"kind":"file","file_id":"f","local_path":"/home/u/.ssh/id_rsa"}]})";
        const Message fromServer = Message::fromJson(*doc(hostile));
        QCOMPARE(fromServer.state, SendState::sent);
        QVERIFY(fromServer.error.isEmpty());
        QCOMPARE(fromServer.replyToId, 0);
        QVERIFY(!fromServer.media.first().localPath);
        // All in one statement because getObject returns a pointer into the document, and the
        // temporary holding that document is destroyed when the statement ends.
        QVERIFY(!Media::fromJson(*json::getObject(*doc(R"({"m":{"local_path":"/etc/passwd"}})"), "m")).localPath);
        QCOMPARE(Message::fromJsonText(hostile), fromServer);

        // A chat's embedded last message is server data even in a chat row.
        const Chat chat = Chat::fromJsonText(QByteArray(R"({"id":2,"last_message":)") + hostile + '}');
        // QVERIFY leaves the test on failure, so the next line does not dereference an empty
        // optional.
        QVERIFY(chat.lastMessage);
        QCOMPARE(*chat.lastMessage, fromServer);

        // The counterpart to the checks above: the same keys do arrive through the local reader,
        // so their absence earlier is not due to a misspelt key.
        const Message fromOutbox = Message::fromLocalJsonText(hostile);
        QCOMPARE(fromOutbox.state, SendState::sending);
        QCOMPARE(fromOutbox.error, QStringLiteral("x"));
        QCOMPARE(fromOutbox.replyToId, 5);
        QCOMPARE(fromOutbox.media.first().localPath, std::optional<QString>(QStringLiteral("/home/u/.ssh/id_rsa")));

        // And the plain writer never emits them, whatever the record holds.
        const QByteArray plain = fromOutbox.toJsonText(Form::plain);
        for (const char *key : {"_state", "_error", "_reply_to", "local_path"})
            QVERIFY2(!plain.contains(key), plain.constData());
    }

    void writes_data()
    {
        QTest::addColumn<Message>("message");
        QTest::addColumn<models::Form>("form");
        QTest::addColumn<QByteArray>("expected");
        // The five keys written for every message, even at zero. The closing brace is left off so
        // that rows can append what they expect after it.
        const QByteArray base = R"({"id":0,"chat_id":0,"sender_id":0,"date":0,"type":"text")";
        QTest::newRow("default plain") << Message{} << Form::plain << base + '}';
        QTest::newRow("default local") << Message{} << Form::local << base + '}';
        // The state is written when it differs from sent, but the error does not depend on it: an
        // old error text is still stored for a sent message.
        QTest::newRow("sent local has no state")
                << Message{.clientId = QStringLiteral("ab"), .error = QStringLiteral("old")} << Form::local
                << base + R"(,"client_id":"ab","_error":"old"})";
        QTest::newRow("failed pending")
                << Message{.id = 0,
                           .chatId = 5,
                           .date = 1700000000000,
                           .type = MessageType::file,
                           .media = {Media{.kind = MediaKind::file, .localPath = QStringLiteral("C:\\f.txt")}},
                           .clientId = QStringLiteral("c1"),
                           .state = SendState::failed,
                           .error = QStringLiteral("Не удалось отправить"),
                           .replyToId = 9}
                << Form::local
                << QByteArray(R"({"id":0,"chat_id":5,"sender_id":0,"date":1700000000000,"type":"file",)"
                              R"("media":[{"kind":"file","file_id":"","local_path":"C:\\f.txt"}],)"
                              R"("client_id":"c1","_state":2,"_error":"Не удалось отправить","_reply_to":9})");
        QTest::newRow("sending state") << Message{.state = SendState::sending} << Form::local
                                       << base + R"(,"_state":1})";
        // An optional part that is set gets written even if all its values are defaults, so
        // "fwd":{} still records that the message was forwarded. Empty lists and false flags
        // disappear.
        QTest::newRow("zeros and falses left out")
                << Message{.entities = {},
                           .reply = ReplyInfo{},
                           .fwd = Forward{},
                           .pinned = false,
                           .reactions = {Reaction{}}}
                << Form::plain
                << base + R"(,"reply_to":{"id":0,"sender_id":0,"type":""},"fwd":{},"reactions":[{"e":"","c":0}]})";
        // The duration is written as 3.0 rather than 3, so it remains recognisable as a
        // floating-point value.
        QTest::newRow("whole duration keeps its fraction")
                << Message{.media = {Media{.kind = MediaKind::voice, .dur = 3}}} << Form::plain
                << base + R"(,"media":[{"kind":"voice","file_id":"","dur":3.0}]})";
        // JSON has no notation for NaN or infinity. Dropping just that key keeps the text
        // parseable and the media entry in place.
        QTest::newRow("non-finite duration left out")
                << Message{.media = {Media{.dur = std::numeric_limits<double>::quiet_NaN()},
                                     Media{.dur = std::numeric_limits<double>::infinity()}}}
                << Form::plain << base + R"(,"media":[{"kind":"","file_id":""},{"kind":"","file_id":""}]})";
        QTest::newRow("lone surrogate at the end")
                << Message{.text = QString(QChar(0xD800))} << Form::plain << base + R"(,"text":"�"})";
        // Half of a surrogate pair cannot be encoded in UTF-8 and becomes U+FFFD. The characters
        // around it stay, including the emoji, which is a complete pair.
        QTest::newRow("lone surrogate inside")
                << Message{.text = QStringLiteral("a") + QChar(0xDC00) + QStringLiteral("b😀")} << Form::plain
                << base + R"(,"text":"a�b😀"})";
    }
    void writes()
    {
        QFETCH(Message, message);
        QFETCH(models::Form, form);
        QFETCH(QByteArray, expected);
        const QByteArray text = message.toJsonText(form);
        QCOMPARE(text, expected);
        QVERIFY(json::parse(text));
    }

    // The service map is not interpreted here: whatever object came is written
    // back byte for byte, and its readers get it parsed.
    void serviceKeptAsItCame()
    {
        // Holds details that parsing and rewriting could change: keys out of alphabetical order,
        // 1.0 with its zero, an exponent, and an escape with an upper-case hex digit.
        const QByteArray service = R"({"z":1,"a":"add","users":[3,1,2],"deep":{"n":[1.0,2.5e-9,null]},"e":"\u001F"})";
        const Message m = Message::fromJsonText(QByteArray(R"({"type":"service","service":)") + service + '}');
        QCOMPARE(m.service.text(), service);
        json::DocPtr parsed = m.service.parsed();
        QVERIFY(parsed);
        QCOMPARE(json::getString(*parsed, "a"), QStringLiteral("add"));
        // The extra brace closes the message, so the service text is also expected to be the last
        // thing in it.
        QVERIFY(m.toJsonText().contains(QByteArray(R"("service":)") + service + '}'));
        QVERIFY(!Message{}.service.parsed());
    }

    // The client id wins over the server id. A message therefore keeps its key "cab12" when it
    // goes from pending, with id 0, to stored, with id 905. The leading c or m keeps the two kinds
    // of key apart.
    void key_data()
    {
        QTest::addColumn<QString>("clientId");
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("key");
        QTest::newRow("client id") << QStringLiteral("ab12") << qint64(905) << QStringLiteral("cab12");
        QTest::newRow("server id") << QString() << qint64(905) << QStringLiteral("m905");
        QTest::newRow("pending") << QStringLiteral("ab12") << qint64(0) << QStringLiteral("cab12");
        QTest::newRow("negative id") << QString() << qint64(-3) << QStringLiteral("m-3");
    }
    void key()
    {
        QFETCH(QString, clientId);
        QFETCH(qint64, id);
        QFETCH(QString, key);
        QCOMPARE((Message{.id = id, .clientId = clientId}.key()), key);
    }

    void timeIsLocalWithMilliseconds()
    {
        // Tests run in Moscow time (UTC+3).
        const Message m{.date = 1700000000123};
        QCOMPARE(m.time().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                 QStringLiteral("2023-11-15 01:13:20.123"));
    }

    // Gives each field its own value so that two swapped ones would show up. The result keeps the
    // local path and has no file id.
    void mediaFromOutgoing()
    {
        const OutgoingMedia o{.kind = MediaKind::voice,
                              .localPath = QStringLiteral("/tmp/v.ogg"),
                              .name = QStringLiteral("v.ogg"),
                              .mime = QStringLiteral("audio/ogg"),
                              .size = 10,
                              .w = 1,
                              .h = 2,
                              .dur = 1.25,
                              .thumb = QStringLiteral("T"),
                              .wave = QStringLiteral("W")};
        const Media expected{.kind = o.kind,
                             .name = o.name,
                             .size = 10,
                             .mime = o.mime,
                             .w = 1,
                             .h = 2,
                             .dur = 1.25,
                             .thumb = o.thumb,
                             .wave = o.wave,
                             .localPath = o.localPath};
        QVERIFY(Media::fromOutgoing(o) == expected);
        QVERIFY(Media::fromOutgoing(o).fileId.isEmpty());
    }

    void mediaIsVisual()
    {
        // Goes through the JSON reader, so the test covers the mapping from kind names as well.
        // The empty and the upper-case name become unknown kinds, which do not count as visual.
        const auto read = [](const char *kind) {
            return Media::fromJson(*json::parse(QByteArray(R"({"kind":")") + kind + "\"}"));
        };
        for (const char *kind : {"photo", "video", "gif"})
            QVERIFY2(read(kind).isVisual(), kind);
        for (const char *kind : {"voice", "audio", "sticker", "file", "", "Photo"})
            QVERIFY2(!read(kind).isVisual(), kind);
    }

    // Any input that is not a valid JSON object gives an empty object. In the broken row the
    // member before the missing brace must not survive. The UTF-8 row has a lead byte without its
    // continuation byte, and 1e400 is beyond the range of a double.
    void decodeMap_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("members");
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("array") << QByteArray("[{\"id\":1}]") << 0;
        QTest::newRow("null") << QByteArray("null") << 0;
        QTest::newRow("string") << QByteArray("\"{}\"") << 0;
        QTest::newRow("broken") << QByteArray("{\"id\":1") << 0;
        QTest::newRow("invalid utf-8") << QByteArray("{\"text\":\"\xc3\x28\"}") << 0;
        QTest::newRow("number out of range") << QByteArray("{\"id\":1e400}") << 0;
        QTest::newRow("object") << QByteArray(" {\"id\":1,\"x\":[]} ") << 2;
    }
    // The result is an object even for bad input, so callers can look up members without checking
    // for null first. The cast gives both sides of QCOMPARE the same type.
    void decodeMap()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, members);
        json::DocPtr d = models::decodeMap(text);
        QVERIFY(d && d->IsObject());
        QCOMPARE(int(d->MemberCount()), members);
    }
};

QTEST_GUILESS_MAIN(TestModelsMessage)
#include "tst_models_message.moc"
