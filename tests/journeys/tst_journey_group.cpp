// A group's life in the built program, as its owner runs it: made from two people, renamed,
// one of them made an admin, a member added and another removed, a message pinned, the
// chat searched, and the owner leaving while the group goes on without them. The other
// people are played by the test through the server, which is also where each step is
// checked beside what the screens show.
#include "journey_rig.h"

#include <QJsonArray>

using namespace journey;

namespace {

const QString kJourney = QStringLiteral("group");

// Reads the row texts of the named list view from the running program. A reply without an "items"
// array gives an empty list and no error, so a check that some name is absent proves something
// only next to a check that rows are there.
QStringList itemsOf(Device &d, const QString &view)
{
    QStringList out;
    // toArray() returns by value, so the loop keeps the array alive although the reply it was
    // taken from is destroyed once the range expression has been evaluated.
    for (const QJsonValue &v :
         d.call(QStringLiteral("items"), {{QStringLiteral("name"), view}}).value(QStringLiteral("items")).toArray())
        out << v.toString();
    return out;
}

// Looks a message up by the id the server returned for it, so a message whose text merely looks
// alike cannot satisfy a wait.
bool hasMessage(const QJsonObject &state, qint64 id)
{
    const QList<QJsonObject> all = messagesOf(state);
    return std::any_of(all.begin(), all.end(),
                       [id](const QJsonObject &m) { return m.value(QStringLiteral("id")).toInteger() == id; });
}

} // namespace

class TstJourneyGroup : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // One slot for the whole journey, because each section starts from the screen and the group
    // the previous one left. A failed QVERIFY or QCOMPARE in the slot's own body returns from it,
    // so the later sections do not run on a broken state.
    void ownerRunsAndLeavesAGroup();
};

void TstJourneyGroup::ownerRunsAndLeavesAGroup()
{
    // Declared before the device, so it is destroyed after it, on an early return from a failed
    // check as well.
    testserver::TestServer server;
    QVERIFY(server.start());
    const qint64 vera = server.createUser(QStringLiteral("Vera Lind"), QStringLiteral("vera_lind")).userId;
    const qint64 oleg = server.createUser(QStringLiteral("Oleg Marsh"), QStringLiteral("oleg_marsh")).userId;
    const qint64 pavel = server.createUser(QStringLiteral("Pavel Orlov"), QStringLiteral("pavel_orlov")).userId;

    Device me(kJourney, QStringLiteral("owner"), server.baseUrlText());
    // An id of 0 means the sign-up failed; lastError() then gives the reason.
    const qint64 myId = me.signUp(QStringLiteral("Mira Stone"));
    QVERIFY2(myId, qPrintable(me.lastError()));
    // The three have written to her before, so the pickers know them.
    for (qint64 who : {vera, oleg, pavel})
        server.sendMessage(who, server.privateChat(who, myId), QStringLiteral("Hi Mira"));
    // One private chat for each of the three senders. The picker is opened only after all three
    // have reached the program.
    QVERIFY(me.waitState([](const QJsonObject &s) { return s.value(QStringLiteral("chats")).toArray().size() == 3; }));

    // ---- a new group with two of them ----
    QCOMPARE(me.click(QStringLiteral("menuWide")), QString());
    // run() returns an error text, empty on success, and an empty string compares equal to
    // QString(). The retry covers the time between the click on the button and the moment the
    // entry can be chosen.
    QCOMPARE(me.retry([&] {
        return me.run(QStringLiteral("menu"), {{QStringLiteral("label"), QStringLiteral("New group")}});
    }),
             QString());
    for (const QString &person : {QStringLiteral("Vera Lind"), QStringLiteral("Oleg Marsh")})
        QCOMPARE(me.retry([&] {
            return me.run(QStringLiteral("clickItem"),
                          {{QStringLiteral("name"), QStringLiteral("pickList")}, {QStringLiteral("text"), person}});
        }),
                 QString());
    QVERIFY(me.waitWidget(QStringLiteral("chips")));
    QCOMPARE(me.shot(QStringLiteral("group-picked")), QString());
    QCOMPARE(me.click(QStringLiteral("confirm")), QString());
    QVERIFY(me.waitWidget(QStringLiteral("newGroup")));
    // The names are expected in the order they were picked, joined by a comma and a space;
    // contains() allows other text around them.
    QVERIFY(me.text(QStringLiteral("summary")).contains(QStringLiteral("Vera Lind, Oleg Marsh")));
    QCOMPARE(me.run(QStringLiteral("type"),
                    {{QStringLiteral("name"), QStringLiteral("name")},
                     {QStringLiteral("text"), QStringLiteral("Hiking club")}}),
             QString());
    QCOMPARE(me.click(QStringLiteral("create")), QString());
    // No chat has been opened before this, so the first value that is not null is the new group.
    // The state has to carry openChat as an explicit null until then, since isNull() is false for
    // a missing key too.
    QVERIFY(me.waitState([](const QJsonObject &s) { return !s.value(QStringLiteral("openChat")).isNull(); }));
    const qint64 group = me.lastState().value(QStringLiteral("openChat")).toInteger();
    {
        // The second argument of chatJson is the viewer, so "role" and "member" describe that
        // person. The count of 3 is the owner plus the two picked; Pavel is checked as an outsider
        // because he is added later.
        const QJsonObject c = server.chatJson(group, myId);
        QCOMPARE(c.value(QStringLiteral("type")).toString(), QStringLiteral("group"));
        QCOMPARE(c.value(QStringLiteral("title")).toString(), QStringLiteral("Hiking club"));
        QCOMPARE(c.value(QStringLiteral("members_count")).toInt(), 3);
        QCOMPARE(c.value(QStringLiteral("role")).toString(), QStringLiteral("owner"));
        QVERIFY(server.chatJson(group, vera).value(QStringLiteral("member")).toBool());
        QVERIFY(server.chatJson(group, oleg).value(QStringLiteral("member")).toBool());
        QVERIFY(!server.chatJson(group, pavel).value(QStringLiteral("member")).toBool());
    }
    QVERIFY(testwait::until([&] { return me.text(QStringLiteral("chatTitle")) == u"Hiking club"; }, 10000));
    QCOMPARE(me.shot(QStringLiteral("group-created")), QString());

    // ---- renamed through its details and the editor ----
    QCOMPARE(me.click(QStringLiteral("chatTitleArea")), QString());
    QVERIFY(me.waitWidget(QStringLiteral("detailsEdit")));
    QCOMPARE(me.click(QStringLiteral("detailsEdit")), QString());
    QVERIFY(me.waitWidget(QStringLiteral("chatEditor")));
    // Other pages have a "title" too; the editor's holds the current name.
    int field = -1;
    // Walks every widget named "title" and keeps the index of the one showing the old name. With
    // two of them, the second reading "Hiking club", field becomes 1. If none matches it stays -1
    // and the check below stops the test before the index is used.
    for (int i = 0, n = me.find(QStringLiteral("title")).value(QStringLiteral("count")).toInt(); i < n; ++i)
        if (me.text(QStringLiteral("title"), i) == u"Hiking club")
            field = i;
    QVERIFY(field >= 0);
    // Selects the old name so that the typed text replaces it; any remainder would fail the exact
    // comparisons below.
    QCOMPARE(me.run(QStringLiteral("key"),
                    {{QStringLiteral("name"), QStringLiteral("title")},
                     {QStringLiteral("index"), field},
                     {QStringLiteral("key"), QStringLiteral("Ctrl+A")}}),
             QString());
    QCOMPARE(me.run(QStringLiteral("type"),
                    {{QStringLiteral("name"), QStringLiteral("title")},
                     {QStringLiteral("index"), field},
                     {QStringLiteral("text"), QStringLiteral("Sunday hikers")}}),
             QString());
    QCOMPARE(me.shot(QStringLiteral("rename")), QString());
    QCOMPARE(me.click(QStringLiteral("done")), QString());
    QVERIFY(me.waitGone(QStringLiteral("chatEditor")));
    // Compared once, without polling: the test demands that the server already has the new title
    // when the editor closes. The second viewer shows that the rename holds for the other members
    // too.
    QCOMPARE(server.chatJson(group, myId).value(QStringLiteral("title")).toString(), QStringLiteral("Sunday hikers"));
    QCOMPARE(server.chatJson(group, vera).value(QStringLiteral("title")).toString(), QStringLiteral("Sunday hikers"));
    // The details page and the chat list state are separate from the server's answer and may
    // follow later, so each is polled.
    QVERIFY(testwait::until([&] { return me.text(QStringLiteral("profileTitle")) == u"Sunday hikers"; }, 10000));
    QVERIFY(me.waitState([&](const QJsonObject &s) {
        return chatIn(s, group).value(QStringLiteral("title")).toString() == u"Sunday hikers";
    }));

    // ---- Oleg made an admin from his row's menu ----
    const auto memberMenu = [&](const QString &person) {
        // Opens the menu of a member's row with a right click, trying again while the row cannot
        // be clicked. It chooses nothing; the caller reads the labels or picks an entry next.
        return me.retry([&] {
            return me.run(QStringLiteral("clickItem"),
                          {{QStringLiteral("name"), QStringLiteral("memberList")},
                           {QStringLiteral("text"), person},
                           {QStringLiteral("button"), QStringLiteral("right")}});
        });
    };
    const auto menuLabels = [&] {
        // Without a label the "menu" command lists the entries instead of choosing one. If no menu
        // shows within five seconds the list stays empty, so a contains() check on it fails.
        QStringList out;
        if (!testwait::until(
                    [&] { return me.find(QStringLiteral("qvContextMenu")).value(QStringLiteral("found")).toBool(); },
                    5000))
            return out;
        for (const QJsonValue &v : me.call(QStringLiteral("menu")).value(QStringLiteral("labels")).toArray())
            out << v.toString();
        return out;
    };
    // The owner, Vera and Oleg. The rows must be there before one is right-clicked.
    QVERIFY(testwait::until([&] { return itemsOf(me, QStringLiteral("memberList")).size() == 3; }, 10000));
    QCOMPARE(memberMenu(QStringLiteral("Oleg Marsh")), QString());
    QVERIFY2(menuLabels().contains(QStringLiteral("Make admin")), qPrintable(menuLabels().join(u',')));
    QCOMPARE(me.shot(QStringLiteral("member-menu")), QString());
    QCOMPARE(me.run(QStringLiteral("menu"), {{QStringLiteral("label"), QStringLiteral("Make admin")}}), QString());
    QVERIFY(testwait::until(
            [&] { return server.chatJson(group, oleg).value(QStringLiteral("role")).toString() == u"admin"; }, 10000));
    // The promotion must touch Oleg alone.
    QCOMPARE(server.chatJson(group, vera).value(QStringLiteral("role")).toString(), QStringLiteral("member"));
    // His menu now offers the way back instead.
    QVERIFY(me.waitGone(QStringLiteral("qvContextMenu")));
    QStringList labels;
    // The server knows the new role before the member list here necessarily does, so a menu may
    // still say "Make admin". Such a menu is closed and a new one opened on the next pass. On
    // success the menu is left open, and labels holds its entries for the check below.
    QVERIFY(testwait::until(
            [&] {
                if (!memberMenu(QStringLiteral("Oleg Marsh")).isEmpty())
                    return false;
                labels = menuLabels();
                if (labels.contains(QStringLiteral("Dismiss admin")))
                    return true;
                me.run(QStringLiteral("click"),
                       {{QStringLiteral("name"), QStringLiteral("qvContextMenu")},
                        {QStringLiteral("x"), 2},
                        {QStringLiteral("y"), 2}});
                // The result is ignored: if the menu is still there, the next pass finds out.
                me.waitGone(QStringLiteral("qvContextMenu"), 3000);
                return false;
            },
            10000));
    QVERIFY(!labels.contains(QStringLiteral("Make admin")));
    // A tap beside the menu closes it.
    QCOMPARE(me.run(QStringLiteral("click"),
                    {{QStringLiteral("name"), QStringLiteral("qvContextMenu")},
                     {QStringLiteral("x"), 2},
                     {QStringLiteral("y"), 2}}),
             QString());
    QVERIFY(me.waitGone(QStringLiteral("qvContextMenu")));

    // ---- Pavel added through the picker, which does not offer the members ----
    QCOMPARE(me.click(QStringLiteral("actionAdd")), QString());
    // Waits for Pavel first, because a list that is still empty would also pass the check that
    // Vera and Oleg are not offered.
    QVERIFY(testwait::until([&] { return itemsOf(me, QStringLiteral("pickList")).join(u',').contains(u"Pavel"); },
                            10000));
    {
        const QString offered = itemsOf(me, QStringLiteral("pickList")).join(u',');
        QVERIFY2(!offered.contains(u"Vera") && !offered.contains(u"Oleg"), qPrintable(offered));
    }
    QCOMPARE(me.run(QStringLiteral("clickItem"),
                    {{QStringLiteral("name"), QStringLiteral("pickList")},
                     {QStringLiteral("text"), QStringLiteral("Pavel Orlov")}}),
             QString());
    QCOMPARE(me.click(QStringLiteral("confirm")), QString());
    QVERIFY(testwait::until([&] { return server.chatJson(group, pavel).value(QStringLiteral("member")).toBool(); },
                            10000));
    QVERIFY(testwait::until(
            [&] { return itemsOf(me, QStringLiteral("memberList")).contains(QStringLiteral("Pavel Orlov")); }, 10000));

    // ---- Vera removed from hers ----
    QCOMPARE(memberMenu(QStringLiteral("Vera Lind")), QString());
    QCOMPARE(me.retry([&] {
        return me.run(QStringLiteral("menu"), {{QStringLiteral("label"), QStringLiteral("Remove from group")}});
    }),
             QString());
    QVERIFY(testwait::until([&] { return !server.chatJson(group, vera).value(QStringLiteral("member")).toBool(); },
                            10000));
    QVERIFY(testwait::until(
            [&] {
                // Three members, plus Pavel, minus Vera, makes three again. The size check keeps
                // an empty list from passing for her removal.
                const QStringList rows = itemsOf(me, QStringLiteral("memberList"));
                return rows.size() == 3 && !rows.contains(QStringLiteral("Vera Lind"));
            },
            10000));
    QCOMPARE(me.shot(QStringLiteral("members")), QString());
    {
        // The top page's back arrow.
        const int bars = me.find(QStringLiteral("qvPageBarLeading")).value(QStringLiteral("count")).toInt();
        // Pages below the top one have the same arrow, so the last index is taken: with two found,
        // index 1. The check keeps the index from becoming -1.
        QVERIFY(bars > 0);
        QCOMPARE(me.click(QStringLiteral("qvPageBarLeading"), bars - 1), QString());
    }
    QVERIFY(me.waitGone(QStringLiteral("chatDetails")));
    QCOMPARE(me.text(QStringLiteral("chatTitle")), QStringLiteral("Sunday hikers"));

    // ---- a message pinned from its menu ----
    const qint64 meet = server.sendMessage(oleg, group, QStringLiteral("Meet at the north gate at nine"))
                                .value(QStringLiteral("id"))
                                .toInteger();
    // Both texts contain "north gate", which gives the search below two hits with this one as the
    // newest. Only the first contains "Meet at", so the right click that follows can find just one
    // message.
    const qint64 park = server.sendMessage(pavel, group, QStringLiteral("The north gate is next to the car park"))
                                .value(QStringLiteral("id"))
                                .toInteger();
    QVERIFY(me.waitState([&](const QJsonObject &s) { return hasMessage(s, meet) && hasMessage(s, park); }));
    QCOMPARE(me.retry([&] {
        return me.run(QStringLiteral("message"),
                      {{QStringLiteral("text"), QStringLiteral("Meet at the north gate")},
                       {QStringLiteral("button"), QStringLiteral("right")}});
    }),
             QString());
    QCOMPARE(me.retry(
                     [&] {
                         return me.run(QStringLiteral("menu"), {{QStringLiteral("label"), QStringLiteral("Pin")}});
                     },
                     5000),
             QString());
    // Asked as Oleg, so the pin is shown to hold for another member and not just for the one who
    // set it.
    QVERIFY(testwait::until([&] { return server.messageJson(meet, oleg).value(QStringLiteral("pinned")).toBool(); },
                            10000));
    QVERIFY(me.waitWidget(QStringLiteral("pinnedBar"), false));
    QVERIFY(testwait::until(
            [&] { return me.text(QStringLiteral("pinnedText")).contains(QStringLiteral("Meet at the north gate")); },
            10000));
    QCOMPARE(me.shot(QStringLiteral("pinned")), QString());

    // ---- searched on the server, stepping from the newest hit to the older one ----
    server.clearRequests();
    QCOMPARE(me.click(QStringLiteral("searchInChat")), QString());
    QVERIFY(me.waitWidget(QStringLiteral("searchField")));
    QCOMPARE(me.run(QStringLiteral("type"),
                    {{QStringLiteral("name"), QStringLiteral("searchField")},
                     {QStringLiteral("text"), QStringLiteral("north gate")}}),
             QString());
    QVERIFY2(testwait::until([&] { return me.text(QStringLiteral("searchCounter")) == u"1 / 2"; }, 10000),
             qPrintable(me.text(QStringLiteral("searchCounter"))));
    {
        // The log was cleared before the search was opened, so these requests come from this
        // section. Typing may send several; the last one must carry the full text and be limited
        // to this group.
        const QList<testserver::LoggedRequest> asked = server.requests(QStringLiteral("/api/v1/search"));
        QVERIFY(!asked.isEmpty());
        QCOMPARE(asked.last().query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded),
                 QStringLiteral("north gate"));
        QCOMPARE(asked.last().query.queryItemValue(QStringLiteral("chat_id")).toLongLong(), group);
    }
    QCOMPARE(me.click(QStringLiteral("searchOlder")), QString());
    QVERIFY(testwait::until([&] { return me.text(QStringLiteral("searchCounter")) == u"2 / 2"; }, 5000));
    // At the second of two hits there is nothing older to step to.
    QVERIFY(!me.find(QStringLiteral("searchOlder")).value(QStringLiteral("enabled")).toBool());
    // The pinned bar steps aside while the search runs, and comes back after it.
    QVERIFY(me.waitGone(QStringLiteral("pinnedBar")));
    QCOMPARE(me.shot(QStringLiteral("search")), QString());
    QCOMPARE(me.click(QStringLiteral("searchBack")), QString());
    QVERIFY(me.waitWidget(QStringLiteral("chatTitleArea")));
    QVERIFY(me.waitWidget(QStringLiteral("pinnedBar"), false));
    QVERIFY(me.text(QStringLiteral("pinnedText")).contains(QStringLiteral("Meet at the north gate")));

    // ---- the owner leaves and keeps the group: the admin takes it over ----
    QCOMPARE(me.click(QStringLiteral("chatTitleArea")), QString());
    QVERIFY(me.waitWidget(QStringLiteral("detailsLeaveKeep")));
    QCOMPARE(me.click(QStringLiteral("detailsLeaveKeep")), QString());
    QVERIFY(me.waitWidget(QStringLiteral("qvConfirmAction")));
    // The question is checked before its button is clicked, so the test confirms leaving and
    // nothing else.
    QCOMPARE(me.text(QStringLiteral("qvConfirmTitle")), QStringLiteral("Leave?"));
    QCOMPARE(me.shot(QStringLiteral("leave-confirm")), QString());
    QCOMPARE(me.click(QStringLiteral("qvConfirmAction")), QString());
    QVERIFY(testwait::until([&] { return !server.chatJson(group, myId).value(QStringLiteral("member")).toBool(); },
                            10000));
    {
        const QJsonObject kept = server.chatJson(group, oleg);
        // This outcome rests on the promotion above, which left Oleg the only admin. Two members
        // remain of three, with Pavel still among them.
        QCOMPARE(kept.value(QStringLiteral("owner_id")).toInteger(), oleg);
        QCOMPARE(kept.value(QStringLiteral("role")).toString(), QStringLiteral("owner"));
        QCOMPARE(kept.value(QStringLiteral("members_count")).toInt(), 2);
        QVERIFY(server.chatJson(group, pavel).value(QStringLiteral("member")).toBool());
    }
    // The group must be gone from the list and must not be the open chat. A null openChat reads as
    // 0 here, which differs from the group's id, so having no chat open passes.
    QVERIFY2(me.waitState([&](const QJsonObject &s) {
        return chatIn(s, group).isEmpty() && s.value(QStringLiteral("openChat")).toInteger() != group;
    }),
             qPrintable(QJsonDocument(me.lastState()).toJson()));
    QVERIFY(me.waitGone(QStringLiteral("chatDetails")));
    QCOMPARE(me.shot(QStringLiteral("left")), QString());

    QVERIFY(me.quit());
    QCOMPARE(me.unexpectedErrors(), QString());
}

// The test process needs no GUI of its own, since the windows belong to the program that Device
// drives. The moc include after it is needed because the Q_OBJECT class is declared in this source
// file.
QTEST_GUILESS_MAIN(TstJourneyGroup)
#include "tst_journey_group.moc"
