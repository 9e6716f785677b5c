// Stored rows as a broken or hostile disk can hold them. The first byte picks the
// table (or kv key), the rest is the row text, written into a real database file
// beside the store's own writes, then read back through LocalStore. Reading never
// fails and gives one record per row; a record saved through the store reads back
// to itself.

#include "fuzz_common.h"

#include "core/store.h"

#include <QTemporaryDir>

#include <algorithm>

namespace {

LocalStore &store()
{
    static QTemporaryDir dir;
    static std::unique_ptr<LocalStore> s = LocalStore::open(dir.filePath(QString::fromLatin1(LocalStore::kFileName)));
    return *s;
}

void putRaw(const char *sql, qint64 key, QByteArrayView row)
{
    sqlite::Query q = store().database().query(sql);
    q->bind(1, key);
    q->bind(2, row);
    q->run();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView row = fuzz::bytes(data + 1, size - 1);
    LocalStore &s = store();
    s.wipe();
    constexpr qint64 kChat = 7;
    switch (data[0] % 6) {
    case 0: {
        putRaw("INSERT INTO users(id, data) VALUES (?, ?)", 1, row);
        const QList<User> users = s.loadUsers();
        FUZZ_CHECK(users.size() == 1);
        User u = users.front();
        u.id = 2; // a second row, written by the store itself
        s.saveUser(u);
        u.online = false;
        bool found = false;
        for (const User &back : s.loadUsers())
            if (back.id == 2) {
                FUZZ_CHECK(back == u);
                found = true;
            }
        FUZZ_CHECK(found);
        break;
    }
    case 1: {
        putRaw("INSERT INTO chats(id, data) VALUES (?, ?)", 1, row);
        const QList<Chat> chats = s.loadChats();
        FUZZ_CHECK(chats.size() == 1);
        Chat c = chats.front();
        c.onlineCount = 0;
        s.replaceChats({c});
        const QList<Chat> back = s.loadChats();
        FUZZ_CHECK(back.size() == 1 && back.front() == c);
        break;
    }
    case 2: {
        // Message rows are keyed by the columns, whatever the text claims.
        sqlite::Query q = s.database().query("INSERT INTO messages(chat_id, id, data) VALUES (?, ?, ?)");
        q->bindAll(kChat, qint64(5), row).run();
        const QList<Message> page = s.loadMessages(kChat, 50);
        FUZZ_CHECK(page.size() == 1);
        const std::optional<Message> one = s.loadMessage(kChat, 5);
        FUZZ_CHECK(one && *one == page.front());
        FUZZ_CHECK(s.cachedChats() == QSet<qint64>{kChat});
        Message m = page.front();
        if (m.id != 0) {
            s.saveMessage(m);
            const std::optional<Message> back = s.loadMessage(m.chatId, m.id);
            FUZZ_CHECK(back && *back == m);
        }
        s.deleteMessagesUpTo(kChat, 5);
        FUZZ_CHECK(!s.loadMessage(kChat, 5));
        break;
    }
    case 3: {
        sqlite::Query q
                = s.database().query("INSERT INTO outbox(local_id, chat_id, created, data) VALUES (?, ?, ?, ?)");
        q->bindAll(QStringLiteral("x"), kChat, qint64(1), row).run();
        const QList<Message> queued = s.loadOutbox();
        FUZZ_CHECK(queued.size() == 1);
        Message m = queued.front();
        m.clientId = QStringLiteral("0123456789abcdef01234567");
        s.saveOutbox(m);
        const QList<Message> both = s.loadOutbox();
        FUZZ_CHECK(both.size() == 2 && both.back() == m);
        break;
    }
    case 4: {
        // kv values that the client reads as records or numbers.
        const QString value = QString::fromUtf8(row);
        for (const char *key : {"me", "settings", "config", "my_device", "pts"}) {
            s.set(QString::fromLatin1(key), value);
            const std::optional<QString> back = s.get(QString::fromLatin1(key));
            FUZZ_CHECK(back && *back == value);
        }
        (void)User::fromJsonText(value.toUtf8());
        (void)AccountSettings::fromJsonText(value.toUtf8());
        (void)DeviceInfo::fromJson(*models::decodeMap(value.toUtf8()));
        const qint64 pts = s.getInt(QStringLiteral("pts"), -1);
        const bool digits = !value.isEmpty() && value.size() <= 18
                && std::all_of(value.begin(), value.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (digits)
            FUZZ_CHECK(pts == value.toLongLong());
        break;
    }
    case 5: {
        // A message row through the store's own writer with hostile text fields.
        Message m;
        m.id = 9;
        m.chatId = kChat;
        m.text = QString::fromUtf8(row);
        m.clientId = m.text;
        Media media;
        media.kind = MediaKind::file;
        media.name = m.text;
        m.media.append(media);
        s.saveMessage(m);
        const std::optional<Message> back = s.loadMessage(kChat, 9);
        FUZZ_CHECK(back && *back == m);
        break;
    }
    }
    return 0;
}
