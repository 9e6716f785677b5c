// An hour of use compressed into a few minutes: the whole root view of the program (its
// theme and style, the shell, the chat list, an open conversation) over a real QClient with
// its store on disk, online over a real WebSocket to the local test server, which runs in a
// process of its own (bench/session_world.h) so that this process's memory is the
// client's. Over the hour 10,000 messages arrive in 100 chats, a share of them in the open
// chat; the person at the keyboard opens chats from the top of the list, scrolls the
// conversation up into its history and back, scrolls the chat list, and types and sends
// messages key by key; reads are reported as the window is in the foreground, and the
// others type and read too.
//
// Measured: the resident memory, sampled once a compressed minute; its growth after minute
// 2 (the sample at 2/60 of the compressed hour, when the start-up and the first chat are
// behind, to the end); and the UI thread's longest block (the lateness of a 1 ms timer on
// its event loop) beside its idle floor, the same probe with the application idle (online,
// a chat open, nothing arriving, nobody typing), taken before and after the hour in the
// same run. The baseline for the memory is a bare QApplication showing an empty window of
// the same size, in a process of its own, doing nothing. The decoded-image cache fills up
// to its bound as photos are seen; its part of the growth is printed apart.
//
// QUORVEL_BENCH_SESSION_SECONDS sets the length of the compressed hour (default 160 s,
// about three minutes a run with the idle floors); a shorter one sends proportionally fewer
// messages, at the same rate. The run fails when a message sent either way is not seen on
// the other side; the tests run it shortened (session_long_run).

#include "session_world.h"

#include "../tests/client_access.h"
#include "core/app.h"
#include "core/chat_controller.h"
#include "core/format.h"
#include "core/prefs.h"
#include "ui/nav.h"
#include "ui/screens/chats/chat_list_model.h"
#include "ui/screens/chats/chat_list_view.h"
#include "ui/screens/chats/chats_screen.h"
#include "ui/screens/conversation/chat_screen.h"
#include "ui/screens/conversation/message_list.h"
#include "ui/screens/shell/root_view.h"
#include "ui/widgets/sounds.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QTest>
#include <QWheelEvent>

#include "bench_client.h"
#include "bench_pairs.h"
#include "bench_shell.h"
#include "bench_ui.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace {

constexpr double kDefaultHourS = 160;
constexpr int kHourMessages = 10000; // over the full-length compressed hour
constexpr int kTickMs = 50;          // the driver's step: traffic, one key, one wheel notch
constexpr double kOpenShare = 0.3;   // of the traffic, into the open chat
constexpr int kIdleParts = 12;       // each idle floor lasts the hour over this
constexpr int kSettleMs = 2000;      // read marks, acks and store writes after a burst
const QSize kWindow(1120, 740);

double rssMb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.value(1).toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The anonymous, file-backed and shared parts of the resident memory.
QByteArray rssKinds()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QByteArray out;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("RssAnon:") || line.startsWith("RssFile:") || line.startsWith("RssShmem:"))
            out += (out.isEmpty() ? "" : ", ") + line.simplified();
    return out;
}

// The bare side of the memory: an empty window of the same size, shown and painted.
int runBare(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget w;
    w.resize(kWindow);
    w.show();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::printf("rss %.2f\n", rssMb());
    return 0;
}

double bareRssMb()
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare")});
    if (!p.waitForFinished(30000))
        return 0;
    const QByteArray out = p.readAllStandardOutput();
    const qsizetype at = out.indexOf("rss ");
    return at < 0 ? 0 : out.mid(at + 4).trimmed().toDouble();
}

// How late a 1 ms timer fires: the longest wait of the event loop, and a histogram in
// tenths of a millisecond for the tail. What the user was doing labels each wait.
class Lateness {
public:
    Lateness()
    {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start(const char *label = "idle")
    {
        _max = 0;
        _bins.assign(kBins, 0);
        _byLabel.clear();
        _label = label;
        _since.start();
        _timer.start();
    }
    void label(const char *l) { _label = l; }
    void stop()
    {
        tick();
        _timer.stop();
    }
    double maxMs() const { return _max; }
    double percentileMs(double q) const
    {
        qint64 total = 0;
        for (qint64 n : _bins)
            total += n;
        qint64 seen = 0;
        for (int i = 0; i < kBins; ++i)
            if ((seen += _bins[i]) >= qint64(q * double(total)))
                return i / 10.0;
        return kBins / 10.0;
    }
    const std::map<QByteArray, double> &byLabel() const { return _byLabel; }

private:
    static constexpr int kBins = 100000; // up to 10 s
    void tick()
    {
        // The interval itself is no lateness.
        const double late = std::max(0.0, _since.nsecsElapsed() / 1e6 - 1.0);
        _since.restart();
        _max = std::max(_max, late);
        ++_bins[std::min(kBins - 1, int(late * 10))];
        double &l = _byLabel[_label];
        l = std::max(l, late);
    }

    QTimer _timer;
    QElapsedTimer _since;
    double _max = 0;
    std::vector<qint64> _bins;
    std::map<QByteArray, double> _byLabel;
    QByteArray _label;
};

} // namespace

namespace {

using conversation::ChatScreen;

// The person at the keyboard and the rest of the world, one step every kTickMs.
class Session {
public:
    Session(QuorvelApp &root, QClient &client, bench::ServerProcess &server, Lateness &probe, double hourS,
            int messages)
        : _root(root),
          _client(client),
          _server(server),
          _probe(probe),
          _hourS(hourS),
          _messages(messages),
          _random(1216)
    {
        for (const Chat &c : client.mainChats())
            _chats.append(c.id);
        QObject::connect(&client, &QClient::appEvent, &root, [this](const AppEvent &e) {
            if (std::holds_alternative<IncomingMessage>(e))
                ++received;
        });
    }

    int chats() const { return int(_chats.size()); }
    int sent() const { return _sent; }

    ChatScreen *screen() const
    {
        QWidget *w = _root.shell()->chatWidget();
        if (!w)
            return nullptr;
        if (auto *s = qobject_cast<ChatScreen *>(w))
            return s;
        return w->findChild<ChatScreen *>();
    }
    chats::ChatsScreen *chatList() const
    {
        QWidget *pane = _root.shell()->listPane();
        if (auto *s = qobject_cast<chats::ChatsScreen *>(pane))
            return s;
        return pane ? pane->findChild<chats::ChatsScreen *>() : nullptr;
    }

    // Taps one of the rows at the top of the list, not the open chat; false when none is there.
    bool openFromList(int within)
    {
        chats::ChatsScreen *list = chatList();
        if (!list)
            return false;
        chats::ChatListModel *model = list->model();
        const int first = model->hasArchiveRow() ? 1 : 0;
        const int rows = std::min(model->rowCount(), first + within);
        if (rows <= first)
            return false;
        for (int tries = 0; tries < 8; ++tries) {
            const int row = first + int(_random.bounded(quint32(rows - first)));
            const qint64 id = model->chatIdAt(row);
            if (id && _root.nav()->chat() != id) {
                list->listView()->tap(model->index(row));
                ++opened;
                return true;
            }
        }
        return false;
    }

    // The compressed hour, in the event loop.
    void run()
    {
        QEventLoop loop;
        QTimer step;
        step.setTimerType(Qt::PreciseTimer);
        QObject::connect(&step, &QTimer::timeout, &loop, [&] {
            const double s = _clock.nsecsElapsed() / 1e9;
            if (s >= _hourS) {
                loop.quit();
                return;
            }
            tick(s);
        });
        _clock.start();
        sample();
        _probe.start("reading");
        step.start(kTickMs);
        loop.exec();
        step.stop();
        _probe.stop();
        traffic(_hourS); // what is left of the hour's messages
    }

    std::vector<double> rss;    // one a compressed minute, the start first
    std::vector<double> images; // MiB in the decoded-image cache, alike
    std::vector<int> widgets;   // live widgets of the application, alike
    int received = 0;           // incoming messages announced by the client
    int opened = 0, keys = 0, typedMessages = 0, wheelSteps = 0;

private:
    double minuteS() const { return _hourS / 60.0; }

    void sample()
    {
        rss.push_back(rssMb());
        images.push_back(_client.files() ? double(_client.files()->images().bytes()) / (1024.0 * 1024.0) : 0);
        widgets.push_back(int(QApplication::allWidgets().size()));
    }

    void tick(double s)
    {
        const int minute = int(s / minuteS());
        while (int(rss.size()) <= minute && rss.size() <= 60)
            sample();
        traffic(s);
        if (minute != _minute) {
            _minute = minute;
            _step = 0;
            _typed = 0;
        }
        act(minute, _step++);
    }

    // The messages due by `s` seconds into the hour, at an even rate: a share into the
    // open chat, the rest over all chats, a few of them much busier than the others.
    void traffic(double s)
    {
        const int due = std::min(_messages, int(std::lround(_messages * s / _hourS)));
        std::map<qint64, int> batch;
        const std::optional<qint64> open = _root.nav()->chat();
        for (; _sent < due; ++_sent) {
            const double u = _random.generateDouble();
            if (open && u < kOpenShare) {
                ++batch[*open];
            } else {
                const double v = _random.generateDouble();
                ++batch[_chats[std::min(int(_chats.size()) - 1, int(v * v * double(_chats.size())))]];
            }
        }
        for (const auto &[chat, n] : batch)
            _server.send("m " + QByteArray::number(chat) + ' ' + QByteArray::number(n));
    }

    // What the user does in a compressed minute, by its number: opens a chat near the top,
    // scrolls up into the history, comes back down, types a message, scrolls the chat
    // list, types again. The others type and read in the open chat each minute.
    void act(int minute, int step)
    {
        const std::optional<qint64> open = _root.nav()->chat();
        if (open && step == 5)
            _server.send("t " + QByteArray::number(*open));
        if (open && step == 20)
            _server.send("r " + QByteArray::number(*open));
        switch (minute % 6) {
        case 0:
            _probe.label(step == 0 ? "open" : "reading");
            if (step == 0)
                openFromList(8);
            break;
        case 1:
            _probe.label("scroll");
            if (step < 30)
                wheel(120);
            break;
        case 2:
            _probe.label("scroll");
            scrollDown(step);
            break;
        case 4:
            _probe.label("list");
            if (step < 20)
                wheelList(step < 10 ? -120 : 120);
            break;
        default:
            _probe.label("typing");
            type(minute, step);
        }
    }

    void wheel(int delta)
    {
        ChatScreen *s = screen();
        if (!s || !s->list())
            return;
        conversation::MessageList *list = s->list();
        const QPointF at(list->width() / 2.0, list->height() / 2.0);
        QWheelEvent e(at, list->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(list, &e);
        ++wheelSteps;
    }

    void scrollDown(int step)
    {
        ChatScreen *s = screen();
        if (!s || s->atBottom())
            return;
        if (step < 40) {
            wheel(-120);
            return;
        }
        // Still far up: the button that goes to the bottom.
        auto *down = s->findChild<QAbstractButton *>(QStringLiteral("toBottom"));
        if (down && down->isVisible() && step % 10 == 0)
            QTest::mouseClick(down, Qt::LeftButton);
    }

    void wheelList(int delta)
    {
        chats::ChatsScreen *list = chatList();
        if (!list)
            return;
        QWidget *vp = list->listView()->viewport();
        const QPointF at(vp->width() / 2.0, vp->height() / 2.0);
        QWheelEvent e(at, vp->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(vp, &e);
        ++wheelSteps;
    }

    // QTest knows the keys of ASCII letters only; other letters come as text, as an input
    // method sends them.
    static void typeChar(QWidget *field, QChar c)
    {
        if (c.unicode() < 128) {
            QTest::keyClicks(field, QString(c));
            return;
        }
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(field, &release);
    }

    // One key a step: a click into the field first, Enter after the last letter.
    void type(int minute, int step)
    {
        static const QStringList texts{
                QStringLiteral("Sounds good, see you there"),
                QStringLiteral("Can you send me the file again?"),
                QStringLiteral("Привет! Как дела у команды?"),
                QStringLiteral("I will check it in the evening and write back"),
                QStringLiteral("**Done**, thanks a lot"),
        };
        ChatScreen *s = screen();
        QWidget *field = s ? s->findChild<QWidget *>(QStringLiteral("qvComposerField")) : nullptr;
        if (!field || !field->isVisible())
            return;
        const QString &text = texts[(minute / 3) % texts.size()];
        if (step == 0) {
            QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, QPoint(10, field->height() / 2));
            return;
        }
        if (_typed < text.size()) {
            typeChar(field, text[_typed++]);
            ++keys;
        } else if (_typed == text.size()) {
            ++_typed;
            QTest::keyClick(field, Qt::Key_Return);
            ++typedMessages;
        }
    }

    QuorvelApp &_root;
    QClient &_client;
    bench::ServerProcess &_server;
    Lateness &_probe;
    const double _hourS;
    const int _messages;
    QRandomGenerator _random;
    QList<qint64> _chats;
    QElapsedTimer _clock;
    int _sent = 0;
    int _minute = -1, _step = 0, _typed = 0;
};

// The same probe with nothing to do but the application's own timers.
double idleFloor(Lateness &probe, double seconds)
{
    probe.start("idle");
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < qint64(seconds * 1000))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    probe.stop();
    return probe.maxMs();
}

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

} // namespace

int main(int argc, char **argv)
{
    if (const int exitCode = bench::openProgram(argc, argv); exitCode >= 0)
        return exitCode;
    if (argc > 1 && qstrcmp(argv[1], "--bare") == 0)
        return runBare(argc, argv);
    bool ok = false;
    double hourS = qEnvironmentVariable("QUORVEL_BENCH_SESSION_SECONDS").toDouble(&ok);
    if (!ok || hourS < 6)
        hourS = kDefaultHourS;
    const int messages = int(std::lround(kHourMessages * std::min(1.0, hourS / kDefaultHourS)));

    QApplication app(argc, argv);
    const double bare = bareRssMb();
    bench::ServerProcess server;
    if (!server.start()) {
        std::fprintf(stderr, "bench_session: the server process did not come up\n");
        return 1;
    }

    // As the program starts: preferences, language, date data, the client, the root view.
    QTemporaryDir dir;
    std::unique_ptr<Prefs> prefs = Prefs::loadFile(dir.filePath(QStringLiteral("prefs.ini")));
    bench::prepareRun(prefs.get());
    BenchDevice device;
    ClientOptions options;
    options.dataDir = dir.filePath(QStringLiteral("data"));
    options.server = server.url();
    QClient client(prefs.get(), &device, options);
    app::setClient(&client);
    bench::RootRig rig(client, prefs.get(), kWindow);
    std::unique_ptr<QuorvelApp> &root = rig.root;
    app::spawn(QStringLiteral("init"), client.init());
    const bool up = spinUntil(
            [&] {
                return root->shell()->page() == shell::Page::Chats && client.mainChats().size() >= 100
                        && client.conn() == ConnState::online;
            },
            60000);
    if (!up) {
        std::fprintf(stderr, "bench_session: the account never showed its 100 chats online\n");
        server.quit();
        return 1;
    }

    Lateness probe;
    Session session(*root, client, server, probe, hourS, messages);
    if (!session.openFromList(1) || !spinUntil([&] { return session.screen() != nullptr; }, 10000)) {
        std::fprintf(stderr, "bench_session: no conversation opened\n");
        server.quit();
        return 1;
    }
    settle(kSettleMs);
    const double idleBefore = idleFloor(probe, hourS / kIdleParts);

    session.run();
    const double blockMax = probe.maxMs();
    const double blockP99 = probe.percentileMs(0.99), blockP999 = probe.percentileMs(0.999);
    const std::map<QByteArray, double> byLabel = probe.byLabel();
    const bool drained = spinUntil([&] { return session.received >= session.sent(); }, 60000);
    settle(kSettleMs);
    const double rssEnd = rssMb();
    const int widgetsEnd = int(QApplication::allWidgets().size());
    const double idleAfter = idleFloor(probe, hourS / kIdleParts);
    const double idle = std::max(idleBefore, idleAfter);
    // Every message the user sent reaches the server, once the outbox has had its time.
    std::array<int, 4> stats = server.stats();
    const bool posted = spinUntil(
            [&] {
                if (stats[1] >= session.typedMessages)
                    return true;
                stats = server.stats();
                return false;
            },
            30000);

    int windowRows = 0;
    const auto &controllers = inside(client).controllers();
    controllers.forEach(
            [&](qint64, const std::shared_ptr<ChatController> &c) { windowRows += int(c->messages().size()); });
    const int images = client.files() ? client.files()->images().count() : 0;
    const double imageMb = client.files() ? double(client.files()->images().bytes()) / (1024.0 * 1024.0) : 0;
    const QByteArray kinds = rssKinds();
    malloc_trim(0);
    const double rssTrimmed = rssMb();
    server.quit();

    // "Minute 2" of the hour: the sample taken 2/60 of the compressed hour into it.
    const double rssStart = session.rss.front();
    const double rssMinute2 = session.rss.size() > 2 ? session.rss[2] : rssStart;
    std::printf("compressed hour %.0f s: %d messages sent over %zu chats, %d announced%s; the user opened %d chats, "
                "scrolled %d wheel steps, typed %d keys and sent %d messages\n",
                hourS, session.sent(), size_t(session.chats()), session.received, drained ? "" : " (NOT ALL)",
                session.opened, session.wheelSteps, session.keys, session.typedMessages);
    std::printf("server saw %d read marks, %d messages posted%s, %d typing frames, %d delivery acks\n", stats[0],
                stats[1], posted ? "" : " (NOT ALL)", stats[2], stats[3]);
    std::printf("rss by compressed minute (MiB):");
    for (size_t i = 0; i < session.rss.size(); i += 5)
        std::printf(" %zu:%.1f", i, session.rss[i]);
    std::printf(" end:%.1f (%s); after malloc_trim %.1f\n", rssEnd, kinds.constData(), rssTrimmed);
    std::printf("live widgets: %d at the start, %d at minute 2, %d at the end; %d chat windows holding %d messages; "
                "%d decoded images cached (%.1f MiB)\n",
                session.widgets.front(), session.widgets.size() > 2 ? session.widgets[2] : 0, widgetsEnd,
                int(controllers.size()), windowRows, images, imageMb);
    std::printf("ui block: max %.1f ms, p99 %.2f ms, p99.9 %.2f ms; by activity:", blockMax, blockP99, blockP999);
    for (const auto &[label, ms] : byLabel)
        std::printf(" %s %.1f", label.constData(), ms);
    std::printf("; idle floor %.1f ms before, %.1f ms after\n", idleBefore, idleAfter);
    std::printf("metric session_rss_bare_mb %.1f MiB\n", bare);
    std::printf("metric session_rss_start_mb %.1f MiB\n", rssStart);
    std::printf("metric session_rss_end_mb %.1f MiB\n", rssEnd);
    std::printf("metric session_rss_growth_mb %.1f MiB\n", rssEnd - rssMinute2);
    // The decoded-image cache is bounded (ImageCache); what it holds at the end is part of
    // the growth, shown apart so that the rest can be read.
    const double imagesMinute2 = session.images.size() > 2 ? session.images[2] : 0;
    std::printf("metric session_image_cache_mb %.1f MiB\n", imageMb);
    std::printf("metric session_rss_growth_without_images_mb %.1f MiB\n",
                rssEnd - rssMinute2 - (imageMb - imagesMinute2));
    std::printf("metric session_ui_block_max_ms %.1f ms\n", blockMax);
    std::printf("metric session_ui_block_idle_ms %.1f ms\n", idle);
    root.reset();
    return bench::alsoAtScale2(drained && posted ? 0 : 1);
}
