// The record's writers name what they changed: each edit of a chat or a user is announced
// once, with the flags of the fields it changed and nothing else; an edit that leaves the
// record as it was is not announced at all; a catch-up page announces each chat once,
// with the union of its flags.
#include "chat_fixture.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

namespace {

constexpr qint64 kChat = 5;
constexpr qint64 kPeer = 7;

// The starting record of the chat tests. Its message date is in milliseconds and createdAt in
// seconds, so its activity stands at 200 s, not at 100; the draft rows are chosen around that
// figure. An edit counts as a change only if it departs from the values set here or from the
// defaults of Chat.
Chat baseChat()
{
    Chat c;
    c.id = kChat;
    c.type = QStringLiteral("group");
    c.title = QStringLiteral("Crew");
    c.createdAt = 100;
    Message m;
    m.id = 50;
    m.chatId = kChat;
    m.senderId = kPeer;
    m.date = 200000;
    m.text = QStringLiteral("hi");
    c.lastMessage = m;
    return c;
}

User baseUser()
{
    User u;
    u.id = kPeer;
    u.name = QStringLiteral("Anna");
    return u;
}

using ChatEditFn = std::function<void(Chat &)>;
using UserEditFn = std::function<void(User &)>;

} // namespace

// QTest carries column values as QVariant, so the function types need a metatype before addColumn
// and QFETCH can use them. The macro specialises a Qt template and has to stand at global scope,
// after the unnamed namespace is closed.
Q_DECLARE_METATYPE(ChatEditFn)
Q_DECLARE_METATYPE(UserEditFn)

class TestChangeFlags : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void chatEdits_data()
    {
        QTest::addColumn<ChatEditFn>("edit");
        QTest::addColumn<ChatChanges>("expected");
        // The typed parameter turns a single flag, a union or {} into ChatChanges before it is
        // streamed. QTest checks each streamed value against its column's type, so a bare
        // ChatChange would not fit the "expected" column.
        const auto row = [](const char *name, ChatEditFn edit, ChatChanges expected) {
            QTest::newRow(name) << std::move(edit) << expected;
        };
        row("nothing changes", [](Chat &) {}, {});
        row("the same title again", [](Chat &c) { c.title = QStringLiteral("Crew"); }, {});
        row(
                "renamed", [](Chat &c) { c.title = QStringLiteral("Crew 2"); }, ChatChange::title);
        row(
                "new picture", [](Chat &c) { c.avatar = QStringLiteral("f1"); }, ChatChange::photo);
        // Three flags from one edit: the message itself differs, unread goes from its default to
        // 1, and the date moves from 200000 to 201000 ms, which shifts the chat's activity and so
        // its place in the list.
        row(
                "a newer message",
                [](Chat &c) {
                    c.lastMessage->id = 51;
                    c.lastMessage->date += 1000;
                    c.unread = 1;
                },
                ChatChange::lastMessage | ChatChange::unread | ChatChange::order);
        // A reaction changes the last message's copy, not when it was sent.
        row(
                "the last message edited in place", [](Chat &c) { c.lastMessage->text = QStringLiteral("hey"); },
                ChatChange::lastMessage);
        row(
                "marked unread", [](Chat &c) { c.unreadMark = true; }, ChatChange::unread);
        row(
                "read by the others", [](Chat &c) { c.readOutboxMax = 50; }, ChatChange::readMarks);
        // Delivery and reading by the others share one flag, so a listener to readMarks has to
        // look at both deliveredMax and readOutboxMax.
        row(
                "delivered", [](Chat &c) { c.deliveredMax = 50; }, ChatChange::readMarks);
        row(
                "a message pinned", [](Chat &c) { c.pinnedCount = 1; }, ChatChange::pins);
        row(
                "a member joined", [](Chat &c) { c.membersCount = 4; }, ChatChange::members);
        row(
                "made admin", [](Chat &c) { c.role = QStringLiteral("admin"); }, ChatChange::role);
        row(
                "rights changed", [](Chat &c) { c.permissions.send = false; }, ChatChange::role);
        // Leaving carries order as well because a chat without membership drops out of the main
        // list, while the other role edits above leave its place alone.
        row(
                "left", [](Chat &c) { c.member = false; }, ChatChange::role | ChatChange::order);
        // A mute changes how the chat counts as unread but not where it stands, so order is absent
        // here, unlike in the two settings rows that follow: a pin sorts first and archiving moves
        // the chat to another list.
        row(
                "muted", [](Chat &c) { c.mutedUntil = 4000000000; }, ChatChange::settings);
        row(
                "pinned in the list", [](Chat &c) { c.pinned = 1; }, ChatChange::settings | ChatChange::order);
        row(
                "archived", [](Chat &c) { c.archived = true; }, ChatChange::settings | ChatChange::order);
        // An older draft leaves the chat where its message put it; a newer one moves it.
        row(
                "an old draft",
                [](Chat &c) {
                    // Draft dates are in seconds: 1 is earlier than the message's 200 s, so the
                    // later of the two, and with it the order, stays as it was.
                    c.draft = Draft{QStringLiteral("x"), 0, 1};
                },
                ChatChange::draft);
        row(
                "a newer draft",
                [](Chat &c) {
                    // 900 s is later than the message's 200 s, so the draft now decides the chat's
                    // activity and order joins the flags.
                    c.draft = Draft{QStringLiteral("x"), 0, 900};
                },
                ChatChange::draft | ChatChange::order);
        row(
                "new description", [](Chat &c) { c.about = QStringLiteral("about"); }, ChatChange::info);
        row(
                "new invite link", [](Chat &c) { c.invite = QStringLiteral("l"); }, ChatChange::invite);
        row(
                "online count", [](Chat &c) { c.onlineCount = 3; }, ChatChange::online);
        // The key is not the caller's to change.
        row("another id", [](Chat &c) { c.id = 99; }, {});
    }
    // Runs one row against a fresh client. The record is seeded straight into the store before the
    // spies exist, so whatever seeding does cannot be counted as an announcement of the edit.
    void chatEdits()
    {
        QFETCH(ChatEditFn, edit);
        QFETCH(ChatChanges, expected);
        IdleClient f;
        QClient *c = f.client.get();
        inside(c).chats().set(kChat, baseChat());
        QSignalSpy changed(c, &QClient::chatChanged);
        QSignalSpy dialogs(&c->dialogsVersion(), &VersionCounter::changed);

        QCOMPARE(inside(c).updateChat(kChat, edit), expected);
        // An empty result also has to leave the stored record equal to the starting one. For the
        // "another id" row this shows that the id written by the edit did not stay in the record.
        if (!expected) {
            QCOMPARE(changed.count(), 0);
            QCOMPARE(dialogs.count(), 0);
            QCOMPARE(*c->chats().find(kChat), baseChat());
            return;
        }
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toLongLong(), kChat);
        // The signal carries the same flags that updateChat returned, so the caller and the
        // listeners cannot disagree about what changed.
        QCOMPARE(changed.at(0).at(1).value<ChatChanges>(), expected);
        // The dialogs counter moves once for any real change, even one such as the online count
        // that does not carry the order flag.
        QCOMPARE(dialogs.count(), 1);
    }

    // An update never creates a record: for an id that is not stored the edit function is not even
    // called and the result is empty. Only putChat adds the chat, and putting an equal record
    // again is compared with the stored one and stays silent.
    void unknownChat()
    {
        IdleClient f;
        QClient *c = f.client.get();
        QSignalSpy changed(c, &QClient::chatChanged);
        bool ran = false;
        QCOMPARE(inside(c).updateChat(kChat, [&](Chat &) { ran = true; }), ChatChanges());
        QVERIFY(!ran);
        QCOMPARE(changed.count(), 0);
        // A chat put for the first time names everything.
        QCOMPARE(inside(c).putChat(baseChat()), allChatChanges);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(inside(c).putChat(baseChat()), ChatChanges());
        QCOMPARE(changed.count(), 1);
    }

    void userEdits_data()
    {
        QTest::addColumn<UserEditFn>("edit");
        QTest::addColumn<UserChanges>("expected");
        const auto row = [](const char *name, UserEditFn edit, UserChanges expected) {
            QTest::newRow(name) << std::move(edit) << expected;
        };
        row("nothing changes", [](User &) {}, {});
        row("the same name again", [](User &u) { u.name = QStringLiteral("Anna"); }, {});
        row(
                "renamed", [](User &u) { u.name = QStringLiteral("Anya"); }, UserChange::name);
        // Deletion is reported as a name change because the shown name is derived: a deleted
        // account is displayed under a fixed text, whatever its name field still holds.
        row(
                "account deleted", [](User &u) { u.deleted = true; }, UserChange::name);
        row(
                "new picture", [](User &u) { u.avatar = QStringLiteral("f"); }, UserChange::photo);
        // The online state and the last-seen time are two fields under one presence flag, so
        // either edit alone is enough to raise it.
        row(
                "online", [](User &u) { u.online = true; }, UserChange::presence);
        row(
                "last seen", [](User &u) { u.lastSeen = 1000; }, UserChange::presence);
        row(
                "added to the contacts", [](User &u) { u.contact = true; }, UserChange::contact);
        // The contact's name is the name shown.
        row(
                "contact name", [](User &u) { u.contactName = QStringLiteral("Sis"); },
                UserChange::contact | UserChange::name);
        row(
                "blocked", [](User &u) { u.blocked = true; }, UserChange::blocked);
        row(
                "bio", [](User &u) { u.bio = QStringLiteral("hello"); }, UserChange::info);
    }
    // The user counterpart of chatEdits: updateUser returns the flags and emits userChanged once
    // with the same value, or not at all when nothing differs.
    void userEdits()
    {
        QFETCH(UserEditFn, edit);
        QFETCH(UserChanges, expected);
        IdleClient f;
        QClient *c = f.client.get();
        inside(c).users().set(kPeer, baseUser());
        QSignalSpy changed(c, &QClient::userChanged);

        QCOMPARE(inside(c).updateUser(kPeer, edit), expected);
        QCOMPARE(changed.count(), expected ? 1 : 0);
        if (expected)
            QCOMPARE(changed.at(0).at(1).value<UserChanges>(), expected);
    }

    // A catch-up page: every chat once, with everything its updates changed, when the
    // page ends; the dialogs counter once.
    void pageAnnouncesEachChatOnce()
    {
        IdleClient f;
        QClient *c = f.client.get();
        inside(c).chats().set(kChat, baseChat());
        // The second chat is a copy that differs only in its id, 6 instead of 5, so any difference
        // in the flags announced later comes from the edits below.
        Chat other = baseChat();
        other.id = kChat + 1;
        inside(c).chats().set(other.id, other);
        inside(c).users().set(kPeer, baseUser());
        QSignalSpy changed(c, &QClient::chatChanged);
        QSignalSpy users(c, &QClient::userChanged);
        QSignalSpy dialogs(&c->dialogsVersion(), &VersionCounter::changed);

        // From here until endChatBatch the updates are collected and not announced, for users as
        // well as chats. The three zero counts before the end of the batch depend on this.
        inside(c).beginChatBatch();
        inside(c).updateChat(kChat, [](Chat &ch) { ch.title = QStringLiteral("A"); });
        inside(c).updateChat(other.id, [](Chat &ch) { ch.unread = 2; });
        inside(c).updateChat(kChat, [](Chat &ch) { ch.readOutboxMax = 50; });
        inside(c).updateChat(kChat, [](Chat &ch) { ch.title = QStringLiteral("B"); });
        inside(c).updateUser(kPeer, [](User &u) { u.online = true; });
        inside(c).updateUser(kPeer, [](User &u) { u.name = QStringLiteral("Anya"); });
        QCOMPARE(changed.count(), 0);
        QCOMPARE(users.count(), 0);
        QCOMPARE(dialogs.count(), 0);
        inside(c).endChatBatch();

        QCOMPARE(users.count(), 1);
        // Two separate edits of one user, first online and then the name, are folded into a single
        // signal with both flags.
        QCOMPARE(users.at(0).at(1).value<UserChanges>(), UserChange::presence | UserChange::name);
        QCOMPARE(changed.count(), 2);
        // Chat 5 is expected before chat 6, which is both the order in which they were first
        // edited and the order of their ids.
        QCOMPARE(changed.at(0).at(0).toLongLong(), kChat);
        // The title was set twice, to A and then to B, but a union holds the flag once; the read
        // mark set between the two edits is added to it.
        QCOMPARE(changed.at(0).at(1).value<ChatChanges>(), ChatChange::title | ChatChange::readMarks);
        QCOMPARE(changed.at(1).at(0).toLongLong(), other.id);
        QCOMPARE(changed.at(1).at(1).value<ChatChanges>(), ChatChanges(ChatChange::unread));
        // Four chat edits and two user edits move the dialogs counter a single time, so a view
        // bound to it refreshes once for the whole page.
        QCOMPARE(dialogs.count(), 1);
    }
};

QTEST_MAIN(TestChangeFlags)
#include "tst_change_flags.moc"
