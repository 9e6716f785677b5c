// Typing 2,000 characters with markup and emoji into the composer of a real QClient
// (online against the local test server, with its store): the time per keystroke with
// the composer's draft and typing bookkeeping and the field's repaint, beside a bare
// QPlainTextEdit receiving the same key events, the two alternating run by run in one
// process. The ratio is bare / ours (1 means no cost on top of the bare field), the
// median of the alternated runs' ratios.

#include "bench_client.h"
#include "bench_pairs.h"

#include "../tests/client_access.h"
#include "core/client.h"
#include "core/prefs.h"
#include "ui/screens/conversation/composer.h"
#include "ui/widgets/timings.h"

#include "testserver.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>

namespace {

constexpr int kChars = 2000;
constexpr int kRuns = 6;

// The keys of one run: words, markup markers and emoji (one event per emoji, as a key
// event carries a whole character).
QStringList keys()
{
    const QString pattern = QString::fromUtf8("Hello **bold** and __it__ 😀 ~~x~~ `code` ❤️ ");
    QStringList out;
    int units = 0;
    while (units < kChars) {
        for (int i = 0; i < pattern.size() && units < kChars; ++i) {
            int n = pattern[i].isHighSurrogate() ? 2 : 1;
            if (i + 1 < pattern.size() && pattern[i + 1] == QChar(0xFE0F))
                ++n;
            out.append(pattern.mid(i, n));
            units += n;
            i += n - 1;
        }
    }
    return out;
}

// Seconds to type every key into `target`, the event loop run after each key so that
// layout, repaint and queued work count.
double type(QWidget *target, const QStringList &keys)
{
    QElapsedTimer t;
    t.start();
    for (const QString &k : keys) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, k);
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, k);
        QCoreApplication::sendEvent(target, &release);
        QCoreApplication::processEvents();
    }
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    common::setAnimationsEnabled(false);
    BenchRig rig;
    if (!rig.start())
        return 1;
    testserver::TestServer &server = rig.server;
    QClient &client = *rig.client;
    const qint64 me = client.me()->id;
    const qint64 peer = server.createUser(QStringLiteral("Peer")).userId;
    const qint64 chatId = server.privateChat(peer, me);
    server.sendMessage(peer, chatId, QStringLiteral("hello"));
    if (!spinUntil([&] { return client.chats().find(chatId) != nullptr; }, 10000)) {
        std::fprintf(stderr, "the chat did not arrive\n");
        return 1;
    }

    QWidget window;
    window.resize(720, 600);
    auto *col = new QVBoxLayout(&window);
    UiContext ui;
    ui.client = &client;
    auto *composer = new Composer(ui, client.controller(chatId));
    auto *bare = new QPlainTextEdit;
    col->addWidget(bare);
    col->addWidget(composer);
    window.show();
    QCoreApplication::processEvents();

    const QStringList sequence = keys();
    // Warm-up of both, then alternating runs.
    type(composer->field(), sequence.mid(0, 200));
    type(bare, sequence.mid(0, 200));
    auto oursRun = [&] {
        composer->field()->clear();
        QCoreApplication::processEvents();
        return type(composer->field(), sequence);
    };
    auto bareRun = [&] {
        bare->clear();
        QCoreApplication::processEvents();
        return type(bare, sequence);
    };
    const bench::Pairs pairs = bench::alternate(kRuns, bareRun, oursRun);
    const double perKeyUs = pairs.medianB() / double(sequence.size()) * 1e6;
    const double barePerKeyUs = pairs.medianA() / double(sequence.size()) * 1e6;
    std::printf("keys per run %lld, runs %d, bare %.1f us per key\n", qlonglong(sequence.size()), kRuns,
                barePerKeyUs);
    std::printf("metric composer_key_us %.2f us\n", perKeyUs);
    bench::printRatio("composer_key_ratio", pairs);
    delete composer;
    return 0;
}
