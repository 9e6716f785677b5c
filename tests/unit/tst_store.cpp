/*
 * Runs LocalStore against a real SQLite file in a temporary directory that is replaced for each
 * test and each data row. Most tests write through the store and read back through it; where the
 * store would hide the detail in question, they run raw SQL on its own connection or look at the
 * bytes on disk. Raw SQL also plants what the store would not write itself: broken rows, foreign
 * tables and triggers that refuse an insert. Tests about restarts destroy one store and open
 * another on the same path, so the file alone carries the state across.
 */
#include "core/store.h"
#include "core/wal_checkpointer.h"

#include <sqlite3.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

#include <stdexcept>

namespace {

// The result depends on the arguments alone, so a test can build the same message again and
// compare it with a loaded one. The date grows with the id: id 71 gives 1700000000071. Empty text
// is replaced by "message 71", so this helper cannot make a message without text.
Message serverMessage(qint64 chatId, qint64 id, const QString &text = {})
{
    Message m;
    m.chatId = chatId;
    m.id = id;
    m.senderId = 7;
    m.date = 1700000000000 + id;
    m.text = text.isEmpty() ? QStringLiteral("message %1").arg(id) : text;
    return m;
}

// The id keeps its default, as the server has not given one yet; the client id is what identifies
// the outbox row. It doubles as the text.
Message pendingMessage(qint64 chatId, const QString &clientId, qint64 date)
{
    Message m;
    m.chatId = chatId;
    m.clientId = clientId;
    m.date = date;
    m.text = clientId;
    m.state = SendState::sending;
    return m;
}

// Keeps the order of the list, so a comparison checks the sorting as well as the contents.
QList<qint64> idsOf(const QList<Message> &list)
{
    QList<qint64> ids;
    for (const Message &m : list)
        ids << m.id;
    return ids;
}

QStringList clientIdsOf(const QList<Message> &list)
{
    QStringList ids;
    for (const Message &m : list)
        ids << m.clientId;
    return ids;
}

// Both ends are included: range(71, 120) holds 50 ids, one full page in messagesPaging. A start
// above the end gives an empty list.
QList<qint64> range(qint64 from, qint64 to)
{
    QList<qint64> r;
    for (qint64 i = from; i <= to; ++i)
        r << i;
    return r;
}

// Reads the first column of the first row. No row gives -1, which a count cannot return, so an
// empty result is not mistaken for zero.
qint64 scalar(sqlite::Database &db, const char *sql)
{
    sqlite::Statement s = db.prepare(sql);
    return s.step() ? s.int64(0) : -1;
}

// Only the first row is read, so the query should match a single row when the test cares which one
// it gets.
QString text(sqlite::Database &db, const char *sql)
{
    sqlite::Statement s = db.prepare(sql);
    return s.step() ? s.text(0) : QString();
}

// A file that is missing or cannot be opened reads the same as an empty one.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

#ifndef Q_OS_WIN
// Root ignores file permissions; the read-only cases run with an ordinary user's rights.
class AsOrdinaryUser {
public:
    AsOrdinaryUser() : _wasRoot(geteuid() == 0)
    {
        // Only the effective user changes. The real user stays root, which is what lets the
        // destructor switch back.
        if (_wasRoot && seteuid(65534) != 0)
            _wasRoot = false;
    }
    ~AsOrdinaryUser()
    {
        // A destructor has no result to return, and tests that ran on under the wrong user would
        // mislead, so the process stops here.
        if (_wasRoot && seteuid(0) != 0)
            qFatal("could not restore the effective user");
    }

private:
    // True only if the constructor did switch users, so the destructor leaves a process alone that
    // started as an ordinary user.
    bool _wasRoot;
};
#endif

} // namespace

class TestStore : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> _dir;
    // Uses the store's own file name, so hand-written files lie exactly where openStore looks for
    // them.
    QString dbPath() const { return _dir->filePath(QString::fromLatin1(LocalStore::kFileName)); }
    std::unique_ptr<LocalStore> openStore() { return LocalStore::open(dbPath()); }

    // A database written by hand, as another program or a damaged file would leave it.
    void writeForeign(const char *script)
    {
        // The connection is local and ends with this call, so it is gone before the store opens
        // the file. No LocalStore takes part, so the file holds nothing but what the script made.
        sqlite::Database db = sqlite::Database::open(dbPath());
        db.exec(script);
    }

    // The check macros return from this helper, not from the test that called it. A mismatch is
    // recorded as a failure, but the caller's next lines still run. An exception other than
    // sqlite::Error passes through to the caller.
    void expectOpenFails(int code, const QString &fragment)
    {
        try {
            openStore();
            QFAIL("open succeeded");
        } catch (const sqlite::Error &e) {
            QCOMPARE(e.code(), code);
            QVERIFY2(e.message().contains(fragment), qPrintable(e.message()));
        }
    }

private Q_SLOTS:
    // Qt Test calls this before every test function and before every data row, so no row sees a
    // file left by another.
    void init() { _dir = std::make_unique<QTemporaryDir>(); }
    // Runs after the test function has returned. Its local stores are destroyed by then, so the
    // directory is removed with no database open in it.
    void cleanup() { _dir.reset(); }

    void schema_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("columns"); // name type notnull pk, one per column
        QTest::addColumn<bool>("withoutRowid");
        QTest::newRow("kv") << "kv"
                            << "k TEXT 1 1|v TEXT 1 0" << true;
        QTest::newRow("users") << "users"
                               << "id INTEGER 0 1|data TEXT 1 0" << false;
        QTest::newRow("chats") << "chats"
                               << "id INTEGER 0 1|data TEXT 1 0" << false;
        // The last number is the place in the primary key: chat_id is 1 and id is 2. Without a
        // rowid the table is stored in key order, so the messages of one chat lie together, sorted
        // by id, which suits paging.
        QTest::newRow("messages") << "messages"
                                  << "chat_id INTEGER 1 1|id INTEGER 1 2|data TEXT 1 0" << true;
        QTest::newRow("outbox") << "outbox"
                                << "local_id TEXT 1 1|chat_id INTEGER 1 0|created INTEGER 1 0|data TEXT 1 0" << true;
    }
    void schema()
    {
        QFETCH(QString, table);
        QFETCH(QString, columns);
        QFETCH(bool, withoutRowid);
        auto store = openStore();
        sqlite::Database &db = store->database();
        QCOMPARE(scalar(db, "PRAGMA user_version"), qint64(1));
        // The journal mode is kept in the file, but synchronous belongs to the connection. Asking
        // through a second connection would say nothing about the store's setting.
        QCOMPARE(text(db, "PRAGMA journal_mode"), QStringLiteral("wal"));
        QCOMPARE(scalar(db, "PRAGMA synchronous"), qint64(1)); // NORMAL

        sqlite::Statement info = db.prepare("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?)");
        info.bind(1, table);
        QStringList got;
        while (info.step())
            got << QStringLiteral("%1 %2 %3 %4").arg(info.text(0), info.text(1)).arg(info.int64(2)).arg(info.int64(3));
        QCOMPARE(got.join(QLatin1Char('|')), columns);

        // The column list does not tell whether a table has a rowid, so the stored CREATE
        // statement is searched for the clause.
        sqlite::Statement sql = db.prepare("SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = ?");
        sql.bind(1, table);
        QVERIFY(sql.step());
        QCOMPARE(sql.text(0).contains(QStringLiteral("WITHOUT ROWID")), withoutRowid);
    }

    // A database at our version or above is used as it is: the schema script, which
    // would set the version to 1, does not run again.
    void existingVersionUsedUnchanged()
    {
        {
            auto store = openStore();
            store->set(QStringLiteral("pts"), QStringLiteral("5"));
        }
        {
            // The version has to differ from 1 here, or a second run of the schema script would
            // leave no trace to find.
            sqlite::Database db = sqlite::Database::open(dbPath());
            db.exec("PRAGMA user_version = 2");
        }
        auto store = openStore();
        QCOMPARE(scalar(store->database(), "PRAGMA user_version"), qint64(2));
        QCOMPARE(store->get(QStringLiteral("pts")), std::optional<QString>(QStringLiteral("5")));
    }

    void keyValue()
    {
        auto store = openStore();
        QCOMPARE(store->get(QStringLiteral("device")), std::nullopt);
        store->set(QStringLiteral("device"), QStringLiteral("abc"));
        store->set(QStringLiteral("device"), QStringLiteral("def"));
        // The column is NOT NULL, so a null QString has to be stored as empty text. It reads back
        // as a present, empty value, unlike a key without a row, which gives nullopt.
        store->set(QStringLiteral("empty"), QString());
        QCOMPARE(store->get(QStringLiteral("device")), std::optional<QString>(QStringLiteral("def")));
        QCOMPARE(store->get(QStringLiteral("empty")), std::optional<QString>(QString()));
        // Three writes but two keys: the second write to "device" replaced the first instead of
        // adding a row.
        QCOMPARE(scalar(store->database(), "SELECT count(*) FROM kv"), qint64(2));
        // A key that looks like SQL is just a key.
        const QString odd = QStringLiteral("x'); DELETE FROM kv; --");
        store->set(odd, QStringLiteral("\"quoted\" 'text' Юникод"));
        QCOMPARE(store->get(odd), std::optional<QString>(QStringLiteral("\"quoted\" 'text' Юникод")));
        // One more than before: the odd key added its own row and the DELETE inside it did not
        // run.
        QCOMPARE(scalar(store->database(), "SELECT count(*) FROM kv"), qint64(3));
    }

    void getInt_data()
    {
        QTest::addColumn<QString>("stored"); // "<missing>" for no row
        QTest::addColumn<qint64>("expected");
        QTest::newRow("missing") << "<missing>" << qint64(-1);
        QTest::newRow("decimal") << "12345" << qint64(12345);
        // This is 2^53 + 1, which a double cannot hold; a conversion through double would give
        // 9007199254740992.
        QTest::newRow("big") << "9007199254740993" << qint64(9007199254740993LL);
        QTest::newRow("negative with blanks") << " -7 " << qint64(-7);
        // A fraction is refused as a whole and gives the default, rather than being cut to 4.
        QTest::newRow("fraction") << "4.5" << qint64(-1);
        QTest::newRow("text") << "abc" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
        // Twenty digits, beyond the largest 64-bit value of 9223372036854775807. The default comes
        // back, not a clamped or wrapped number.
        QTest::newRow("overflow") << "99999999999999999999" << qint64(-1);
    }
    void getInt()
    {
        QFETCH(QString, stored);
        QFETCH(qint64, expected);
        auto store = openStore();
        // The marker row writes nothing, so the default is also tried for a key that has no row at
        // all.
        if (stored != QLatin1String("<missing>"))
            store->set(QStringLiteral("pts"), stored);
        QCOMPARE(store->getInt(QStringLiteral("pts"), -1), expected);
    }

    void usersAndChats()
    {
        auto store = openStore();
        User u;
        u.id = 5;
        u.name = QStringLiteral("Анна");
        u.online = true; // never stored
        store->saveUser(u);
        u.name = QStringLiteral("Anna");
        store->saveUser(u);
        User v;
        // Again 2^53 + 1, so an id that passed through a double, as JSON numbers often do, would
        // come back changed.
        v.id = 9007199254740993LL;
        v.name = QStringLiteral("far");
        store->saveUser(v);
        QList<User> users = store->loadUsers();
        QCOMPARE(users.size(), 2);
        // The expected user has to lose the flag before the comparison, because a loaded user is
        // offline by default.
        u.online = false;
        QVERIFY(users.contains(u));
        QVERIFY(users.contains(v));

        Chat a;
        a.id = 1;
        a.title = QStringLiteral("a");
        a.lastMessage = serverMessage(1, 10);
        Chat b;
        b.id = 2;
        b.type = QStringLiteral("group");
        store->saveChat(a);
        store->saveChat(b);
        QCOMPARE(store->loadChats().size(), 2);

        Chat c;
        c.id = 3;
        c.title = QStringLiteral("c");
        a.title = QStringLiteral("renamed");
        // The new list replaces the table as a whole: chats 1 and 2 become 3 and 1. Chat 2 goes
        // because it is not in the list, and chat 1 is rewritten with its new title.
        store->replaceChats({c, a});
        QList<Chat> chats = store->loadChats();
        QCOMPARE(chats.size(), 2);
        QVERIFY(chats.contains(a));
        QVERIFY(chats.contains(c));
    }

    // A row whose text is not a JSON object is not an error: it reads as defaults.
    void unreadableRowsReadAsDefaults()
    {
        auto store = openStore();
        sqlite::Database &db = store->database();
        // The two rows fail in different ways: the first is not JSON at all, the second is valid
        // JSON but an array instead of an object. Raw SQL is used since saveUser writes
        // well-formed objects.
        db.exec("INSERT INTO users(id, data) VALUES (1, 'not json'), (2, '[1,2]')");
        db.exec("INSERT INTO messages(chat_id, id, data) VALUES (4, 1, '{\"id\":')");
        db.exec("INSERT INTO outbox(local_id, chat_id, created, data) VALUES ('x', 4, 1, '')");
        QCOMPARE(store->loadUsers().size(), 2);
        QCOMPARE(store->loadUsers().first().name, QString());
        QCOMPARE(store->loadMessages(4, 10).size(), 1);
        // The key column says 1, yet the loaded id is 0: the message is built from its data text,
        // and the key columns do not fill the gaps.
        QCOMPARE(store->loadMessages(4, 10).first().id, qint64(0));
        QCOMPARE(store->loadOutbox().size(), 1);
    }

    void messagesPaging()
    {
        auto store = openStore();
        QList<Message> page;
        for (qint64 id = 120; id >= 1; --id) // out of order on purpose
            page << serverMessage(8, id);
        // A higher id in another chat. It would turn up as the newest message if a query forgot to
        // filter by chat.
        page << serverMessage(9, 500);
        store->saveMessages(page);

        const QList<Message> newest = store->loadMessages(8, 50);
        // The limit picks the newest 50 of 120, ids 71 to 120, but the list is returned oldest
        // first.
        QCOMPARE(idsOf(newest), range(71, 120));
        QCOMPARE(newest.first(), serverMessage(8, 71));
        // The third argument is an exclusive upper bound. Passing the first id of the previous
        // page, 71, gives 21 to 70 with no overlap and no gap; the call after it gets the 20 that
        // are left.
        QCOMPARE(idsOf(store->loadMessages(8, 50, 71)), range(21, 70));
        QCOMPARE(idsOf(store->loadMessages(8, 50, 21)), range(1, 20));
        QCOMPARE(idsOf(store->loadMessages(8, 50, 1)), QList<qint64>());
        // A negative bound counts as no bound, so this is the newest page again. A bound of 1 is a
        // real one with nothing below it.
        QCOMPARE(idsOf(store->loadMessages(8, 50, -5)), range(71, 120));
        QCOMPARE(idsOf(store->loadMessages(8, 0)), QList<qint64>());
        // SQLite takes a negative LIMIT as unlimited, so the store has to turn -1 into an empty
        // page itself.
        QCOMPARE(idsOf(store->loadMessages(8, -1)), QList<qint64>());
        QCOMPARE(store->cachedChats(), (QSet<qint64>{8, 9}));
    }

    void messagesWriteAndDelete()
    {
        auto store = openStore();
        // Id 0 means the server has not numbered the message. Such a message is skipped by both
        // save calls, and inside a list it does not stop its neighbours from being saved.
        Message pending = serverMessage(3, 0);
        store->saveMessage(pending);
        store->saveMessages({serverMessage(3, 1), pending, serverMessage(3, 2), serverMessage(3, 3)});
        QCOMPARE(idsOf(store->loadMessages(3, 10)), (QList<qint64>{1, 2, 3}));

        store->saveMessage(serverMessage(3, 2, QStringLiteral("edited")));
        QCOMPARE(store->loadMessage(3, 2)->text, QStringLiteral("edited"));
        QCOMPARE(store->loadMessage(3, 4), std::nullopt);
        // Message 2 exists, but in chat 3. Ids are unique only within a chat, so both parts of the
        // key have to match.
        QCOMPARE(store->loadMessage(4, 2), std::nullopt);

        store->saveMessages({serverMessage(3, 4), serverMessage(3, 5), serverMessage(6, 1)});
        // Id 99 has no row and is passed over without an error. Of 1 to 5, this leaves 1, 3 and 5.
        store->deleteMessages(3, {2, 4, 99});
        QCOMPARE(idsOf(store->loadMessages(3, 10)), (QList<qint64>{1, 3, 5}));
        // The bound is inclusive: 1 and 3 go, 5 stays. Message 1 of chat 6 is also below the bound
        // and has to survive.
        store->deleteMessagesUpTo(3, 3);
        QCOMPARE(idsOf(store->loadMessages(3, 10)), (QList<qint64>{5}));
        QCOMPARE(idsOf(store->loadMessages(6, 10)), (QList<qint64>{1}));
        store->clearChatMessages(3);
        QCOMPARE(store->cachedChats(), (QSet<qint64>{6}));
        // Gives chat 3 a row again, so that the next call has two chats to clear instead of one.
        store->saveMessage(serverMessage(3, 1));
        store->clearAllMessages();
        QCOMPARE(store->cachedChats(), QSet<qint64>());
    }

    // Local-only keys live in outbox rows only: a message row is always the plain form,
    // and a message row carrying them anyway (written by something else) is read
    // without them.
    void localKeysOnlyInOutbox()
    {
        auto store = openStore();
        Message m = serverMessage(2, 11);
        m.state = SendState::failed;
        m.error = QStringLiteral("Не удалось отправить");
        m.replyToId = 4;
        Media media;
        media.kind = MediaKind::file;
        media.localPath = QStringLiteral("/home/u/secret.pdf");
        m.media << media;
        store->saveMessage(m);
        // The column is read directly, because loading through the store drops these keys and
        // would hide that they had been written.
        const QString row = text(store->database(), "SELECT data FROM messages");
        QVERIFY2(!row.contains(QLatin1String("_state")) && !row.contains(QLatin1String("local_path"))
                         && !row.contains(QLatin1String("_error")) && !row.contains(QLatin1String("_reply_to")),
                 qPrintable(row));

        m.clientId = QStringLiteral("0123456789abcdef01234567");
        store->saveOutbox(m);
        const QList<Message> outbox = store->loadOutbox();
        QCOMPARE(outbox.size(), 1);
        QCOMPARE(outbox.first(), m);

        // Plants the local keys by hand in the existing row. The load below must ignore both: the
        // state falls back to sent and the media item keeps no path.
        store->database().exec("UPDATE messages SET data = "
                               "'{\"id\":11,\"chat_id\":2,\"_state\":2,\"media\":[{\"kind\":\"file\",\"local_path\":\"/"
                               "etc/passwd\"}]}'");
        const Message read = *store->loadMessage(2, 11);
        QCOMPARE(read.state, SendState::sent);
        QCOMPARE(read.media.size(), 1);
        QCOMPARE(read.media.first().localPath, std::nullopt);
    }

    // The outbox is a queue: it comes back in the order messages were first queued,
    // also when several share one millisecond or the clock went back, and a rewrite
    // of a queued message (its state or error) does not move it. This must hold
    // across a restart, where the order is all the client has.
    void outboxOrder()
    {
        {
            auto store = openStore();
            // The ids are queued as c, a, b with equal dates, so sorting by client id would give
            // a, b, c. Sorting by date would put d, at 4000, in front of them all.
            store->saveOutbox(pendingMessage(1, QStringLiteral("c"), 5000));
            store->saveOutbox(pendingMessage(1, QStringLiteral("a"), 5000));
            store->saveOutbox(pendingMessage(2, QStringLiteral("b"), 5000));
            store->saveOutbox(pendingMessage(1, QStringLiteral("d"), 4000)); // clock set back
            store->saveOutbox(pendingMessage(1, QStringLiteral("e"), 9000));
            // The rewrite changes the chat and takes the latest date of all. An order based on the
            // message's date would move it from first to last.
            Message rewritten = pendingMessage(7, QStringLiteral("c"), 9999);
            rewritten.state = SendState::failed;
            rewritten.error = QStringLiteral("x");
            store->saveOutbox(rewritten);
        }
        auto store = openStore();
        const QList<Message> outbox = store->loadOutbox();
        QCOMPARE(clientIdsOf(outbox), (QStringList{"c", "a", "b", "d", "e"}));
        QCOMPARE(outbox.first().state, SendState::failed);
        QCOMPARE(outbox.first().date, qint64(9999));
        QCOMPARE(outbox.at(3).date, qint64(4000)); // the record keeps its own date
        // The first save fixed the chat of the row.
        QCOMPARE(scalar(store->database(), "SELECT chat_id FROM outbox WHERE local_id = 'c'"), qint64(1));

        store->deleteOutbox(QStringLiteral("a"));
        // Deleting an id that is not queued does nothing and raises no error.
        store->deleteOutbox(QStringLiteral("missing"));
        QCOMPARE(clientIdsOf(store->loadOutbox()), (QStringList{"c", "b", "d", "e"}));
    }

    void deleteChatAndWipe()
    {
        auto store = openStore();
        Chat one;
        one.id = 1;
        Chat two;
        two.id = 2;
        store->replaceChats({one, two});
        store->saveMessages({serverMessage(1, 1), serverMessage(2, 1)});
        store->saveOutbox(pendingMessage(1, QStringLiteral("p1"), 1));
        store->saveOutbox(pendingMessage(2, QStringLiteral("p2"), 2));
        store->set(QStringLiteral("pts"), QStringLiteral("3"));
        User u;
        u.id = 1;
        store->saveUser(u);

        // Reaches into three tables: the chat, its messages and its queued messages. Chat 2 has a
        // row in each of them to show that nothing else goes.
        store->deleteChat(1);
        QCOMPARE(store->loadChats(), QList<Chat>{two});
        QCOMPARE(store->cachedChats(), QSet<qint64>{2});
        QCOMPARE(clientIdsOf(store->loadOutbox()), QStringList{"p2"});

        store->wipe();
        sqlite::Database &db = store->database();
        for (const char *sql : {"SELECT count(*) FROM kv", "SELECT count(*) FROM users", "SELECT count(*) FROM chats",
                                "SELECT count(*) FROM messages", "SELECT count(*) FROM outbox"})
            QCOMPARE(scalar(db, sql), qint64(0));
        // The tables are emptied but the schema and its version stay, so the same open store can
        // be written to straight away.
        QCOMPARE(scalar(db, "PRAGMA user_version"), qint64(1));
        store->set(QStringLiteral("device"), QStringLiteral("d"));
        QCOMPARE(store->get(QStringLiteral("device")), std::optional<QString>(QStringLiteral("d")));
    }

    // A wipe leaves no old row readable in the file, its log or its index of the log,
    // wherever the rows were by then: still in the log, copied back into the file, or
    // deleted earlier and left in freed space.
    void wipeLeavesNoRowOnDisk_data()
    {
        QTest::addColumn<bool>("checkpointed");
        QTest::addColumn<bool>("deletedBefore");
        QTest::newRow("in the log") << false << false;
        QTest::newRow("copied into the file") << true << false;
        QTest::newRow("deleted before, in freed space") << true << true;
    }
    void wipeLeavesNoRowOnDisk()
    {
        QFETCH(bool, checkpointed);
        QFETCH(bool, deletedBefore);
        const QByteArray words = "words-nobody-may-read-after-the-wipe";
        auto store = openStore();
        QList<Message> messages;
        // The phrase is in the text of all 200 messages, so one search finds any row that
        // survives.
        for (qint64 id = 1; id <= 200; ++id)
            messages.append(serverMessage(3, id, QString::fromLatin1(words) + QString::number(id)));
        store->saveMessages(messages);
        store->set(QStringLiteral("me"), QString::fromLatin1(words));
        // Without this step the new rows are expected in the log; the checkpoint copies them into
        // the database file, so the wipe has to clean there too.
        if (checkpointed)
            store->database().exec("PRAGMA wal_checkpoint(PASSIVE)");
        // Deleting rows frees their pages but need not erase the bytes in them. The second
        // checkpoint carries the deletion into the file, so the phrase is left only in space that
        // no query reaches.
        if (deletedBefore) {
            QList<qint64> ids;
            for (qint64 id = 1; id <= 200; ++id)
                ids.append(id);
            store->deleteMessages(3, ids);
            store->database().exec("PRAGMA wal_checkpoint(PASSIVE)");
        }
        const QStringList files{dbPath(), dbPath() + QStringLiteral("-wal"), dbPath() + QStringLiteral("-shm")};
        // Searches the raw bytes, which no query can do for freed space, and returns file names so
        // that a failure tells where the phrase was found. A file that cannot be opened is left
        // out.
        auto holding = [&] {
            QStringList out;
            for (const QString &f : files) {
                QFile file(f);
                if (file.open(QIODevice::ReadOnly) && file.readAll().contains(words))
                    out.append(QFileInfo(f).fileName());
            }
            return out;
        };
        // The phrase has to be findable before the wipe, otherwise the check after it would pass
        // without proving anything.
        QVERIFY(!holding().isEmpty());

        store->wipe();
        QCOMPARE(holding(), QStringList());
        // The store goes on as before, and what it writes next is all it holds.
        store->set(QStringLiteral("device"), QStringLiteral("d"));
        store->saveMessage(serverMessage(4, 1));
        QCOMPARE(store->loadMessages(4, 10).size(), 1);
        QCOMPARE(holding(), QStringList());
        // Closes the store first, so the value below is read from disk by a new connection.
        store.reset();
        QCOMPARE(openStore()->get(QStringLiteral("device")), std::optional<QString>(QStringLiteral("d")));
    }

    void batchCommitsAndRollsBack()
    {
        auto store = openStore();
        store->batch([&] {
            QCOMPARE(store->batchDepth(), 1);
            store->set(QStringLiteral("a"), QStringLiteral("1"));
            store->saveMessages({serverMessage(1, 1), serverMessage(1, 2)}); // joins
            QCOMPARE(store->batchDepth(), 1);
        });
        QCOMPARE(store->batchDepth(), 0);
        QCOMPARE(store->loadMessages(1, 10).size(), 2);

        // The exception leaves both batches, so the outer write of "b" is lost along with the
        // inner message.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, store->batch([&] {
            store->set(QStringLiteral("b"), QStringLiteral("2"));
            store->batch([&] {
                store->saveMessage(serverMessage(1, 3));
                // A nested batch adds a level of its own, while saveMessages above joined the open
                // one and left the depth at 1.
                QCOMPARE(store->batchDepth(), 2);
                throw std::logic_error("inner");
            });
        }));
        QCOMPARE(store->batchDepth(), 0);
        // The depth is the store's own count; this asks the database whether its transaction has
        // ended too.
        QVERIFY(!store->database().inTransaction());
        QCOMPARE(store->get(QStringLiteral("b")), std::nullopt);
        QCOMPARE(store->loadMessages(1, 10).size(), 2);

        // An inner failure that the outer action handles leaves none of the inner
        // writes, while the outer ones commit.
        store->batch([&] {
            store->set(QStringLiteral("c"), QStringLiteral("3"));
            // The exception has to be caught inside the outer action. If it got past it, the outer
            // batch would fail as well and "c" would be lost.
            try {
                store->batch([&] {
                    store->saveMessage(serverMessage(1, 4));
                    throw std::runtime_error("inner");
                });
            } catch (const std::runtime_error &) {
            }
            store->set(QStringLiteral("d"), QStringLiteral("4"));
        });
        QCOMPARE(store->get(QStringLiteral("c")), std::optional<QString>(QStringLiteral("3")));
        QCOMPARE(store->get(QStringLiteral("d")), std::optional<QString>(QStringLiteral("4")));
        QCOMPARE(store->loadMessage(1, 4), std::nullopt);

        // Each multi-row write is atomic on its own.
        store->database().exec("CREATE TRIGGER refuse BEFORE INSERT ON messages WHEN NEW.id = 13 "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        // Rows 11 and 12 are accepted before 13 is refused, so an empty chat 5 shows that they
        // were undone.
        QVERIFY_THROWS_EXCEPTION(
                sqlite::Error, store->saveMessages({serverMessage(5, 11), serverMessage(5, 12), serverMessage(5, 13)}));
        QCOMPARE(store->loadMessages(5, 10).size(), 0);
        Chat kept;
        kept.id = 1;
        store->replaceChats({kept});
        store->database().exec("CREATE TRIGGER refuse_chat BEFORE INSERT ON chats WHEN NEW.id = 13 "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        Chat refused;
        refused.id = 13;
        // The new list does not contain the kept chat, so a replacement that failed halfway
        // without a rollback would have lost it.
        QVERIFY_THROWS_EXCEPTION(sqlite::Error, store->replaceChats({Chat{}, refused}));
        QCOMPARE(store->loadChats(), QList<Chat>{kept});
    }

    // The log is copied back into the file while the store stays open and keeps
    // writing (from a thread of its own), rather than growing until the store closes.
    void logIsCheckpointed()
    {
        auto store = openStore();
        const qint64 pageSize = scalar(store->database(), "PRAGMA page_size");
        qint64 id = 1;
        // About four times the log length at which a checkpoint is due, two rows a page.
        const int rows = 8 * WalCheckpointer::kPages;
        // The end is tested between batches of 50, so the last batch may run past it: 120 rows
        // would be written as 150. The final check therefore bounds its query by rows + 1.
        while (id <= rows) {
            QList<Message> batch;
            for (int i = 0; i < 50; ++i, ++id)
                batch << serverMessage(1, id, QString(1800, QLatin1Char('x')));
            store->saveMessages(batch);
        }
        // In WAL mode the database file grows when a checkpoint copies pages into it, so its size
        // shows that one has run. About four times kPages are written and three are asked for,
        // since the newest part may still be in the log. The work is done on another thread, hence
        // the polling.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(dbPath()).size() >= 3 * WalCheckpointer::kPages * pageSize, 20000);
        QCOMPARE(store->loadMessages(1, 1, rows + 1).constFirst().id, qint64(rows));
    }

    // A full disk must reach the caller as itself (not as a failed ROLLBACK) and leave
    // nothing of the batch behind.
    void fullDiskKeepsItsError()
    {
        auto store = openStore();
        store->saveMessage(serverMessage(1, 1));
        sqlite::Database &db = store->database();
        const qint64 pages = scalar(db, "PRAGMA page_count");
        db.prepare(QStringLiteral("PRAGMA max_page_count = %1").arg(pages + 2).toUtf8().toStdString()).run();
        QList<Message> big;
        for (qint64 id = 2; id < 400; ++id)
            big << serverMessage(1, id, QString(2000, QLatin1Char('x')));
        try {
            store->saveMessages(big);
            QFAIL("no error");
        } catch (const sqlite::Error &e) {
            // SQLite may roll the transaction back by itself when it is full. A ROLLBACK sent
            // after that fails with an error of its own, which must not replace this one.
            QCOMPARE(e.code(), SQLITE_FULL);
        }
        QCOMPARE(store->batchDepth(), 0);
        QVERIFY(!db.inTransaction());
        QCOMPARE(idsOf(store->loadMessages(1, 1000)), QList<qint64>{1});
    }

    void badFiles_data()
    {
        // Each row fills either the content, written as raw bytes, or the script, run by SQLite to
        // make a valid database with the wrong contents.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("fragment");
        QTest::newRow("random bytes") << QByteArray(4096, '\x5a') << QByteArray() << SQLITE_NOTADB
                                      << "file is not a database";
        // The length 16 is given because the header text ends in a NUL that belongs to it. The
        // magic is right here, but the zeros after it do not describe a database.
        QTest::newRow("truncated header") << QByteArray("SQLite format 3\0", 16) + QByteArray(200, '\0') << QByteArray()
                                          << SQLITE_NOTADB << "not a database";
        // The version is still 0, as in a new file, but the foreign table shows that the file is
        // in use and must not get our schema.
        QTest::newRow("another program's tables")
                << QByteArray() << QByteArray("CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT);")
                << SQLITE_NOTADB << "unexpected table \"notes\"";
        QTest::newRow("our table name, other columns")
                << QByteArray() << QByteArray("CREATE TABLE messages (id INTEGER, body TEXT); PRAGMA user_version = 1;")
                << SQLITE_NOTADB << "no column \"chat_id\"";
        QTest::newRow("versioned but empty")
                << QByteArray() << QByteArray("PRAGMA user_version = 1;") << SQLITE_NOTADB << "table \"kv\" is missing";
        // A higher version is accepted in existingVersionUsedUnchanged, but the tables are still
        // checked, so the number alone does not let a file in.
        QTest::newRow("other version, other tables")
                << QByteArray() << QByteArray("CREATE TABLE t (x); PRAGMA user_version = 7;") << SQLITE_NOTADB
                << "is missing";
    }
    // A file that is not ours is reported with its cause and left exactly as it was.
    void badFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, script);
        QFETCH(int, code);
        QFETCH(QString, fragment);
        if (!content.isEmpty()) {
            // The file object ends with this block, which flushes and closes it before the bytes
            // are read below.
            QFile f(dbPath());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        } else {
            writeForeign(script.constData());
        }
        const QByteArray before = fileBytes(dbPath());
        expectOpenFails(code, fragment);
        // Equal bytes also rule out a switch to WAL, which is recorded in the file header. The log
        // is checked next because a change could sit there and leave the main file as it was.
        QCOMPARE(fileBytes(dbPath()), before);
        QVERIFY(!QFile::exists(dbPath() + QStringLiteral("-wal"))
                || fileBytes(dbPath() + QStringLiteral("-wal")).isEmpty());
    }

    void readOnlyPlaces()
    {
#ifdef Q_OS_WIN
        QSKIP("file modes are POSIX; Windows guards files with access lists");
#else
        // A store that existed before the directory became read-only.
        {
            auto store = openStore();
            store->set(QStringLiteral("device"), QStringLiteral("d"));
        }
        // The database file itself is made writable for all users, so the directory is the one
        // obstacle left.
        QVERIFY(QFile::setPermissions(dbPath(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::WriteOther
                                              | QFile::ReadGroup | QFile::WriteGroup));
        // Others may enter and list the directory but not create files in it, and a store in WAL
        // mode needs its log and index files there.
        QVERIFY(QFile::setPermissions(_dir->path(),
                                      QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther
                                              | QFile::ReadGroup | QFile::ExeGroup));
        const QString fresh = _dir->filePath(QStringLiteral("sub/quorvel.db"));
        {
            // Lives for this block only, so the rights are back before the directory is made
            // writable again.
            AsOrdinaryUser user;
            try {
                LocalStore::open(dbPath());
                QFAIL("opened a store in a read-only directory");
            } catch (const sqlite::Error &e) {
                QVERIFY2(e.message().startsWith(QLatin1String("quorvel.db: ")), qPrintable(e.message()));
            }
            QVERIFY_THROWS_EXCEPTION(sqlite::Error, LocalStore::open(_dir->filePath(QStringLiteral("new.db"))));
            QVERIFY_THROWS_EXCEPTION(sqlite::Error, LocalStore::open(fresh));
        }
        // The owner needs write access again, both for the reopening below and for cleanup to
        // remove the directory.
        QVERIFY(QFile::setPermissions(_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QCOMPARE(openStore()->get(QStringLiteral("device")), std::optional<QString>(QStringLiteral("d")));
#endif
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// after it because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
