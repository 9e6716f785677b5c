// Catch-up throughput: 10,000 message updates in pages of 100 applied to a client that
// holds 1,000 cached chats, with every store write. Each page is parsed from its JSON
// text and applied in one step of the event loop, as the catch-up does; queued events
// are delivered between pages. Prints the updates per second and the longest single
// block of the event loop (a page, or the delivery of the events it queued).

#include "core/client.h"
#include "core/store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kChats = 1000;
constexpr int kUpdates = 10000;
constexpr int kPage = 100;
constexpr qint64 kMe = 1;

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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QClient client(nullptr, nullptr);
    client.store = LocalStore::open(dir.filePath(QStringLiteral("quorvel.db")));
    User me;
    me.id = kMe;
    me.name = QStringLiteral("Me");
    client.me = me;
    client.users.set(me.id, me);
    for (qint64 id = 2; id < 52; ++id) {
        User u;
        u.id = id;
        u.name = QStringLiteral("User %1").arg(id);
        client.users.set(id, u);
    }
    QList<Chat> chats;
    for (int i = 0; i < kChats; ++i) {
        Chat c;
        c.id = 1000 + i;
        c.type = QStringLiteral("group");
        c.title = QStringLiteral("Chat %1").arg(i);
        chats.append(c);
        client.chats.set(c.id, c);
        client._cachedChats.insert(c.id);
    }
    client.store->replaceChats(chats);
    client.pts = 0;

    // The pages as the server would send them.
    QList<QByteArray> pages;
    qint64 nextId = 1;
    for (int first = 0; first < kUpdates; first += kPage)
        pages.append(pageText(first, first / kPage + 1, &nextId));

    int events = 0;
    QObject::connect(&client, &QClient::appEvent, &client, [&](const AppEvent &) { ++events; });

    qint64 maxBlockNs = 0;
    QElapsedTimer total;
    total.start();
    for (const QByteArray &text : std::as_const(pages)) {
        QElapsedTimer step;
        step.start();
        json::DocPtr page = json::parse(text);
        client._setPts(client._applyPage(*page));
        maxBlockNs = std::max(maxBlockNs, step.nsecsElapsed());
        step.restart();
        QCoreApplication::processEvents();
        maxBlockNs = std::max(maxBlockNs, step.nsecsElapsed());
    }
    const double seconds = double(total.nsecsElapsed()) / 1e9;

    if (events != kUpdates) {
        std::fprintf(stderr, "expected %d incoming events, saw %d\n", kUpdates, events);
        return 1;
    }
    if (client.store->loadMessages(1000, 1000).isEmpty()) {
        std::fprintf(stderr, "no messages were stored\n");
        return 1;
    }
    std::printf("metric sync_updates_per_s %.0f updates/s\n", double(kUpdates) / seconds);
    std::printf("metric sync_max_block_ms %.2f ms\n", double(maxBlockNs) / 1e6);
    return 0;
}
