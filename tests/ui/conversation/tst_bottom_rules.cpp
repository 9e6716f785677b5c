// The bottom area's rules from a table: which panel shows for a chat and its peer, its
// text, whether it is a button and what a click on it asks of the core.

#include "ui/screens/conversation/bottom_rules.h"

#include "core/format.h"

#include <QTest>

using namespace conversation;
// Lets the table hold the two enums: test data is stored by meta-type, in addColumn() as in
// QFETCH.
Q_DECLARE_METATYPE(BottomPanel)
Q_DECLARE_METATYPE(PanelAction)

class TestBottomRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The expected texts in the table are English, so the language is fixed before any row runs.
    void initTestCase() { L::setLanguage(QStringLiteral("en")); }

    // Qt Test pairs this with bottomPanel() by the name and runs that once for each row. Values in
    // a row must follow the order of the columns, with matching types.
    void bottomPanel_data()
    {
        QTest::addColumn<bool>("member");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("sendPermission");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<int>("peer"); // 0 not held, 1 held, 2 deleted, 3 blocked, 4 deleted and blocked
        QTest::addColumn<BottomPanel>("panel");
        QTest::addColumn<QString>("text");
        QTest::addColumn<PanelAction>("action"); // None: a text, not a button
        // Membership is decided before role and permission: sending is allowed in this row, yet
        // the panel offers to subscribe.
        QTest::newRow("not a member of a channel")
                << false << "channel"
                << "member" << true << false << 0 << BottomPanel::Subscribe << "Subscribe" << PanelAction::Join;
        QTest::newRow("not a member of a group")
                << false << "group"
                << "member" << true << false << 0 << BottomPanel::JoinGroup << "Join group" << PanelAction::Join;
        // Only a channel says "Subscribe"; any other type tried here, even a private chat, falls
        // to "Join group".
        QTest::newRow("not a member, private")
                << false << "private"
                << "member" << true << false << 1 << BottomPanel::JoinGroup << "Join group" << PanelAction::Join;
        // The send permission is on here and still gives no composer: in a channel the role
        // decides, as the admin and owner rows show.
        QTest::newRow("channel subscriber")
                << true << "channel"
                << "member" << true << false << 0 << BottomPanel::Mute << "Mute" << PanelAction::ToggleMute;
        QTest::newRow("muted channel subscriber")
                << true << "channel"
                << "member" << true << true << 0 << BottomPanel::Unmute << "Unmute" << PanelAction::ToggleMute;
        QTest::newRow("channel admin") << true << "channel"
                                       << "admin" << true << false << 0 << BottomPanel::Composer << ""
                                       << PanelAction::None;
        // Muted on purpose: the mute state picks between Mute and Unmute for a subscriber and does
        // not take the composer from an owner.
        QTest::newRow("channel owner") << true << "channel"
                                       << "owner" << true << true << 0 << BottomPanel::Composer << ""
                                       << PanelAction::None;
        QTest::newRow("group without send") << true << "group"
                                            << "member" << false << false << 0 << BottomPanel::ReadOnly
                                            << "Only admins can send messages here" << PanelAction::None;
        // Differs from the row above only in the role, so it is the role that outweighs the
        // missing permission.
        QTest::newRow("group admin without send")
                << true << "group"
                << "admin" << false << false << 0 << BottomPanel::Composer << "" << PanelAction::None;
        QTest::newRow("group member") << true << "group"
                                      << "member" << true << false << 0 << BottomPanel::Composer << ""
                                      << PanelAction::None;
        QTest::newRow("private, deleted peer") << true << "private"
                                               << "member" << true << false << 2 << BottomPanel::Deleted
                                               << "This account was deleted" << PanelAction::None;
        // Both flags are set, and deleted wins: there is no use in offering to unblock an account
        // that is gone.
        QTest::newRow("private, deleted and blocked") << true << "private"
                                                      << "member" << true << false << 4 << BottomPanel::Deleted
                                                      << "This account was deleted" << PanelAction::None;
        QTest::newRow("private, blocked peer")
                << true << "private"
                << "member" << true << false << 3 << BottomPanel::Unblock << "Unblock" << PanelAction::Unblock;
        // A peer the client does not hold is treated like an ordinary one, so the composer shows.
        QTest::newRow("private, peer not held")
                << true << "private"
                << "member" << true << false << 0 << BottomPanel::Composer << "" << PanelAction::None;
        QTest::newRow("private, peer held")
                << true << "private"
                << "member" << true << false << 1 << BottomPanel::Composer << "" << PanelAction::None;
        QTest::newRow("saved") << true << "saved"
                               << "owner" << true << false << 0 << BottomPanel::Composer << "" << PanelAction::None;
    }
    // Builds the chat and the peer from one row, asks for the panel, then derives text, action and
    // button from the expected panel. A wrong panel thus fails at the first comparison.
    void bottomPanel()
    {
        QFETCH(bool, member);
        QFETCH(QString, type);
        QFETCH(QString, role);
        QFETCH(bool, sendPermission);
        QFETCH(bool, muted);
        QFETCH(int, peer);
        QFETCH(BottomPanel, panel);
        QFETCH(QString, text);
        QFETCH(PanelAction, action);
        Chat chat;
        chat.member = member;
        chat.type = type;
        chat.role = role;
        chat.permissions.send = sendPermission;
        // Mute is kept as an end time, where 0 means not muted.
        chat.mutedUntil = muted ? 4102444800 : 0;
        // Stays empty for peer 0, which is how the rules are told that the user is not held. For 4
        // both flags below are set, for 1 neither.
        std::optional<User> user;
        if (peer > 0) {
            user = User{};
            user->deleted = peer == 2 || peer == 4;
            user->blocked = peer == 3 || peer == 4;
        }
        // The namespace is needed: inside the class the plain name means this test slot, which
        // hides the function.
        QCOMPARE(conversation::bottomPanel(chat, user), panel);
        QCOMPARE(panelText(panel), text);
        QCOMPARE(panelAction(panel), action);
        // Ties the two functions together: a panel is a button exactly when a click on it has an
        // action.
        QCOMPARE(panelIsButton(panel), action != PanelAction::None);
    }
};

// The rules need no widgets, so the test runs on a plain QCoreApplication without a display.
QTEST_GUILESS_MAIN(TestBottomRules)
#include "tst_bottom_rules.moc"
