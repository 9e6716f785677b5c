// The chat list's rules as tables: the row preview with its prefixes and marks, the chat
// menu by kind and role, the archive entry, the header forms, and the search's local
// filter, reply reading and sections.
#include "ui/screens/chats/chat_menu.h"
#include "ui/screens/chats/chat_rules.h"
#include "ui/screens/chats/search_rules.h"

#include "core/endpoints.h"
#include "core/format.h"
#include "core/json.h"
#include "core/ops/search.h"

#include <QTest>

using namespace chats;

// QTest::addColumn and QFETCH handle cells by their metatype, so an enum or list used as a column
// type is declared here. The macro specialises a Qt template, so it has to stay at global scope,
// outside the anonymous namespace below.
Q_DECLARE_METATYPE(ChatPreview::Kind)
Q_DECLARE_METATYPE(ChatMenuAction)
Q_DECLARE_METATYPE(QList<ChatMenuAction>)
Q_DECLARE_METATYPE(HeaderForm)

namespace {

// The viewer's own id. It goes into RowFacts::meId, and actorOf answers "You" for it, so a message
// from this sender counts as own.
constexpr qint64 kMe = 1;

// Builds a message with a fixed id of 50. The read-up-to checks in markRead() and the "read 10 50"
// calls in menuActions_data() depend on that number.
Message msg(qint64 sender, const QString &text, MessageType type = MessageType::text)
{
    Message m;
    m.id = 50;
    m.senderId = sender;
    m.text = text;
    m.type = type;
    // Message dates are in milliseconds while draft dates are in seconds: this is the same instant
    // as the draft's 1700000000 in preview().
    m.date = 1700000000000;
    return m;
}

// The fixed id 10 is the first number in the expected "read 10 50" calls. Role, pin and unread
// state keep their defaults until a test sets them.
Chat chatOf(const QString &type)
{
    Chat c;
    c.id = 10;
    c.type = type;
    // Only a private chat has a peer, and it is user 2, whom nameOf calls Anna Petrova.
    c.peerId = type == u"private" ? 2 : 0;
    return c;
}

// Stands in for the user lookup. Anna has two words in her name and Boris one, so a row can tell a
// shortened name from a full one; an unknown id yields an ellipsis.
QString nameOf(qint64 id)
{
    switch (id) {
    case 1:
        return QStringLiteral("Me Myself");
    case 2:
        return QStringLiteral("Anna Petrova");
    case 3:
        return QStringLiteral("Boris");
    }
    return QStringLiteral("…");
}
// Differs from nameOf only for the viewer, where it gives "You" in place of "Me Myself".
QString actorOf(qint64 id) { return id == kMe ? QStringLiteral("You") : nameOf(id); }

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in declaration order. The
// class has no fields, so each test builds its own chats and messages, and the language set at the
// start is the one thing they share.
class TstChatRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the first test. The expected labels are English literals, so the language
    // must be fixed before any rule builds a string.
    void initTestCase() { L::setLanguage(QStringLiteral("en")); }
    // Qt Test pairs a slot with the one of the same name plus "_data": the data slot fills the
    // table, then the test slot runs once per row.
    void preview_data();
    void preview();
    void previewSpoilerAndThumb();
    void ticksAndTrailing_data();
    void ticksAndTrailing();
    void menu_data();
    void menu();
    void markRead();
    void menuActions_data();
    void menuActions();
    void archiveEntry();
    void screenForms();
    void needleAndServerQuery_data();
    void needleAndServerQuery();
    void localMatches();
    void sections();
    void readReply();
    void foundMessagePrefix_data();
    void foundMessagePrefix();
};

// Cells must be streamed in the order of the columns and with their exact types. That is why ids
// are written as qint64(0): a bare 0 would be an int and fail the column's type check.
void TstChatRules::preview_data()
{
    QTest::addColumn<QString>("type");
    // Order matters here: the name in a group's typing line comes from the first id.
    QTest::addColumn<QList<qint64>>("typers");
    QTest::addColumn<bool>("draft");
    QTest::addColumn<bool>("pending");
    QTest::addColumn<bool>("open");
    QTest::addColumn<qint64>("sender"); // 0: no last message
    QTest::addColumn<MessageType>("msgType");
    QTest::addColumn<ChatPreview::Kind>("kind");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("text");

    using K = ChatPreview::Kind;
    const MessageType t = MessageType::text, s = MessageType::service;
    // The message built in preview() is "hello\nthere", so this expected text also proves that a
    // line break becomes a blank.
    const QString hi = QStringLiteral("hello there");
    // A draft is set as well, so the row shows that typing wins over a draft. A private chat names
    // nobody, since the typer can only be the peer.
    QTest::newRow("typing private") << "private" << QList<qint64>{2} << true << false << false << kMe << t << K::Typing
                                    << ""
                                    << "typing…";
    // The last message is from Boris (3) but the line names Anna (2), so the name must come from
    // the typers and not from the sender.
    QTest::newRow("typing group: first word of the first typer")
            << "group" << QList<qint64>{2, 3} << false << false << false << qint64(3) << t << K::Typing << ""
            << "Anna typing…";
    // There is no last message, yet the result is Typing and not Empty: typing is decided first.
    QTest::newRow("typing channel") << "channel" << QList<qint64>{3} << false << false << false << qint64(0) << t
                                    << K::Typing << ""
                                    << "Boris typing…";
    // The draft "line one\nline two" is flattened to one line, and it wins over the last message
    // from user 2.
    QTest::newRow("draft") << "private" << QList<qint64>{} << true << false << false << qint64(2) << t << K::Draft
                           << "Draft: "
                           << "line one line two";
    // With a pending message the draft gives way to the last message, which has no "You: " prefix
    // because the chat is private.
    QTest::newRow("draft hidden while pending")
            << "private" << QList<qint64>{} << true << true << false << kMe << t << K::Message << "" << hi;
    // In the open chat the draft gives way to the last message too, here with the usual group
    // prefix.
    QTest::newRow("draft hidden in the open chat")
            << "group" << QList<qint64>{} << true << false << true << qint64(2) << t << K::Message << "Anna: " << hi;
    QTest::newRow("no messages") << "group" << QList<qint64>{} << false << false << false << qint64(0) << t << K::Empty
                                 << ""
                                 << "No messages";
    QTest::newRow("saved without messages")
            << "saved" << QList<qint64>{} << false << false << false << qint64(0) << t << K::Empty << ""
            << "Your notes and files";
    QTest::newRow("group own") << "group" << QList<qint64>{} << false << false << false << kMe << t << K::Message
                               << "You: " << hi;
    QTest::newRow("group other") << "group" << QList<qint64>{} << false << false << false << qint64(2) << t
                                 << K::Message << "Anna: " << hi;
    QTest::newRow("group one-word name") << "group" << QList<qint64>{} << false << false << false << qint64(3) << t
                                         << K::Message << "Boris: " << hi;
    // The empty text cell is only a filler: preview() doesn't compare the text of service
    // messages.
    QTest::newRow("group service: no prefix")
            << "group" << QList<qint64>{} << false << false << false << qint64(2) << s << K::Message << ""
            << "";
    QTest::newRow("private other") << "private" << QList<qint64>{} << false << false << false << qint64(2) << t
                                   << K::Message << "" << hi;
    QTest::newRow("private own") << "private" << QList<qint64>{} << false << false << false << kMe << t << K::Message
                                 << "" << hi;
    // The sender is user 2, as in the group row, but a channel row doesn't name the sender.
    QTest::newRow("channel") << "channel" << QList<qint64>{} << false << false << false << qint64(2) << t << K::Message
                             << "" << hi;
    QTest::newRow("saved own") << "saved" << QList<qint64>{} << false << false << false << kMe << t << K::Message << ""
                               << hi;
}

void TstChatRules::preview()
{
    QFETCH(QString, type);
    QFETCH(QList<qint64>, typers);
    QFETCH(bool, draft);
    QFETCH(bool, pending);
    QFETCH(bool, open);
    QFETCH(qint64, sender);
    QFETCH(MessageType, msgType);
    Chat c = chatOf(type);
    // The last field is the draft's date in seconds.
    if (draft)
        c.draft = Draft{QStringLiteral("line one\nline two"), 0, 1700000000};
    RowFacts f;
    f.meId = kMe;
    f.typers = typers;
    f.hasPending = pending;
    f.isOpen = open;
    // Sender 0 leaves f.last unset, which is how a row describes a chat without messages. A
    // service message gets an empty text.
    if (sender)
        f.last = msg(sender, msgType == MessageType::service ? QString() : QStringLiteral("hello\nthere"), msgType);
    const ChatPreview p = chatPreview(c, f, nameOf, actorOf);
    // QTEST compares the value with the named column of the current row, so these columns need no
    // QFETCH.
    QTEST(p.kind, "kind");
    QTEST(p.prefix, "prefix");
    // The wording of a service message is left out of the comparison; its kind and its empty
    // prefix are still checked above.
    if (msgType != MessageType::service)
        QTEST(p.text, "text");
}

void TstChatRules::previewSpoilerAndThumb()
{
    Chat c = chatOf(QStringLiteral("private"));
    RowFacts f;
    f.meId = kMe;
    Message m = msg(2, QStringLiteral("see ab c\nd!"));
    // Offset 4 and length 6 cover "ab c\nd", indexes 4 to 9. The a and b are masked, the blank at
    // 6 stays, and c, the line break and d become three blocks, while "!" at index 10 is outside
    // the range.
    m.entities.append(Entity{QStringLiteral("spoiler"), 4, 6, {}, 0});
    f.last = m;
    // The hidden line break is masked too: only blanks show through.
    QCOMPARE(chatPreview(c, f, nameOf, actorOf).text, QStringLiteral("see ▒▒ ▒▒▒!"));
    // A spoiler range past the end is clamped, not read out of bounds.
    m.entities = {Entity{QStringLiteral("spoiler"), 8, 500, {}, 0}};
    f.last = m;
    // The text has 11 characters, so a range from 8 with length 500 is cut to indexes 8 to 10: the
    // line break, d and "!" give three blocks.
    QCOMPARE(chatPreview(c, f, nameOf, actorOf).text, QStringLiteral("see ab c▒▒▒"));

    // The tiny thumbnail shows only for a visual first item whose preview decodes.
    Media photo;
    photo.kind = MediaKind::photo;
    photo.thumb = QStringLiteral("/9j/4AAQ");
    m = msg(2, QStringLiteral("look"));
    m.media = {photo};
    // The edited message is assigned to f.last again before each call, otherwise the preview would
    // still be built from the previous state.
    f.last = m;
    QVERIFY(!chatPreview(c, f, nameOf, actorOf).thumb.isEmpty());
    // The kind is still photo here, so the undecodable thumb alone explains the empty result; it
    // yields no picture and no error.
    m.media[0].thumb = QStringLiteral("***");
    f.last = m;
    QVERIFY(chatPreview(c, f, nameOf, actorOf).thumb.isEmpty());
    // Puts the decodable thumb back before changing the kind, so that only the file kind can be
    // the cause of the empty result.
    m.media[0] = photo;
    m.media[0].kind = MediaKind::file;
    f.last = m;
    QVERIFY(chatPreview(c, f, nameOf, actorOf).thumb.isEmpty());
}

// One table drives three separate rules: showTicks reads the row facts, rowTrailing reads the
// chat, and timeIsAccent reads the chat and the mute state. The columns they don't read still need
// a value in each row.
void TstChatRules::ticksAndTrailing_data()
{
    QTest::addColumn<qint64>("sender");
    QTest::addColumn<MessageType>("msgType");
    QTest::addColumn<bool>("typing");
    QTest::addColumn<qint64>("unread");
    QTest::addColumn<bool>("mark");
    QTest::addColumn<qint64>("pinned");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<bool>("ticks");
    QTest::addColumn<int>("trailing");
    QTest::addColumn<bool>("accentTime");

    // RowTrailing has no metatype declaration here, so its values cross the table as int and the
    // result is cast in the same way.
    const int none = int(RowTrailing::None), badge = int(RowTrailing::Badge), pin = int(RowTrailing::Pin);
    QTest::newRow("own, read") << kMe << MessageType::text << false << qint64(0) << false << qint64(0) << false << true
                               << none << false;
    // The same row as the one above except for the typer: the ticks belong to the last message,
    // which the typing line replaces.
    QTest::newRow("own while someone types")
            << kMe << MessageType::text << true << qint64(0) << false << qint64(0) << false << false << none << false;
    QTest::newRow("own service message") << kMe << MessageType::service << false << qint64(0) << false << qint64(0)
                                         << false << false << none << false;
    QTest::newRow("other with unread") << qint64(2) << MessageType::text << false << qint64(3) << false << qint64(0)
                                       << false << false << badge << true;
    // A manual unread mark with a count of 0 still takes the Badge slot and accents the time, as a
    // real count would.
    QTest::newRow("unread mark only: dot, accent time") << qint64(2) << MessageType::text << false << qint64(0) << true
                                                        << qint64(0) << false << false << badge << true;
    // Muting changes the time's colour but not the slot: 5 unread messages still give a Badge.
    QTest::newRow("muted unread: grey time") << qint64(2) << MessageType::text << false << qint64(5) << false
                                             << qint64(0) << true << false << badge << false;
    // There is one trailing slot and unread comes first: with unread 2 and pin 3 the result is
    // Badge, and the pin shows only when nothing is unread.
    QTest::newRow("pinned with unread: badge, no pin") << qint64(2) << MessageType::text << false << qint64(2) << false
                                                       << qint64(3) << false << false << badge << true;
    QTest::newRow("pinned") << qint64(2) << MessageType::text << false << qint64(0) << false << qint64(1) << false
                            << false << pin << false;
    QTest::newRow("negative pin is not pinned") << qint64(2) << MessageType::text << false << qint64(0) << false
                                                << qint64(-1) << false << false << none << false;
}

void TstChatRules::ticksAndTrailing()
{
    QFETCH(qint64, sender);
    QFETCH(MessageType, msgType);
    QFETCH(bool, typing);
    QFETCH(qint64, unread);
    QFETCH(bool, mark);
    QFETCH(qint64, pinned);
    QFETCH(bool, muted);
    Chat c = chatOf(QStringLiteral("group"));
    c.unread = unread;
    c.unreadMark = mark;
    c.pinned = pinned;
    RowFacts f;
    f.meId = kMe;
    f.last = msg(sender, QStringLiteral("x"), msgType);
    // Any typer will do here; user 3 isn't the viewer.
    if (typing)
        f.typers = {3};
    QTEST(showTicks(f), "ticks");
    QTEST(int(rowTrailing(c)), "trailing");
    QTEST(timeIsAccent(c, muted), "accentTime");
}

// Labels and actions are checked side by side because they vary separately: one Delete action
// carries "Delete chat", "Delete group", "Leave group" and their channel forms, chosen by type and
// role.
void TstChatRules::menu_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("role");
    QTest::addColumn<qint64>("pinned");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<bool>("unread");
    QTest::addColumn<bool>("archived");
    QTest::addColumn<QList<ChatMenuAction>>("actions");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<bool>("pinSends");

    using A = ChatMenuAction;
    QTest::newRow("private") << "private"
                             << "member" << qint64(0) << false << false << false
                             << QList<A>{A::Pin, A::Mute, A::MarkUnread, A::Archive, A::Delete}
                             << QStringList{"Pin", "Mute", "Mark as unread", "Archive", "Delete chat"} << true;
    // The saved chat has four entries, one fewer than the others. Its pin value of 2 turns the
    // first into Unpin, and the value to send is then false.
    QTest::newRow("saved: no mute entry") << "saved"
                                          << "owner" << qint64(2) << false << false << false
                                          << QList<A>{A::Unpin, A::MarkUnread, A::Archive, A::Delete}
                                          << QStringList{"Unpin", "Mark as unread", "Archive", "Delete chat"} << false;
    // Each state flag swaps one entry for its opposite: muted gives Unmute, unread gives MarkRead
    // and archived gives Unarchive. The order of the entries stays the same.
    QTest::newRow("owned group, muted, unread, archived")
            << "group"
            << "owner" << qint64(0) << true << true << true
            << QList<A>{A::Pin, A::Unmute, A::MarkRead, A::Unarchive, A::Delete}
            << QStringList{"Pin", "Unmute", "Mark as read", "Unarchive", "Delete group"} << true;
    QTest::newRow("owned channel") << "channel"
                                   << "owner" << qint64(0) << false << false << false
                                   << QList<A>{A::Pin, A::Mute, A::MarkUnread, A::Archive, A::Delete}
                                   << QStringList{"Pin", "Mute", "Mark as unread", "Archive", "Delete channel"} << true;
    // Being an admin isn't enough to delete the group: the label is "Leave group", as only the
    // owner rows get "Delete group".
    QTest::newRow("group admin leaves") << "group"
                                        << "admin" << qint64(0) << false << false << false
                                        << QList<A>{A::Pin, A::Mute, A::MarkUnread, A::Archive, A::Delete}
                                        << QStringList{"Pin", "Mute", "Mark as unread", "Archive", "Leave group"}
                                        << true;
    QTest::newRow("channel member leaves")
            << "channel"
            << "member" << qint64(0) << false << false << false
            << QList<A>{A::Pin, A::Mute, A::MarkUnread, A::Archive, A::Delete}
            << QStringList{"Pin", "Mute", "Mark as unread", "Archive", "Leave channel"} << true;
    // The label and the value sent follow one rule: a negative pin value shows "Pin" and pins.
    QTest::newRow("negative pin value") << "private"
                                        << "member" << qint64(-3) << false << false << false
                                        << QList<A>{A::Pin, A::Mute, A::MarkUnread, A::Archive, A::Delete}
                                        << QStringList{"Pin", "Mute", "Mark as unread", "Archive", "Delete chat"}
                                        << true;
}

void TstChatRules::menu()
{
    QFETCH(QString, type);
    QFETCH(QString, role);
    QFETCH(qint64, pinned);
    QFETCH(bool, muted);
    QFETCH(bool, unread);
    QFETCH(bool, archived);
    QFETCH(QList<ChatMenuAction>, actions);
    QFETCH(QStringList, labels);
    Chat c = chatOf(type);
    c.role = role;
    c.pinned = pinned;
    // The unread column is a flag, so true becomes an arbitrary count of 4; unreadMark keeps its
    // default.
    c.unread = unread ? 4 : 0;
    c.archived = archived;
    // Kept const so that last() in the loop returns a reference into this same list without
    // detaching it, which the address comparison relies on.
    const QList<ChatMenuEntry> entries = chatMenuEntries(c, muted);
    QList<ChatMenuAction> gotActions;
    QStringList gotLabels;
    for (const ChatMenuEntry &e : entries) {
        gotActions.append(e.action);
        gotLabels.append(e.label);
        // Comparing addresses asks whether this is the last entry, so the check demands that the
        // last entry is marked as dangerous and that no other is. The loop variable must stay a
        // reference for this to work.
        QCOMPARE(e.danger, &e == &entries.last());
        QVERIFY(!e.icon.isEmpty());
    }
    QCOMPARE(gotActions, actions);
    QCOMPARE(gotLabels, labels);
    QTEST(pinValueToSend(c), "pinSends");
}

void TstChatRules::markRead()
{
    // This chat has no last message, so the plan falls back to readInboxMax, 17, and still asks to
    // clear the mark.
    Chat c = chatOf(QStringLiteral("group"));
    c.readInboxMax = 17;
    c.unreadMark = true;
    MarkReadPlan p = markReadPlan(c);
    QCOMPARE(p.maxId, qint64(17));
    QVERIFY(p.clearMark);
    // Now there is a last message, and its id 50 is used although readInboxMax is still 17.
    // Without a mark there is nothing to clear, whatever the unread count.
    c.lastMessage = msg(2, QStringLiteral("x"));
    c.unreadMark = false;
    c.unread = 3;
    p = markReadPlan(c);
    QCOMPARE(p.maxId, qint64(50));
    QVERIFY(!p.clearMark);
}

// The calls column lists what the action must trigger, in order. Each flag call holds the JSON
// body, so a row also proves that just the one changed setting is sent.
void TstChatRules::menuActions_data()
{
    QTest::addColumn<ChatMenuAction>("action");
    QTest::addColumn<qint64>("pinned");
    QTest::addColumn<bool>("mark");
    QTest::addColumn<bool>("archived");
    QTest::addColumn<QStringList>("calls");
    using A = ChatMenuAction;
    QTest::newRow("pin") << A::Pin << qint64(0) << false << false << QStringList{"flag {\"pinned\":true}"};
    // A negative pin value counts as not pinned, so Pin sends true here just as it does from 0.
    QTest::newRow("pin from a negative value")
            << A::Pin << qint64(-2) << false << false << QStringList{"flag {\"pinned\":true}"};
    QTest::newRow("unpin") << A::Unpin << qint64(4) << false << false << QStringList{"flag {\"pinned\":false}"};
    QTest::newRow("mute") << A::Mute << qint64(0) << false << false << QStringList{"mute"};
    // Mute and Unmute end in the same toggleMute callback.
    QTest::newRow("unmute") << A::Unmute << qint64(0) << false << false << QStringList{"mute"};
    // Two calls in a fixed order: first read up to message 50, then clear the mark. The next row
    // has no mark and so makes only the first call.
    QTest::newRow("read, marked") << A::MarkRead << qint64(0) << true << false
                                  << QStringList{"read 10 50", "flag {\"unread_mark\":false}"};
    QTest::newRow("read, not marked") << A::MarkRead << qint64(0) << false << false << QStringList{"read 10 50"};
    QTest::newRow("unread") << A::MarkUnread << qint64(0) << false << false
                            << QStringList{"flag {\"unread_mark\":true}"};
    QTest::newRow("archive") << A::Archive << qint64(0) << false << false << QStringList{"flag {\"archived\":true}"};
    QTest::newRow("unarchive") << A::Unarchive << qint64(0) << false << true
                               << QStringList{"flag {\"archived\":false}"};
    QTest::newRow("delete") << A::Delete << qint64(0) << false << false << QStringList{"delete"};
}

void TstChatRules::menuActions()
{
    QFETCH(ChatMenuAction, action);
    QFETCH(qint64, pinned);
    QFETCH(bool, mark);
    QFETCH(bool, archived);
    Chat c = chatOf(QStringLiteral("group"));
    c.pinned = pinned;
    c.unreadMark = mark;
    c.archived = archived;
    // Gives the chat message 50, the id that the MarkRead rows expect as the upper bound.
    c.lastMessage = msg(2, QStringLiteral("x"));
    QStringList calls;
    // The callbacks record their calls as text instead of acting. They capture the list by
    // reference, so it is declared before them and outlives them.
    ChatActions a;
    a.setChatFlag = [&](QWidget *, const Chat &, const ChatSettingsEdit &f) {
        // Goes through the real body builder, so the expected strings depend on its JSON format
        // too.
        calls << QStringLiteral("flag ") + QString::fromUtf8(endpoints::chatSettingsBody(f));
    };
    a.toggleMute = [&](QWidget *, const Chat &) { calls << QStringLiteral("mute"); };
    a.deleteChat = [&](QWidget *, const Chat &) { calls << QStringLiteral("delete"); };
    a.markRead = [&](qint64 id, qint64 max) { calls << QStringLiteral("read %1 %2").arg(id).arg(max); };
    // The null widget is harmless here because the recorders ignore that argument.
    runChatMenuAction(action, c, nullptr, a);
    QTEST(calls, "calls");
}

void TstChatRules::archiveEntry()
{
    // Chat 0 has 5 unread messages, chat 1 only a mark, chat 2 nothing, and chat 3 one unread
    // message while muted.
    QList<Chat> archived;
    for (int i = 0; i < 4; ++i) {
        Chat c = chatOf(QStringLiteral("group"));
        c.title = QStringLiteral("Chat %1").arg(i);
        archived.append(c);
    }
    archived[0].unread = 5;
    archived[1].unreadMark = true;
    archived[3].unread = 1;
    archived[3].mutedUntil = 4102444800;
    // Chats, not messages; a muted one counts too.
    QCOMPARE(archiveBadgeCount(archived), 3);
    // Without its unread message chat 3 drops out of the count, leaving chat 0 and chat 1. The
    // mark alone is enough for chat 1.
    archived[3].unread = 0;
    QCOMPARE(archiveBadgeCount(archived), 2);
    // Four chats go in and three names come out, in list order and whether or not they have unread
    // messages.
    QCOMPARE(archiveSubtitle(archived, [](const Chat &c) { return c.title; }),
             QStringLiteral("Chat 0, Chat 1, Chat 2"));
    QCOMPARE(archiveSubtitle({}, [](const Chat &c) { return c.title; }), QString());
}

void TstChatRules::screenForms()
{
    QCOMPARE(connLabel(ConnState::offline), QStringLiteral("Waiting for network…"));
    QCOMPARE(connLabel(ConnState::connecting), QStringLiteral("Connecting…"));
    QCOMPARE(connLabel(ConnState::updating), QStringLiteral("Updating…"));
    QCOMPARE(connLabel(ConnState::online), QStringLiteral("Quorvel"));
    // The title fades when one side of the change is online. Going from one waiting state to
    // another doesn't fade, as the last two checks show.
    QVERIFY(titleFades(ConnState::updating, ConnState::online));
    QVERIFY(titleFades(ConnState::online, ConnState::offline));
    QVERIFY(!titleFades(ConnState::offline, ConnState::connecting));
    QVERIFY(!titleFades(ConnState::connecting, ConnState::updating));

    // The arguments are tested by priority: the first gives Archive whatever the others are, then
    // the second gives Wide, and the third only chooses between the two narrow forms.
    QCOMPARE(headerForm(true, true, false), HeaderForm::Archive);
    QCOMPARE(headerForm(true, false, true), HeaderForm::Archive);
    QCOMPARE(headerForm(false, true, true), HeaderForm::Wide);
    QCOMPARE(headerForm(false, false, true), HeaderForm::NarrowSearch);
    QCOMPARE(headerForm(false, false, false), HeaderForm::NarrowTitle);

    // A single blank shows the results (their "Search" empty state); the archive never does.
    QVERIFY(showResults(false, false, QStringLiteral(" ")));
    // The second flag shows the results even with empty text, while the first one, in the last
    // check, hides them even when there is text.
    QVERIFY(showResults(false, true, QString()));
    QVERIFY(!showResults(false, false, QString()));
    QVERIFY(!showResults(true, true, QStringLiteral("a")));

    // Runs through all eight combinations; the button shows in just one of them, when every flag
    // is false.
    for (int archive = 0; archive < 2; ++archive)
        for (int wide = 0; wide < 2; ++wide)
            for (int results = 0; results < 2; ++results)
                QCOMPARE(showNewMessageButton(archive, wide, results), !archive && !wide && !results);
    QCOMPARE(listEndPadding(false), 88);
    QCOMPARE(listEndPadding(true), 8);
}

// The needle is trimmed and lower-cased and loses its first @. The server is asked from two UTF-16
// units upwards, counted on the trimmed text.
void TstChatRules::needleAndServerQuery_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("needle");
    QTest::addColumn<bool>("server");
    QTest::newRow("one character") << "a"
                                   << "a" << false;
    QTest::newRow("two characters") << "ab"
                                    << "ab" << true;
    QTest::newRow("blanks trimmed") << "  a  "
                                    << "a" << false;
    QTest::newRow("@ alone") << "@"
                             << "" << false;
    // "An@n@" becomes "an@n@" and then "ann@": one @ is removed wherever it stands, and the second
    // one stays.
    QTest::newRow("first @ anywhere") << "An@n@"
                                      << "ann@" << true;
    // The emoji is a surrogate pair, so QString counts two units and the minimum is met by one
    // visible character.
    QTest::newRow("one emoji is two units") << "😀"
                                            << "😀" << true;
}

void TstChatRules::needleAndServerQuery()
{
    QFETCH(QString, text);
    QTEST(searchNeedle(text), "needle");
    // The rule gets the trimmed text and not the needle, so the caller has to trim: "  a  " is
    // five units before trimming and one after.
    QTEST(wantsServerSearch(text.trimmed()), "server");
}

void TstChatRules::localMatches()
{
    // A lastMs of 0 leaves the chat without a last message, so its sort time has to come from
    // createdAt, which is 1000 seconds.
    auto make = [](qint64 id, const QString &type, const QString &title, qint64 lastMs) {
        Chat c;
        c.id = id;
        c.type = type;
        c.title = title;
        c.createdAt = 1000;
        if (lastMs) {
            Message m;
            m.date = lastMs;
            c.lastMessage = m;
        }
        return c;
    };
    QList<Chat> all;
    all << make(1, QStringLiteral("group"), QStringLiteral("Book club"), 5000000);
    all << make(2, QStringLiteral("private"), QString(), 7000000); // titled by its peer's name
    all << make(3, QStringLiteral("group"), QStringLiteral("Bookkeeping"), 0);
    all.last().archived = true;
    // By date this chat would come second, so it would be plain to see in the result if the filter
    // let a non-member through.
    all << make(4, QStringLiteral("channel"), QStringLiteral("Books"), 9000000);
    all.last().member = false;
    all << make(5, QStringLiteral("channel"), QStringLiteral("News"), 8000000);
    // The title "News" doesn't contain the needle, so this chat can match only through its
    // username.
    all.last().username = QStringLiteral("bookworms");
    all.last().pinned = 5;
    all << make(6, QStringLiteral("saved"), QString(), 1000);
    // A draft newer than its last message moves the chat up.
    all[0].draft = Draft{QStringLiteral("x"), 0, 10000};
    // The matcher gets titles from this callback, since the private and the saved chat have no
    // title of their own.
    auto title = [](const Chat &c) {
        if (c.isSaved())
            return QStringLiteral("Избранное");
        if (c.type == u"private")
            return QStringLiteral("Bookish Anna");
        return c.title;
    };
    QList<qint64> ids;
    // The chats:: prefix is required: inside this method the plain name finds the test slot
    // localMatches, which hides the function from the namespace. The upper-case input goes through
    // searchNeedle first, as matching expects a lower-cased needle.
    for (const Chat &c : chats::localMatches(all, searchNeedle(QStringLiteral("BOOK")), title))
        ids.append(c.id);
    // Archived matches, non-members do not; pinning plays no part.
    QCOMPARE(ids, (QList<qint64>{1, 5, 2, 3}));
    // A lone @ leaves an empty needle, which matches each chat the viewer belongs to: five of the
    // six, without chat 4.
    ids.clear();
    for (const Chat &c : chats::localMatches(all, searchNeedle(QStringLiteral("@")), title))
        ids.append(c.id);
    QCOMPARE(ids.size(), 5);
    // The needle is the lower-case start of the saved chat's title, so titles are compared without
    // regard to case beyond Latin letters too.
    QCOMPARE(chats::localMatches(all, QStringLiteral("избр"), title).size(), 1);
    // Chat 3 has neither a message nor a draft: 1000 seconds of createdAt become 1000000
    // milliseconds. The other times are 10000000 for chat 1 through its draft, 8000000 for chat 5
    // and 7000000 for chat 2, hence the order 1, 5, 2, 3.
    QCOMPARE(searchSortTime(all[2]), qint64(1000000));
}

void TstChatRules::sections()
{
    Chat privateChat;
    privateChat.id = 2;
    privateChat.type = QStringLiteral("private");
    // Ties this chat to user 20, who is also among the found people and must not be listed twice.
    privateChat.peerId = 20;
    Chat group;
    group.id = 3;
    group.type = QStringLiteral("group");
    QList<Chat> matches{privateChat, group};
    // With these 25 copies there are 27 matches, enough to reach the limit. If kMaxLocalMatches
    // were raised above 27, more rows would be expected than there are chats.
    for (int i = 0; i < 25; ++i) {
        Chat c = group;
        c.id = 100 + i;
        matches.append(c);
    }
    User peer;
    peer.id = 20;
    User stranger;
    stranger.id = 21;
    // Keeps the group's id 3, which is already among the matches, so it is dropped from the public
    // section; only the chat with id 9 remains there.
    Chat publicKnown = group;
    Chat publicNew = group;
    publicNew.id = 9;
    Message inKnown;
    inKnown.chatId = 3;
    Message inUnknown;
    inUnknown.chatId = 999;
    // The lookup knows chat 3 alone. A found message whose chat it can't resolve, such as 999,
    // gets no row.
    auto known = [&](qint64 id) -> std::optional<Chat> {
        if (id == 3)
            return group;
        return std::nullopt;
    };
    const QList<SearchItem> items
            = searchSections(matches, {peer, stranger}, {publicKnown, publicNew}, {inUnknown, inKnown}, known);
    // Flattens titles and rows into one list of strings, so a single comparison checks the order
    // of the sections, the rows in them and the dropped duplicates. The kind decides which of
    // user, chat and message may be dereferenced.
    QStringList shape;
    for (const SearchItem &i : items) {
        switch (i.kind) {
        case SearchItem::Kind::Section:
            shape << i.title;
            break;
        case SearchItem::Kind::Chat:
            shape << QStringLiteral("chat");
            break;
        case SearchItem::Kind::Person:
            shape << QStringLiteral("person %1").arg(i.user->id);
            break;
        case SearchItem::Kind::PublicChat:
            shape << QStringLiteral("public %1").arg(i.chat->id);
            break;
        case SearchItem::Kind::Message:
            shape << QStringLiteral("message %1").arg(i.message->chatId);
            break;
        }
    }
    QStringList expected{QStringLiteral("Chats")};
    for (int i = 0; i < kMaxLocalMatches; ++i)
        expected << QStringLiteral("chat");
    expected << "People"
             << "person 21"
             << "Channels and groups"
             << "public 9"
             << "Messages"
             << "message 3";
    QCOMPARE(shape, expected);

    // A lone found message in an unknown chat keeps the title and takes no row.
    const QList<SearchItem> lone = searchSections({}, {}, {}, {inUnknown}, known);
    QCOMPARE(lone.size(), 1);
    QCOMPARE(lone[0].title, QStringLiteral("Messages"));
    // With no input there isn't even a title, unlike the case above, where a found message exists
    // but can't be shown.
    QVERIFY(searchSections({}, {}, {}, {}, known).isEmpty());
}

void TstChatRules::readReply()
{
    // Damaged on purpose: the people list mixes one object with a number and a string, and
    // public_chats is an object where a list is expected.
    const json::DocPtr doc = json::parseObject("{\"people\":[{\"id\":5,\"name\":\"Anna\"},7,\"x\"],\"messages\":[{"
                                               "\"id\":8,\"chat_id\":3,\"text\":\"hi\"}],"
                                               "\"public_chats\":{\"id\":1}}");
    const ops::search::Found r = ops::search::readFound(*doc);
    // The two entries that aren't objects are skipped and the good one is kept. The wrongly shaped
    // public_chats reads as an empty list and doesn't spoil the other two.
    QCOMPARE(r.people.size(), 1);
    QCOMPARE(r.people[0].name, QStringLiteral("Anna"));
    QCOMPARE(r.messages.size(), 1);
    QCOMPARE(r.messages[0].chatId, qint64(3));
    QVERIFY(r.publicChats.isEmpty());
    // A missing key also reads as an empty list.
    QVERIFY(ops::search::readFound(*json::parseObject("{}")).people.isEmpty());

    // The type chooses the noun and the count its form: a channel with 1 gives "1 subscriber", a
    // group with 12 gives "12 members".
    Chat ch;
    ch.type = QStringLiteral("channel");
    ch.username = QStringLiteral("news");
    ch.membersCount = 1;
    QCOMPARE(publicChatLine(ch), QStringLiteral("@news · 1 subscriber"));
    ch.type = QStringLiteral("group");
    ch.membersCount = 12;
    QCOMPARE(publicChatLine(ch), QStringLiteral("@news · 12 members"));
}

// These prefixes differ from the chat row's: a group sender appears under the full name, and an
// own message gets "You: " in a private chat too.
void TstChatRules::foundMessagePrefix_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<qint64>("sender");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("private, other side") << "private" << qint64(2) << "";
    QTest::newRow("private, own") << "private" << kMe << "You: ";
    QTest::newRow("group, other: the full name") << "group" << qint64(2) << "Anna Petrova: ";
    QTest::newRow("group, own") << "group" << kMe << "You: ";
}

void TstChatRules::foundMessagePrefix()
{
    QFETCH(QString, type);
    QFETCH(qint64, sender);
    // Only nameOf is passed, and it would give "Me Myself" for the viewer, so "You" has to come
    // from comparing the sender with kMe. The chats:: prefix is needed because this slot has the
    // same name.
    QTEST(chats::foundMessagePrefix(msg(sender, QStringLiteral("x")), chatOf(type), kMe, nameOf), "prefix");
}

// Generates main() for the test. The class is defined in this source file, so the moc output has
// to be included after it for the slots to be found and linked.
QTEST_MAIN(TstChatRules)
#include "tst_chat_rules.moc"
