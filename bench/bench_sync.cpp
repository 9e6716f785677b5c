// Catch-up throughput: 30,000 message updates in pages of 100 applied to a client that
// holds 1,000 cached chats, with every store write, inside the running program: the whole
// root view over the client, signed in against the test server in its own process
// (bench_shell.h), its chat list and the conversation of one of the server's groups open
// and on screen. Each page is parsed from its JSON text and applied in one step of the
// event loop, as the catch-up does; queued events and the repaint of the window follow
// between pages.
//
// The floor is bare sqlite3 doing the same writes in the same run: per update an upsert
// of the message row and one of its chat's row, texts made beforehand, one transaction
// per page, in a file with the store's schema and settings, checkpointed in the
// background as the store does. The client and the floor take turns in alternated pairs
// of 10 pages each; the ratio is the median of the pairs' floor time over client time.
//
// The event loop's longest block is taken by a 1 ms timer's longest gap while the pages
// are applied, beside the same timer's longest gap on an idle loop for as long.

#include "../tests/client_access.h"
#include "core/client.h"
#include "core/store.h"
#include "core/wal_checkpointer.h"
#include "ui/widgets/common.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "bare_sqlite.h"
#include "bench_pairs.h"
#include "bench_shell.h"
#include "bench_ui.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kChats = 1000;
constexpr int kUpdates = 30000;
constexpr int kPage = 100;
constexpr int kPagesPerPair = 10;

QByteArray pageText(int first, qint64 pts, qint64 *nextId)
{
    json::Writer w;
    w.beginObject();
    w.key("updates");
    w.beginArray();
    for (int i = 0; i < kPage; ++i) {
        const int n = first + i;
        const qint64 chatId = 1000 + (n * 7919) % kChats;
        const qint64 sender = 2 + n % 50;
        w.beginObject();
        w.member("type", "message");
        w.key("message");
        w.beginObject();
        w.member("id", (*nextId)++);
        w.member("chat_id", chatId);
        w.member("sender_id", sender);
        w.member("date", qint64(1700000000000LL) + n);
        w.member("type", "text");
        w.member("text", QStringLiteral("Сообщение номер %1 с небольшим текстом для проверки").arg(n));
        w.endObject();
        w.endObject();
    }
    w.endArray();
    w.member("pts", pts);
    w.member("more", true);
    w.endObject();
    return w.bytes();
}

// What the store writes for one page: per update the message's row and its chat's row
// as the chat stands after the message.
struct FloorPage {
    struct Row {
        qint64 chatId, id;
        QByteArray message, chat;
    };
    std::vector<Row> rows;
};

FloorPage floorPage(const QByteArray &text, QHash<qint64, Chat> &chats)
{
    FloorPage out;
    json::DocPtr doc = json::parse(text);
    json::forEachObject(*doc, "updates", [&](const json::Value &u) {
        Message m = Message::fromJson(*json::getObject(u, "message"));
        Chat &c = chats[m.chatId];
        c.lastMessage = m;
        c.unread += 1;
        out.rows.push_back({m.chatId, m.id, m.toJsonText(), c.toJsonText()});
    });
    return out;
}

class Floor {
public:
    explicit Floor(const QString &path) : _db(bareOpen(path)), _checkpoints(WalCheckpointer::start(path, _db))
    {
        _message = prep(_db,
                        "INSERT INTO messages(chat_id, id, data) VALUES (?, ?, ?) "
                        "ON CONFLICT(chat_id, id) DO UPDATE SET data = excluded.data");
        _chat = prep(_db,
                     "INSERT INTO chats(id, data) VALUES (?, ?) ON CONFLICT(id) DO UPDATE SET data = excluded.data");
    }
    ~Floor()
    {
        _checkpoints.reset();
        sqlite3_finalize(_message);
        sqlite3_finalize(_chat);
        sqlite3_close_v2(_db);
    }
    void write(const FloorPage &page)
    {
        check(sqlite3_exec(_db, "BEGIN", nullptr, nullptr, nullptr), _db);
        for (const FloorPage::Row &r : page.rows) {
            sqlite3_bind_int64(_message, 1, r.chatId);
            sqlite3_bind_int64(_message, 2, r.id);
            sqlite3_bind_text(_message, 3, r.message.constData(), int(r.message.size()), SQLITE_STATIC);
            check(sqlite3_step(_message), _db);
            sqlite3_reset(_message);
            sqlite3_bind_int64(_chat, 1, r.chatId);
            sqlite3_bind_text(_chat, 2, r.chat.constData(), int(r.chat.size()), SQLITE_STATIC);
            check(sqlite3_step(_chat), _db);
            sqlite3_reset(_chat);
        }
        check(sqlite3_exec(_db, "COMMIT", nullptr, nullptr, nullptr), _db);
    }
    sqlite3 *db() const { return _db; }

private:
    sqlite3 *_db;
    std::unique_ptr<WalCheckpointer> _checkpoints;
    sqlite3_stmt *_message = nullptr;
    sqlite3_stmt *_chat = nullptr;
};

} // namespace

int main(int argc, char **argv)
{
    if (const int exitCode = bench::openProgram(argc, argv); exitCode >= 0)
        return exitCode;
    QApplication app(argc, argv);
    common::setAnimationsEnabled(false);
    QTemporaryDir dir;
    bench::WorldRig world;
    if (!world.start())
        return 1;
    QClient &client = *world.client;
    bench::RootRig rig(client, world.prefs.get());
    if (!world.signIn() || !rig.showChats() || !rig.open(world.firstGroup())) {
        std::fprintf(stderr, "the conversation did not open\n");
        return 1;
    }
    // The senders, and the 1,000 cached chats the catch-up writes into beside the
    // server's.
    for (qint64 id = 2; id < 52; ++id) {
        User u;
        u.id = id;
        u.name = QStringLiteral("User %1").arg(id);
        inside(client).users().set(id, u);
    }
    QList<Chat> chats;
    QHash<qint64, Chat> floorChats;
    for (int i = 0; i < kChats; ++i) {
        Chat c;
        c.id = 1000 + i;
        c.type = QStringLiteral("group");
        c.title = QStringLiteral("Chat %1").arg(i);
        chats.append(c);
        floorChats.insert(c.id, c);
        inside(client).chats().set(c.id, c);
        inside(client).cachedChats().insert(c.id);
    }
    inside(client).store()->batch([&] {
        for (const Chat &c : std::as_const(chats))
            inside(client).store()->saveChat(c);
    });
    Q_EMIT client.chatsReset();
    bench::settleFor(1000);
    const qint64 ptsBase = inside(client).pts();

    // The pages as the server would send them, and what the store writes for each.
    QList<QByteArray> pages;
    std::vector<FloorPage> floorPages;
    qint64 nextId = 1;
    for (int first = 0; first < kUpdates; first += kPage) {
        pages.append(pageText(first, ptsBase + first / kPage + 1, &nextId));
        floorPages.push_back(floorPage(pages.back(), floorChats));
    }
    Floor floor(dir.filePath(QStringLiteral("floor.db")));
    {
        sqlite3_stmt *c = prep(floor.db(), "INSERT INTO chats(id, data) VALUES (?, ?)");
        for (const Chat &chat : std::as_const(chats)) {
            const QByteArray text = chat.toJsonText();
            sqlite3_bind_int64(c, 1, chat.id);
            sqlite3_bind_text(c, 2, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            check(sqlite3_step(c), floor.db());
            sqlite3_reset(c);
        }
        sqlite3_finalize(c);
    }

    int events = 0;
    QObject::connect(&client, &QClient::appEvent, &client, [&](const AppEvent &e) {
        if (const auto *in = std::get_if<IncomingMessage>(&e); in && in->chat.id >= 1000 && in->chat.id < 1000 + kChats)
            ++events;
    });

    int clientNext = 0, floorNext = 0;
    double clientSeconds = 0, maxBlockMs = 0;
    bench::LoopPulse pulse;
    auto clientSide = [&] {
        pulse.start();
        const double s = bench::seconds([&] {
            for (int i = 0; i < kPagesPerPair; ++i) {
                json::DocPtr page = json::parse(pages[clientNext++]);
                inside(client).setPts(inside(client).applyPage(*page));
                QCoreApplication::processEvents();
            }
        });
        maxBlockMs = std::max(maxBlockMs, pulse.stop());
        clientSeconds += s;
        return s;
    };
    auto floorSide = [&] {
        return bench::seconds([&] {
            for (int i = 0; i < kPagesPerPair; ++i)
                floor.write(floorPages[size_t(floorNext++)]);
        });
    };
    const bench::Pairs pairs = bench::alternate(int(pages.size()) / kPagesPerPair, floorSide, clientSide);
    const double idleMs = bench::idleLoopFloorMs(int(clientSeconds * 1000));

    if (events != kUpdates) {
        std::fprintf(stderr, "expected %d incoming events, saw %d\n", kUpdates, events);
        return 1;
    }
    if (inside(client).store()->loadMessages(1000, 1000).isEmpty()) {
        std::fprintf(stderr, "no messages were stored\n");
        return 1;
    }
    const double perPair = kPagesPerPair * kPage;
    std::printf("catch-up %.0f updates/s, floor %.0f updates/s; longest loop block %.2f ms, idle %.2f ms\n",
                perPair / pairs.medianB(), perPair / pairs.medianA(), maxBlockMs, idleMs);
    bench::printRatio("sync_floor_ratio", pairs);
    std::printf("metric sync_updates_per_s %.0f updates/s\n", perPair / pairs.medianB());
    std::printf("metric sync_store_floor_per_s %.0f updates/s\n", perPair / pairs.medianA());
    std::printf("metric sync_max_block_ms %.2f ms\n", maxBlockMs);
    std::printf("metric sync_idle_max_block_ms %.2f ms\n", idleMs);
    std::printf("metric sync_block_above_idle_ms %.2f ms\n", std::max(0.0, maxBlockMs - idleMs));
    std::printf("metric sync_block_max_ms %.2f ms\n", std::max(0.0, maxBlockMs - idleMs));
    return bench::alsoAtScale2(0);
}
