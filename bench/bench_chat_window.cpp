// The message window over a large local history: a chat with 100,000 cached messages is
// opened (from the store's newest messages) and paged back through 2,000 of them, the
// way the conversation view scrolls. Figures: the time until the first page is in the
// window, the time per older page of 50, and the window's heap memory per message it
// holds (measured as what the heap gives back when the window goes).

#include "core/chat_controller.h"
#include "../tests/client_access.h"
#include "core/client.h"
#include "core/prefs.h"
#include "core/store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr qint64 kChat = 100;
constexpr int kMessages = 100000;
constexpr int kPaged = 2000;
constexpr int kOpenRounds = 15;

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

Message makeMessage(qint64 id)
{
    Message m;
    m.id = id;
    m.chatId = kChat;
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
        media.kind = QStringLiteral("photo");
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

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    IdleDevice device;
    auto prefs = Prefs::loadFile(dir.filePath(QStringLiteral("prefs.ini")));
    QClient client(prefs.get(), &device);
    inside(client).store() = LocalStore::open(dir.filePath(QStringLiteral("quorvel.db")));

    QElapsedTimer fill;
    fill.start();
    client.store()->batch([&] {
        QList<Message> page;
        for (qint64 id = 1; id <= kMessages; ++id) {
            page.append(makeMessage(id));
            if (page.size() == 1000) {
                client.store()->saveMessages(page);
                page.clear();
            }
        }
    });
    std::fprintf(stderr, "stored %d messages in %lld ms\n", kMessages, qint64(fill.elapsed()));

    User me;
    me.id = 1;
    inside(client).me() = me;
    Chat chat;
    chat.id = kChat;
    chat.type = QStringLiteral("group");
    chat.lastMessage = makeMessage(kMessages);
    chat.readInboxMax = kMessages;
    inside(client).chats().set(kChat, chat);
    client.markCached(kChat);

    // Time to the first page: a fresh window each round, opened from the store.
    std::vector<double> firstPage;
    for (int round = 0; round < kOpenRounds; ++round) {
        auto ctl = std::make_shared<ChatController>(&client, kChat);
        QElapsedTimer t;
        t.start();
        ctl->open();
        firstPage.push_back(double(t.nsecsElapsed()) / 1e6);
        if (ctl->messages.size() != ChatController::kStoreOpen) {
            std::fprintf(stderr, "the window did not open from the store\n");
            return 1;
        }
        ctl->dispose();
    }

    // Paging back through 2,000 messages, 50 at a time, from the store.
    const size_t before = heapInUse();
    auto ctl = client.controller(kChat);
    ctl->open();
    int pages = 0;
    QElapsedTimer paging;
    paging.start();
    while (ctl->messages.size() < ChatController::kStoreOpen + kPaged) {
        const qsizetype was = ctl->messages.size();
        QCoro::waitFor(ctl->loadOlder());
        if (ctl->messages.size() != was + ChatController::kPage) {
            std::fprintf(stderr, "an older page did not come from the store\n");
            return 1;
        }
        ++pages;
    }
    const double perPage = double(paging.nsecsElapsed()) / 1e6 / pages;
    const qsizetype held = ctl->messages.size();
    const size_t withWindow = heapInUse();
    ctl->dispose();
    inside(client).controllers().clear();
    ctl.reset();
    const size_t after = heapInUse();
    const double perMessage = double(withWindow > after ? withWindow - after : 0) / double(held);
    std::fprintf(stderr, "paged %d pages to %lld messages; heap before %zu, with window %zu, after %zu\n", pages,
                 qint64(held), before, withWindow, after);

    std::printf("metric window_first_page_ms %.3f ms\n", median(firstPage));
    std::printf("metric window_page_ms %.3f ms\n", perPage);
    std::printf("metric window_bytes_per_message %.0f bytes\n", perMessage);
    return 0;
}
