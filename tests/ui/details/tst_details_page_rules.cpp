// The details pages' rules from tables: what a group's or channel's page shows by role,
// its count line, what a profile shows, the member menu by role, member pages joined
// to the list, and the texts built from counts and names.

#include "ui/screens/details/details_rules.h"

#include "core/ops/users.h"
#include "core/format.h"

#include <QTest>

using namespace details;
// Makes the list type known to Qt's meta-type system, so that the memberMenu table can hold it in
// a column.
Q_DECLARE_METATYPE(QList<MemberAction>)

namespace {

// Builds members that differ by id alone, in the order given, which is all the paging test looks
// at.
QList<Member> membersOf(const QList<qint64> &ids)
{
    QList<Member> out;
    for (qint64 id : ids)
        out.append(Member{id, QStringLiteral("member")});
    return out;
}

// Reduces a list to its ids in order, so one comparison checks who is listed, in what order and
// how often.
QList<qint64> idsOf(const QList<Member> &members)
{
    QList<qint64> out;
    for (const Member &m : members)
        out.append(m.userId);
    return out;
}

} // namespace

// Most tables here spell a set of flags as a string of letters. The test asks the rule function
// for its answer, spells it the same way and compares the two strings, so a failure shows at a
// glance which part is missing or extra.
class TestDetailsRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The expected texts are English. The language is a setting shared by the whole process, so a
    // test that changes it has to put it back, as texts() does.
    void initTestCase() { L::setLanguage(QStringLiteral("en")); }

    void visibility_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("member");
        QTest::addColumn<bool>("addUsers");
        QTest::addColumn<bool>("editInfo");
        // e edit, a actions, + add, l link, m members, d delete, j join, k leave and keep
        QTest::addColumn<QString>("shown");
        // The letters stand in the order of the list in visibility(), not by importance. This
        // member may add people but not edit the page, hence "+" without "e".
        QTest::newRow("group member") << "group"
                                      << "member" << true << true << false << "a+md";
        // The opposite permissions of the row above: "e" appears and "+" goes, so the two depend
        // on separate permissions.
        QTest::newRow("group member, no add, may edit") << "group"
                                                        << "member" << true << false << true << "eamd";
        // Both permissions are off, yet the admin can edit and add: the role outweighs the
        // members' permissions. The invite link comes with the role too.
        QTest::newRow("group admin") << "group"
                                     << "admin" << true << false << false << "ea+lmd";
        // The owner's page differs from the admin's by "k" alone, the row for leaving while the
        // group is kept.
        QTest::newRow("group owner") << "group"
                                     << "owner" << true << false << false << "ea+lmdk";
        // Both permissions are on but do not count for someone outside the group, who sees the
        // member list and the join button.
        QTest::newRow("group, not a member") << "group"
                                             << "member" << false << true << true << "mj";
        // The permissions that would give a group's member "e" and "+" give a subscriber neither,
        // and the list of subscribers stays hidden as well.
        QTest::newRow("channel subscriber") << "channel"
                                            << "member" << true << true << true << "ad";
        QTest::newRow("channel admin") << "channel"
                                       << "admin" << true << false << false << "ea+lmd";
        QTest::newRow("channel owner") << "channel"
                                       << "owner" << true << false << false << "ea+lmdk";
        // Unlike a group, a channel does not show its members to someone outside it, so joining is
        // all that is left.
        QTest::newRow("channel, not a member") << "channel"
                                               << "member" << false << true << true << "j";
    }
    // Sets just the five fields named by the table, so nothing else in the chat can account for a
    // difference between rows.
    void visibility()
    {
        QFETCH(QString, type);
        QFETCH(QString, role);
        QFETCH(bool, member);
        QFETCH(bool, addUsers);
        QFETCH(bool, editInfo);
        Chat c;
        c.type = type;
        c.role = role;
        c.member = member;
        c.permissions.addUsers = addUsers;
        c.permissions.editInfo = editInfo;
        const ChatDetailsView v = chatDetailsView(c);
        QString shown;
        // The order of these pairs is the order of letters in the table; moving one here means
        // rewriting the expected strings.
        const QList<QPair<bool, QChar>> parts{{v.edit, u'e'}, {v.actions, u'a'},  {v.add, u'+'},
                                              {v.link, u'l'}, {v.members, u'm'},  {v.deleteRow, u'd'},
                                              {v.join, u'j'}, {v.leaveKeep, u'k'}};
        for (const auto &[on, ch] : parts)
            if (on)
                shown += ch;
        QTEST(shown, "shown");
    }

    void texts()
    {
        Chat g;
        g.type = QStringLiteral("group");
        g.membersCount = 12;
        // One person online is not worth a mention, so the line ends after the members; three
        // online are shown further down.
        g.onlineCount = 1;
        QCOMPARE(chatDetailsSubtitle(g), QStringLiteral("12 members"));
        g.onlineCount = 3;
        QCOMPARE(chatDetailsSubtitle(g), QStringLiteral("12 members, 3 online"));
        QCOMPARE(joinLabel(g), QStringLiteral("Join group"));
        QCOMPARE(leaveKeepLabel(g), QStringLiteral("Leave the group (keep it)"));
        QCOMPARE(membersHeading(g), QStringLiteral("Members"));
        // A channel's line leaves the online count out even at 5, and a count of 1 takes the
        // singular "subscriber".
        Chat ch;
        ch.type = QStringLiteral("channel");
        ch.membersCount = 1;
        ch.onlineCount = 5;
        QCOMPARE(chatDetailsSubtitle(ch), QStringLiteral("1 subscriber"));
        QCOMPARE(joinLabel(ch), QStringLiteral("Subscribe"));
        QCOMPARE(membersHeading(ch), QStringLiteral("Subscribers"));
        QCOMPARE(skippedText(1),
                 QStringLiteral("1 person does not allow being added to groups. Send them an invite link."));
        QCOMPARE(skippedText(2),
                 QStringLiteral("2 people do not allow being added to groups. Send them an invite link."));
        // The name itself holds "%1", which has to come out as written and not be taken for a
        // place to fill in.
        QCOMPARE(transferText(QStringLiteral("Anna %1")),
                 QStringLiteral("Anna %1 will become the owner. You will stay as an admin."));
        // The address may end in a slash or not; both forms give the same link with a single slash
        // before "u".
        QCOMPARE(publicLink(QStringLiteral("https://q.example/"), QStringLiteral("anna")),
                 QStringLiteral("https://q.example/u/anna"));
        QCOMPARE(publicLink(QStringLiteral("https://q.example"), QStringLiteral("anna")),
                 QStringLiteral("https://q.example/u/anna"));
        // Russian has more plural forms than English: 2 takes "человека", which a rule that knows
        // just one and many would get wrong.
        L::setLanguage(QStringLiteral("ru"));
        QCOMPARE(skippedText(2),
                 QStringLiteral("Не всех удалось добавить: 2 человека запретили добавлять себя в группы. "
                                "Отправьте им ссылку-приглашение."));
        // English again for the tests that run after this one.
        L::setLanguage(QStringLiteral("en"));
    }

    void profile_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<bool>("contact");
        QTest::addColumn<QString>("contactName");
        QTest::addColumn<bool>("chat");
        // a actions, c chat actions, p profile name, r contact rows, x remove contact, b block, d delete chat
        QTest::addColumn<QString>("shown");
        // Without a chat there is nothing to delete and no chat actions, and without a contact
        // nothing to remove.
        QTest::newRow("stranger, no chat") << false << false << "" << false << "arb";
        // The contact name "Annie" differs from the user's own "Anna", so the page also shows the
        // profile name, letter "p".
        QTest::newRow("contact under another name") << false << true << "Annie" << true << "acprxbd";
        // Same as the row above but for the name: "Anna" equals the user's own, and "p" would only
        // repeat the title.
        QTest::newRow("contact under the own name") << false << true << "Anna" << true << "acrxbd";
        // A deleted account leaves nothing to call, write to or block; clearing away the old chat
        // is all that remains.
        QTest::newRow("deleted account with a chat") << true << false << "" << true << "d";
    }
    // The user's own name is fixed as "Anna", and the rows of the table are written against it.
    void profile()
    {
        QFETCH(bool, deleted);
        QFETCH(bool, contact);
        QFETCH(QString, contactName);
        QFETCH(bool, chat);
        User u;
        u.name = QStringLiteral("Anna");
        u.deleted = deleted;
        u.contact = contact;
        u.contactName = contactName;
        const ProfileView v = profileView(u, chat);
        QString shown;
        const QList<QPair<bool, QChar>> parts{{v.actions, u'a'},     {v.chatActions, u'c'},   {v.profileName, u'p'},
                                              {v.contactRows, u'r'}, {v.removeContact, u'x'}, {v.blockRow, u'b'},
                                              {v.deleteChat, u'd'}};
        for (const auto &[on, ch] : parts)
            if (on)
                shown += ch;
        QTEST(shown, "shown");
    }

    // Which parts of a page a change draws again: h header, t tiles, r rows, c groups in
    // common; on a group's page b bar, h header, t tiles, r rows, m members.
    void partsForChanges_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("changes");
        // Tells that the private chat itself appeared or went. The private rows alone pass it on
        // to the function tested; the user and group rows leave it false.
        QTest::addColumn<bool>("cameOrWent");
        QTest::addColumn<QString>("parts");
        // The change flags travel through the table as plain integers, and partsForChanges() turns
        // them back into flags. The two helpers keep user and chat flags apart, since the same
        // number means different things in each.
        const auto u = [](UserChanges c) { return int(c.toInt()); };
        const auto c = [](ChatChanges c) { return int(c.toInt()); };
        QTest::newRow("user: presence") << "user" << u(UserChange::presence) << false << "h";
        QTest::newRow("user: photo") << "user" << u(UserChange::photo) << false << "h";
        // A name change also covers the removal of the account, which changes the tiles and rows
        // offered, so more than the header is drawn again.
        QTest::newRow("user: name or removal") << "user" << u(UserChange::name) << false << "htr";
        QTest::newRow("user: contact") << "user" << u(UserChange::contact) << false << "hr";
        QTest::newRow("user: blocked") << "user" << u(UserChange::blocked) << false << "r";
        QTest::newRow("user: bio, username") << "user" << u(UserChange::info) << false << "r";
        QTest::newRow("user: nothing") << "user" << 0 << false << "";
        // With all flags set the letter "c" is still absent: no change of the user's record draws
        // the groups in common again.
        QTest::newRow("user: everything, never the groups in common") << "user" << u(allUserChanges) << false << "htr";
        // Messages come often and show nowhere on the page, so they must cost no drawing at all.
        QTest::newRow("private chat: a message")
                << "private" << c(ChatChange::lastMessage | ChatChange::unread) << false << "";
        QTest::newRow("private chat: typing, draft, read marks")
                << "private" << c(ChatChange::typing | ChatChange::draft | ChatChange::readMarks) << false << "";
        QTest::newRow("private chat: muted") << "private" << c(ChatChange::settings) << false << "t";
        // A chat that came or went redraws tiles and rows whatever the flags say: this row has all
        // of them set, the next has none, and both expect "tr".
        QTest::newRow("private chat: appeared") << "private" << c(allChatChanges) << true << "tr";
        QTest::newRow("private chat: gone") << "private" << 0 << true << "tr";
        QTest::newRow("group: a message") << "group" << c(ChatChange::lastMessage | ChatChange::unread) << false << "";
        QTest::newRow("group: typing, pins, draft")
                << "group" << c(ChatChange::typing | ChatChange::pins | ChatChange::draft) << false << "";
        QTest::newRow("group: title") << "group" << c(ChatChange::title) << false << "h";
        QTest::newRow("group: photo") << "group" << c(ChatChange::photo) << false << "h";
        QTest::newRow("group: member count") << "group" << c(ChatChange::members) << false << "h";
        QTest::newRow("group: online count") << "group" << c(ChatChange::online) << false << "h";
        QTest::newRow("group: muted") << "group" << c(ChatChange::settings) << false << "t";
        // The role decides what the page offers, as the visibility table shows, so all five parts
        // are drawn again.
        QTest::newRow("group: role or rights") << "group" << c(ChatChange::role) << false << "bhtrm";
        QTest::newRow("group: description, public name, kind") << "group" << c(ChatChange::info) << false << "bhtrm";
        QTest::newRow("group: invite link") << "group" << c(ChatChange::invite) << false << "";
    }
    // The page column picks the function under test: "group" goes to chatDetailsParts(), "user" to
    // the profileParts() that takes user changes, and "private" to the one that takes chat changes
    // together with cameOrWent.
    void partsForChanges()
    {
        QFETCH(QString, page);
        QFETCH(int, changes);
        QFETCH(bool, cameOrWent);
        QString parts;
        if (page == u"group") {
            const ChatDetailsParts p = chatDetailsParts(ChatChanges::fromInt(uint(changes)));
            // The order of the pairs fixes the order of the letters: bar, header, tiles, rows,
            // members give "bhtrm" when all are set.
            const QList<QPair<ChatDetailsPart, QChar>> names{{ChatDetailsPart::bar, u'b'},
                                                             {ChatDetailsPart::header, u'h'},
                                                             {ChatDetailsPart::tiles, u't'},
                                                             {ChatDetailsPart::rows, u'r'},
                                                             {ChatDetailsPart::members, u'm'}};
            for (const auto &[part, ch] : names)
                if (p & part)
                    parts += ch;
        } else {
            const ProfileParts p = page == u"user" ? profileParts(UserChanges::fromInt(uint(changes)))
                                                   : profileParts(ChatChanges::fromInt(uint(changes)), cameOrWent);
            const QList<QPair<ProfilePart, QChar>> names{{ProfilePart::header, u'h'},
                                                         {ProfilePart::tiles, u't'},
                                                         {ProfilePart::rows, u'r'},
                                                         {ProfilePart::common, u'c'}};
            for (const auto &[part, ch] : names)
                if (p & part)
                    parts += ch;
        }
        QTEST(parts, "parts");
    }

    void memberMenu_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("viewer");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("own");
        QTest::addColumn<QList<MemberAction>>("entries");
        using A = MemberAction;
        // The lists are compared entry by entry, so the order in the menu is part of the rule. A
        // test that taps a menu row by its number relies on it as well.
        QTest::newRow("owner on a member")
                << "group"
                << "owner"
                << "member" << false << QList<A>{A::Profile, A::Message, A::MakeAdmin, A::TransferOwnership, A::Remove};
        // For an admin, dismissal stands where the promotion stood for a plain member; the other
        // entries keep their places.
        QTest::newRow("owner on an admin")
                << "group"
                << "owner"
                << "admin" << false
                << QList<A>{A::Profile, A::Message, A::DismissAdmin, A::TransferOwnership, A::Remove};
        QTest::newRow("admin on a member") << "group"
                                           << "admin"
                                           << "member" << false << QList<A>{A::Profile, A::Message, A::Remove};
        // An admin can remove a plain member, as in the row above, but not another admin.
        QTest::newRow("admin on an admin") << "group"
                                           << "admin"
                                           << "admin" << false << QList<A>{A::Profile, A::Message};
        QTest::newRow("admin on the owner") << "channel"
                                            << "admin"
                                            << "owner" << false << QList<A>{A::Profile, A::Message};
        QTest::newRow("member on a member") << "group"
                                            << "member"
                                            << "member" << false << QList<A>{A::Profile, A::Message};
        // Even the owner gets no entries on the own row, and an empty list means that no menu
        // opens.
        QTest::newRow("own row") << "group"
                                 << "owner"
                                 << "owner" << true << QList<A>{};
    }
    void memberMenu()
    {
        QFETCH(QString, type);
        QFETCH(QString, viewer);
        QFETCH(QString, role);
        QFETCH(bool, own);
        Chat c;
        c.type = type;
        c.role = viewer;
        // The viewer's id is 1, the last argument of memberMenu() below. An own row gets that id
        // and any other row gets 7, so ownership of the row is decided by id and not by role.
        const Member m{own ? 1 : 7, role};
        QTEST(details::memberMenu(c, m, 1), "entries");
        // The label names the kind of chat; the "admin on the owner" row is the one that checks
        // the channel's wording.
        if (type == u"channel")
            QCOMPARE(memberActionLabel(MemberAction::Remove, c), QStringLiteral("Remove from channel"));
        else
            QCOMPARE(memberActionLabel(MemberAction::Remove, c), QStringLiteral("Remove from group"));
    }

    // A contact name equal to the user's own name is no name of our own.
    void contactNameToSend()
    {
        // The spaces are trimmed before the comparison: "  Anna " becomes "Anna", equals the
        // user's own name, and an empty name is sent.
        QCOMPARE(ops::users::contactNameToSend(QStringLiteral("  Anna "), QStringLiteral("Anna")), QString());
        // A name that does differ is sent, without its outer spaces.
        QCOMPARE(ops::users::contactNameToSend(QStringLiteral(" Annie "), QStringLiteral("Anna")),
                 QStringLiteral("Annie"));
        QCOMPARE(ops::users::contactNameToSend(QString(), QStringLiteral("Anna")), QString());
    }

    // Two quick "Show more" presses ask for the same offset: the second page must not
    // list the same people twice.
    void memberPages()
    {
        const QList<Member> first = membersOf({1, 2, 3});
        // The last argument says whether the page is added to the list (true) or takes its place
        // (false).
        QCOMPARE(idsOf(mergeMembers({}, first, false)), (QList<qint64>{1, 2, 3}));
        const QList<Member> next = mergeMembers(first, membersOf({4, 5}), true);
        QCOMPARE(idsOf(next), (QList<qint64>{1, 2, 3, 4, 5}));
        // The page with 4 and 5 comes a second time, and the list stays at five people.
        QCOMPARE(idsOf(mergeMembers(next, membersOf({4, 5}), true)), (QList<qint64>{1, 2, 3, 4, 5}));
        // Without adding, the new page replaces the list whole: 1, 3, 4 and 5 go although 2 was
        // known already.
        QCOMPARE(idsOf(mergeMembers(next, membersOf({2, 9}), false)), (QList<qint64>{2, 9}));
        // A full page of 100 means there may be more to ask for; one short of it, 99, means the
        // list has ended.
        QVERIFY(moreMembers(100));
        QVERIFY(!moreMembers(99));
    }
};

QTEST_MAIN(TestDetailsRules)
#include "tst_details_page_rules.moc"
