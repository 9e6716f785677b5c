// Typing realistic messages (20 to 150 characters, some over two or three lines, some
// markup and emoji) into the composer of a real QClient (online against the local test
// server, with its store, 1,000 chats and the chat list listening, the application's
// style installed): the time per keystroke with the composer's draft and typing
// bookkeeping and the field's repaint, beside a bare QPlainTextEdit receiving the same
// key events, the two alternating run by run in one process. Between messages both
// fields are cleared, as a send clears the composer. The ratio is bare / ours (1 means no cost on top of the bare field), the
// median of the alternated runs' ratios.

#include "bench_client.h"
#include "bench_pairs.h"
#include "bench_ui.h"

#include "../tests/client_access.h"
#include "core/client.h"
#include "core/prefs.h"
#include "ui/screens/chats/chat_list_model.h"
#include "ui/screens/conversation/composer.h"
#include "ui/widgets/timings.h"

#include "testserver.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTemporaryDir>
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    common::setAnimationsEnabled(false);
    bench::installAppStyle();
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

    // The rest of the account's 1,000 chats, and the chat list listening to them.
    for (int i = 1; i < kChats; ++i) {
        Chat c;
        c.id = 900000 + i;
        c.type = QStringLiteral("group");
        c.title = QStringLiteral("Team %1").arg(i);
        Message m;
        m.id = i;
        m.chatId = c.id;
        m.date = QDateTime::currentMSecsSinceEpoch() - qint64(i) * 31536000LL;
        m.text = QStringLiteral("The last message of chat %1").arg(i);
        c.lastMessage = m;
        inside(client).chats().set(c.id, c);
    }
    Q_EMIT client.chatsReset();

    QWidget window;
    window.resize(720, 600);
    auto *col = new QVBoxLayout(&window);
    UiContext ui;
    ui.client = &client;
    chats::ChatListModel list(ui, false);
    auto *composer = new Composer(ui, client.controller(chatId));
    auto *bare = new QPlainTextEdit;
    col->addWidget(bare);
    col->addWidget(composer);
    window.show();
    QCoreApplication::processEvents();

    std::vector<QStringList> messages;
    qsizetype keyCount = 0;
    for (int m = 0; m < kMessages; ++m) {
        messages.push_back(messageKeys(m));
        keyCount += messages.back().size();
    }
    auto typeAll = [&](QPlainTextEdit *field, QWidget *target) {
        double s = 0;
        for (const QStringList &keys : messages) {
            field->clear();
            QCoreApplication::processEvents();
            s += type(target, keys);
        }
        return s;
    };
    // Warm-up of both, then alternating runs.
    typeAll(composer->field(), composer->field());
    typeAll(bare, bare);
    auto oursRun = [&] { return typeAll(composer->field(), composer->field()); };
    auto bareRun = [&] { return typeAll(bare, bare); };
    const bench::Pairs pairs = bench::alternate(kRuns, bareRun, oursRun);
    const double perKeyUs = pairs.medianB() / double(keyCount) * 1e6;
    const double barePerKeyUs = pairs.medianA() / double(keyCount) * 1e6;
    std::printf("keys per run %lld, runs %d, bare %.1f us per key\n", qlonglong(keyCount), kRuns, barePerKeyUs);
    std::printf("metric composer_key_us %.2f us\n", perKeyUs);
    bench::printRatio("composer_key_ratio", pairs);
    delete composer;
    return 0;
}
