// The chat list with 1,000 chats in the client (names, avatars, last messages dated over
// a year), inside the running program: the whole root view over a client signed in
// against the test server in its own process (bench_shell.h), 100 of the chats from the
// server and 900 more of the client's own, and a conversation of another chat open with
// its history. Measured: the time to build a chat list's model and paint its first screen,
// the paint time of a scrolled frame (p50 and p99 over 500 frames, beside an idle floor
// and, alternating frame by frame in the same run, a QListView over a QStandardItemModel
// of the same two-line texts with the default delegate; the p99 ratio from ten runs of 50
// frames); and the cost of one incoming message in the oldest chat as the socket's frame
// delivers it, until the event loop has done all it queued, the repaint of the window on
// screen included: every listener of the program runs (the main and archive lists, the
// shell's unread count and banner, the open chat's frame), beside the same turns of the
// event loop with nothing arriving.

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

#include "bench_pairs.h"
#include "bench_shell.h"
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
constexpr int kHistory = 150; // messages of the open conversation
const QSize kViewport(400, 760);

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
    if (const int exitCode = bench::openProgram(argc, argv); exitCode >= 0)
        return exitCode;
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    common::setAnimationsEnabled(false);

    bench::WorldRig world;
    if (!world.start())
        return 1;
    shell::applyLanguage(QStringLiteral("en"));
    QClient &client = *world.client;
    bench::RootRig rig(client, world.prefs.get());
    if (!world.signIn() || !rig.showChats())
        return 1;
    // A conversation of the server's open, with the history its members write meanwhile.
    const qint64 open = world.firstGroup();
    if (!rig.open(open) || !world.pump(open, kHistory))
        return 1;
    bench::addChats(client, kChats);
    bench::settleFor(2000);
    UiContext ui = rig.root->context();

    QImage target = bench::canvas(kViewport);
    double firstPaintMs = 0;
    std::vector<double> ours, base, floor;
    bench::Pairs framePairs; // per frame: the baseline's paint over ours
    {
        // First screen: the model from the client's 1,000 chats and the first paint.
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
        firstPaintMs = first.nsecsElapsed() / 1e6;

        // The baseline: two lines of text per item, the default delegate.
        QStandardItemModel plain;
        for (const Chat &c : client.mainChats())
            plain.appendRow(
                    new QStandardItem(c.title + u'\n' + (c.lastMessage ? c.lastMessage->text : QString()).left(60)));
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

    // An incoming message in the oldest chat of the shell's list: it moves to the top of
    // the list in view, the unread count and the banner follow, and the window repaints,
    // timed until the loop finds nothing more to do; beside the same turns of the loop
    // with nothing arriving, taken first. Messages come 20 ms apart, so that what they
    // leave to later timers (delivery acks, the banner's end) falls between the samples
    // as between messages in use.
    chats::ChatListModel *model = rig.chatList()->model();
    rig.chatList()->listView()->verticalScrollBar()->setValue(0);
    bench::settleFor(500);
    std::vector<double> updates, idleUpdates;
    for (int u = 0; u < kUpdates; ++u) {
        QElapsedTimer t;
        t.start();
        bench::drain();
        idleUpdates.push_back(t.nsecsElapsed() / 1e6);
        bench::settleFor(20);
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int u = 0; u < kUpdates; ++u) {
        const qint64 id = model->chatIdAt(model->rowCount() - 1);
        const Chat *c = client.chats().find(id);
        if (!c || !c->lastMessage || id == open) {
            std::fprintf(stderr, "the oldest chat of the list has no last message\n");
            return 1;
        }
        Message m = *c->lastMessage;
        m.id += 100000;
        m.date = now + u;
        m.senderId = c->type == u"private" ? c->peerId : 10 + u % 200;
        m.text = QStringLiteral("A new message %1").arg(u);
        const json::DocPtr update = bench::incomingUpdate(m);
        QElapsedTimer t;
        t.start();
        inside(client).apply(*update, true);
        bench::drain();
        updates.push_back(t.nsecsElapsed() / 1e6);
        bench::settleFor(20);
    }
    const double update99 = bench::percentile(updates, 0.99), idle99 = bench::percentile(idleUpdates, 0.99);

    const double p50 = bench::percentile(ours, 0.5), p99 = bench::percentile(ours, 0.99);
    const double bp99 = bench::percentile(base, 0.99), floor99 = bench::percentile(floor, 0.99);
    std::printf("frame p50 %.3f ms p99 %.3f ms, baseline p50 %.3f ms p99 %.3f ms, idle floor p50 %.3f ms p99 %.3f ms\n",
                p50, p99, bench::percentile(base, 0.5), bp99, bench::percentile(floor, 0.5), floor99);
    std::printf("incoming message with the shell and an open conversation: p50 %.3f ms p99 %.3f ms, the same loop "
                "idle p50 %.3f ms p99 %.3f ms\n",
                bench::percentile(updates, 0.5), update99, bench::percentile(idleUpdates, 0.5), idle99);
    bench::printRatio("chat_list_frame_ratio", framePairs);
    bench::printRatio("chat_list_frame_p99_ratio", p99Pairs);
    std::printf("metric chat_list_first_paint_ms %.2f ms\n", firstPaintMs);
    std::printf("metric chat_list_frame_p50_ms %.3f ms\n", p50);
    std::printf("metric chat_list_frame_p99_ms %.3f ms\n", p99);
    std::printf("metric chat_list_frame_idle_p99_ms %.3f ms\n", floor99);
    std::printf("metric chat_list_frame_p99_above_idle_ms %.3f ms\n", std::max(0.0, p99 - floor99));
    std::printf("metric chat_list_update_p50_ms %.3f ms\n", bench::percentile(updates, 0.5));
    std::printf("metric chat_list_update_idle_p99_ms %.3f ms\n", idle99);
    std::printf("metric chat_list_update_ms %.3f ms\n", std::max(0.0, update99 - idle99));
    return bench::alsoAtScale2(0);
}
