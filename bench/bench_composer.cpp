// Typing realistic messages (20 to 150 characters, some over two or three lines, some
// markup and emoji) into the composer of a conversation open in the running program: the
// whole root view over a client signed in against the test server in its own process
// (bench_shell.h), with its store, 1,000 chats (100 from the server, 900 of its own) and
// the conversation of one of the server's groups open. The time per keystroke with the
// composer's draft and typing bookkeeping, everything that listens to them in the shell,
// and the repaint of the window on screen, beside a bare QPlainTextEdit of the field's
// size in a window of its own receiving the same key events, the two alternating run by
// run in one process. Between messages both fields are cleared, as a send clears the
// composer. The ratio is bare / ours (1 means no cost on top of the bare field), the
// median of the alternated runs' ratios.

#include "bench_pairs.h"
#include "bench_shell.h"
#include "bench_ui.h"

#include "core/client.h"
#include "ui/widgets/common.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <cstdio>

namespace {

constexpr int kMessages = 12; // per run
constexpr int kRuns = 10;
constexpr int kChats = 1000;

// One message's keys: a key event carries a whole character (an emoji is one event);
// "\n" stands for Shift+Return, a new line in the field.
QStringList messageKeys(int index)
{
    static const QStringList words{QStringLiteral("hello"),  QStringLiteral("see"),      QStringLiteral("you"),
                                   QStringLiteral("at"),     QStringLiteral("five"),     QStringLiteral("**bold**"),
                                   QStringLiteral("😀"),      QStringLiteral("tomorrow"), QStringLiteral("the"),
                                   QStringLiteral("report"), QStringLiteral("привет"),   QStringLiteral("`code`")};
    const int length = 20 + (index * 37) % 131; // 20 to 150
    QString text;
    int word = index;
    while (text.size() < length) {
        if (!text.isEmpty())
            text += (index % 3 == 0 && text.size() > length / 2 && !text.contains(u'\n')) ? u'\n' : u' ';
        text += words[word++ % words.size()];
    }
    text.truncate(length);
    QStringList out;
    for (int i = 0; i < text.size(); ++i) {
        const int n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        out.append(text.mid(i, n));
        i += n - 1;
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
        const bool newline = k == u"\n";
        const int key = newline ? Qt::Key_Return : Qt::Key_unknown;
        const Qt::KeyboardModifiers mods = newline ? Qt::ShiftModifier : Qt::NoModifier;
        QKeyEvent press(QEvent::KeyPress, key, mods, k);
        QCoreApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods, k);
        QCoreApplication::sendEvent(target, &release);
        QCoreApplication::processEvents();
    }
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    if (const int exitCode = bench::openProgram(argc, argv); exitCode >= 0)
        return exitCode;
    QApplication app(argc, argv);
    common::setAnimationsEnabled(false);
    bench::WorldRig world;
    if (!world.start())
        return 1;
    QClient &client = *world.client;
    bench::RootRig rig(client, world.prefs.get());
    if (!world.signIn() || !rig.showChats())
        return 1;
    bench::addChats(client, kChats);
    const qint64 chatId = world.firstGroup();
    if (!rig.open(chatId)) {
        std::fprintf(stderr, "the conversation did not open\n");
        return 1;
    }
    bench::settleFor(1000);
    QPlainTextEdit *field = rig.composerField();
    field->setFocus();

    QWidget bareWindow;
    auto *col = new QVBoxLayout(&bareWindow);
    col->setContentsMargins(0, 0, 0, 0);
    auto *bare = new QPlainTextEdit;
    col->addWidget(bare);
    bareWindow.resize(field->size().expandedTo(QSize(200, 40)));
    bareWindow.show();
    QCoreApplication::processEvents();

    std::vector<QStringList> messages;
    qsizetype keyCount = 0;
    for (int m = 0; m < kMessages; ++m) {
        messages.push_back(messageKeys(m));
        keyCount += messages.back().size();
    }
    auto typeAll = [&](QPlainTextEdit *into) {
        double s = 0;
        for (const QStringList &keys : messages) {
            into->clear();
            QCoreApplication::processEvents();
            s += type(into, keys);
        }
        return s;
    };
    // Warm-up of both, then alternating runs.
    typeAll(field);
    typeAll(bare);
    auto oursRun = [&] { return typeAll(field); };
    auto bareRun = [&] { return typeAll(bare); };
    const bench::Pairs pairs = bench::alternate(kRuns, bareRun, oursRun);
    field->clear();
    QCoreApplication::processEvents();
    const double perKeyUs = pairs.medianB() / double(keyCount) * 1e6;
    const double barePerKeyUs = pairs.medianA() / double(keyCount) * 1e6;
    std::printf("keys per run %lld, runs %d, bare %.1f us per key\n", qlonglong(keyCount), kRuns, barePerKeyUs);
    std::printf("metric composer_key_us %.2f us\n", perKeyUs);
    bench::printRatio("composer_key_ratio", pairs);
    return bench::alsoAtScale2(0);
}
