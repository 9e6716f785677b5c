// The conversation list over a chat of 100,000 messages of varied kinds (short and long
// texts, photos, files, service lines): the time to open it to its first painted frame,
// the paint time of frames while scrolling 2,000 rows up (older pages of 50 arriving as
// in the window), beside an idle floor; the live row widgets and the memory after the
// scroll; the list's side of an older page with 1k, 10k and 50k messages held. The
// baseline, alternating in the same run: a QListView over the same messages as two-line
// text items (uniform sizes off), opened and scrolled the same way.
//
// Then one incoming message in the open conversation of the running program
// (`incoming_ui_ms`): the whole root view over a client signed in against the test server
// in its own process (bench_shell.h), 1,000 chats, a group open with the history its
// members wrote (texts, replies, photos), a message delivered as the socket's frame
// delivers it, until the event loop has done all it queued (the list's layout, the read
// check, the repaint of the window on screen), beside the same drain of the loop with
// nothing arriving.
#include "core/format.h"
#include "ui/screens/conversation/message_list.h"
#include "ui/widgets/common.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QListView>
#include <QScrollBar>

#include "bench_pairs.h"
#include "bench_shell.h"
#include "bench_ui.h"

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace conversation;

namespace {

constexpr int kMessages = 100000;
constexpr int kOpen = 60; // the newest stored messages a window opens with
constexpr int kPage = 50;
constexpr int kRows = 1000; // rows scrolled
constexpr int kStep = 40;   // pixels per frame
constexpr int kRounds = 10;
constexpr int kIncoming = 60;       // new messages arriving at the bottom
constexpr int kPageSamples = 20;    // older pages timed per window size
constexpr int kShellIncoming = 200; // into the open chat of the running program
constexpr int kShellHistory = 200;  // what its members wrote there before
const QSize kViewport(760, 560);
const QSize kTallViewport(760, 1600);

QList<MessagePtr> makeMessages()
{
    QList<MessagePtr> out;
    out.reserve(kMessages);
    const qint64 base = 1700000000000;
    for (int i = 0; i < kMessages; ++i) {
        auto m = std::make_shared<Message>();
        m->id = i + 1;
        m->chatId = 1;
        m->senderId = i % 3 == 0 ? 1 : 10 + i % 7;
        m->date = base + qint64(i) * 90000;
        switch (i % 10) {
        case 0:
            m->text = QStringLiteral("A longer message %1 that wraps over several lines of the bubble, with enough "
                                     "words to need a second and a third line at the usual width")
                              .arg(i);
            break;
        case 3: {
            Media p;
            p.kind = MediaKind::photo;
            p.w = 1280;
            p.h = 960;
            m->media.append(p);
            m->text = QStringLiteral("Photo %1").arg(i);
            break;
        }
        case 6: {
            Media f;
            f.kind = MediaKind::file;
            f.name = QStringLiteral("report-%1.pdf").arg(i);
            f.size = 120000;
            m->media.append(f);
            break;
        }
        case 9:
            m->type = MessageType::service;
            break;
        default:
            m->text = QStringLiteral("Message %1").arg(i);
        }
        out.append(m);
    }
    return out;
}

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * (v.size() - 1) + 0.5))];
}

double rssMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

class TextModel : public QAbstractListModel {
public:
    explicit TextModel(const QList<MessagePtr> &ms) : _ms(ms) {}
    int rowCount(const QModelIndex &) const override { return int(_ms.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        const Message &m = *_ms[index.row()];
        return QStringLiteral("User %1  %2\n%3")
                .arg(m.senderId)
                .arg(format::formatTime(m.time()), m.text.isEmpty() ? QStringLiteral("(attachment)") : m.text);
    }

private:
    const QList<MessagePtr> &_ms;
};

struct Run {
    double openMs = 0;
    std::vector<double> frames;
    std::vector<double> incoming; // one new message each: the list's update and repaint
    int liveRows = 0;
    int liveWidgets = 0; // every widget under the list, pooled rows and their children too
};

// What the screen hands the list for row i: its neighbours within the same day.
RowInput rowInput(const QList<MessagePtr> &ms, int i, int width, const Chat &chat)
{
    RowInput in;
    in.message = ms[i];
    in.prev = i > 0 ? ms[i - 1] : nullptr;
    in.next = i + 1 < ms.size() ? ms[i + 1] : nullptr;
    const qint64 day = localDay(in.message->date);
    in.newDay = !in.prev || localDay(in.prev->date) != day;
    if (in.newDay)
        in.prev = nullptr;
    if (in.next && localDay(in.next->date) != day)
        in.next = nullptr;
    in.chat = &chat;
    in.width = width;
    return in;
}

Run runOurs(const QList<MessagePtr> &all, const Chat &chat, QImage &target, QSize viewport = kViewport,
            bool scroll = true)
{
    Run run;
    QList<MessagePtr> window = all.mid(kMessages - kOpen);
    std::unique_ptr<MessageList> list;
    UiContext ctx;
    RowActions actions;
    std::unique_ptr<RowSource> rows = bubbleRows(ctx, actions);
    auto input = [&](int i, int w) { return rowInput(list->messages(), i, w, chat); };
    QElapsedTimer t;
    t.start();
    list = std::make_unique<MessageList>(rows.get(), input, ChatScreenTimings{});
    list->resize(viewport);
    list->sync(window, int(window.size()));
    list->show();
    QCoreApplication::processEvents();
    list->render(&target);
    run.openMs = t.nsecsElapsed() / 1e6;

    int first = kMessages - kOpen;
    const int stopAt = kMessages - kRows;
    int split = int(window.size());
    // New messages at the bottom of the open chat, as the window appends them.
    qint64 nextId = kMessages + 1;
    for (int i = 0; i < kIncoming; ++i) {
        auto m = std::make_shared<Message>(*all.last());
        m->id = nextId++;
        m->date = all.last()->date + i * 1000;
        m->text = QStringLiteral("Incoming %1").arg(i);
        QElapsedTimer f;
        f.start();
        window.append(m);
        list->apply(window, {{MessageList::Edit::Append, 0, 1}}, int(window.size()));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        list->render(&target);
        run.incoming.push_back(f.nsecsElapsed() / 1e6);
    }
    split = int(window.size());
    while (scroll) {
        const AnchoredListGeometry &g = list->geometry();
        // The frame in which an older page arrives pays for it, as in the program.
        QElapsedTimer f;
        f.start();
        if (g.extentAfter() < kLoadAhead && first > 0) { // an older page, as the window prepends it
            const int n = std::min(kPage, first);
            first -= n;
            window.insert(0, n, MessagePtr()); // in place, as the window puts a page in front
            std::copy(all.cbegin() + first, all.cbegin() + first + n, window.begin());
            split += n;
            list->apply(window, {{MessageList::Edit::Prepend, 0, n}}, split);
        }
        list->jumpTo(g.pixels() + kStep);
        // The rows that left the view are deleted between frames, as the event loop does.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        list->render(&target);
        run.frames.push_back(f.nsecsElapsed() / 1e6);
        const auto [from, to] = g.rowsInView();
        if (from < to && list->messages()[from]->id <= stopAt)
            break;
    }
    run.liveRows = int(list->liveRows().size());
    run.liveWidgets = int(list->findChildren<QWidget *>().size());
    return run;
}

// Older pages reaching the list while `held` messages are in the window, each with the
// frame it lands in: the list's update and a paint of the rows in view.
std::vector<double> pageArrivals(const QList<MessagePtr> &all, const Chat &chat, QImage &target, int held)
{
    QList<MessagePtr> window = all.mid(kMessages - kOpen);
    std::unique_ptr<MessageList> list;
    UiContext ctx;
    RowActions actions;
    std::unique_ptr<RowSource> rows = bubbleRows(ctx, actions);
    auto input = [&](int i, int w) { return rowInput(list->messages(), i, w, chat); };
    list = std::make_unique<MessageList>(rows.get(), input, ChatScreenTimings{});
    list->resize(kViewport);
    list->sync(window, int(window.size()));
    list->show();
    QCoreApplication::processEvents();
    int first = kMessages - kOpen;
    int split = int(window.size());
    const auto prepend = [&](int n) {
        // In place, as the window puts a page in front.
        first -= n;
        window.insert(0, n, MessagePtr());
        std::copy(all.cbegin() + first, all.cbegin() + first + n, window.begin());
        split += n;
        list->apply(window, {{MessageList::Edit::Prepend, 0, n}}, split);
    };
    prepend(held - kOpen); // the history scrolled through so far, far from the view
    list->render(&target);
    std::vector<double> out;
    for (int i = 0; i < kPageSamples; ++i) {
        QElapsedTimer t;
        t.start();
        prepend(kPage);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        list->render(&target);
        out.push_back(t.nsecsElapsed() / 1e6);
    }
    return out;
}

// A QListView over `model` with word wrap, opened at the bottom and painted once.
void openAtBottom(QListView &view, QAbstractItemModel &model, QImage &target)
{
    view.setUniformItemSizes(false);
    view.setWordWrap(true);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view.setModel(&model);
    view.resize(kViewport);
    view.show();
    view.scrollToBottom();
    QCoreApplication::processEvents();
    view.viewport()->render(&target);
}

// The baseline holds what ours shows over the run: the window it opens with for the
// open, and the rows it scrolls through (with a page of margin) for the frames.
Run runBaseline(const QList<MessagePtr> &all, QImage &target, int frames)
{
    Run run;
    const QList<MessagePtr> opened = all.mid(kMessages - kOpen);
    {
        QElapsedTimer t;
        t.start();
        TextModel model(opened);
        QListView view;
        openAtBottom(view, model, target);
        run.openMs = t.nsecsElapsed() / 1e6;
    }
    const QList<MessagePtr> scrolled = all.mid(kMessages - kRows - kOpen - kPage);
    TextModel model(scrolled);
    QListView view;
    openAtBottom(view, model, target);
    QScrollBar *bar = view.verticalScrollBar();
    for (int i = 0; i < frames; ++i) {
        QElapsedTimer f;
        f.start();
        bar->setValue(bar->value() - kStep);
        QCoreApplication::processEvents();
        view.viewport()->render(&target);
        run.frames.push_back(f.nsecsElapsed() / 1e6);
    }
    return run;
}

} // namespace

// One incoming message in the open conversation of the whole program, the UI thread's
// time until the loop has nothing left to do, and the same drain with nothing arriving:
// the p99 of each; false when the program did not come up.
bool incomingInShell(double *p50, double *p99, double *idle99)
{
    bench::WorldRig world;
    if (!world.start())
        return false;
    QClient &client = *world.client;
    bench::RootRig rig(client, world.prefs.get());
    if (!world.signIn() || !rig.showChats())
        return false;
    bench::addChats(client, 1000);
    const qint64 open = world.firstGroup();
    if (!rig.open(open) || !world.pump(open, kShellHistory))
        return false;
    bench::settleFor(2000);
    const MessagePtr last = rig.screen()->list()->messages().last();
    static const QStringList texts{
            QStringLiteral("ok, see you"),
            QStringLiteral("A longer message that wraps over several lines of the bubble: plans for the week, a few "
                           "names, an address and a question at the end?"),
            QStringLiteral("First line\nsecond line\nand the third one 👍"),
            QStringLiteral("Message about the meeting tomorrow"),
    };
    // The idle turns first: the same drain of the loop with nothing arriving.
    std::vector<double> samples, idle;
    for (int i = 0; i < kShellIncoming; ++i) {
        QElapsedTimer t;
        t.start();
        bench::drain();
        idle.push_back(t.nsecsElapsed() / 1e6);
        bench::settleFor(20);
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < kShellIncoming; ++i) {
        Message m;
        m.id = 10000000 + i;
        m.chatId = open;
        m.senderId = last->senderId;
        m.date = now + i;
        m.type = MessageType::text;
        m.text = texts[i % texts.size()];
        const json::DocPtr update = bench::incomingUpdate(m);
        QElapsedTimer t;
        t.start();
        inside(client).apply(*update, true);
        bench::drain();
        samples.push_back(t.nsecsElapsed() / 1e6);
        // Messages come apart, so that what they leave to later timers (read marks) falls
        // between the samples as between messages in use.
        bench::settleFor(20);
    }
    *p50 = percentile(samples, 0.5);
    *p99 = percentile(samples, 0.99);
    *idle99 = percentile(idle, 0.99);
    std::printf("incoming message in the open conversation of the program: p50 %.3f ms p99 %.3f ms, the same loop "
                "idle p50 %.3f ms p99 %.3f ms\n",
                *p50, *p99, percentile(idle, 0.5), *idle99);
    return true;
}

int main(int argc, char **argv)
{
    if (const int exitCode = bench::openProgram(argc, argv); exitCode >= 0)
        return exitCode;
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
    L::setLanguage(QStringLiteral("en"));
    common::setAnimationsEnabled(false);
    bench::installAppStyle();

    const QList<MessagePtr> all = makeMessages();
    Chat chat;
    chat.id = 1;
    chat.type = QStringLiteral("group");
    QImage target = bench::canvas(kViewport);

    std::vector<double> openOurs, openBase, framesOurs, framesBase, floor, incoming;
    int liveRows = 0, liveWidgets = 0;
    double rss = 0;
    bench::Pairs openPairs;  // per round: the baseline's open over ours
    bench::Pairs framePairs; // per round: the baseline's frame p99 over ours
    for (int round = 0; round < kRounds; ++round) {
        // The order flips from round to round; the baseline scrolls as many frames as ours.
        Run ours, base;
        if (round % 2 == 1)
            base = runBaseline(all, target, int(framesOurs.size()) / round);
        ours = runOurs(all, chat, target);
        rss = std::max(rss, rssMb());
        liveRows = std::max(liveRows, ours.liveRows);
        liveWidgets = std::max(liveWidgets, ours.liveWidgets);
        incoming.insert(incoming.end(), ours.incoming.begin(), ours.incoming.end());
        if (round % 2 == 0)
            base = runBaseline(all, target, int(ours.frames.size()));
        openPairs.a.push_back(base.openMs);
        openPairs.b.push_back(ours.openMs);
        openPairs.ratios.push_back(base.openMs / ours.openMs);
        framePairs.a.push_back(percentile(base.frames, 0.99));
        framePairs.b.push_back(percentile(ours.frames, 0.99));
        framePairs.ratios.push_back(framePairs.a.back() / framePairs.b.back());
        openOurs.push_back(ours.openMs);
        openBase.push_back(base.openMs);
        framesOurs.insert(framesOurs.end(), ours.frames.begin(), ours.frames.end());
        framesBase.insert(framesBase.end(), base.frames.begin(), base.frames.end());
    }
    QWidget idle;
    idle.resize(kViewport);
    idle.show();
    QCoreApplication::processEvents();
    for (size_t i = 0; i < framesOurs.size() / kRounds; ++i) {
        QElapsedTimer t;
        t.start();
        idle.render(&target);
        floor.push_back(t.nsecsElapsed() / 1e6);
    }

    // The same list in a tall window: more rows live at once.
    const Run tall = runOurs(all, chat, target, kTallViewport, false);
    std::vector<double> idleIncoming;
    for (int i = 0; i < kIncoming; ++i) {
        QElapsedTimer t;
        t.start();
        idle.render(&target);
        idleIncoming.push_back(t.nsecsElapsed() / 1e6);
    }

    const double open = percentile(openOurs, 0.5), bopen = percentile(openBase, 0.5);
    const double p50 = percentile(framesOurs, 0.5), p99 = percentile(framesOurs, 0.99);
    const double bp99 = percentile(framesBase, 0.99);
    std::printf("open %.2f ms (baseline %.2f ms); frame p50 %.3f ms p99 %.3f ms over %zu frames; baseline p50 %.3f "
                "ms p99 %.3f ms; idle floor p50 %.3f ms p99 %.3f ms\n",
                open, bopen, p50, p99, framesOurs.size() / kRounds, percentile(framesBase, 0.5), bp99,
                percentile(floor, 0.5), percentile(floor, 0.99));
    std::printf("metric conversation_open_ms %.2f ms\n", open);
    bench::printRatio("conversation_open_ratio", openPairs);
    std::printf("metric conversation_frame_p99_ms %.3f ms\n", p99);
    bench::printRatio("conversation_frame_p99_ratio", framePairs);
    std::printf("metric conversation_frame_idle_p99_ms %.3f ms\n", percentile(floor, 0.99));
    std::printf("metric conversation_frame_p99_above_idle_ms %.3f ms\n", std::max(0.0, p99 - percentile(floor, 0.99)));
    std::printf("metric conversation_live_rows %d rows\n", liveRows);
    std::printf("metric conversation_live_widgets %d widgets\n", liveWidgets);
    std::printf("metric conversation_live_widgets_1600px %d widgets\n", tall.liveWidgets);
    std::printf("metric incoming_list_ms %.3f ms\n",
                std::max(0.0, percentile(incoming, 0.99) - percentile(idleIncoming, 0.99)));
    std::printf("metric conversation_rss_mb %.1f MB\n", rss);
    // The list's side of an older page at 1k, 10k and 50k held, above the idle frame.
    std::vector<double> idlePage;
    for (int i = 0; i < kPageSamples; ++i) {
        QElapsedTimer t;
        t.start();
        idle.render(&target);
        idlePage.push_back(t.nsecsElapsed() / 1e6);
    }
    const double idleMedian = percentile(idlePage, 0.5);
    double atOneK = 0;
    for (int held : {1000, 10000, 50000}) {
        const double ms = std::max(0.0, percentile(pageArrivals(all, chat, target, held), 0.5) - idleMedian);
        if (held == 1000)
            atOneK = ms;
        std::printf("metric conversation_list_page_ms_%dk %.3f ms\n", held / 1000, ms);
        if (held != 1000)
            std::printf("metric conversation_list_page_%dk_over_1k %.2f x\n", held / 1000,
                        atOneK > 0 ? ms / atOneK : 0.0);
    }
    double shellP50 = 0, shellP99 = 0, shellIdle99 = 0;
    if (!incomingInShell(&shellP50, &shellP99, &shellIdle99))
        return 1;
    std::printf("metric incoming_ui_p50_ms %.3f ms\n", shellP50);
    std::printf("metric incoming_ui_idle_p99_ms %.3f ms\n", shellIdle99);
    std::printf("metric incoming_ui_ms %.3f ms\n", std::max(0.0, shellP99 - shellIdle99));
    return bench::alsoAtScale2(0);
}
