// What the local reset and the removal of a chat empty, and what they leave: every
// piece of the client's state for two chats (7, the one removed, and 8), named by the
// part that holds it (the client's record, the outbox, the marks, the directory, the
// sync engine), written down before and after, so that a piece moved elsewhere keeps
// exactly these effects.

#include "chat_fixture.h"

#include "core/store.h"

#include <QTest>

namespace {

// The ids come back as plain text further down: both() appends " 7" and " 8", and the removal row
// spells out the 7, so a change here has to be made there too.
constexpr qint64 kRemoved = 7;
constexpr qint64 kOther = 8;

MessagePtr queued(qint64 chatId, const QString &clientId)
{
    auto m = std::make_shared<Message>();
    m->chatId = chatId;
    m->clientId = clientId;
    m->text = QStringLiteral("queued");
    m->state = SendState::sending;
    return m;
}

// The hour-long interval keeps the timer from firing while a test runs, so a timer that has
// stopped or gone afterwards was ended by the step under test and not by its own timeout. The
// caller owns the timer.
std::unique_ptr<QTimer> armed()
{
    auto t = std::make_unique<QTimer>();
    t->start(3600 * 1000);
    return t;
}

// Fills every per-chat piece for both chats, and the client-wide ones.
void fill(QClient *c)
{
    QClientTestAccess in(c);
    for (qint64 uid : {2, 3}) {
        User u;
        u.id = uid;
        u.name = QStringLiteral("User %1").arg(uid);
        in.users().set(uid, u);
        in.store()->saveUser(u);
    }
    for (qint64 id : {kRemoved, kOther}) {
        Chat chat;
        chat.id = id;
        // Chat 7 is the private chat with user 2 and chat 8 a group without a peer, so the removal
        // row also shows that the record of the peer outlives the chat.
        chat.type = id == kRemoved ? QStringLiteral("private") : QStringLiteral("group");
        chat.peerId = id == kRemoved ? 2 : 0;
        Message last;
        last.id = id * 10;
        last.chatId = id;
        last.senderId = 2;
        chat.lastMessage = last;
        in.chats().set(id, chat);
        // Memory and store are filled separately because observe() looks at each on its own: a
        // step that cleared just one of them would still show the other.
        in.store()->saveChat(chat);
        in.store()->saveMessage(last);
        in.cachedChats().insert(id);
        // Cancel tokens are keyed by client id and not by chat, so observe() has to rebuild the
        // same string, "cid7" or "cid8", to find them.
        const QString clientId = QStringLiteral("cid%1").arg(id);
        in.pending()[id].append(queued(id, clientId));
        in.store()->saveOutbox(*in.pending()[id].first());
        in.cancelTokens().insert(clientId, makeCancelToken());
        in.typing()[id][2].action = QStringLiteral("typing");
        in.typingSent().insert(id, 1);
        in.notifiedMax().insert(id, id * 10);
        in.notifyAfterFetch().insert(id, true);
        in.refreshTimers()[id] = armed();
        in.readTimers()[id] = armed();
        in.ackTimers()[id] = armed();
        in.draftTimers()[id] = armed();
        in.readMax().insert(id, id * 10);
        in.ackMax().insert(id, id * 10);
        in.readPosts().insert(id, 1);
        (void)c->controller(id);
    }
    // observe() looks for exactly 40, so a change to any other value counts as gone.
    in.pts() = 40;
    in.ptsTimer().start(3600 * 1000);
    in.syncRetry().start(3600 * 1000);
}

// Each piece that is present, as one line: its part, then the piece.
QStringList observe(QClient *c, const std::vector<std::shared_ptr<ChatController>> &windows)
{
    QClientTestAccess in(c);
    QStringList out;
    // A line is written just for what is present, so a cleared piece shows up as a missing line,
    // such as "marks: ack max 7".
    auto per = [&](const char *part, const char *what, qint64 id, bool present) {
        if (present)
            out << QStringLiteral("%1: %2 %3").arg(QLatin1String(part), QLatin1String(what)).arg(id);
    };
    for (qint64 uid : {2, 3}) {
        per("client", "user", uid, in.users().contains(uid));
        bool stored = false;
        for (const User &u : in.store()->loadUsers())
            stored = stored || u.id == uid;
        per("client", "stored user", uid, stored);
    }
    for (qint64 id : {kRemoved, kOther}) {
        per("client", "chat", id, in.chats().contains(id));
        bool stored = false;
        for (const Chat &s : in.store()->loadChats())
            stored = stored || s.id == id;
        per("client", "stored chat", id, stored);
        per("client", "stored messages", id, !in.store()->loadMessages(id, 10).isEmpty());
        per("client", "cached", id, in.cachedChats().contains(id));
        per("client", "window", id, in.controllers().contains(id));
        per("sync", "notified", id, in.notifiedMax().contains(id));
        per("outbox", "pending", id, in.pending().count(id) > 0);
        bool outbox = false;
        for (const Message &m : in.store()->loadOutbox())
            outbox = outbox || m.chatId == id;
        per("outbox", "stored outbox", id, outbox);
        // An absent key gives a null token, hence the test before cancelled(). The sender thus
        // counts as gone both when its token was dropped and when it was cancelled.
        const CancelTokenPtr token = in.cancelTokens().value(QStringLiteral("cid%1").arg(id));
        per("outbox", "live sender", id, token && !token->cancelled());
        per("marks", "typing", id, in.typing().count(id) > 0);
        per("marks", "typing sent", id, in.typingSent().contains(id));
        per("marks", "read timer", id, in.readTimers().count(id) > 0);
        per("marks", "ack timer", id, in.ackTimers().count(id) > 0);
        per("marks", "draft timer", id, in.draftTimers().count(id) > 0);
        per("marks", "read max", id, in.readMax().contains(id));
        per("marks", "ack max", id, in.ackMax().contains(id));
        per("marks", "read posts", id, in.readPosts().contains(id));
        per("directory", "notify after fetch", id, in.notifyAfterFetch().contains(id));
        per("directory", "refresh timer", id, in.refreshTimers().count(id) > 0);
    }
    // Disposal is read from the window objects themselves, which works even after the client has
    // let go of them because the caller's list still holds them.
    for (const auto &w : windows)
        per("client", "live window", w->chatId(), !w->disposed());
    if (in.pts() == 40)
        out << QStringLiteral("client: pts");
    if (in.ptsTimer().isActive())
        out << QStringLiteral("sync: pts save");
    if (in.syncRetry().isActive())
        out << QStringLiteral("sync: sync retry");
    // Neither row names this piece as gone, so it has to be the same, set or unset, before and
    // after the step.
    if (c->me())
        out << QStringLiteral("client: me");
    return out;
}

// Expands one name into a line for each chat: "client: chat" becomes "client: chat 7" and "client:
// chat 8", spelled as observe() writes them.
QStringList both(const QStringList &pieces)
{
    QStringList out;
    for (const QString &p : pieces)
        out << p + QStringLiteral(" 7") << p + QStringLiteral(" 8");
    return out;
}

} // namespace

class TestClientReset : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row names the step and the pieces that must vanish; whatever is not named must stay.
    // For the reset that leaves typing sent, read timer, read max and read posts of both chats.
    // For the removal it leaves everything of chat 8, both users, and the notified mark and
    // refresh timer of chat 7.
    void emptiesAndKeeps_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<QStringList>("gone");
        QTest::newRow("local reset") << "reset"
                                     << QStringList{"client: user 2",        "client: stored user 2", "client: user 3",
                                                    "client: stored user 3", "client: pts",           "sync: pts save",
                                                    "sync: sync retry"}
                        + both({"client: chat", "client: stored chat", "client: stored messages", "client: cached",
                                "client: window", "client: live window", "sync: notified", "outbox: pending",
                                "outbox: stored outbox", "outbox: live sender", "marks: typing", "marks: ack timer",
                                "marks: ack max", "marks: draft timer", "directory: notify after fetch",
                                "directory: refresh timer"});
        // Typing, marks and timers of the removed chat stay: their own expiry and the
        // account check end them.
        QTest::newRow("removal of a chat") << "removal" << QStringList{"client: chat 7",
                                                                       "client: stored chat 7",
                                                                       "client: stored messages 7",
                                                                       "client: cached 7",
                                                                       "client: window 7",
                                                                       "client: live window 7",
                                                                       "outbox: pending 7",
                                                                       "outbox: stored outbox 7",
                                                                       "outbox: live sender 7",
                                                                       "directory: notify after fetch 7"};
    }
    void emptiesAndKeeps()
    {
        QFETCH(QString, step);
        QFETCH(QStringList, gone);
        IdleClient f;
        QClient *c = f.client.get();
        // Has to come before fill(), which writes users, chats, messages and the outbox through
        // this store.
        inside(c).store() = LocalStore::open(f.dir.filePath(QStringLiteral("store.db")));
        fill(c);
        // These shared pointers keep both windows alive past the step, so that observe() can still
        // ask them whether they were disposed.
        std::vector<std::shared_ptr<ChatController>> windows{c->controller(kRemoved), c->controller(kOther)};
        const QStringList before = observe(c, windows);

        if (step == "reset")
            inside(c).resetLocal();
        else
            inside(c).removeChat(kRemoved);

        const QStringList after = observe(c, windows);
        QStringList expected = before;
        // The piece must have been there exactly once. Without this check, one that fill() never
        // set up would pass as emptied.
        for (const QString &g : gone)
            QVERIFY2(expected.removeAll(g) == 1, qPrintable(g + " was not there before"));
        // Comparing whole lists catches a piece that was lost without being named as well as one
        // that newly appeared. The order agrees because observe() walks the pieces in a fixed
        // sequence.
        QCOMPARE(after, expected);
    }
};

// The timers armed in fill() need the event dispatcher that comes with the application object
// created by this main.
QTEST_GUILESS_MAIN(TestClientReset)
#include "tst_client_reset.moc"
