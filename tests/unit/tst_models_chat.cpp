/*
 * Tests how chat-side records (chats, users, members, devices, account settings, drafts and
 * permissions) are read from JSON, written back, and asked for derived answers such as whether the
 * user may send. Text usually goes through doc() into a record's fromJson, and the result is
 * compared with a record built in place or with exact output bytes. Larger samples come from
 * fixtures::golden, small ones are written inline. The tests share no members, so each can run
 * alone and in any order. When a Chat comparison fails, the toString overload prints the record as
 * JSON.
 */
#include "core/models.h"
#include "tst_models_fixtures.h"

#include <QDateTime>
#include <QFile>
#include <QTest>

#include <functional>
#include <limits>

// Records are built with designated initializers; GCC 12 warns about every member
// they leave at its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

Q_DECLARE_METATYPE(Chat)

char *toString(const Chat &c) { return qstrdup(c.toJsonText().constData()); }

namespace {

// Stops the whole run when the text does not parse, because callers dereference the result at
// once. In a call such as Chat::fromJson(*doc(...)) the returned pointer is a temporary that lasts
// until the end of that expression, so a record has to hold its own values to be usable on the
// next line.
json::DocPtr doc(const QByteArray &text)
{
    json::DocPtr d = json::parse(text);
    if (!d)
        qFatal("not JSON: %s", text.constData());
    return d;
}

using Writer = std::function<QByteArray(const json::Value &)>;

} // namespace

// Lets addColumn and QFETCH carry the function through QVariant. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace and before the first use of Writer as
// a column.
Q_DECLARE_METATYPE(Writer)

class TestModelsChat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row pairs a stored text with a function that reads and rewrites it as one record type.
    // Hiding the type behind Writer lets a single test body serve chat, user and settings.
    void goldenRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<Writer>("readWrite");
        QTest::newRow("chat") << fixtures::golden(QStringLiteral("chat.json"))
                              << Writer([](const json::Value &v) { return Chat::fromJson(v).toJsonText(); });
        QTest::newRow("user") << fixtures::golden(QStringLiteral("user.json"))
                              << Writer([](const json::Value &v) { return User::fromJson(v).toJsonText(); });
        QTest::newRow("settings") << fixtures::golden(QStringLiteral("settings.json"))
                                  << Writer([](const json::Value &v) {
                                         return AccountSettings::fromJson(v).toJsonText();
                                     });
    }
    // The comparison is byte for byte, so a fixture must use the writer's key order, spacing and
    // number format. Only whitespace at its two ends is forgiven, since golden() trims it.
    void goldenRoundTrip()
    {
        QFETCH(QByteArray, text);
        QFETCH(Writer, readWrite);
        QCOMPARE(readWrite(*doc(text)), text);
    }

    // Checks single values, which the round trip cannot do: a reader and a writer that mixed up
    // the same two keys would still reproduce the text.
    void chatFields()
    {
        const Chat c = Chat::fromJson(*doc(fixtures::golden(QStringLiteral("chat.json"))));
        QCOMPARE(c.id, -100123);
        QCOMPARE(c.title, QStringLiteral("Клуб «Ё»"));
        // The outer parentheses keep the preprocessor from splitting the macro's arguments at the
        // commas inside the braces.
        QCOMPARE(c.permissions,
                 (Permissions{.send = false, .media = true, .addUsers = false, .pin = true, .editInfo = true}));
        QVERIFY(!c.member);
        QCOMPARE(c.lastMessage->clientId, QStringLiteral("aa"));
        QCOMPARE(c.draft,
                 std::optional<Draft>(Draft{.text = QStringLiteral("draft"), .replyTo = 900, .date = 1700000002}));
        QCOMPARE(c.pinned, 2);
        // This value is above 2147483647, so the check also fails if the field is ever narrowed to
        // a signed 32-bit integer.
        QCOMPARE(c.mutedUntil, 4102444800);
    }

    // Pins the defaults used when keys are absent, and which keys are written even at their
    // default. Title, draft, last message, pinned and mute time are left out of the output when
    // unset, while the zero id and both read marks stay.
    void emptyChat()
    {
        const Chat c = Chat::fromJsonText("{}");
        QCOMPARE(c, Chat{});
        QCOMPARE(c.type, QStringLiteral("private"));
        QCOMPARE(c.role, QStringLiteral("member"));
        QVERIFY(c.member);
        QCOMPARE(c.permissions,
                 (Permissions{.send = true, .media = true, .addUsers = true, .pin = false, .editInfo = false}));
        QVERIFY(!c.lastMessage);
        QVERIFY(!c.draft);
        // Permissions that were never sent are written out in full.
        QCOMPARE(c.toJsonText(),
                 QByteArray(R"({"id":0,"type":"private","created_at":0,"permissions":{"send":true,"media":true,)"
                            R"("add_users":true,"pin":false,"edit_info":false},"member":true,"role":"member",)"
                            R"("read_inbox_max":0,"read_outbox_max":0})"));
    }

    // The rules of one field each, across the records of this module.
    void fieldRules_data()
    {
        // Every expected value is given as text, so booleans, numbers and strings fit one column.
        // The field name picks the record and member to look at; a prefix such as "user." or
        // "settings." separates records that share a JSON key.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("expected");
        auto row = [](const char *name, const char *text, const char *field, const char *expected) {
            QTest::newRow(name) << QByteArray(text) << QString::fromLatin1(field) << QString::fromUtf8(expected);
        };
        // Booleans that default to true: false only for the literal false.
        for (const char *key : {"member", "send", "media", "add_users", "read_receipts"}) {
            const QByteArray k(key);
            // Pairs of raw JSON value and expected result, crossed with the five keys to give
            // thirty rows. For the key send, the value "false" in quotes makes {"send":"false"}
            // and still reads as true, because a string is not the literal.
            for (const auto &[value, expected] : {std::pair{"false", "false"},
                                                  {"0", "true"},
                                                  {"\"false\"", "true"},
                                                  {"null", "true"},
                                                  {"true", "true"},
                                                  {"[]", "true"}}) {
                QTest::newRow(qPrintable(k + " " + value)) << (R"({")" + k + R"(":)" + value + '}')
                                                           << QString::fromLatin1(key) << QString::fromLatin1(expected);
            }
        }
        row("type number", R"({"type":1})", "type", "private");
        // An empty string is still a string and is kept. The default "private" replaces a value of
        // the wrong type, as in the row before.
        row("type empty", R"({"type":""})", "type", "");
        row("role number", R"({"role":2})", "role", "member");
        row("member role default", R"({"user_id":"5"})", "member.role", "member");
        row("member user string", R"({"user_id":"5"})", "member.userId", "5");
        row("settings last seen number", R"({"last_seen":1})", "settings.lastSeen", "everyone");
        row("settings groups number", R"({"groups":true})", "settings.groups", "everyone");
        // Integer fields accept digits inside a string, so "6" gives 6. A list is no number and
        // leaves the default 12, and 3.7 loses its fraction to become 3.
        row("ttl string", R"({"account_ttl":"6"})", "settings.accountTtl", "6");
        row("ttl list", R"({"account_ttl":[6]})", "settings.accountTtl", "12");
        row("ttl fraction", R"({"account_ttl":3.7})", "settings.accountTtl", "3");
        row("ttl absent", R"({})", "settings.accountTtl", "12");
        // A boolean does not count as a number: true leaves pinned at 0 instead of becoming 1.
        row("pinned is a number", R"({"pinned":true})", "pinned", "0");
        row("pinned string", R"({"pinned":"3"})", "pinned", "3");
        // This flag defaults to false, so the strictness works the other way round: the string
        // "true" does not switch it on.
        row("pin not defaulted", R"({"permissions":{"pin":"true"}})", "pin", "false");
        row("permissions not object", R"({"permissions":[]})", "send", "true");
        row("last message not object", R"({"last_message":"x"})", "lastMessage", "none");
        row("draft not object", R"({"draft":1})", "draft", "none");
        // The test body joins the draft's text and reply id with a bar. The number 5 is not
        // accepted as text and leaves it empty, while the string "9" is accepted as an id, hence
        // "|9".
        row("draft text", R"({"draft":{"text":5,"reply_to":"9"}})", "draft", "|9");
        row("user last seen hidden", R"({"last_seen":-1})", "user.lastSeen", "-1");
        // Spaces around the digits in a string are ignored.
        row("user color string", R"({"color":" 3 "})", "user.color", "3");
        row("user name number", R"({"name":3})", "user.name", "");
    }
    // Reads the same text as five different records, whichever field the row asks for. This works
    // because a record ignores keys it does not know and falls back to defaults for values of the
    // wrong type.
    void fieldRules()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, field);
        QFETCH(QString, expected);
        const json::DocPtr d = doc(text);
        const Chat c = Chat::fromJson(*d);
        // Permissions keys are read from the nested object when there is one, else
        // from the top level so that one table serves both.
        const json::Value *p = json::getObject(*d, "permissions");
        const Permissions perm = Permissions::fromJson(p ? *p : *d);
        const AccountSettings s = AccountSettings::fromJson(*d);
        const User u = User::fromJson(*d);
        const Member m = Member::fromJson(*d);
        auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
        QString actual;
        // A new field name in the table needs its own branch here. A name without one ends in
        // QFAIL, so a mistyped row cannot pass unnoticed.
        if (field == u"member")
            actual = b(c.member);
        else if (field == u"send")
            actual = b(perm.send);
        else if (field == u"media")
            actual = b(perm.media);
        else if (field == u"add_users")
            actual = b(perm.addUsers);
        else if (field == u"pin")
            actual = b(perm.pin);
        else if (field == u"read_receipts")
            actual = b(s.readReceipts);
        else if (field == u"type")
            actual = c.type;
        else if (field == u"role")
            actual = c.role;
        else if (field == u"pinned")
            actual = QString::number(c.pinned);
        else if (field == u"lastMessage")
            actual = c.lastMessage ? QStringLiteral("some") : QStringLiteral("none");
        else if (field == u"draft")
            actual = c.draft ? c.draft->text + u'|' + QString::number(c.draft->replyTo) : QStringLiteral("none");
        else if (field == u"member.role")
            actual = m.role;
        else if (field == u"member.userId")
            actual = QString::number(m.userId);
        else if (field == u"settings.lastSeen")
            actual = s.lastSeen;
        else if (field == u"settings.groups")
            actual = s.groups;
        else if (field == u"settings.accountTtl")
            actual = QString::number(s.accountTtl);
        else if (field == u"user.lastSeen")
            actual = QString::number(u.lastSeen);
        else if (field == u"user.color")
            actual = QString::number(u.color);
        else if (field == u"user.name")
            actual = u.name;
        else
            QFAIL("unknown field");
        QCOMPARE(actual, expected);
    }

    // The online count is read from JSON but not written. Setting the same 12 on the copy before
    // comparing shows that this is the one field the trip loses; the last check shows that reading
    // still works, even from a string.
    void chatRoundTripDropsOnlineCount()
    {
        Chat c = Chat::fromJson(*doc(fixtures::golden(QStringLiteral("chat.json"))));
        c.onlineCount = 12;
        Chat back = Chat::fromJsonText(c.toJsonText());
        QCOMPARE(back.onlineCount, 0);
        back.onlineCount = 12;
        QCOMPARE(back, c);
        QCOMPARE(Chat::fromJsonText(R"({"online_count":"7"})").onlineCount, 7);
    }

    // The embedded last message is written in the plain form, whatever it holds.
    void chatLastMessageIsPlain()
    {
        // The message gets a failed state, an error, a reply target and a local path, none of
        // which may show up in the chat's text. The expected fragment closes the message right
        // after client_id, so an extra key behind it would break the match, and the media entry
        // has no room for a path.
        Chat c;
        c.lastMessage = Message{.id = 5,
                                .clientId = QStringLiteral("c"),
                                .state = SendState::failed,
                                .error = QStringLiteral("e"),
                                .replyToId = 3};
        c.lastMessage->media = {Media{.kind = MediaKind::file, .localPath = QStringLiteral("/x")}};
        const QByteArray text = c.toJsonText();
        QVERIFY2(text.contains(R"("last_message":{"id":5,"chat_id":0,"sender_id":0,"date":0,"type":"text",)"
                               R"("media":[{"kind":"file","file_id":""}],"client_id":"c"},)"),
                 text.constData());
    }

    // The online flag exists in memory only. The search for "online" covers the whole text, so the
    // user fixture must not contain that word in a value either. The final check shows that id,
    // name and color are written even at their defaults.
    void userRoundTripDropsOnline()
    {
        User u = User::fromJson(*doc(fixtures::golden(QStringLiteral("user.json"))));
        u.online = true;
        const QByteArray text = u.toJsonText();
        QVERIFY(!text.contains("online"));
        User back = User::fromJsonText(text);
        QVERIFY(!back.online);
        back.online = true;
        QCOMPARE(back, u);
        QCOMPARE(User{}.toJsonText(), QByteArray(R"({"id":0,"name":"","color":0})"));
    }

    // The index stays within 0 to 7 for any 64-bit color, following the remainder by 8 moved into
    // the non-negative range. For -3 the C++ remainder is -3, and adding 8 gives 5. The minimum is
    // a multiple of 8 and gives 0; it also cannot be negated without overflow, so taking an
    // absolute value first would not work.
    void userColorIndex_data()
    {
        QTest::addColumn<qint64>("color");
        QTest::addColumn<int>("index");
        QTest::newRow("in range") << qint64(5) << 5;
        QTest::newRow("wraps") << qint64(9) << 1;
        QTest::newRow("negative") << qint64(-3) << 5;
        QTest::newRow("minimum") << std::numeric_limits<qint64>::min() << 0;
        QTest::newRow("maximum") << std::numeric_limits<qint64>::max() << 7;
    }
    void userColorIndex()
    {
        QFETCH(qint64, color);
        QFETCH(int, index);
        QCOMPARE(User{.color = color}.colorIndex(), index);
    }

    // Members and devices are checked for reading alone, field by field, as there is no round trip
    // for them here.
    void readOnlyRecords()
    {
        const Member m = Member::fromJson(*doc(fixtures::golden(QStringLiteral("member.json"))));
        QCOMPARE(m, (Member{.userId = 5, .role = QStringLiteral("admin")}));
        const DeviceInfo d = DeviceInfo::fromJson(*doc(fixtures::golden(QStringLiteral("device.json"))));
        QCOMPARE(d,
                 (DeviceInfo{.id = 3,
                             .platform = QStringLiteral("linux"),
                             .name = QStringLiteral("Box"),
                             .appVersion = QStringLiteral("1.0.2"),
                             .createdAt = 1,
                             .linkedAt = 2,
                             .lastActive = 3,
                             .current = true,
                             .online = true}));
        // Neither 1 nor the string "true" is the literal true, so both flags keep their defaults
        // and the record equals an untouched one.
        QCOMPARE(DeviceInfo::fromJson(*doc(R"({"current":1,"online":"true"})")), DeviceInfo{});
    }

    // Text that is not JSON yields a default record instead of an error, so callers of
    // fromJsonText cannot tell broken input from an empty object. All four settings are written
    // even at their defaults.
    void settingsDefaults()
    {
        QCOMPARE(AccountSettings::fromJsonText("not json"), AccountSettings{});
        QCOMPARE(AccountSettings{}.toJsonText(),
                 QByteArray(R"({"last_seen":"everyone","groups":"everyone","read_receipts":true,"account_ttl":12})"));
    }

    // A reply id is left out when it is zero, not when it is negative: -1 is written. Permissions
    // are written in full, with members not named in the initializer at their defaults, so media
    // and add_users come out true.
    void draftAndPermissionsWriters()
    {
        QCOMPARE(Draft{}.toJsonText(), QByteArray(R"({"text":"","date":0})"));
        QCOMPARE((Draft{.text = QStringLiteral("x"), .replyTo = -1, .date = 5}.toJsonText()),
                 QByteArray(R"({"text":"x","reply_to":-1,"date":5})"));
        QCOMPARE((Permissions{.send = false, .pin = true}.toJsonText()),
                 QByteArray(R"({"send":false,"media":true,"add_users":true,"pin":true,"edit_info":false})"));
    }

    // The end of a mute is exclusive: a chat muted until 1700000000 is already unmuted at that
    // second and still muted one second before. A negative time means not muted, rather than muted
    // for good.
    void muted()
    {
        const qint64 now = 1700000000;
        QVERIFY(!Chat{.mutedUntil = now}.mutedAt(now));
        QVERIFY(Chat{.mutedUntil = now + 1}.mutedAt(now));
        QVERIFY(!Chat{.mutedUntil = -5}.mutedAt(now));
        // Against the clock.
        QVERIFY(Chat{.mutedUntil = 4102444800}.muted());
        // One second in the past is enough, since time passing between this line and the check
        // only moves the end further back.
        QVERIFY(!Chat{.mutedUntil = QDateTime::currentSecsSinceEpoch() - 1}.muted());
        QVERIFY(!Chat{}.muted());
    }

    // An owner also counts as an admin, but not the reverse. Role names match exactly, so "Admin"
    // grants nothing, and neither does an empty role.
    void derivedRoles_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("admin");
        QTest::addColumn<bool>("owner");
        QTest::newRow("owner") << QStringLiteral("owner") << true << true;
        QTest::newRow("admin") << QStringLiteral("admin") << true << false;
        QTest::newRow("member") << QStringLiteral("member") << false << false;
        QTest::newRow("other case") << QStringLiteral("Admin") << false << false;
        QTest::newRow("empty") << QString() << false << false;
    }
    void derivedRoles()
    {
        QFETCH(QString, role);
        QFETCH(bool, admin);
        QFETCH(bool, owner);
        const Chat c{.role = role};
        QCOMPARE(c.isAdmin(), admin);
        QCOMPARE(c.isOwner(), owner);
    }

    // The three type questions exclude each other. A default chat has the type "private" and
    // answers no to all of them.
    void derivedTypes()
    {
        const Chat group{.type = QStringLiteral("group")}, channel{.type = QStringLiteral("channel")},
                saved{.type = QStringLiteral("saved")}, priv{};
        QVERIFY(group.isGroup() && !group.isChannel() && !group.isSaved());
        QVERIFY(channel.isChannel() && !channel.isGroup() && !channel.isSaved());
        QVERIFY(saved.isSaved() && !saved.isGroup() && !saved.isChannel());
        QVERIFY(!priv.isGroup() && !priv.isChannel() && !priv.isSaved());
    }

    // Membership is checked first, and leaving a chat overrides every role. In a group a plain
    // member needs the send permission, while admins and owners do not. In a channel the role
    // alone decides. Other types ignore the permission.
    void canSend_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("member");
        QTest::addColumn<bool>("sendAllowed");
        QTest::addColumn<bool>("canSend");
        auto row = [](const char *type, const char *role, bool member, bool send, bool expected) {
            QTest::addRow("%s %s %s %s", type, role, member ? "member" : "left", send ? "send" : "no-send")
                    << QString::fromLatin1(type) << QString::fromLatin1(role) << member << send << expected;
        };
        // Even an owner with the send permission cannot write after leaving, whatever the type.
        for (const char *type : {"private", "saved", "group", "channel"}) {
            row(type, "owner", false, true, false);
            row(type, "member", false, true, false);
        }
        row("group", "member", true, true, true);
        row("group", "member", true, false, false);
        row("group", "admin", true, false, true);
        row("group", "owner", true, false, true);
        // The permission is on and the answer is still no: it does not open a channel to plain
        // members.
        row("channel", "member", true, true, false);
        row("channel", "admin", true, false, true);
        row("channel", "owner", true, true, true);
        row("private", "member", true, false, true);
        row("saved", "member", true, false, true);
        // A type this client does not know is treated like a private chat.
        row("secret", "member", true, false, true);
    }
    void canSend()
    {
        QFETCH(QString, type);
        QFETCH(QString, role);
        QFETCH(bool, member);
        QFETCH(bool, sendAllowed);
        QFETCH(bool, canSend);
        Chat c{.type = type, .member = member, .role = role};
        // Set after construction so that the other permissions keep their defaults.
        c.permissions.send = sendAllowed;
        QCOMPARE(c.canSend(), canSend);
    }
};

// Runs the slots under QCoreApplication, so no display is needed. The moc output is included after
// the class because Q_OBJECT stands in a source file and the generated code needs the full class
// definition.
QTEST_GUILESS_MAIN(TestModelsChat)
#include "tst_models_chat.moc"
