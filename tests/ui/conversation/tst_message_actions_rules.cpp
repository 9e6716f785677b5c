// The message actions' rules from tables: which entries the menu offers (and whether it
// has the reaction bar), how a deletion is asked and sent, what a copied selection holds,
// the order of forwarded ids and the album the viewer opens with.

#include "ui/screens/conversation/message_actions_rules.h"

#include "core/format.h"

#include <QTest>

using namespace conversation::actions;
using E = MenuEntry;
// QTest keeps table cells as QVariant values looked up by type, so the list and the chat are
// registered here for addColumn and QFETCH. The macro specialises a Qt template and has to stay at
// global scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(QList<MenuEntry>)
Q_DECLARE_METATYPE(Chat)

namespace {

// kMe is the user the rules are asked for; kOther stands for every other sender and is also the
// peer of each chat built here.
constexpr qint64 kMe = 7, kOther = 8;
// A fixed clock in milliseconds, handed to menuPlan instead of the real time, so that message ages
// are exact on every run.
constexpr qint64 kNow = 1'800'000'000'000;

// Builds a chat with just the fields these tests vary. The id 100 matches the chatId that msg()
// sets, so the two helpers have to change together.
Chat chat(const QString &type, const QString &role, bool member, bool pinRight = false)
{
    Chat c;
    c.id = 100;
    c.type = type;
    c.role = role;
    c.member = member;
    c.permissions.pin = pinRight;
    c.peerId = kOther;
    return c;
}

// Builds a text message one second older than kNow, well inside the edit limit unless a test moves
// the date back. An id of 0 makes it an unsent one, which is then known by its clientId.
MessagePtr msg(qint64 id, qint64 sender, const QString &text = QStringLiteral("hello"))
{
    auto m = std::make_shared<Message>();
    m->id = id;
    m->chatId = 100;
    m->senderId = sender;
    m->date = kNow - 1000;
    m->type = MessageType::text;
    m->text = text;
    // For id 0 this writes the number 1 in base 16, padded with zeros to 24 characters. Every
    // unsent message made here gets this same clientId, so a test that needs two of them must set
    // another one itself.
    if (id == 0)
        m->clientId = QStringLiteral("%1").arg(id + 1, 24, 16, QLatin1Char('0'));
    return m;
}

Media medium(MediaKind kind, const QString &fileId = QStringLiteral("f"))
{
    Media md;
    md.kind = kind;
    md.fileId = fileId;
    return md;
}

} // namespace

// QTest runs the private slots in order of declaration and feeds each one from the slot of the
// same name ending in _data, if there is one. They share the global interface language, so a test
// that switches it has to put English back for those after it.
class TestMessageActionsRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before all tests, because expected titles and labels are compared as English text
    // unless a test picks another language.
    void initTestCase() { L::setLanguage(QStringLiteral("en")); }

    // Each row describes a chat, a message and the exact menu expected. Lists are compared element
    // by element, so the order of the entries is part of the rule and not only their presence.
    void menu_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("member");
        QTest::addColumn<bool>("pinRight");
        QTest::addColumn<bool>("own");
        QTest::addColumn<int>("state");     // 0 confirmed, 1 sending, 2 failed
        QTest::addColumn<QString>("extra"); // "", "media", "reactions", "pinned", "notext", "old"
        QTest::addColumn<bool>("bar");
        QTest::addColumn<QList<MenuEntry>>("entries");
        QTest::newRow("failed unsent") << "private"
                                       << "member" << true << false << true << 2 << "" << false
                                       << QList<E>{E::TryAgain, E::CopyText, E::Delete};
        QTest::newRow("failed unsent without text")
                << "private"
                << "member" << true << false << true << 2 << "notext" << false << QList<E>{E::TryAgain, E::Delete};
        // While a message is being sent, cancelling takes the place of Delete, and nothing that
        // needs a server id, such as Reply or Forward, is offered.
        QTest::newRow("sending") << "group"
                                 << "member" << true << false << true << 1 << "" << false
                                 << QList<E>{E::CopyText, E::CancelSending};
        // In a private chat Pin needs no pin right: the column is false here and the entry is
        // still expected.
        QTest::newRow("own in private") << "private"
                                        << "member" << true << false << true << 0 << "" << true
                                        << QList<E>{E::Reply,   E::CopyText, E::Edit,  E::Pin,
                                                    E::Forward, E::Select,   E::Delete};
        QTest::newRow("other's pinned in private")
                << "private"
                << "member" << true << false << false << 0 << "pinned" << true
                << QList<E>{E::Reply, E::CopyText, E::Unpin, E::Forward, E::Select, E::Delete};
        // Past the time limit only Edit goes away; Delete has no such limit. Pin is missing for
        // another reason: a plain group member without the right does not get it.
        QTest::newRow("own old in group") << "group"
                                          << "member" << true << false << true << 0 << "old" << true
                                          << QList<E>{E::Reply, E::CopyText, E::Forward, E::Select, E::Delete};
        // Same age as the row above, but in the saved chat the limit does not apply and Edit
        // stays.
        QTest::newRow("own old in saved")
                << "saved"
                << "owner" << true << false << true << 0 << "old" << true
                << QList<E>{E::Reply, E::CopyText, E::Edit, E::Pin, E::Forward, E::Select, E::Delete};
        // The pin right alone brings Pin to a plain member, and the photo adds SaveAs. CopyText
        // remains because the message has text besides its photo.
        QTest::newRow("group member with pin right, photo")
                << "group"
                << "member" << true << true << false << 0 << "media" << true
                << QList<E>{E::Reply, E::CopyText, E::Pin, E::Forward, E::SaveAs, E::Select, E::Delete};
        QTest::newRow("group member, reactions")
                << "group"
                << "member" << true << false << false << 0 << "reactions" << true
                << QList<E>{E::Reply, E::CopyText, E::Forward, E::Reactions, E::Select, E::Delete};
        // A subscriber may react but not reply, and does not get the Reactions entry although the
        // message has reactions, unlike the group member above.
        QTest::newRow("channel subscriber") << "channel"
                                            << "member" << true << false << false << 0 << "reactions" << true
                                            << QList<E>{E::CopyText, E::Forward, E::Select, E::Delete};
        // The admin role gives Pin without the separate right and lifts the age limit on editing
        // an own post.
        QTest::newRow("channel admin, own old")
                << "channel"
                << "admin" << true << false << true << 0 << "old" << true
                << QList<E>{E::Reply, E::CopyText, E::Edit, E::Pin, E::Forward, E::Select, E::Delete};
        // Membership comes before rights: the pin right is set and still gives no Pin. Reading who
        // reacted stays possible, while the bar for adding a reaction is gone.
        QTest::newRow("not a member of a group") << "group"
                                                 << "member" << false << true << false << 0 << "reactions" << false
                                                 << QList<E>{E::CopyText, E::Forward, E::Reactions, E::Select};
    }
    void menu()
    {
        QFETCH(QString, type);
        QFETCH(QString, role);
        QFETCH(bool, member);
        QFETCH(bool, pinRight);
        QFETCH(bool, own);
        QFETCH(int, state);
        QFETCH(QString, extra);
        QFETCH(bool, bar);
        QFETCH(QList<MenuEntry>, entries);
        const Chat c = chat(type, role, member, pinRight);
        // Only a confirmed message has a server id; sending and failed ones get 0, which makes
        // msg() fill in the clientId.
        MessagePtr m
                = msg(state == 0 ? 50 : 0, own ? kMe : kOther, extra == u"notext" ? QString() : QStringLiteral("hi"));
        // The table's numbers are cast straight to SendState, so its enumerators must keep the
        // order confirmed, sending, failed.
        m->state = SendState(state);
        if (extra == u"media")
            m->media = {medium(MediaKind::photo)};
        // The last field marks the user's own reaction. The heart has it and the thumb, though
        // counted twice, does not, so the plan has to report the heart.
        if (extra == u"reactions")
            m->reactions = {Reaction{QStringLiteral("👍"), 2, false}, Reaction{QStringLiteral("❤"), 1, true}};
        if (extra == u"pinned")
            m->pinned = true;
        if (extra == u"old")
            m->date = kNow - 172801000; // two days and a second
        // The clock is in milliseconds but the edit limit in seconds. The "old" message is 172801
        // seconds of age against 172800 and is just too late; the default one is 1 second old.
        const MenuPlan plan = menuPlan(*m, c, kMe, {kNow, 172800});
        QCOMPARE(plan.entries, entries);
        QCOMPARE(plan.reactionBar, bar);
        // The own reaction is expected even where the bar is hidden, as in the row for someone who
        // is not a member.
        QCOMPARE(plan.currentReaction, extra == u"reactions" && state == 0 ? QStringLiteral("❤") : QString());
        for (MenuEntry e : plan.entries)
            QCOMPARE(entryDanger(e), e == E::Delete || e == E::CancelSending);
    }

    void editNeverForVoiceStickerOrForwarded_data()
    {
        QTest::addColumn<QList<MediaKind>>("kinds");
        QTest::addColumn<bool>("forwarded");
        QTest::newRow("voice") << QList{MediaKind::voice} << false;
        QTest::newRow("sticker") << QList{MediaKind::sticker} << false;
        // The sticker comes second on purpose: a rule that looked only at the first item would see
        // a photo and allow editing.
        QTest::newRow("sticker after a photo") << QList{MediaKind::photo, MediaKind::sticker} << false;
        QTest::newRow("forwarded text") << QList<MediaKind>{} << true;
    }
    void editNeverForVoiceStickerOrForwarded()
    {
        QFETCH(QList<MediaKind>, kinds);
        QFETCH(bool, forwarded);
        MessagePtr m = msg(50, kMe);
        for (MediaKind kind : kinds)
            m->media.append(medium(kind));
        if (forwarded)
            m->fwd = Forward{};
        // The message is own, fresh and has text, and the role is owner, so in these chats nothing
        // but the media kind or the forward mark can take Edit away.
        for (const QString &type : {QStringLiteral("saved"), QStringLiteral("channel"), QStringLiteral("private")})
            QVERIFY(!menuPlan(*m, chat(type, QStringLiteral("owner"), true), kMe, {kNow, 172800})
                             .entries.contains(E::Edit));
    }

    void deletePolicy_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("role");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("allMine");
        // Has an effect only in rows where offersBox is true; elsewhere the plan's starting flag
        // is what gets sent.
        QTest::addColumn<bool>("box"); // the dialog's flag when confirmed
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("note");
        QTest::addColumn<bool>("offersBox");
        QTest::addColumn<bool>("flagStart");
        QTest::addColumn<bool>("forAll"); // sent
        QTest::newRow("private, box left ticked")
                << "en"
                << "private"
                << "member" << 1 << false << true << "Delete message?" << false << true << true << true;
        QTest::newRow("private, box unticked")
                << "en"
                << "private"
                << "member" << 1 << false << false << "Delete message?" << false << true << true << false;
        QTest::newRow("group, own") << "en"
                                    << "group"
                                    << "member" << 5 << true << true << "Delete 5 messages?" << false << false << true
                                    << true;
        // One message by someone else among five is enough to limit a plain member to deleting for
        // himself, and the note says so.
        QTest::newRow("group, others' as member")
                << "ru"
                << "group"
                << "member" << 5 << false << false << "Удалить 5 сообщений?" << true << false << false << false;
        QTest::newRow("group, others' as admin")
                << "ru"
                << "group"
                << "admin" << 3 << false << true << "Удалить 3 сообщения?" << false << false << true << true;
        // The flag passed in is true, yet nothing is sent for all: no box is offered, so the
        // plan's own false decides.
        QTest::newRow("channel subscriber")
                << "en"
                << "channel"
                << "member" << 1 << false << true << "Delete message?" << true << false << true << false;
        QTest::newRow("channel owner") << "ru"
                                       << "channel"
                                       << "owner" << 1 << false << true << "Удалить сообщение?" << false << false
                                       << true << true;
        QTest::newRow("saved") << "en"
                               << "saved"
                               << "owner" << 2 << true << true << "Delete 2 messages?" << false << false << true
                               << true;
        // Russian picks the noun form by the last digits: 21 takes the singular, 3 and 5 in the
        // rows above take two other forms.
        QTest::newRow("21 in Russian") << "ru"
                                       << "group"
                                       << "owner" << 21 << false << true << "Удалить 21 сообщение?" << false << false
                                       << true << true;
    }
    void deletePolicy()
    {
        QFETCH(QString, lang);
        QFETCH(QString, type);
        QFETCH(QString, role);
        QFETCH(int, count);
        QFETCH(bool, allMine);
        QFETCH(bool, box);
        QFETCH(QString, title);
        QFETCH(bool, note);
        QFETCH(bool, offersBox);
        QFETCH(bool, flagStart);
        QFETCH(bool, forAll);
        L::setLanguage(lang);
        QList<MessagePtr> ms;
        // Without allMine only the first message is the other's and the rest are own, so the rows
        // test a mixed selection rather than a wholly foreign one.
        for (int i = 0; i < count; ++i)
            ms.append(msg(10 + i, allMine || i > 0 ? kMe : kOther));
        const DeletePlan plan = deletePlan(chat(type, role, true), ms, kMe);
        // The plan already holds its finished texts, so the language can go back at once. It must
        // happen before the checks, because a failing QCOMPARE leaves the function and would pass
        // Russian on to later tests.
        L::setLanguage(QStringLiteral("en"));
        QCOMPARE(plan.title, title);
        QCOMPARE(!plan.text.isEmpty(), note);
        QCOMPARE(plan.offersBox, offersBox);
        QCOMPARE(plan.forAllStart, flagStart);
        QCOMPARE(deleteForAll(plan, offersBox ? box : plan.forAllStart), forAll);
        // The plan is made again in English, since the row may have used Russian. The sentence
        // keeps its singular wording even for five messages.
        if (note)
            QCOMPARE(deletePlan(chat(type, role, true), ms, kMe).text,
                     QStringLiteral("The message will be removed only for you."));
    }

    void alsoDeleteLabelNamesThePeerOnlyInEnglish()
    {
        QCOMPARE(alsoDeleteLabel(QStringLiteral("Anna")), QStringLiteral("Also delete for Anna"));
        L::setLanguage(QStringLiteral("ru"));
        QCOMPARE(alsoDeleteLabel(QStringLiteral("Anna")), QStringLiteral("Также удалить у собеседника"));
        L::setLanguage(QStringLiteral("en"));
    }

    void copiedSelection()
    {
        const auto name = [](qint64 id) { return id == kMe ? QStringLiteral("Me") : QStringLiteral("Anna"); };
        MessagePtr a = msg(1, kOther, QStringLiteral("first"));
        MessagePtr photo = msg(2, kMe, QString());
        photo->media = {medium(MediaKind::photo)};
        MessagePtr b = msg(3, kMe, QStringLiteral("second\nline"));
        // One text among the selection: that text alone, without name and date.
        QCOMPARE(selectionText({a, photo}, name), QStringLiteral("first"));
        // Each block is a line with name and date, then the text, with an empty line between
        // blocks. The photo without text leaves no block, and the line break inside the second
        // text is kept.
        const QString expected = QStringLiteral("Anna, ") + format::formatFullDate(a->time())
                + QStringLiteral("\nfirst\n\nMe, ") + format::formatFullDate(b->time())
                + QStringLiteral("\nsecond\nline");
        QCOMPARE(selectionText({a, photo, b}, name), expected);
        QVERIFY(selectionText({photo}, name).isEmpty());
    }

    void forwardIdsAscendingWithoutTouchingTheList()
    {
        const QList<MessagePtr> ms{msg(30, kMe), msg(10, kMe), msg(20, kOther)};
        QCOMPARE(forwardIds(ms), (QList<qint64>{10, 20, 30}));
        // The caller's list has to keep its own order, so 30 must still be first after the sorted
        // ids were returned.
        QCOMPARE(ms.first()->id, 30);
    }

    // The viewer's "Delete" stands where the message menu has it for a sent message: a
    // reader of a public channel that is no member is offered neither.
    void viewerDeletesWhereTheMenuDoes_data()
    {
        QTest::addColumn<Chat>("where");
        QTest::addColumn<bool>("offered");
        QTest::newRow("private") << chat(QStringLiteral("private"), QStringLiteral("member"), true) << true;
        QTest::newRow("group member") << chat(QStringLiteral("group"), QStringLiteral("member"), true) << true;
        QTest::newRow("channel subscriber") << chat(QStringLiteral("channel"), QStringLiteral("member"), true) << true;
        QTest::newRow("public channel, not joined")
                << chat(QStringLiteral("channel"), QStringLiteral("member"), false) << false;
        QTest::newRow("group left") << chat(QStringLiteral("group"), QStringLiteral("member"), false) << false;
    }
    void viewerDeletesWhereTheMenuDoes()
    {
        QFETCH(Chat, where);
        QFETCH(bool, offered);
        QCOMPARE(viewerOffersDelete(where), offered);
        // Both senders are tried because viewerOffersDelete sees only the chat; the menu's answer
        // must therefore not depend on who wrote the message.
        for (qint64 sender : {kMe, kOther}) {
            const MenuPlan plan = menuPlan(*msg(5, sender), where, kMe, {kNow, 172800});
            QCOMPARE(plan.entries.contains(E::Delete), offered);
        }
    }

    void album()
    {
        MessagePtr text = msg(1, kMe);
        MessagePtr two = msg(2, kOther);
        two->media = {medium(MediaKind::photo, QStringLiteral("a")), medium(MediaKind::photo, QStringLiteral("b"))};
        MessagePtr file = msg(3, kOther);
        // The plain file is no visual item and is skipped, so this message adds only its gif to
        // the album.
        file->media = {medium(MediaKind::file), medium(MediaKind::gif, QStringLiteral("g"))};
        MessagePtr pending = msg(0, kMe);
        pending->media = {medium(MediaKind::video, QString()), medium(MediaKind::photo, QString())};
        const QList<MessagePtr> window{text, two, file, pending};

        // The second photo of a two-photo message opens at its place in the whole window.
        const std::optional<Album> a = conversation::actions::album(window, two, 1);
        QVERIFY(a);
        QCOMPARE(a->items.size(), 5);
        QCOMPARE(a->start, 1);
        QCOMPARE(a->items[2].media.fileId, QStringLiteral("g"));
        QCOMPARE(a->items[3].message, pending); // unsent messages contribute too
        // An unsent message opens only its photos.
        QVERIFY(!conversation::actions::album(window, pending, 0));
        // Index 1 of the unsent message is its photo, the last of the five items, hence 4.
        QCOMPARE(conversation::actions::album(window, pending, 1)->start, 4);
        // A tapped item outside the album starts at 0; no visual media opens nothing.
        QCOMPARE(conversation::actions::album(window, file, 0)->start, 0);
        QVERIFY(!conversation::actions::album({text, file}, file, 0)
                || conversation::actions::album({text, file}, file, 0)->items.size() == 1);
        QVERIFY(!conversation::actions::album({text}, text, 0));
    }
};

// Starts the tests with a QCoreApplication only, so they need no display; code that needs a GUI
// application cannot be tested here.
QTEST_GUILESS_MAIN(TestMessageActionsRules)
#include "tst_message_actions_rules.moc"
