// LocalStore against the bare sqlite3 C API on the same rows, in the same run.
//
// Write: 100,000 messages saved in pages of 50, one transaction per page (2,000 chats
// with one page each), as the client stores fetched history pages.
// Load: the start-up cache of 10,000 chats and 5,000 users, the set of cached chats,
// and 100,000 messages read back as the 2,000 chats' newest pages of 50.
//
// The store takes and returns records, so its figures include writing and reading
// their JSON text; the bare side binds and reads the same texts as they are. A second
// pair of figures gives the bare side the same JSON work, isolating what the store
// and its wrapper add over the library.

#include "core/store.h"
#include "core/wal_checkpointer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "bare_sqlite.h"
#include "bench_pairs.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kChats = 10000;
constexpr int kUsers = 5000;
constexpr int kMessages = 100000;
constexpr int kPage = 50;
constexpr int kWritePairs = 20; // page groups, each a pair
constexpr int kLoadPairs = 10;

struct Data {
    QList<Chat> chats;
    QList<User> users;
    QList<QList<Message>> pages; // one page per chat, 50 messages each
    // The same rows as text, for the bare side.
    QList<QByteArray> chatRows, userRows;
    QList<QList<QByteArray>> pageRows;
};

Message makeMessage(qint64 chatId, qint64 id)
{
    Message m;
    m.id = id;
    m.chatId = chatId;
    m.senderId = 1 + id % kUsers;
    m.date = 1700000000000 + id * 1000;
    m.text = QStringLiteral("Привет! This is message %1 with a link https://example.org/%1 and **some** text.").arg(id);
    Entity e;
    e.type = QStringLiteral("url");
    e.offset = 35;
    e.length = 24;
    m.entities << e;
    if (id % 5 == 0) {
        Media media;
        media.kind = MediaKind::photo;
        media.fileId = QStringLiteral("f%1").arg(id);
        media.size = 123456;
        media.w = 1280;
        media.h = 960;
        media.mime = QStringLiteral("image/jpeg");
        media.thumb = QString(200, QLatin1Char('A'));
        m.media << media;
    }
    if (id % 7 == 0) {
        Reaction r;
        r.emoji = QStringLiteral("👍");
        r.count = 3;
        m.reactions << r;
    }
    return m;
}

Data makeData()
{
    Data d;
    for (int i = 0; i < kUsers; ++i) {
        User u;
        u.id = 1 + i;
        u.name = QStringLiteral("Пользователь %1").arg(i);
        u.username = QStringLiteral("user%1").arg(i);
        u.lastSeen = 1700000000 + i;
        u.color = i % 8;
        d.users << u;
        d.userRows << u.toJsonText();
    }
    for (int i = 0; i < kChats; ++i) {
        Chat c;
        c.id = 1 + i;
        c.type = i % 3 ? QStringLiteral("private") : QStringLiteral("group");
        c.title = QStringLiteral("Chat %1").arg(i);
        c.peerId = 1 + i % kUsers;
        c.membersCount = 2 + i % 50;
        c.unread = i % 4;
        c.lastMessage = makeMessage(c.id, 1000000 + i);
        d.chats << c;
        d.chatRows << c.toJsonText();
    }
    qint64 id = 1;
    for (int p = 0; p < kMessages / kPage; ++p) {
        QList<Message> page;
        QList<QByteArray> rows;
        for (int i = 0; i < kPage; ++i) {
            Message m = makeMessage(1 + p, id++);
            rows << m.toJsonText();
            page << std::move(m);
        }
        d.pages << page;
        d.pageRows << rows;
    }
    return d;
}

// --- bare sqlite3, the same schema and settings ---

void bareInsertRows(sqlite3 *db, sqlite3_stmt *ins, qint64 chatId, const QList<Message> &page,
                    const QList<QByteArray> &rows, bool encode)
{
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    for (int i = 0; i < page.size(); ++i) {
        const QByteArray text = encode ? page[i].toJsonText() : rows[i];
        sqlite3_bind_int64(ins, 1, chatId);
        sqlite3_bind_int64(ins, 2, page[i].id);
        sqlite3_bind_text(ins, 3, text.constData(), int(text.size()), SQLITE_STATIC);
        check(sqlite3_step(ins), db);
        sqlite3_reset(ins);
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
}

// Fills the cache tables for the load; not timed.
void bareFillCache(sqlite3 *db, const Data &d)
{
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *u = prep(db, "INSERT INTO users(id, data) VALUES (?, ?)");
    for (int i = 0; i < d.users.size(); ++i) {
        sqlite3_bind_int64(u, 1, d.users[i].id);
        sqlite3_bind_text(u, 2, d.userRows[i].constData(), int(d.userRows[i].size()), SQLITE_STATIC);
        check(sqlite3_step(u), db);
        sqlite3_reset(u);
    }
    sqlite3_finalize(u);
    sqlite3_stmt *c = prep(db, "INSERT INTO chats(id, data) VALUES (?, ?)");
    for (int i = 0; i < d.chats.size(); ++i) {
        sqlite3_bind_int64(c, 1, d.chats[i].id);
        sqlite3_bind_text(c, 2, d.chatRows[i].constData(), int(d.chatRows[i].size()), SQLITE_STATIC);
        check(sqlite3_step(c), db);
        sqlite3_reset(c);
    }
    sqlite3_finalize(c);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

struct Times {
    double write = 0; // seconds
    double load = 0;
    qint64 loaded = 0; // rows, as a check that both sides did the same reads
};

// One bare side: its own file, checkpointer and insert statement.
struct Bare {
    Bare(const QString &path, bool withJson) : json(withJson)
    {
        db = bareOpen(path);
        checkpoints = WalCheckpointer::start(path, db);
        ins = prep(db,
                   "INSERT INTO messages(chat_id, id, data) VALUES (?, ?, ?) "
                   "ON CONFLICT(chat_id, id) DO UPDATE SET data = excluded.data");
    }
    ~Bare()
    {
        sqlite3_finalize(ins);
        checkpoints.reset();
        sqlite3_close_v2(db);
    }
    sqlite3 *db = nullptr;
    std::unique_ptr<WalCheckpointer> checkpoints;
    sqlite3_stmt *ins = nullptr;
    bool json = false;
};

// The start-up reads of the bare side: users, chats, the cached chats, a page of each.
Times loadBare(Bare &b, int pages)
{
    Times t;
    sqlite3 *db = b.db;
    const bool json = b.json;
    sqlite3_stmt *users = prep(db, "SELECT data FROM users");
    sqlite3_stmt *chats = prep(db, "SELECT data FROM chats");
    sqlite3_stmt *cached = prep(db, "SELECT DISTINCT chat_id FROM messages");
    sqlite3_stmt *msgs = prep(db, "SELECT data FROM messages WHERE chat_id = ? ORDER BY id DESC LIMIT ?");
    QElapsedTimer timer;
    timer.start();
    qint64 sink = 0;
    QList<User> us;
    QList<Chat> cs;
    auto readAll = [&](sqlite3_stmt *s, auto &&each) {
        while (sqlite3_step(s) == SQLITE_ROW) {
            const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(s, 0));
            const int n = sqlite3_column_bytes(s, 0);
            each(QByteArrayView(p, n));
            ++t.loaded;
        }
        sqlite3_reset(s);
    };
    readAll(users, [&](QByteArrayView v) {
        if (json)
            us << User::fromJsonText(v);
        else
            sink += v.size();
    });
    readAll(chats, [&](QByteArrayView v) {
        if (json)
            cs << Chat::fromJsonText(v);
        else
            sink += v.size();
    });
    while (sqlite3_step(cached) == SQLITE_ROW)
        sink += sqlite3_column_int64(cached, 0);
    sqlite3_reset(cached);
    for (int p = 0; p < pages; ++p) {
        QList<Message> page;
        sqlite3_bind_int64(msgs, 1, 1 + p);
        sqlite3_bind_int64(msgs, 2, kPage);
        readAll(msgs, [&](QByteArrayView v) {
            if (json)
                page << Message::fromJsonText(v);
            else
                sink += v.size();
        });
        std::reverse(page.begin(), page.end());
        sink += page.size();
    }
    t.load = timer.nsecsElapsed() / 1e9;
    if (sink == 42)
        std::puts("");
    for (sqlite3_stmt *s : {users, chats, cached, msgs})
        sqlite3_finalize(s);
    return t;
}

Times loadStore(LocalStore &store)
{
    Times t;
    QElapsedTimer timer;
    timer.start();
    const QList<User> users = store.loadUsers();
    const QList<Chat> chats = store.loadChats();
    const QSet<qint64> cached = store.cachedChats();
    t.loaded = users.size() + chats.size();
    for (qint64 chatId : cached)
        t.loaded += store.loadMessages(chatId, kPage).size();
    t.load = timer.nsecsElapsed() / 1e9;
    return t;
}

} // namespace

int main()
{
    QTemporaryDir dir;
    const Data d = makeData();
    // The three sides write into their own files at the same time, page group by page
    // group, the order turning from group to group, so that a burst of other load on
    // the disk slows all three alike; each group is one pair.
    Bare bare(dir.filePath(QStringLiteral("bare.db")), false);
    Bare bareJson(dir.filePath(QStringLiteral("bare_json.db")), true);
    auto store = LocalStore::open(dir.filePath(QStringLiteral("store.db")));
    const int pagesPerGroup = int(d.pages.size()) / kWritePairs;
    std::vector<double> writes[3]; // bare, bare with the same JSON, store; seconds per group
    for (int g = 0; g < kWritePairs; ++g) {
        const int from = g * pagesPerGroup, to = from + pagesPerGroup;
        auto write = [&](int side) {
            return bench::seconds([&] {
                for (int p = from; p < to; ++p) {
                    if (side == 2)
                        store->saveMessages(d.pages[p]);
                    else
                        bareInsertRows((side ? bareJson : bare).db, (side ? bareJson : bare).ins, 1 + p, d.pages[p],
                                       d.pageRows[p], side == 1);
                }
            });
        };
        for (int i = 0; i < 3; ++i) {
            const int side = (g + i) % 3;
            writes[side].push_back(write(side));
        }
    }
    bareFillCache(bare.db, d);
    bareFillCache(bareJson.db, d);
    store->batch([&] {
        for (const User &u : d.users)
            store->saveUser(u);
    });
    store->replaceChats(d.chats);

    // The start-up reads, alternated the same way.
    std::vector<Times> loads[3];
    for (int r = 0; r < kLoadPairs; ++r) {
        for (int i = 0; i < 3; ++i) {
            const int side = (r + i) % 3;
            loads[side].push_back(side == 2 ? loadStore(*store)
                                            : loadBare(side ? bareJson : bare, int(d.pages.size())));
        }
        for (int side = 0; side < 2; ++side) {
            if (loads[side].back().loaded != loads[2].back().loaded) {
                std::fprintf(stderr, "row counts differ: side %d %lld, store %lld\n", side,
                             (long long)loads[side].back().loaded, (long long)loads[2].back().loaded);
                return 1;
            }
        }
    }
    // Per pair: bare time / store time, so above 1 the store is faster.
    auto writePairs = [&](int side) {
        bench::Pairs p;
        for (int g = 0; g < kWritePairs; ++g) {
            p.a.push_back(writes[side][g]);
            p.b.push_back(writes[2][g]);
            p.ratios.push_back(p.a.back() / p.b.back());
        }
        return p;
    };
    auto loadPairs = [&](int side) {
        bench::Pairs p;
        for (int r = 0; r < kLoadPairs; ++r) {
            p.a.push_back(loads[side][r].load);
            p.b.push_back(loads[2][r].load);
            p.ratios.push_back(p.a.back() / p.b.back());
        }
        return p;
    };
    const double loadRows = double(loads[2].front().loaded);
    std::printf("rows written: %d messages in pages of %d, %d interleaved groups; rows loaded: %lld (users, chats, "
                "messages), %d alternated rounds\n",
                kMessages, kPage, kWritePairs, (long long)loads[2].front().loaded, kLoadPairs);
    std::printf("%-28s %12s %12s\n", "", "write rows/s", "load rows/s");
    const char *names[3] = {"bare sqlite3 (texts)", "bare sqlite3 + same JSON", "LocalStore (records)"};
    for (int i = 0; i < 3; ++i)
        std::printf("%-28s %12.0f %12.0f\n", names[i], (kMessages / kWritePairs) / bench::median(writes[i]),
                    loadRows / loadPairs(i).medianA());
    bench::printRatio("store_write_ratio", writePairs(0));
    bench::printRatio("store_load_ratio", loadPairs(0));
    bench::printRatio("store_write_ratio_same_json", writePairs(1));
    bench::printRatio("store_load_ratio_same_json", loadPairs(1));
    std::printf("metric store_write_rows_per_s %.0f rows/s\n", (kMessages / kWritePairs) / bench::median(writes[2]));
    std::printf("metric store_load_rows_per_s %.0f rows/s\n", loadRows / loadPairs(2).medianA());
    return 0;
}
