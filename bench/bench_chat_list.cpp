// The chat list with 1,000 chats in the client (names, avatars, last messages dated over
// a year), the application's style installed: the time to build the model and paint the
// first screen, the paint time of a scrolled frame (p50 and p99 over 500 frames, beside an
// idle floor and, alternating frame by frame in the same run, a QListView over a
// QStandardItemModel of the same two-line texts with the default delegate; the p99 ratio
// from ten runs of 50 frames), and the cost of one incoming message as the client
// announces it, with the listeners of the running program on its signals (the main and
// archive lists, and the unread count the shell takes on every dialogs change).

#include "../tests/unit/chat_fixture.h"

#include "../tests/client_access.h"
#include "core/client.h"
#include "core/format.h"
#include "core/prefs.h"
#include "ui/screens/chats/chat_list_model.h"
#include "ui/screens/chats/chat_list_view.h"
#include "ui/widgets/common.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include "bench_pairs.h"
#include "bench_ui.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kChats = 1000;
constexpr int kFrameRuns = 10;
constexpr int kFrames = 500;
constexpr int kStep = 37; // pixels per frame
constexpr int kUpdates = 200;
const QSize kViewport(400, 760);

const QStringList &names()
{
    static const QStringList n{QStringLiteral("Anna Petrova"), QStringLiteral("Boris Orlov"),
                               QStringLiteral("Clara Diaz"),   QStringLiteral("Dmitri Volkov"),
                               QStringLiteral("Eva Lind"),     QStringLiteral("Frank Moreau")};
    return n;
}

void fill(QClient &client)
{
    User me;
    me.id = 1;
    me.name = QStringLiteral("Me");
    inside(client).me() = me;
    for (int u = 0; u < 200; ++u) {
        User user;
        user.id = 10 + u;
        user.name = names()[u % names().size()] + QStringLiteral(" %1").arg(u);
        inside(client).users().set(user.id, user);
    }
    // Last messages spread over the year before now: today, this week and older dates.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 year = 365LL * 24 * 3600 * 1000;
    for (int i = 0; i < kChats; ++i) {
        Chat c;
        c.id = 1000 + i;
        const int kind = i % 4;
        c.type = kind == 0  ? QStringLiteral("private")
                : kind == 1 ? QStringLiteral("group")
                : kind == 2 ? QStringLiteral("channel")
                            : QStringLiteral("private");
        c.peerId = 10 + i % 200;
        c.title = names()[i % names().size()] + QStringLiteral(" and the team %1").arg(i);
        c.avatar = QStringLiteral("avatar-%1").arg(i);
        c.unread = i % 3 == 0 ? i % 17 : 0;
        c.pinned = i < 3 ? 3 - i : 0;
        c.mutedUntil = i % 7 == 0 ? 4102444800 : 0;
        Message m;
        m.id = 5000 + i;
        m.chatId = c.id;
        m.senderId = i % 5 == 0 ? 1 : 10 + i % 200;
        m.date = now - qint64(i) * (year / kChats) - 60000;
        m.text = QStringLiteral("The last message of chat %1, long enough to be cut with an ellipsis at the end")
                         .arg(i);
        c.lastMessage = m;
        inside(client).chats().set(c.id, c);
    }
}

// One paint of the view's viewport, as a window repaint would do it.
double paintMs(QAbstractItemView &view, QImage &target)
{
    QElapsedTimer t;
    t.start();
    view.viewport()->render(&target);
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    L::setLanguage(QStringLiteral("en"));
    common::setAnimationsEnabled(false);
    bench::installAppStyle();

    QTemporaryDir dir;
    std::unique_ptr<Prefs> prefs = Prefs::loadFile(dir.filePath(QStringLiteral("prefs.ini")));
    IdleDevice device;
    QClient client(prefs.get(), &device);
    fill(client);
    UiContext ui;
    ui.client = &client;

    QImage target(kViewport, QImage::Format_ARGB32_Premultiplied);

    // First screen: the model from the client's 10,000 chats and the first paint.
    QElapsedTimer first;
    first.start();
    chats::ChatListView view;
    chats::ChatListModel model(ui, false);
    view.setModel(&model);
    view.setItemDelegate(new chats::ChatTileDelegate(&view, [] { return nullptr; }));
    view.setUniformItemSizes(true);
    view.resize(kViewport);
    view.show();
    QCoreApplication::processEvents();
    view.viewport()->render(&target);
    const double firstPaintMs = first.nsecsElapsed() / 1e6;

    // The baseline: two lines of text per item, the default delegate.
    QStandardItemModel plain;
    for (int i = 0; i < kChats; ++i)
        plain.appendRow(new QStandardItem(
                names()[i % names().size()]
                + QStringLiteral(" and the team %1\nThe last message of chat %1, long enough to be cut").arg(i)));
    QListView baseline;
    baseline.setModel(&plain);
    baseline.setUniformItemSizes(true);
    baseline.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    baseline.resize(kViewport);
    baseline.show();
    QWidget idle;
    idle.resize(kViewport);
    idle.show();
    QCoreApplication::processEvents();

    std::vector<double> ours, base, floor;
    bench::Pairs framePairs; // per frame: the baseline's paint over ours
    for (int f = 0; f < kFrames; ++f) {
        view.verticalScrollBar()->setValue((f + 1) * kStep);
        baseline.verticalScrollBar()->setValue((f + 1) * kStep);
        QCoreApplication::processEvents();
        // The order flips from frame to frame, the idle floor between the two.
        const bool oursFirst = f % 2 == 0;
        const double first = paintMs(oursFirst ? static_cast<QAbstractItemView &>(view) : baseline, target);
        QElapsedTimer t;
        t.start();
        idle.render(&target);
        floor.push_back(t.nsecsElapsed() / 1e6);
        const double second = paintMs(oursFirst ? static_cast<QAbstractItemView &>(baseline) : view, target);
        ours.push_back(oursFirst ? first : second);
        base.push_back(oursFirst ? second : first);
        framePairs.a.push_back(base.back());
        framePairs.b.push_back(ours.back());
        framePairs.ratios.push_back(base.back() / ours.back());
    }

    // The p99 of each run of frames, ours against the baseline's.
    bench::Pairs p99Pairs;
    const int perRun = kFrames / kFrameRuns;
    for (int r = 0; r < kFrameRuns; ++r) {
        const std::vector<double> o(ours.begin() + r * perRun, ours.begin() + (r + 1) * perRun);
        const std::vector<double> b(base.begin() + r * perRun, base.begin() + (r + 1) * perRun);
        p99Pairs.a.push_back(bench::percentile(b, 0.99));
        p99Pairs.b.push_back(bench::percentile(o, 0.99));
        p99Pairs.ratios.push_back(p99Pairs.a.back() / p99Pairs.b.back());
    }

    // The listeners of the running program: the archive's list beside the main one, and
    // the shell's unread count on each dialogs change.
    chats::ChatListModel archive(ui, true);
    int unreadSink = 0;
    QObject::connect(&client.dialogsVersion(), &VersionCounter::changed, &app,
                     [&] { unreadSink += client.unreadChats(); });

    // An incoming message in the oldest chat: it moves to the top and the view repaints.
    view.verticalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
    std::vector<double> updates, idleUpdates;
    qint64 date = 1800000000000;
    for (int u = 0; u < kUpdates; ++u) {
        const qint64 id = model.chatIdAt(model.rowCount() - 1);
        Chat c = *inside(client).chats().find(id);
        c.lastMessage->id += 100000;
        c.lastMessage->date = ++date;
        c.lastMessage->text = QStringLiteral("A new message %1").arg(u);
        c.unread += 1;
        inside(client).chats().set(id, c);
        QElapsedTimer t;
        t.start();
        inside(client).chatChanged(c);
        view.viewport()->render(&target);
        updates.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        idle.render(&target);
        idleUpdates.push_back(t.nsecsElapsed() / 1e6);
    }

    const double p50 = bench::percentile(ours, 0.5), p99 = bench::percentile(ours, 0.99);
    const double bp99 = bench::percentile(base, 0.99), floor99 = bench::percentile(floor, 0.99);
    std::printf("frame p50 %.3f ms p99 %.3f ms, baseline p50 %.3f ms p99 %.3f ms, idle floor p50 %.3f ms p99 %.3f ms\n",
                p50, p99, bench::percentile(base, 0.5), bp99, bench::percentile(floor, 0.5), floor99);
    bench::printRatio("chat_list_frame_ratio", framePairs);
    bench::printRatio("chat_list_frame_p99_ratio", p99Pairs);
    std::printf("metric chat_list_first_paint_ms %.2f ms\n", firstPaintMs);
    std::printf("metric chat_list_frame_p50_ms %.3f ms\n", p50);
    std::printf("metric chat_list_frame_p99_ms %.3f ms\n", p99);
    std::printf("metric chat_list_frame_idle_p99_ms %.3f ms\n", floor99);
    std::printf("metric chat_list_frame_p99_above_idle_ms %.3f ms\n", std::max(0.0, p99 - floor99));
    std::printf("metric chat_list_update_p50_ms %.3f ms\n", bench::percentile(updates, 0.5));
    std::printf("metric chat_list_update_ms %.3f ms\n",
                std::max(0.0, bench::percentile(updates, 0.99) - bench::percentile(idleUpdates, 0.99)));
    if (unreadSink < 0)
        std::puts("");
    return 0;
}
