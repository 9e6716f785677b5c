// The message window over a large local history, the way the conversation view scrolls.
// Figures:
// - the first page of a chat opened cold: each round a chat never opened before, from a
//   store connection opened afresh, with the database file dropped from the OS cache;
// - one window paged back from the store through 50,000 held messages, 50 at a time, with
//   the time per page at 1k, 10k and 50k held (the median of the 20 pages up to each);
// - the ratio of a page at 50k held to a page at 1k held, from alternated pairs of the two
//   windows; the 1k side moves to a window on another chat every 10 pages, so that both
//   sides always read rows that no page has read before;
// - the window's heap memory per message it holds (what the heap gives back when it goes).

#include "core/chat_controller.h"
#include "../tests/client_access.h"
#include "core/client.h"
#include "core/prefs.h"
#include "core/store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include "bench_pairs.h"

#include <fcntl.h>
#include <unistd.h>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

namespace {

constexpr qint64 kChat = 100;
constexpr int kMessages = 100000;
constexpr int kHeld = 50000;
// The chats opened cold, one per round, each with a few pages of its own.
constexpr qint64 kColdChat = 1000;
constexpr int kOpenRounds = 15;
constexpr int kColdMessages = 300;
constexpr int kPairs = 40;
// The chats of the 1k side of the pairs.
constexpr qint64 kSmallChat = 2000;
constexpr int kSmallPages = 10;
constexpr int kSmallChats = kPairs / kSmallPages;
constexpr int kSmallMessages = 1000 + kSmallPages * ChatController::kPage + ChatController::kStoreOpen;

class IdleDevice : public DeviceServices {
public:
    void useDataDir(const QString &) override {}
    QCoro::Task<DeviceIdentity> identity() override { co_return DeviceIdentity{}; }
    QCoro::Task<std::optional<QString>> readToken() override { co_return std::nullopt; }
    QCoro::Task<> writeToken(std::optional<QString>) override { co_return; }
    QCoro::Task<> configureService(ServiceConfig) override { co_return; }
    QCoro::Task<> setAppVisible(bool) override { co_return; }
    QCoro::Task<> setOpenChat(qint64) override { co_return; }
    QCoro::Task<bool> notificationsAllowed() override { co_return true; }
};

Message makeMessage(qint64 id, qint64 chatId = kChat)
{
    Message m;
    m.id = id;
    m.chatId = chatId;
    m.senderId = 1 + id % 2;
    m.date = 1700000000000 + id * 1000;
    m.text = QStringLiteral("Привет! This is message %1 with a link https://example.org/%1 and some text.").arg(id);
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
        media.thumb = QString(400, u'A');
        m.media << media;
    }
    if (id % 7 == 0)
        m.reactions << Reaction{QStringLiteral("👍"), 3, false};
    return m;
}

size_t heapInUse()
{
    malloc_trim(0);
    return mallinfo2().uordblks;
}

// Asks the kernel to forget the file's cached pages, so that the next read goes to disk.
void dropFromOsCache(const QString &path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

Chat makeChat(qint64 id, qint64 lastId)
{
    Chat chat;
    chat.id = id;
    chat.type = QStringLiteral("group");
    chat.lastMessage = makeMessage(lastId, id);
    chat.readInboxMax = lastId;
    return chat;
}

// Milliseconds one older page takes; false when it did not come from the store.
bool timedPage(ChatController &ctl, double *ms)
{
    const qsizetype was = ctl.messages().size();
    QElapsedTimer t;
    t.start();
    QCoro::waitFor(ctl.loadOlder());
    *ms = double(t.nsecsElapsed()) / 1e6;
    return ctl.messages().size() == was + ChatController::kPage;
}

std::shared_ptr<ChatController> openedWindow(QClient *client, qint64 chatId)
{
    auto ctl = std::make_shared<ChatController>(client, chatId);
    ctl->open();
    return ctl;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    IdleDevice device;
    auto prefs = Prefs::loadFile(dir.filePath(QStringLiteral("prefs.ini")));
    QClient client(prefs.get(), &device);
    const QString dbPath = dir.filePath(QStringLiteral("quorvel.db"));
    inside(client).store() = LocalStore::open(dbPath);

    QElapsedTimer fill;
    fill.start();
    inside(client).store()->batch([&] {
        QList<Message> page;
        for (qint64 id = 1; id <= kMessages; ++id) {
            page.append(makeMessage(id));
            if (page.size() == 1000) {
                inside(client).store()->saveMessages(page);
                page.clear();
            }
        }
        for (int c = 0; c < kOpenRounds; ++c) {
            for (qint64 id = 1; id <= kColdMessages; ++id)
                page.append(makeMessage(id, kColdChat + c));
            inside(client).store()->saveMessages(page);
            page.clear();
        }
        for (int c = 0; c < kSmallChats; ++c) {
            for (qint64 id = 1; id <= kSmallMessages; ++id)
                page.append(makeMessage(id, kSmallChat + c));
            inside(client).store()->saveMessages(page);
            page.clear();
        }
    });
    std::fprintf(stderr, "stored %d messages in %lld ms\n",
                 kMessages + kOpenRounds * kColdMessages + kSmallChats * kSmallMessages, qint64(fill.elapsed()));

    User me;
    me.id = 1;
    inside(client).me() = me;
    inside(client).chats().set(kChat, makeChat(kChat, kMessages));
    client.markCached(kChat);
    for (int c = 0; c < kOpenRounds; ++c) {
        inside(client).chats().set(kColdChat + c, makeChat(kColdChat + c, kColdMessages));
        client.markCached(kColdChat + c);
    }
    for (int c = 0; c < kSmallChats; ++c) {
        inside(client).chats().set(kSmallChat + c, makeChat(kSmallChat + c, kSmallMessages));
        client.markCached(kSmallChat + c);
    }

    // The first page of a chat opened cold.
    std::vector<double> firstPage;
    for (int round = 0; round < kOpenRounds; ++round) {
        inside(client).store().reset();
        dropFromOsCache(dbPath);
        inside(client).store() = LocalStore::open(dbPath);
        auto ctl = std::make_shared<ChatController>(&client, kColdChat + round);
        QElapsedTimer t;
        t.start();
        ctl->open();
        firstPage.push_back(double(t.nsecsElapsed()) / 1e6);
        if (ctl->messages().size() != ChatController::kStoreOpen) {
            std::fprintf(stderr, "the window did not open from the store\n");
            return 1;
        }
        ctl->dispose();
    }

    // One window paged back through 50,000 held messages.
    const size_t before = heapInUse();
    auto ctl = client.controller(kChat);
    ctl->open();
    std::vector<double> pageMs;
    std::vector<qsizetype> heldAfter;
    while (ctl->messages().size() < kHeld) {
        double ms = 0;
        if (!timedPage(*ctl, &ms)) {
            std::fprintf(stderr, "an older page did not come from the store\n");
            return 1;
        }
        pageMs.push_back(ms);
        heldAfter.push_back(ctl->messages().size());
    }
    auto pageAt = [&](qsizetype held) {
        const size_t end = std::lower_bound(heldAfter.begin(), heldAfter.end(), held) - heldAfter.begin();
        const size_t first = end >= 20 ? end - 20 : 0;
        return bench::median(std::vector<double>(pageMs.begin() + qsizetype(first), pageMs.begin() + qsizetype(end)));
    };
    const double at1k = pageAt(1000), at10k = pageAt(10000), at50k = pageAt(kHeld);
    const size_t withWindow = heapInUse();
    const qsizetype held = ctl->messages().size();

    // A page at 50k held against a page at 1k held, alternated.
    std::shared_ptr<ChatController> small;
    int smallPages = 0;
    auto smallPage = [&] {
        if (smallPages++ % kSmallPages == 0) {
            if (small)
                small->dispose();
            small = openedWindow(&client, kSmallChat + smallPages / kSmallPages);
            double unused = 0;
            while (small->messages().size() < 1000)
                timedPage(*small, &unused);
        }
        double ms = 0;
        return timedPage(*small, &ms) ? ms : 0.0;
    };
    auto bigPage = [&] {
        double ms = 0;
        return timedPage(*ctl, &ms) ? ms : 0.0;
    };
    const bench::Pairs pairs = bench::alternate(kPairs, bigPage, smallPage);
    if (std::count(pairs.a.begin(), pairs.a.end(), 0.0) || std::count(pairs.b.begin(), pairs.b.end(), 0.0)) {
        std::fprintf(stderr, "a paired page did not come from the store\n");
        return 1;
    }
    small->dispose();
    small.reset();

    ctl->dispose();
    inside(client).controllers().clear();
    ctl.reset();
    const size_t after = heapInUse();
    const double perMessage = double(withWindow > after ? withWindow - after : 0) / double(held);
    std::fprintf(stderr, "paged %zu pages to %lld messages; heap before %zu, with window %zu, after %zu\n",
                 pageMs.size(), qint64(held), before, withWindow, after);
    std::printf("first page cold: median %.3f ms, range %.3f .. %.3f ms over %d chats\n", bench::median(firstPage),
                bench::percentile(firstPage, 0), bench::percentile(firstPage, 1), kOpenRounds);
    std::printf("per page: %.3f ms at 1k held, %.3f ms at 10k, %.3f ms at 50k; mean over all %zu pages %.3f ms\n", at1k,
                at10k, at50k, pageMs.size(),
                std::accumulate(pageMs.begin(), pageMs.end(), 0.0) / double(pageMs.size()));
    bench::printRatio("window_page_50k_vs_1k_ratio", pairs);

    std::printf("metric window_first_page_cold_ms %.3f ms\n", bench::median(firstPage));
    std::printf("metric window_page_1k_ms %.3f ms\n", at1k);
    std::printf("metric window_page_10k_ms %.3f ms\n", at10k);
    std::printf("metric window_page_50k_ms %.3f ms\n", at50k);
    std::printf("metric conversation_page_1k_ms %.3f ms\n", at1k);
    std::printf("metric conversation_page_10k_ms %.3f ms\n", at10k);
    std::printf("metric conversation_page_50k_ms %.3f ms\n", at50k);
    std::printf("metric window_bytes_per_message %.0f bytes\n", perMessage);
    return 0;
}
