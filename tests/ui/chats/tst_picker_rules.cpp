// The rules of the new-chat page, the pickers, the creation forms and the personal link
// page, without widgets: who is known, when the server is asked, which rows each page
// lists in which order, what the forms send and what the link page shows.
#include "core/endpoints.h"
#include "core/format.h"
#include "core/json.h"
#include "core/ops/chats.h"
#include "core/ops/links.h"
#include "core/ops/search.h"
#include "ui/screens/chats/new_chat_rules.h"
#include "ui/screens/chats/picker_rules.h"
#include "ui/widgets/text_limit.h"

#include <QTest>

using namespace pickers;
using namespace new_chat;

namespace {

constexpr qint64 kSelf = 1;

// A user described in a few letters: "c" contact, "d" deleted, "b" blocked by the user,
// "@name" its username.
User person(qint64 id, const QString &name, const QString &flags = {})
{
    User u;
    u.id = id;
    u.name = name;
    const QString marks = flags.left(flags.indexOf(u'@'));
    u.contact = marks.contains(u'c');
    u.deleted = marks.contains(u'd');
    u.blocked = marks.contains(u'b');
    if (const qsizetype at = flags.indexOf(u'@'); at >= 0)
        u.username = flags.mid(at + 1);
    return u;
}

Chat privateWith(qint64 chatId, qint64 peer)
{
    Chat c;
    c.id = chatId;
    c.type = QStringLiteral("private");
    c.peerId = peer;
    return c;
}

Chat chatOf(qint64 id, const QString &type, const QString &title, const QString &role = QStringLiteral("member"),
            bool send = true)
{
    Chat c;
    c.id = id;
    c.type = type;
    c.title = title;
    c.role = role;
    c.permissions.send = send;
    c.membersCount = 7;
    return c;
}

QList<qint64> ids(const QList<User> &people)
{
    QList<qint64> out;
    for (const User &u : people)
        out.append(u.id);
    return out;
}

QList<qint64> ids(const QList<Chat> &chats)
{
    QList<qint64> out;
    for (const Chat &c : chats)
        out.append(c.id);
    return out;
}

json::DocPtr doc(const char *text) { return json::parse(QByteArray(text)); }

} // namespace

Q_DECLARE_METATYPE(Chat)

class TstPickerRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { L::setLanguage(QStringLiteral("en")); }

    // Peers of the main list's private chats come first in list order, then contacts in
    // the order the map was filled; each person once; no deleted user, never self.
    void knownPeople_data()
    {
        QTest::addColumn<QList<User>>("users"); // in insertion order
        QTest::addColumn<QList<Chat>>("mainChats");
        QTest::addColumn<QList<qint64>>("expected");
        const QList<User> three{person(10, QStringLiteral("Zed"), QStringLiteral("c")),
                                person(11, QStringLiteral("Amy")),
                                person(12, QStringLiteral("Max"), QStringLiteral("c"))};
        QTest::newRow("contacts in map order, not by name or id") << three << QList<Chat>{} << QList<qint64>{10, 12};
        QTest::newRow("peers first, in list order, then the other contacts")
                << three << QList<Chat>{privateWith(100, 12), privateWith(101, 11)} << QList<qint64>{12, 11, 10};
        QTest::newRow("a peer who is a contact is listed once")
                << three << QList<Chat>{privateWith(100, 10)} << QList<qint64>{10, 12};
        QTest::newRow("deleted peers and contacts are left out")
                << QList<User>{person(10, QStringLiteral("Gone"), QStringLiteral("cd")),
                               person(11, QStringLiteral("Also gone"), QStringLiteral("d")),
                               person(12, QStringLiteral("Here"), QStringLiteral("c"))}
                << QList<Chat>{privateWith(100, 11)} << QList<qint64>{12};
        QTest::newRow("self never, as a peer or as a contact")
                << QList<User>{person(kSelf, QStringLiteral("Me"), QStringLiteral("c")),
                               person(12, QStringLiteral("Max"))}
                << QList<Chat>{privateWith(100, kSelf), privateWith(101, 12)} << QList<qint64>{12};
        QTest::newRow("a peer without a record is skipped")
                << three << QList<Chat>{privateWith(100, 99)} << QList<qint64>{10, 12};
        Chat group = chatOf(200, QStringLiteral("group"), QStringLiteral("G"));
        group.peerId = 11; // not a private chat: its peer id means nothing
        QTest::newRow("only private chats give peers") << three << QList<Chat>{group} << QList<qint64>{10, 12};
        // An archived private chat is not among the main chats: its peer comes only as a contact.
        QTest::newRow("archived peers only as contacts") << three << QList<Chat>{} << QList<qint64>{10, 12};
    }
    void knownPeople()
    {
        QFETCH(QList<User>, users);
        QFETCH(QList<Chat>, mainChats);
        QFETCH(QList<qint64>, expected);
        OrderedMap<qint64, User> map;
        for (const User &u : users)
            map.set(u.id, u);
        QCOMPARE(ids(pickers::knownPeople(mainChats, map, kSelf)), expected);
    }

    // The server is asked for three UTF-16 units besides the first "@", wherever it stands.
    void searchTrigger_data()
    {
        QTest::addColumn<QString>("trimmed");
        QTest::addColumn<bool>("asks");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("@ alone") << QStringLiteral("@") << false;
        QTest::newRow("two letters") << QStringLiteral("ab") << false;
        QTest::newRow("@ and two letters") << QStringLiteral("@ab") << false;
        QTest::newRow("three letters") << QStringLiteral("abc") << true;
        QTest::newRow("@ and three letters") << QStringLiteral("@abc") << true;
        QTest::newRow("the first @ inside") << QStringLiteral("a@bc") << true;
        QTest::newRow("only the first @ goes") << QStringLiteral("@@bc") << true;
        QTest::newRow("a surrogate pair counts two") << QStringLiteral("@\U0001F600a") << true;
        QTest::newRow("one emoji is two units") << QStringLiteral("\U0001F600") << false;
    }
    void searchTrigger()
    {
        QFETCH(QString, trimmed);
        QFETCH(bool, asks);
        QCOMPARE(wantsPeopleSearch(trimmed), asks);
    }

    // The people picker keeps the known order and leaves out the excluded everywhere;
    // found people lose the local ones, the excluded and self.
    void pickerRows()
    {
        const QList<User> known{person(12, QStringLiteral("Zoe Park"), QStringLiteral("@zoe")),
                                person(10, QStringLiteral("Anna Lee"), QStringLiteral("@annal")),
                                person(11, QStringLiteral("Bob"), QStringLiteral("@bobby"))};
        auto name = [&](qint64 id) {
            for (const User &u : known)
                if (u.id == id)
                    return u.name;
            return QString();
        };
        QCOMPARE(ids(pickerLocalPeople(known, {}, QString(), name)), (QList<qint64>{12, 10, 11}));
        QCOMPARE(ids(pickerLocalPeople(known, {10}, QString(), name)), (QList<qint64>{12, 11}));
        // Name or username, lower-cased; "@" is taken off the needle by the caller.
        QCOMPARE(ids(pickerLocalPeople(known, {}, QStringLiteral("bob"), name)), (QList<qint64>{11}));
        QCOMPARE(ids(pickerLocalPeople(known, {}, QStringLiteral("park"), name)), (QList<qint64>{12}));
        QCOMPARE(ids(pickerLocalPeople(known, {11}, QStringLiteral("bob"), name)), QList<qint64>{});

        const QList<User> local = pickerLocalPeople(known, {11}, QString(), name);
        const QList<User> found{person(10, QStringLiteral("Anna Lee")), person(kSelf, QStringLiteral("Me")),
                                person(11, QStringLiteral("Bob")), person(30, QStringLiteral("Stranger"))};
        QCOMPARE(ids(pickerFoundPeople(found, local, {11}, kSelf)), QList<qint64>{30});

        // The blocked are never offered, known or found, whatever the caller excludes.
        OrderedMap<qint64, User> held;
        for (const User &u : {person(12, QStringLiteral("Zoe Park"), QStringLiteral("b")),
                              person(10, QStringLiteral("Anna Lee")), person(30, QStringLiteral("Spam Bot"), "b")})
            held.set(u.id, u);
        const QSet<qint64> never = pickerExcluded({11}, held);
        QCOMPARE(never, (QSet<qint64>{11, 12, 30}));
        QCOMPARE(ids(pickerLocalPeople(known, never, QString(), name)), QList<qint64>{10});
        QCOMPARE(ids(pickerFoundPeople(found, {}, never, kSelf)), QList<qint64>{10});
        QCOMPARE(pickerExcluded({}, {}), QSet<qint64>{});

        // The new-chat page sorts by the lower-cased name unit by unit ("é" after "z") and
        // keeps the own account among the found people.
        const QList<User> named{person(1, QStringLiteral("Émile")), person(2, QStringLiteral("zoe")),
                                person(3, QStringLiteral("anna B")), person(4, QStringLiteral("Anna"))};
        auto nameOf = [&](qint64 id) { return named[id - 1].name; };
        QCOMPARE(ids(newChatLocalPeople(named, QString(), nameOf)), (QList<qint64>{4, 3, 2, 1}));
        QCOMPARE(ids(newChatLocalPeople(named, QStringLiteral("anna"), nameOf)), (QList<qint64>{4, 3}));
        QCOMPARE(ids(newChatFoundPeople(found, {person(10, QStringLiteral("Anna Lee"))})),
                 (QList<qint64>{kSelf, 11, 30}));
    }

    // The reply's "people": map items only; an absent or odd key gives nobody.
    void readPeople_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QList<qint64>>("expected");
        QTest::newRow("maps") << QByteArray("{\"people\":[{\"id\":5,\"name\":\"A\"},{\"id\":6}]}")
                              << QList<qint64>{5, 6};
        QTest::newRow("other items skipped")
                << QByteArray("{\"people\":[3,\"x\",null,{\"id\":6},[1]]}") << QList<qint64>{6};
        QTest::newRow("absent") << QByteArray("{\"users\":[{\"id\":5}]}") << QList<qint64>{};
        QTest::newRow("not a list") << QByteArray("{\"people\":{\"id\":5}}") << QList<qint64>{};
    }
    void readPeople()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QList<qint64>, expected);
        QCOMPARE(ids(ops::search::readFound(*json::parse(reply)).people), expected);
    }

    // A message can go to a chat that lets the user send, unless it is a private chat
    // whose peer the client holds as deleted or as blocked by the user.
    void canSendTo_data()
    {
        QTest::addColumn<Chat>("chat");
        QTest::addColumn<QString>("peer"); // flags of the held peer; "none" when not held
        QTest::addColumn<bool>("offered");
        const Chat priv = privateWith(6, 60);
        QTest::newRow("private, peer held") << priv << "" << true;
        QTest::newRow("private, peer not held") << priv << "none" << true;
        QTest::newRow("private, peer blocked") << priv << "b" << false;
        QTest::newRow("private, peer deleted") << priv << "d" << false;
        QTest::newRow("private, blocked contact") << priv << "cb" << false;
        Chat gone = priv;
        gone.member = false;
        QTest::newRow("private, no longer a member") << gone << "" << false;
        QTest::newRow("group that lets members send")
                << chatOf(4, QStringLiteral("group"), QStringLiteral("G")) << "b" << true;
        QTest::newRow("read-only group") << chatOf(4, QStringLiteral("group"), QStringLiteral("G"),
                                                   QStringLiteral("member"), false)
                                         << "none" << false;
        QTest::newRow("channel, subscriber")
                << chatOf(2, QStringLiteral("channel"), QStringLiteral("C")) << "none" << false;
        QTest::newRow("channel, admin") << chatOf(2, QStringLiteral("channel"), QStringLiteral("C"),
                                                  QStringLiteral("admin"))
                                        << "none" << true;
    }
    void canSendTo()
    {
        QFETCH(Chat, chat);
        QFETCH(QString, peer);
        QFETCH(bool, offered);
        const std::optional<User> held
                = peer == u"none" ? std::nullopt : std::optional<User>(person(60, QStringLiteral("Peer"), peer));
        QCOMPARE(pickers::canSendTo(chat, held), offered);
        // The candidates follow the same rule.
        const QList<Chat> offeredIds = pickers::chatCandidates(
                {chat}, {}, QString(), [](const Chat &c) { return c.title; },
                [&](qint64 id) { return id == 60 ? held : std::nullopt; });
        QCOMPARE(offeredIds.size(), offered ? 1 : 0);
    }

    // Forward targets: the chats the user can send to, the saved chat apart, then the
    // archived ones; the title filter keeps an "@".
    void chatCandidates()
    {
        const QList<Chat> main{
                chatOf(1, QStringLiteral("saved"), QStringLiteral("Saved")),
                chatOf(2, QStringLiteral("channel"), QStringLiteral("News")),
                chatOf(3, QStringLiteral("channel"), QStringLiteral("Mine"), QStringLiteral("admin")),
                chatOf(4, QStringLiteral("group"), QStringLiteral("Quiet"), QStringLiteral("member"), false),
                chatOf(5, QStringLiteral("group"), QStringLiteral("Ruled"), QStringLiteral("owner"), false),
                chatOf(6, QStringLiteral("private"), QStringLiteral("@team lead"))};
        Chat left = chatOf(7, QStringLiteral("group"), QStringLiteral("Left"));
        left.member = false;
        const QList<Chat> archived{chatOf(8, QStringLiteral("group"), QStringLiteral("Old club")), left};
        auto title = [](const Chat &c) { return c.title; };
        QCOMPARE(ids(pickers::chatCandidates(main, archived, QString(), title)), (QList<qint64>{3, 5, 6, 8}));
        QCOMPARE(ids(pickers::chatCandidates(main, archived, chatNeedle(QStringLiteral("  @TEAM ")), title)),
                 QList<qint64>{6});
        QCOMPARE(ids(pickers::chatCandidates(main, archived, chatNeedle(QStringLiteral("team")), title)),
                 QList<qint64>{6});
        QCOMPARE(ids(pickers::chatCandidates(main, archived, chatNeedle(QStringLiteral("CLUB")), title)),
                 QList<qint64>{8});

        // The saved chat is the first of its type in the map's order.
        OrderedMap<qint64, Chat> map;
        map.set(9, chatOf(9, QStringLiteral("group"), QStringLiteral("G")));
        map.set(40, chatOf(40, QStringLiteral("saved"), QStringLiteral("S1")));
        map.set(20, chatOf(20, QStringLiteral("saved"), QStringLiteral("S2")));
        QCOMPARE(savedChat(map)->id, qint64(40));
        QVERIFY(!savedChat({}));

        const QList<ChatPickerRow> rows = chatPickerRows(std::nullopt, {main[2]}, QString());
        QCOMPARE(rows.size(), 2);
        QVERIFY(rows[0].saved && !rows[0].chat);
        QCOMPARE(rows[1].chat->id, qint64(3));
        QCOMPARE(chatPickerRows(std::nullopt, {}, QStringLiteral("zzz")).size(), 0);
    }

    // The saved row follows the words of the current language, whatever the case typed.
    void savedRow_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("shown");
        QTest::newRow("empty") << QStringLiteral("en") << QString() << true;
        QTest::newRow("capitals of the English words") << QStringLiteral("en") << QStringLiteral("SAVED M") << true;
        QTest::newRow("Russian words in English") << QStringLiteral("en") << QStringLiteral("избр") << false;
        QTest::newRow("Russian words in Russian") << QStringLiteral("ru") << QStringLiteral("Избр") << true;
        QTest::newRow("other text") << QStringLiteral("en") << QStringLiteral("news") << false;
    }
    void savedRow()
    {
        QFETCH(QString, language);
        QFETCH(QString, typed);
        QFETCH(bool, shown);
        L::setLanguage(language);
        QCOMPARE(showsSavedRow(chatNeedle(typed)), shown);
        L::setLanguage(QStringLiteral("en"));
    }

    void chatSubtitles()
    {
        QCOMPARE(chatSubtitle(privateWith(1, 5), std::nullopt), format::formatLastSeen(User{}));
        User online = person(5, QStringLiteral("On"));
        online.online = true;
        QCOMPARE(chatSubtitle(privateWith(1, 5), online), QStringLiteral("online"));
        QCOMPARE(chatSubtitle(chatOf(2, QStringLiteral("channel"), QStringLiteral("C")), std::nullopt),
                 format::countSubscribers(7));
        QCOMPARE(chatSubtitle(chatOf(3, QStringLiteral("group"), QStringLiteral("G")), std::nullopt),
                 format::countMembers(7));
    }

    void groupSummaries()
    {
        auto name = [](qint64 id) { return QStringLiteral("P%1").arg(id); };
        QCOMPARE(groupSummary({}, name),
                 QStringLiteral("You will be the only member for now. Add people later or invite them with a link."));
        QCOMPARE(groupSummary({7, 3}, name), format::countMembers(3) + QStringLiteral(": you, P7, P3"));
        QVERIFY(groupSummary({1, 2, 3}, name).startsWith(format::countMembers(4) + QStringLiteral(": you, ")));
    }

    // The creation bodies in the server's key order: "member_ids" always, "about"
    // always, "avatar" and "username" only when set (the username as given).
    void creationBodies()
    {
        QCOMPARE(endpoints::groupBody(QStringLiteral("Trip"), {}, QString()),
                 QByteArray("{\"title\":\"Trip\",\"member_ids\":[]}"));
        QCOMPARE(endpoints::groupBody(QStringLiteral("Trip"), {9007199254740993, 5}, QStringLiteral("f1")),
                 QByteArray("{\"title\":\"Trip\",\"member_ids\":[9007199254740993,5],\"avatar\":\"f1\"}"));
        QCOMPARE(endpoints::channelBody(QStringLiteral("News"), QString(), QString()),
                 QByteArray("{\"title\":\"News\",\"about\":\"\"}"));
        QCOMPARE(endpoints::channelBody(QStringLiteral("News"), QStringLiteral("All of it"), QStringLiteral("@news")),
                 QByteArray("{\"title\":\"News\",\"about\":\"All of it\",\"username\":\"@news\"}"));
    }

    void skipped_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("count");
        QTest::newRow("absent") << QByteArray("{\"chat\":{\"id\":1}}") << 0;
        QTest::newRow("empty") << QByteArray("{\"skipped\":[]}") << 0;
        QTest::newRow("one") << QByteArray("{\"skipped\":[5]}") << 1;
        QTest::newRow("not a list") << QByteArray("{\"skipped\":3}") << 0;
    }
    void skipped()
    {
        QFETCH(QByteArray, reply);
        QFETCH(int, count);
        QCOMPARE(ops::chats::skippedCount(*json::parse(reply)), count);
    }

    // The link from the username is made here, nothing added or taken away; the
    // invite reply counts only with a text "url".
    void personalLink()
    {
        User me = person(kSelf, QStringLiteral("Me"), QStringLiteral("@mila"));
        QCOMPARE(usernameLink(me, QStringLiteral("https://q.example")), QStringLiteral("https://q.example/u/mila"));
        QCOMPARE(usernameLink(me, QStringLiteral("https://q.example/")), QStringLiteral("https://q.example//u/mila"));
        QVERIFY(!usernameLink(person(kSelf, QStringLiteral("Me")), QStringLiteral("https://q.example")));
        QVERIFY(!usernameLink(std::nullopt, QStringLiteral("https://q.example")));
        QCOMPARE(ops::links::inviteUrl(*doc("{\"url\":\"https://q.example/i/abc\"}")),
                 QStringLiteral("https://q.example/i/abc"));
        QVERIFY(!ops::links::inviteUrl(*doc("{\"url\":5}")));
        QVERIFY(!ops::links::inviteUrl(*doc("{\"url\":\"\"}")));
        QVERIFY(!ops::links::inviteUrl(*doc("{}")));
        QCOMPARE(linkExplanation(QStringLiteral("mila")),
                 QStringLiteral(
                         "Show the QR code or send the link to start a chat. People can also find you by @mila."));
    }

    // Field limits count UTF-16 units and never keep half of a surrogate pair.
    void limits_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("expected");
        QTest::newRow("within") << QStringLiteral("abc") << 3 << QStringLiteral("abc");
        QTest::newRow("cut") << QStringLiteral("abcd") << 3 << QStringLiteral("abc");
        QTest::newRow("pair inside the limit") << QStringLiteral("a\U0001F600b") << 3 << QStringLiteral("a\U0001F600");
        QTest::newRow("pair across the limit") << QStringLiteral("ab\U0001F600") << 3 << QStringLiteral("ab");
        QTest::newRow("title limit") << QString(130, u'x') << kTitleMax << QString(128, u'x');
    }
    void limits()
    {
        QFETCH(QString, text);
        QFETCH(int, max);
        QFETCH(QString, expected);
        QCOMPARE(common::limitUnits(text, max), expected);
    }
};

QTEST_MAIN(TstPickerRules)
#include "tst_picker_rules.moc"
