// 1,000 text messages through the outbox of a real QClient to the local test server in
// the same process: queued by QClient::send (outbox row, window, sender) and posted one
// after another by the chat's sender, each confirmed by the server's reply. The same
// posts made directly through Api, one after another, are the baseline of the ratio:
// what the outbox adds on top of the HTTP exchange itself. A second run spreads the
// messages over four chats, whose senders work side by side.

#include "bench_client.h"
#include "core/api.h"
#include "../tests/client_access.h"
#include "core/client.h"
#include "core/prefs.h"
#include "core/store.h"

#include "testserver.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "bench_pairs.h"
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kMessages = 1000;
constexpr int kPairs = 6;
constexpr int kPairMessages = 200;

QCoro::Task<> postDirect(Api *api, qint64 chatId, int count)
{
    const QString path = QStringLiteral("/api/v1/chats/%1/messages").arg(chatId);
    for (int i = 0; i < count; ++i) {
        json::Writer w;
        w.beginObject();
        w.member("client_id", QClient::newClientId());
        w.member("text", QStringLiteral("direct %1").arg(i));
        w.endObject();
        co_await api->post(path, w.bytes());
    }
}

bool allSent(QClient &c, const QList<qint64> &chats)
{
    for (qint64 id : chats)
        if (!c.pendingIn(id).isEmpty())
            return false;
    return true;
}

// Messages per second of `count` sends spread round-robin over `chats`; 0 on failure.
double throughput(QClient &c, const QList<qint64> &chats, int count)
{
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i) {
        QClient::Outgoing out;
        out.text = QStringLiteral("outbox %1").arg(i);
        c.send(chats[i % chats.size()], nullptr, out);
    }
    if (!spinUntil([&] { return allSent(c, chats); }, 60000))
        return 0;
    return double(count) / (double(t.nsecsElapsed()) / 1e9);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    BenchRig rig;
    if (!rig.start())
        return 1;
    testserver::TestServer &server = rig.server;
    QClient &client = *rig.client;
    const qint64 me = client.me()->id;
    QList<qint64> chats;
    for (int i = 0; i < 5; ++i) {
        const qint64 other = server.createUser(QStringLiteral("Peer %1").arg(i)).userId;
        const qint64 chat = server.privateChat(other, me);
        server.sendMessage(other, chat, QStringLiteral("hello"));
        chats.append(chat);
    }
    if (!spinUntil([&] { return client.chats().size() >= size_t(chats.size()); }, 10000)) {
        std::fprintf(stderr, "the chats did not arrive\n");
        return 1;
    }

    // Warm-up: connections, statements, the server's first allocations.
    throughput(client, {chats[0]}, 50);

    // Direct posts against the outbox in one chat, in alternated pairs of 200 messages.
    int sentThroughOutbox = 0;
    auto directSide = [&] {
        QElapsedTimer t;
        t.start();
        QCoro::waitFor(postDirect(inside(client).api().get(), chats[4], kPairMessages));
        return double(t.nsecsElapsed()) / 1e9;
    };
    auto outboxSide = [&] {
        const double perS = throughput(client, {chats[0]}, kPairMessages);
        sentThroughOutbox += kPairMessages;
        return perS > 0 ? kPairMessages / perS : 1e9;
    };
    const bench::Pairs pairs = bench::alternate(kPairs, outboxSide, directSide);
    const double direct = kPairMessages / pairs.medianB();
    const double oneChat = kPairMessages / pairs.medianA();
    const double fourChats = throughput(client, {chats[0], chats[1], chats[2], chats[3]}, kMessages);

    const int stored = int(server.messageIds(chats[0]).size() + server.messageIds(chats[1]).size()
                           + server.messageIds(chats[2]).size() + server.messageIds(chats[3]).size());
    // Each of the four chats has its greeting; the first also the warm-up, the pairs and the four-chat run.
    const int expected = 4 + 50 + sentThroughOutbox + kMessages;
    if (oneChat == 0 || fourChats == 0 || stored != expected || !inside(client).store()->loadOutbox().isEmpty()) {
        std::fprintf(stderr, "sending failed: %d of %d messages stored\n", stored, expected);
        return 1;
    }
    std::printf("metric outbox_messages_per_s %.0f msg/s\n", oneChat);
    std::printf("metric outbox_messages_per_s_4_chats %.0f msg/s\n", fourChats);
    std::printf("metric direct_posts_per_s %.0f msg/s\n", direct);
    // The sides are times; the outbox's rate over the direct rate is direct time over outbox time.
    bench::printRatio("outbox_vs_direct_ratio", pairs, true);
    return 0;
}
