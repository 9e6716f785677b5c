// What one change costs the open conversation, against the local test server: each change
// that reaches a chat (a message coming in to the open chat or to another, a read mark,
// typing, a send, its confirmation and its failure, a rename) is counted as the window's
// typed signals, the view calls they follow, the list syncs the conversation screen makes
// of them (it syncs its list on windowChanged and selectionChanged, and on nothing else)
// and the store's committed writes; the flags of the client's chatChanged for the open
// chat, and the refreshes of the open conversation's frame, header and pinned bar, which
// follow only what the flags name. Beside them, the client's signals of the account, its
// settings and the connection: a change of one of these raises its own signal once, a
// write of the same value none, and a chat's change none of them.

#include "fake_device.h"

#include "core/ops/account.h"
#include "core/ops/profile.h"
#include "core/chat_controller.h"
#include "core/store.h"
#include "ui/nav.h"
#include "ui/screens/conversation/chat_screen.h"
#include "ui/screens/conversation/list_controller.h"
#include "ui/screens/conversation/pinned_bar.h"

#include <QJsonObject>

using testserver::Match;
using testserver::TestServer;

namespace {

constexpr int kWait = 10000;

QString postsPath(qint64 chatId) { return QStringLiteral("/api/v1/chats/%1/messages").arg(chatId); }

// Stands between the window and the conversation screen's list: the window's attached view,
// which hands every call on to the list, and a listener of each of its typed signals.
class Probe : public ChatViewDelegate {
public:
    Probe(ChatController *window, ChatViewDelegate *list) : _window(window), _list(list)
    {
        window->attach(this);
        const auto count = [this, window](auto signal, const char *name) {
            QObject::connect(window, signal, &_context, [this, name] { signals_ << QString::fromLatin1(name); });
        };
        count(&ChatController::windowChanged, "window");
        count(&ChatController::selectionChanged, "selection");
        count(&ChatController::composingChanged, "composing");
        count(&ChatController::chatChanged, "chat");
        QObject::connect(window, &ChatController::uploadProgressed, &_context,
                         [this] { signals_ << QStringLiteral("upload"); });
    }
    ~Probe() override
    {
        _window->detach(this);
        _window->attach(_list);
    }

    void didReset(std::optional<qint64> anchor) override
    {
        ++viewCalls;
        _list->didReset(anchor);
    }
    void didAppend(int count, bool own) override
    {
        ++viewCalls;
        _list->didAppend(count, own);
    }
    void didPrepend(int count) override
    {
        ++viewCalls;
        _list->didPrepend(count);
    }
    void didRemoveAt(int index) override
    {
        ++viewCalls;
        _list->didRemoveAt(index);
    }
    void didReplaceAt(int index) override
    {
        ++viewCalls;
        _list->didReplaceAt(index);
    }

    int listSyncs() const
    {
        return int(signals_.count(QStringLiteral("window")) + signals_.count(QStringLiteral("selection")));
    }
    void clear()
    {
        signals_.clear();
        viewCalls = 0;
    }

    QStringList signals_;
    int viewCalls = 0;

private:
    ChatController *_window;
    ChatViewDelegate *_list;
    QObject _context; // ends with the probe: the window may outlive it
};

// The flags of each chatChanged for one chat, by name, joined with "|", in order.
QString flagNames(ChatChanges changes)
{
    static const std::pair<ChatChange, const char *> names[] = {
            {ChatChange::title, "title"},     {ChatChange::photo, "photo"},     {ChatChange::lastMessage, "last"},
            {ChatChange::unread, "unread"},   {ChatChange::readMarks, "marks"}, {ChatChange::pins, "pins"},
            {ChatChange::members, "members"}, {ChatChange::role, "role"},       {ChatChange::settings, "settings"},
            {ChatChange::draft, "draft"},     {ChatChange::typing, "typing"},   {ChatChange::pending, "pending"},
            {ChatChange::order, "order"},     {ChatChange::info, "info"},       {ChatChange::invite, "invite"},
            {ChatChange::online, "online"},
    };
    QStringList out;
    for (const auto &[flag, name] : names)
        if (changes & flag)
            out << QString::fromLatin1(name);
    return out.join(u'|');
}

class FlagProbe {
public:
    FlagProbe(QClient *c, qint64 chatId)
    {
        QObject::connect(c, &QClient::chatChanged, &_context, [this, chatId](qint64 id, ChatChanges changes) {
            if (id == chatId)
                seen << flagNames(changes);
        });
    }
    QStringList seen;

private:
    QObject _context;
};

QString connSignal(ConnState state)
{
    switch (state) {
    case ConnState::offline:
        return QStringLiteral("offline");
    case ConnState::connecting:
        return QStringLiteral("connecting");
    case ConnState::updating:
        return QStringLiteral("updating");
    case ConnState::online:
        return QStringLiteral("online");
    }
    return {};
}

// The client's signals of the account, the settings and the connection, in order.
class AccountProbe {
public:
    explicit AccountProbe(QClient *c)
    {
        QObject::connect(c, &QClient::meChanged, &_context, [this] { seen << QStringLiteral("me"); });
        QObject::connect(c, &QClient::settingsChanged, &_context, [this] { seen << QStringLiteral("settings"); });
        QObject::connect(c, &QClient::connChanged, &_context, [this](ConnState state) { seen << connSignal(state); });
    }
    QStringList seen;

private:
    QObject _context;
};

} // namespace

class TestChangeProbe : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void changeCosts_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("signals");
        QTest::addColumn<int>("viewCalls");
        QTest::addColumn<int>("storeWrites");
        // Writes that depend on the order of two arrivals, on top of storeWrites.
        QTest::addColumn<int>("orderSlack");
        // The client's signals of the account, the settings and the connection.
        QTest::addColumn<QStringList>("account");
        // The flags of each chatChanged of the open chat, and the refreshes of the open
        // conversation's frame, header and pinned bar.
        QTest::addColumn<QStringList>("flags");
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("header");
        QTest::addColumn<int>("pinned");
        const QStringList none;
        const QStringList window{QStringLiteral("window")};
        const QStringList chat{QStringLiteral("chat")};
        // Each numbered update also saves the sequence number once (the last write of
        // every row but typing, the send and the reconnection).
        // The message lands in the window (stored, with the chat's new last message); the
        // window's one signal says it all, so the chat's change is not told it again. The
        // chat's change names its last message, its unread count and its place in the lists:
        // the list's business, and none of the frame, the header or the pinned bar.
        QTest::newRow("incoming in the open chat")
                << "incoming" << window << 1 << 3 << 0 << none << QStringList{"last|unread|order"} << 0 << 0 << 0;
        QTest::newRow("incoming in another chat")
                << "elsewhere" << QStringList() << 0 << 2 << 0 << none << none << 0 << 0 << 0;
        QTest::newRow("read mark") << "read" << chat << 0 << 2 << 0 << none << QStringList{"marks"} << 0 << 0 << 0;
        QTest::newRow("typing") << "typing" << QStringList() << 0 << 0 << 0 << none << QStringList{"typing"} << 0 << 1
                                << 0;
        // Stored in the outbox and shown at once, before anything goes to the server.
        QTest::newRow("send") << "send" << window << 1 << 1 << 0 << none << QStringList{"pending"} << 0 << 0 << 0;
        // The reply replaces the pending copy and stores the message and the chat; the
        // server's echo of the same message, whichever of the two comes first, finds it
        // applied and only clears the outbox row again. The window's one signal says it all;
        // the chat's row hears of the pending copy's end, then of its new last message.
        QTest::newRow("confirmation") << "confirm" << window << 1 << 5 << 0 << none
                                      << QStringList{"pending", "last|pending|order"} << 0 << 0 << 0;
        QTest::newRow("failure") << "fail" << window << 1 << 1 << 0 << none << QStringList{"pending"} << 0 << 0 << 0;
        QTest::newRow("rename") << "rename" << chat << 0 << 2 << 0 << none << QStringList{"title"} << 0 << 1 << 0;
        // The profile save: the reply's user replaces the account (one batch), then the
        // server's echo brings the same record again, the user and the account each
        // stored on their own. The same record saved again announces nothing.
        QTest::newRow("own profile renamed")
                << "profile" << none << 0 << 4 << 0 << QStringList{"me"} << none << 0 << 0 << 0;
        QTest::newRow("own profile saved unchanged")
                << "same profile" << none << 0 << 4 << 0 << none << none << 0 << 0 << 0;
        // Another device of the account renames it: the server's update alone.
        QTest::newRow("own profile renamed elsewhere")
                << "renamed elsewhere" << none << 0 << 3 << 0 << QStringList{"me"} << none << 0 << 0 << 0;
        // The reply's settings replace the account's; the server's echo brings them again.
        QTest::newRow("privacy setting changed")
                << "setting" << none << 0 << 3 << 0 << QStringList{"settings"} << none << 0 << 0 << 0;
        QTest::newRow("privacy setting sent unchanged")
                << "same setting" << none << 0 << 3 << 0 << none << none << 0 << 0 << 0;
        // The socket drops and comes back in step: each state the connection passes
        // through once, and nothing to store.
        QTest::newRow("connection lost and back")
                << "reconnect" << none << 0 << 0 << 0
                << QStringList{connSignal(ConnState::connecting), connSignal(ConnState::updating),
                               connSignal(ConnState::online)}
                << none << 0 << 0 << 0;
        // The typist's message ends the typing line: the header once, for it, and the
        // list's flags for the message.
        QTest::newRow("typist writes") << "typist writes" << window << 1 << 3 << 0 << none
                                       << QStringList{"last|unread|order", "typing"} << 0 << 1 << 0;
        // Another member pins the last message: the message's copy changes, the chat's
        // count of pins comes with its refresh, and the service line follows; the pinned bar
        // once, when the list of pins arrives.
        QTest::newRow("pin") << "pin" << QStringList{"window", "chat", "window", "chat"} << 2 << 8 << 1 << none
                             << QStringList{"last", "last|order", "pins"} << 0 << 0 << 1;
    }
    void changeCosts()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, signals);
        QFETCH(int, viewCalls);
        QFETCH(int, storeWrites);
        QFETCH(int, orderSlack);
        QFETCH(QStringList, account);
        QFETCH(QStringList, flags);
        QFETCH(int, frame);
        QFETCH(int, header);
        QFETCH(int, pinned);

        TestServer server;
        QVERIFY(server.start());
        ClientRig rig(&server);
        QClient *c = rig.startOnline(kWait);
        QVERIFY(c && c->me());
        const qint64 me = rig.userId();
        const qint64 friendId = server.createUser(QStringLiteral("Friend")).userId;
        const qint64 chatId = server.privateChat(friendId, me);
        const qint64 groupId = server.createGroup(friendId, QStringLiteral("Crew"), {me});
        server.sendMessage(friendId, chatId, QStringLiteral("hi"));
        server.sendMessage(friendId, groupId, QStringLiteral("hello crew"));
        QTRY_VERIFY_WITH_TIMEOUT(c->chats().contains(chatId) && c->chats().contains(groupId), kWait);

        // The conversation on screen opens the window; it sends no read marks, which would
        // bring changes of their own.
        Nav nav;
        UiContext ctx;
        ctx.client = c;
        ctx.files = c->files();
        ctx.nav = &nav;
        ctx.isForeground = [] { return false; };
        auto screen = std::make_unique<conversation::ChatScreen>(ctx, chatId, true);
        screen->resize(760, 600);
        screen->show();
        std::shared_ptr<ChatController> window = c->controller(chatId);
        QTRY_VERIFY_WITH_TIMEOUT(!window->loading() && !window->messages().isEmpty(), kWait);
        // What the start and the first page left behind settles first.
        QVERIFY(quiet(c));
        auto *list = screen->findChild<conversation::ListController *>();
        QVERIFY(list);
        Probe probe(window.get(), list);
        AccountProbe accountProbe(c);
        FlagProbe flagProbe(c, chatId);
        conversation::ChatScreen::Refreshes base = screen->refreshes();
        const QClientTestAccess::StoreWrites writes = inside(c).storeWrites();
        const qint64 pts = inside(c).pts();
        // Counting starts again once what a change needs first is in place.
        const auto restart = [&] {
            probe.clear();
            flagProbe.seen.clear();
            base = screen->refreshes();
            writes.reset();
        };
        const auto compareRefreshes = [&] {
            const conversation::ChatScreen::Refreshes now = screen->refreshes();
            QCOMPARE(flagProbe.seen, flags);
            QCOMPARE(now.frame - base.frame, frame);
            QCOMPARE(now.header - base.header, header);
            QCOMPARE(now.pinned - base.pinned, pinned);
        };

        // Every change ends in something visible; a short quiet follows for what it still
        // brings (the echo of a sent message, a late chat refresh).
        if (change == u"incoming") {
            server.sendMessage(friendId, chatId, QStringLiteral("news"));
            QTRY_VERIFY_WITH_TIMEOUT(window->messages().last()->text == u"news", kWait);
        } else if (change == u"elsewhere") {
            server.sendMessage(friendId, groupId, QStringLiteral("elsewhere"));
            QTRY_VERIFY_WITH_TIMEOUT(c->chats().find(groupId)->lastMessage->text == u"elsewhere", kWait);
        } else if (change == u"read") {
            // Own messages to be read first, outside the count.
            const QJsonObject mine = server.sendMessage(me, chatId, QStringLiteral("mine"));
            QTRY_VERIFY_WITH_TIMEOUT(inside(c).pts() >= pts + 1, kWait);
            QVERIFY(quiet(c));
            restart();
            server.markRead(friendId, chatId, qint64(mine.value(u"id").toInteger()));
            QTRY_VERIFY_WITH_TIMEOUT(c->chats().find(chatId)->readOutboxMax == mine.value(u"id").toInteger(), kWait);
        } else if (change == u"typing") {
            server.typing(friendId, chatId);
            QTRY_VERIFY_WITH_TIMEOUT(!c->typingIn(chatId).isEmpty(), kWait);
        } else if (change == u"typist writes") {
            server.typing(friendId, chatId);
            QTRY_VERIFY_WITH_TIMEOUT(!c->typingIn(chatId).isEmpty(), kWait);
            restart();
            server.sendMessage(friendId, chatId, QStringLiteral("typed"));
            QTRY_VERIFY_WITH_TIMEOUT(window->messages().last()->text == u"typed" && c->typingIn(chatId).isEmpty(),
                                     kWait);
        } else if (change == u"pin") {
            const qint64 target = window->messages().last()->id;
            server.pinMessage(friendId, target, true);
            QTRY_VERIFY_WITH_TIMEOUT(screen->pinnedBar()->isVisibleTo(screen.get()), kWait);
        } else if (change == u"profile" || change == u"same profile") {
            const QString name = change == u"profile" ? QStringLiteral("Renamed me") : c->me()->name;
            const qint64 echo = server.pts(me) + 1;
            await(ops::profile::save(c, {name, {}, {}, {}}));
            QCOMPARE(c->me()->name, name);
            QTRY_VERIFY_WITH_TIMEOUT(inside(c).pts() >= echo, kWait);
        } else if (change == u"renamed elsewhere") {
            server.updateProfile(me, QJsonObject{{QStringLiteral("name"), QStringLiteral("Renamed me")}});
            QTRY_VERIFY_WITH_TIMEOUT(c->me()->name == u"Renamed me", kWait);
        } else if (change == u"setting" || change == u"same setting") {
            const bool receipts = c->settings().readReceipts == (change == u"same setting");
            const qint64 echo = server.pts(me) + 1;
            await(ops::account::changeSetting(c, {QStringLiteral("read_receipts"), receipts}));
            QCOMPARE(c->settings().readReceipts, receipts);
            QTRY_VERIFY_WITH_TIMEOUT(inside(c).pts() >= echo, kWait);
        } else if (change == u"reconnect") {
            server.dropSockets(me);
            QTRY_VERIFY_WITH_TIMEOUT(c->conn() != ConnState::online, kWait);
            QTRY_COMPARE_WITH_TIMEOUT(c->conn(), ConnState::online, kWait);
        } else if (change == u"send" || change == u"confirm") {
            QClient::Outgoing out;
            out.text = QStringLiteral("sent");
            const MessagePtr m = c->send(chatId, nullptr, out);
            QCOMPARE(m->id, 0);
            if (change == u"confirm") {
                probe.clear();
                writes.reset();
                // Both the reply and the server's echo over the live connection.
                QTRY_VERIFY_WITH_TIMEOUT(c->pendingIn(chatId).isEmpty() && inside(c).pts() >= pts + 1, kWait);
                QVERIFY(window->messages().last()->id > 0);
            } else {
                // Only what the call did, before the sender runs.
                QCOMPARE(accountProbe.seen, account);
                QCOMPARE(probe.signals_, signals);
                QCOMPARE(probe.viewCalls, viewCalls);
                QCOMPARE(probe.listSyncs(), int(signals.count(QStringLiteral("window"))));
                QCOMPARE(writes.count(), storeWrites);
                compareRefreshes();
                return;
            }
        } else if (change == u"fail") {
            server.failRequests(400, QStringLiteral("too_long"), Match(postsPath(chatId), QStringLiteral("POST"), 1));
            QClient::Outgoing out;
            out.text = QStringLiteral("refused");
            const MessagePtr m = c->send(chatId, nullptr, out);
            restart();
            QTRY_VERIFY_WITH_TIMEOUT(m->state == SendState::failed, kWait);
        } else if (change == u"rename") {
            QJsonObject u;
            u.insert(QStringLiteral("type"), QStringLiteral("chat_info"));
            u.insert(QStringLiteral("chat_id"), chatId);
            u.insert(QStringLiteral("title"), QStringLiteral("Renamed"));
            server.pushUpdate(me, u);
            QTRY_VERIFY_WITH_TIMEOUT(c->chats().find(chatId)->title == u"Renamed", kWait);
        }
        // Whatever the change set going (reads, refreshes, saves) has run its course.
        QVERIFY(quiet(c));

        QCOMPARE(accountProbe.seen, account);
        QCOMPARE(probe.signals_, signals);
        QCOMPARE(probe.viewCalls, viewCalls);
        QCOMPARE(probe.listSyncs(), int(signals.count(QStringLiteral("window"))));
        QVERIFY2(writes.count() >= storeWrites && writes.count() <= storeWrites + orderSlack,
                 qPrintable(QStringLiteral("%1 store writes").arg(writes.count())));
        compareRefreshes();
    }
};

QTEST_MAIN(TestChangeProbe)
#include "tst_change_probe.moc"
