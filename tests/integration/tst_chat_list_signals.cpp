// The client's typed change signals, followed by a chat-list model as a screen would:
// each change names exactly the rows it touches, rows move and leave one at a time,
// and the model resets only when the client says every chat may have changed.

#include "fake_device.h"

#include <QAbstractListModel>
#include <QJsonArray>
#include <QJsonObject>

using testserver::Match;
using testserver::TestServer;

namespace {

// Checks that a list model driven by nothing but client signals stays equal to the client's own
// chat list. World sets up two users and two chats on a local server, and a ChatListModel then
// takes a snapshot of the order and logs each signal's effect on it. Each data row triggers one
// step, waits until the client shows the result and goes quiet, then compares the log, with ids
// replaced by letters and repeats dropped, with the expected entries. The model must be built
// after the setup has settled, or setup signals would land in the log.
QList<qint64> idsOf(const QList<Chat> &list)
{
    QList<qint64> out;
    for (const Chat &c : list)
        out.append(c.id);
    return out;
}

// The main chat list keyed by chat id. It follows the typed signals only and writes
// down what it did, as "change 12", "move 12", "insert 12", "remove 12", "typing 12"
// and "reset"; "stale 12" when a signal left it out of step with the client.
class ChatListModel : public QAbstractListModel {
public:
    explicit ChatListModel(QClient *client) : _client(client), _ids(idsOf(client->mainChats()))
    {
        // Connecting by member pointer needs no Q_OBJECT on this class, and the handlers can stay
        // private because the connection is made inside it.
        connect(client, &QClient::chatChanged, this, &ChatListModel::onChat);
        connect(client, &QClient::chatRemoved, this, &ChatListModel::onRemoved);
        connect(client, &QClient::userChanged, this, &ChatListModel::onUser);
        connect(client, &QClient::chatsReset, this, &ChatListModel::onReset);
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_ids.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= _ids.size())
            return {};
        // The search goes by id, not by position, because the client's list may already be in a
        // new order while _ids still holds the old one. A row whose chat has left the main list
        // yields an empty value.
        for (const Chat &c : _client->mainChats())
            if (c.id == _ids.at(index.row()))
                return _client->chatTitle(c);
        return {};
    }

    QList<qint64> ids() const { return _ids; }
    QStringList log;

private:
    void note(const char *what, qint64 id) { log.append(QString::fromLatin1(what) + u' ' + QString::number(id)); }
    void touch(int row, qint64 id, const char *what)
    {
        Q_EMIT dataChanged(index(row), index(row));
        note(what, id);
    }

    void onChat(qint64 chatId, ChatChanges changes)
    {
        // Who types is no change of the record: the row alone.
        if (changes == ChatChanges(ChatChange::typing)) {
            onTyping(chatId);
            return;
        }
        // The client's list already holds the new state when the signal arrives, so _ids is the
        // list before the change and now the list after it. Whether the chat is in one, both or
        // neither decides between insert, remove, move and nothing.
        const QList<qint64> now = idsOf(_client->mainChats());
        const int from = int(_ids.indexOf(chatId));
        const int to = int(now.indexOf(chatId));
        if (from < 0 && to < 0)
            return;
        if (from < 0) {
            beginInsertRows({}, to, to);
            _ids.insert(to, chatId);
            endInsertRows();
            note("insert", chatId);
        } else if (to < 0) {
            beginRemoveRows({}, from, from);
            _ids.removeAt(from);
            endRemoveRows();
            note("remove", chatId);
        } else {
            if (from != to) {
                // Qt counts the destination before the row is taken out, while QList::move wants
                // the final index. Moving row 0 to 2 in {A, B, C} passes 3 here and gives {B, C,
                // A}; moving row 2 to 0 passes 0. Without the extra one, a move down by one row
                // would be refused as a move onto itself.
                beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
                _ids.move(from, to);
                endMoveRows();
                note("move", chatId);
            }
            // Uses the new row, since the move is already done. A chat that moves therefore logs
            // "move" and then "change", and one that keeps its place logs "change" alone.
            touch(to, chatId, "change");
        }
        // One signal may account for one chat only. If another id is still out of place after this
        // step, the lists differ, and the "stale" entry fails the test because no data row expects
        // it.
        if (_ids != now)
            note("stale", chatId);
    }
    void onRemoved(qint64 chatId)
    {
        // The chat may have no row here, for example when an earlier chatChanged already took it
        // out. Then nothing is logged, so a removal announced by both signals counts once.
        const int row = int(_ids.indexOf(chatId));
        if (row < 0)
            return;
        beginRemoveRows({}, row, row);
        _ids.removeAt(row);
        endRemoveRows();
        note("remove", chatId);
    }
    void onUser(qint64 userId)
    {
        // A user's record shows in the list only through private chats with that user, so group
        // rows stay untouched even if the user is a member.
        for (int row = 0; row < _ids.size(); ++row)
            if (const std::optional<Chat> c = chatAt(row); c && c->type == u"private" && c->peerId == userId)
                touch(row, c->id, "change");
    }
    void onTyping(qint64 chatId)
    {
        if (const int row = int(_ids.indexOf(chatId)); row >= 0)
            touch(row, chatId, "typing");
    }
    void onReset()
    {
        beginResetModel();
        // The ids are replaced between the begin and end calls, so that views drop their old
        // indexes before the rows change.
        _ids = idsOf(_client->mainChats());
        endResetModel();
        log.append(QStringLiteral("reset"));
    }
    std::optional<Chat> chatAt(int row) const
    {
        for (const Chat &c : _client->mainChats())
            if (c.id == _ids.at(row))
                return c;
        return std::nullopt;
    }

    QClient *_client;
    QList<qint64> _ids;
};

// Anna and the user under test with a private chat and a group, the group's message
// the newer one, so that the group heads the list.
struct World {
    explicit World(TestServer *server) : server(server), anna(server), me(server)
    {
        anna.startOnline();
        me.startOnline();
        annaId = anna.userId();
        privateChat = server->privateChat(annaId, me.userId());
        group = server->createGroup(annaId, QStringLiteral("Group"), {me.userId()});
        lastPrivate = server->sendMessage(annaId, privateChat, QStringLiteral("hello")).value("id").toInteger();
        server->sendMessage(annaId, group, QStringLiteral("all"));
        QClient *c = me.client.get();
        // Waits for the group's last message too, not just for the chat, because the starting
        // order checked by the test depends on it.
        QTRY_VERIFY(inside(c).chats().contains(privateChat) && c->chats().contains(group)
                    && inside(c).chats().find(group)->lastMessage);
        QTRY_VERIFY(c->users().contains(annaId));
        QVERIFY(quiet(c)); // read, delivery and refresh timers of the setup have run out
    }
    QString chatPath(qint64 chatId, const QString &rest = {}) const
    {
        return QStringLiteral("/api/v1/chats/") + QString::number(chatId) + rest;
    }

    TestServer *server;
    ClientRig anna;
    ClientRig me;
    qint64 annaId = 0;
    qint64 privateChat = 0;
    qint64 group = 0;
    qint64 lastPrivate = 0;
};

} // namespace

class TestChatListSignals : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs before every data row, so each step starts with a fresh server and leaves nothing
    // behind for the next one.
    void init()
    {
        server = std::make_unique<TestServer>();
        QVERIFY(server->start());
    }
    void cleanup() { server.reset(); }

    void signalsNameWhatChanged_data()
    {
        QTest::addColumn<QString>("step");
        // What the model did, each entry once, with "P" for the private chat and "G"
        // for the group.
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("a message moves its chat up") << "message" << QStringList{"move P", "change P"};
        QTest::newRow("a read mark from another device") << "read mark" << QStringList{"change P"};
        // Start and expiry each log "typing P"; the two entries fold into one when repeats are
        // dropped.
        QTest::newRow("a typing line, then its expiry") << "typing" << QStringList{"typing P"};
        QTest::newRow("archiving leaves the main list") << "archive" << QStringList{"remove G"};
        QTest::newRow("unarchiving comes back in place") << "unarchive" << QStringList{"insert G"};
        QTest::newRow("leaving removes the row") << "removal" << QStringList{"remove G"};
        QTest::newRow("a send shows at once") << "send" << QStringList{"change P"};
        QTest::newRow("a confirmation moves the chat up") << "confirmation" << QStringList{"move P", "change P"};
        QTest::newRow("a send failure") << "send failure" << QStringList{"change P"};
        QTest::newRow("a rename reaches the private chat's row") << "rename" << QStringList{"change P"};
        QTest::newRow("one reset for a full reload") << "full reload" << QStringList{"reset"};
        QTest::newRow("resets only for an account reset") << "account reset" << QStringList{"reset"};
    }
    void signalsNameWhatChanged()
    {
        QFETCH(QString, step);
        QFETCH(QStringList, expected);
        World w(server.get());
        QClient *c = w.me.client.get();
        ChatListModel model(c);
        // The private chat must start in second place, or the steps that expect "move P" would
        // have nothing to move.
        QCOMPARE(model.ids(), (QList<qint64>{w.group, w.privateChat}));
        const qint64 myId = w.me.userId();
        auto sendText = [&](const QString &text) {
            return c->send(w.privateChat, nullptr, QClient::Outgoing{text, {}, {}});
        };

        if (step == "message") {
            server->sendMessage(w.annaId, w.privateChat, "news");
            QTRY_COMPARE(c->chats().find(w.privateChat)->lastMessage->text, QString("news"));
        } else if (step == "read mark") {
            // Without an unread message the wait for zero would pass at once and prove nothing.
            QVERIFY(c->chats().find(w.privateChat)->unread > 0);
            server->markRead(myId, w.privateChat, w.lastPrivate);
            QTRY_COMPARE(c->chats().find(w.privateChat)->unread, qint64(0));
        } else if (step == "typing") {
            server->typing(w.annaId, w.privateChat);
            QTRY_VERIFY(!c->typingIn(w.privateChat).isEmpty());
            QTRY_VERIFY(c->typingIn(w.privateChat).isEmpty());
        } else if (step == "archive" || step == "unarchive") {
            if (step == "unarchive") {
                // To test the return, the group is archived first. The log is cleared only once
                // the client is quiet, so that no late signal of the archiving mixes with the
                // insert.
                await(inside(c).api()->patch(w.chatPath(w.group, "/settings"), jq("{'archived':true}")));
                QTRY_VERIFY(c->chats().find(w.group)->archived);
                QVERIFY(quiet(c));
                model.log.clear();
            }
            const bool archive = step == "archive";
            await(inside(c).api()->patch(w.chatPath(w.group, "/settings"),
                                         archive ? jq("{'archived':true}") : jq("{'archived':false}")));
            QTRY_COMPARE(c->chats().find(w.group)->archived, archive);
        } else if (step == "removal") {
            await(inside(c).api()->post(w.chatPath(w.group, "/leave")));
            QTRY_VERIFY(!c->chats().contains(w.group));
        } else if (step == "send") {
            // Holding back the reply keeps the confirmation, which would move the chat, out of the
            // log while the immediate effect is checked.
            server->delayReplies(600, Match(w.chatPath(w.privateChat, "/messages"), "POST"));
            sendText("pending");
            // Shown by the time send() returns.
            const QStringList atOnce = model.log;
            QCOMPARE(atOnce, QStringList{"change " + QString::number(w.privateChat)});
            // The post ends before the world does (a request left in flight leaks its task).
            QTRY_VERIFY(c->pendingIn(w.privateChat).isEmpty());
            // Puts the snapshot back, dropping what the confirmation logged during the wait; that
            // part has its own data row.
            model.log = atOnce;
        } else if (step == "confirmation") {
            sendText("sent");
            // Drops the entry that send() logged before returning. The reply needs the event loop,
            // so it cannot have been logged yet.
            model.log.clear();
            QTRY_VERIFY(c->pendingIn(w.privateChat).isEmpty());
        } else if (step == "send failure") {
            server->failRequests(400, "bad_message", Match(w.chatPath(w.privateChat, "/messages"), "POST"));
            const MessagePtr m = sendText("refused");
            model.log.clear();
            QTRY_COMPARE(m->state, SendState::failed);
        } else if (step == "rename") {
            server->updateProfile(w.annaId, QJsonObject{{"name", "Anna Renamed"}});
            QTRY_COMPARE(c->userName(w.annaId), QString("Anna Renamed"));
            // Asks the model itself, since a "change" entry alone would not show that the row now
            // reads the new name.
            QCOMPARE(model.data(model.index(int(model.ids().indexOf(w.privateChat))), Qt::DisplayRole).toString(),
                     QString("Anna Renamed"));
        } else if (step == "full reload") {
            // The answer and the skip are set up before the message, because its arrival is what
            // makes the client notice the gap.
            server->answerTooLong();
            server->skipPts(myId);
            server->sendMessage(w.annaId, w.group, "after the gap");
            QTRY_VERIFY(model.log.contains("reset"));
            QTRY_COMPARE(c->conn(), ConnState::online);
        } else if (step == "account reset") {
            // The spy must exist before the device is removed, or the event could pass unseen.
            QSignalSpy events(c, &QClient::appEvent);
            server->removeDevice(server->actorForDevice(w.me.device.ident.deviceId).deviceRecordId);
            QTRY_COMPARE(eventsOf<AccountReset>(events).size(), 1);
            QTRY_COMPARE(c->conn(), ConnState::online);
        } else {
            QFAIL("unknown step");
        }
        QVERIFY(quiet(c)); // whatever the step armed (read posts, refreshes) has run out

        QStringList log = model.log;
        if (step == "account reset") {
            // The closing socket may first take Anna offline; from the reset on, the old
            // account's rows get nothing but resets: one as the local data goes, one
            // as the new account's list arrives.
            log = log.mid(log.indexOf("reset"));
            QCOMPARE(log.count("reset"), 2);
        }
        QStringList seen;
        // Works on a copy of each entry, so model.log keeps the real ids and the repeats for the
        // warning below. The order of first appearance is kept: move, change, change becomes "move
        // P", "change P".
        for (QString entry : std::as_const(log)) {
            entry.replace(QString::number(w.privateChat), "P").replace(QString::number(w.group), "G");
            if (!seen.contains(entry))
                seen.append(entry);
        }
        if (seen != expected)
            qWarning() << model.log;
        QCOMPARE(seen, expected);
        // Dropping repeats would hide a second reset, so the raw log is counted here.
        if (step == "full reload")
            QCOMPARE(model.log.count("reset"), 1);
        // Whatever the log says, the rows built up from signals must end up equal to the client's
        // list, order included.
        QCOMPARE(model.ids(), idsOf(c->mainChats()));
    }

private:
    std::unique_ptr<TestServer> server;
};

QTEST_GUILESS_MAIN(TestChatListSignals)
#include "tst_chat_list_signals.moc"
