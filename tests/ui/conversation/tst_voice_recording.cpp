// The voice recording's states from start to send or discard, with a fake recorder, timer
// and clock: the time and the "voice" notices, the 800 ms and 200-byte rules, failures to
// start and later failures, and the composer going away.
#include "../../task_wait.h"
#include "ui/screens/conversation/voice_recording.h"

#include "core/format.h"
#include "core/media_prep.h"

#include "voice_rig.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTest>

using namespace voice_recording;

namespace {

// Runs a voice recording against a rig that records the typing notices, toasts and sent notes it
// causes, and that moves time only when told to. Most outcomes sit in one table: a row prepares
// the recorder, lists the steps, and gives the expected notices, toasts, duration and file. Cases
// that need a look between two steps, such as a start still in progress or a recorder used twice,
// have tests of their own. A recording has to be started before ticks or failures mean anything,
// and the work a step spawns must be drained before its result is read.
const QString kVoice = QStringLiteral("voice");
const QString kCancel = QStringLiteral("cancel");

// Runs what a step queued (spawned stops, deferred deletes).
void settle()
{
    // Several passes, since what runs in one pass can post more work for the next.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

} // namespace

class TstVoiceRecording : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The expected toasts are English texts, so the language is fixed before the rows are built.
    void initTestCase() { L::setLanguage(QStringLiteral("en")); }
    void scenarios_data();
    void scenarios();
    void playbackStopsBeforeTheRecorderStarts();
    void theNoteCarriesItsLevels();
    void aSecondStartWhileStartingIsIgnored();
    void composerGoesWhileTheRecorderStarts();
    void composerGoesAfterTheInputFailed();
    void theRecorderIsKeptBetweenNotes();
    void bars_data();
    void bars();
};

// One scenario is a list of steps: "start", "tick N", "clock MS", "fail", "finish",
// "cancel", "close" (the composer goes), "level DB".
void TstVoiceRecording::scenarios_data()
{
    // An empty setup leaves the fake recorder at its defaults.
    QTest::addColumn<QString>("recorderSetup"); // "deny", "no input", "stop throws", "bytes N", "no file"
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("typing");
    QTest::addColumn<QStringList>("toasts");
    // Seconds, while the ticks count in steps of 200 ms.
    QTest::addColumn<double>("sentDur"); // -1: nothing sent
    // Whether the first note's file is on disk after the last step.
    QTest::addColumn<bool>("fileKept");
    // Compared only while the recording object exists, so a row that ends in "close" does not use
    // it.
    QTest::addColumn<bool>("rowShown");

    const QString tooShort = QStringLiteral("The recording is too short");
    const QString cannot = QStringLiteral("Could not start recording");
    const QStringList voiceOnly{kVoice};
    const QStringList voiceCancel{kVoice, kCancel};
    const QStringList none;

    // 3 * 200 = 600 ms is below the 800 ms rule. The peers get no "cancel" here: only a discard or
    // a failed start sends it, and a note too short to send ends without one.
    QTest::newRow("three ticks are too short; the file goes")
            << "" << QStringList{"start", "tick 3", "finish"} << voiceOnly << QStringList{tooShort} << -1.0 << false
            << false;
    // 4 * 200 = 800 ms is exactly the limit and counts as long enough.
    QTest::newRow("four ticks are sent") << "" << QStringList{"start", "tick 4", "finish"} << voiceOnly << none << 0.8
                                         << true << false;
    QTest::newRow("199 bytes: nothing sent, nothing shown, the file goes")
            << "bytes 199" << QStringList{"start", "tick 4", "finish"} << voiceOnly << none << -1.0 << false << false;
    QTest::newRow("200 bytes are sent") << "bytes 200" << QStringList{"start", "tick 4", "finish"} << voiceOnly << none
                                        << 0.8 << true << false;
    // 14 + 1 + 29 + 1 = 45 ticks, or 9000 ms. The notices fall on ticks 15, 30 and 45, besides the
    // one at the start.
    QTest::newRow("voice at 0, 3000, 6000 and 9000 ms, none after the send")
            << "" << QStringList{"start", "tick 14", "tick 1", "tick 29", "tick 1", "finish"}
            << QStringList{kVoice, kVoice, kVoice, kVoice} << none << 9.0 << true << false;
    QTest::newRow("discard deletes and sends cancel")
            << "" << QStringList{"start", "tick 7", "cancel"} << voiceCancel << none << -1.0 << false << false;
    // No "voice" was announced, so there is nothing to cancel.
    QTest::newRow("a refused microphone only says so")
            << "deny" << QStringList{"start"} << none
            << QStringList{QStringLiteral("Allow microphone access to record voice messages")} << -1.0 << false
            << false;
    // The start throws before the peers are told anything, hence a toast but no typing notice.
    QTest::newRow("no input device: could not start, the file goes")
            << "no input" << QStringList{"start"} << none << QStringList{cannot} << -1.0 << false << false;
    // The failure comes at 999 ms on the clock, the last moment that counts as a failed start; the
    // next row shows 1000 ms being treated as a later failure. "voice" had already gone out, so
    // "cancel" must follow it.
    QTest::newRow("an input failure in the first second is a failed start")
            << "" << QStringList{"start", "tick 4", "clock 999", "fail"} << voiceCancel << QStringList{cannot} << -1.0
            << false << false;
    // The five ticks after the failure add nothing: the duration stays at 10 * 200 ms = 2.0 s, the
    // time up to which there was input.
    QTest::newRow("a later failure stops; the note can still be sent")
            << "" << QStringList{"start", "tick 10", "clock 1000", "fail", "tick 5", "finish"} << voiceOnly << none
            << 2.0 << true << false;
    // The second failure must pass unnoticed: no toast and no extra notice before the discard.
    QTest::newRow("a later failure stops; the note can still be discarded")
            << "" << QStringList{"start", "tick 10", "clock 2000", "fail", "fail", "cancel"} << voiceCancel << none
            << -1.0 << false << false;
    // The file is kept because the user has not yet chosen between sending and discarding.
    QTest::newRow("the row stays after a later failure")
            << "" << QStringList{"start", "tick 10", "clock 2000", "fail"} << voiceOnly << none << -1.0 << true << true;
    QTest::newRow("the composer's end discards")
            << "" << QStringList{"start", "tick 6", "close"} << voiceCancel << none << -1.0 << false << false;
    // What reached the disk before the stop failed is still worth sending, as long as the size
    // rule holds.
    QTest::newRow("a failed stop sends the stored file")
            << "stop throws" << QStringList{"start", "tick 5", "finish"} << voiceOnly << none << 1.0 << true << false;
    QTest::newRow("a vanished file sends nothing and says nothing")
            << "no file" << QStringList{"start", "tick 5", "finish"} << voiceOnly << none << -1.0 << false << false;
    // Without a recording both calls must return quietly, with no "cancel" for a note that was
    // never announced.
    QTest::newRow("send and discard without a recording do nothing")
            << "" << QStringList{"finish", "cancel"} << none << none << -1.0 << false << false;
}

void TstVoiceRecording::scenarios()
{
    QFETCH(QString, recorderSetup);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, typing);
    QFETCH(QStringList, toasts);
    QFETCH(double, sentDur);
    QFETCH(bool, fileKept);
    QFETCH(bool, rowShown);

    VoiceRig rig;
    // Set before the first step, so that the setup is in place when the recorder is asked to
    // start.
    rig.configure = [&](FakeRecorder &r) {
        r.allow = recorderSetup != QLatin1String("deny");
        r.throwOnStart = recorderSetup == QLatin1String("no input");
        r.throwOnStop = recorderSetup == QLatin1String("stop throws");
        // The prefix "bytes " is 6 characters long, so "bytes 199" leaves 199.
        if (recorderSetup.startsWith(QLatin1String("bytes ")))
            r.fileBytes = recorderSetup.mid(6).toLongLong();
        if (recorderSetup == QLatin1String("no file"))
            r.fileBytes = -1;
    };
    for (const QString &step : steps) {
        // The part after the first space: "14" for "tick 14", and empty for a step without an
        // argument.
        const QString arg = step.section(' ', 1);
        if (step == QLatin1String("start"))
            testwait::finish(rig.recording->startRecording());
        else if (step.startsWith(QLatin1String("tick")))
            rig.ticks(arg.toInt());
        else if (step.startsWith(QLatin1String("clock")))
            rig.now += arg.toInt();
        else if (step == QLatin1String("fail"))
            rig.recorder->emitFailed();
        else if (step == QLatin1String("finish"))
            testwait::finish(rig.recording->finishRecording());
        else if (step == QLatin1String("cancel"))
            testwait::finish(rig.recording->cancelRecording());
        else if (step == QLatin1String("close"))
            rig.recording.reset();
        else
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        // Drained after each step, so that the next one meets a finished state and not work still
        // queued.
        settle();
    }

    QCOMPARE(rig.typing, typing);
    QCOMPARE(rig.toasts, toasts);
    // A negative duration stands for no note at all; otherwise exactly one is expected.
    QCOMPARE(rig.sent.size(), sentDur < 0 ? 0 : 1);
    const QString file = rig.dir.filePath(QStringLiteral("1.m4a"));
    QCOMPARE(QFileInfo::exists(file), fileKept);
    if (sentDur >= 0) {
        const OutgoingMedia &m = rig.sent.first();
        QCOMPARE(m.kind, MediaKind::voice);
        QCOMPARE(m.localPath, file);
        QCOMPARE(m.name, QStringLiteral("voice.m4a"));
        QCOMPARE(m.mime, QStringLiteral("audio/mp4"));
        // Compared with the file on disk, so the size must be that of the finished recording.
        QCOMPARE(m.size, QFileInfo(file).size());
        QCOMPARE(m.dur, sentDur);
        QCOMPARE(m.w, 0);
        QCOMPARE(m.h, 0);
        QCOMPARE(m.thumb, QString());
    }
    // Null after "close", when only the rig's own records are left to check.
    if (rig.recording) {
        QCOMPARE(rig.recording->recording(), rowShown);
        // A refused or failed start must clear this flag too, or later starts would be ignored.
        QVERIFY(!rig.recording->starting());
        // Timers and levels stop with the row (and with a later failure).
        if (!rowShown || rig.recording->inputStopped()) {
            // A refused start may leave no ticker at all; an existing one must have let go of its
            // callback.
            QVERIFY(!rig.ticker || !rig.ticker->tick);
            const int ms = rig.recording->elapsedMs();
            // Ticks sent now must reach nobody, so the time stands still.
            rig.ticks(3);
            QCOMPARE(rig.recording->elapsedMs(), ms);
        }
    }
}

void TstVoiceRecording::playbackStopsBeforeTheRecorderStarts()
{
    VoiceRig rig;
    testwait::finish(rig.recording->startRecording());
    // Playback has to end first, or the microphone would pick up the note being played.
    QCOMPARE(rig.log, (QStringList{"stop playback", "record"}));
    // The fixed settings reach the recorder, and the ticker runs at 200 ms.
    QCOMPARE(rig.recorder->settings.note.sampleRate, 44100);
    QCOMPARE(rig.recorder->settings.note.channels, 1);
    QCOMPARE(rig.recorder->settings.note.bitRate, 48000);
    QCOMPARE(rig.recorder->settings.levelIntervalMs, 100);
    QCOMPARE(rig.ticker->interval, 200);
    QCOMPARE(rig.recording->recordPath(), std::optional<QString>(rig.dir.filePath(QStringLiteral("1.m4a"))));
}

void TstVoiceRecording::theNoteCarriesItsLevels()
{
    VoiceRig rig;
    testwait::finish(rig.recording->startRecording());
    int changes = 0;
    connect(rig.recording.get(), &VoiceRecording::changed, this, [&] { ++changes; });
    // Ordinary readings mixed with two that cannot be drawn or encoded: negative infinity and
    // not-a-number are both stored as -160, the others unchanged.
    const QList<double> readings{-12.5, -std::numeric_limits<double>::infinity(), std::nan(""), 0, -49};
    for (double db : readings)
        rig.recorder->emitLevel(db);
    // Each report and each tick redraws the row.
    QCOMPARE(changes, readings.size());
    const QList<double> stored{-12.5, -160, -160, 0, -49};
    QCOMPARE(rig.recording->levels(), stored);
    // Five ticks make 1000 ms, enough to pass the 800 ms rule so that the note is sent below.
    rig.ticks(5);
    QCOMPARE(changes, readings.size() + 5);
    testwait::finish(rig.recording->finishRecording());
    QCOMPARE(rig.sent.size(), 1);
    QCOMPARE(rig.sent.first().wave, media_prep::encodeWave(stored));
    // The wave has a fixed length of 48 bytes, even with only five readings behind it.
    QCOMPARE(QByteArray::fromBase64(rig.sent.first().wave.toLatin1()).size(), 48);
    // A new recording starts with no levels and no time.
    testwait::finish(rig.recording->startRecording());
    QVERIFY(rig.recording->levels().isEmpty());
    QCOMPARE(rig.recording->elapsedMs(), 0);
}

void TstVoiceRecording::aSecondStartWhileStartingIsIgnored()
{
    VoiceRig rig;
    // The gate holds the recorder's start open until release is emitted, which gives the test a
    // moment between request and result.
    rig.configure = [](FakeRecorder &r) { r.gateStart = true; };
    QCoro::Task<> first = rig.recording->startRecording();
    QVERIFY(rig.recording->starting());
    // Finishes at once although the first start is still held, which shows that it does not wait
    // for it or queue behind it.
    testwait::finish(rig.recording->startRecording());
    QCOMPARE(rig.recorder->starts, 1);
    Q_EMIT rig.recorder->release();
    testwait::finish(std::move(first));
    QVERIFY(rig.recording->recording());
    QCOMPARE(rig.typing, QStringList{kVoice});
    // The ignored start must not have claimed a file name either.
    QCOMPARE(rig.files, 1);
}

void TstVoiceRecording::composerGoesWhileTheRecorderStarts()
{
    VoiceRig rig;
    rig.configure = [](FakeRecorder &r) { r.gateStart = true; };
    QCoro::Task<> start = rig.recording->startRecording();
    FakeRecorder *recorder = rig.recorder;
    // Turns null when the recorder is deleted, so its lifetime can be checked without touching it.
    QPointer<FakeRecorder> alive(recorder);
    // Destroys the recording while its start is suspended. The coroutine must not use the object
    // when it resumes.
    rig.recording.reset();
    // The recorder outlives the composer until its start has finished, then stops.
    QVERIFY(alive);
    Q_EMIT recorder->release();
    testwait::finish(std::move(start));
    settle();
    QVERIFY(!alive);
    QVERIFY(!QFileInfo::exists(rig.dir.filePath(QStringLiteral("1.m4a"))));
    // The start never completed for the composer, so neither "voice" nor "cancel" may go out.
    QVERIFY(rig.typing.isEmpty());
    QVERIFY(rig.toasts.isEmpty());
}

void TstVoiceRecording::composerGoesAfterTheInputFailed()
{
    VoiceRig rig;
    testwait::finish(rig.recording->startRecording());
    rig.ticks(10);
    // Well past the first second, so the failure stops the recorder but leaves the note waiting
    // for a decision.
    rig.now = 5000;
    rig.recorder->emitFailed();
    settle();
    QCOMPARE(rig.recorder->stops, 1);
    rig.recording.reset();
    settle();
    // The recorder has stopped already, yet the composer's end still has to cancel and delete the
    // waiting note.
    QCOMPARE(rig.typing, (QStringList{kVoice, kCancel}));
    QVERIFY(!QFileInfo::exists(rig.dir.filePath(QStringLiteral("1.m4a"))));
}

void TstVoiceRecording::theRecorderIsKeptBetweenNotes()
{
    VoiceRig rig;
    testwait::finish(rig.recording->startRecording());
    AudioRecorder *first = rig.recording->recorder();
    testwait::finish(rig.recording->cancelRecording());
    testwait::finish(rig.recording->startRecording());
    // The same object serves both notes, so its start count reaches 2.
    QCOMPARE(rig.recording->recorder(), first);
    QCOMPARE(rig.recorder->starts, 2);
    // Each note gets a file of its own.
    QCOMPARE(rig.recording->recordPath(), std::optional<QString>(rig.dir.filePath(QStringLiteral("2.m4a"))));
}

void TstVoiceRecording::bars_data()
{
    QTest::addColumn<double>("level");
    QTest::addColumn<double>("height");
    QTest::newRow("-160") << -160.0 << 4.0;
    QTest::newRow("-50") << -50.0 << 4.0;
    // The height runs in a straight line from 4 px at -50 to 26 px at 0, clamped outside: -25 lies
    // halfway, 4 + 22 / 2 = 15, and -5 gives 4 + 22 * 0.9 = 23.8.
    QTest::newRow("-25") << -25.0 << 15.0;
    QTest::newRow("-5") << -5.0 << 23.8;
    QTest::newRow("0") << 0.0 << 26.0;
    QTest::newRow("+6") << 6.0 << 26.0;
}

void TstVoiceRecording::bars()
{
    QFETCH(double, level);
    QFETCH(double, height);
    QVERIFY(qAbs(barHeight(level) - height) < 1e-9);
    QList<double> levels;
    for (int i = 0; i < 45; ++i)
        levels.append(-i);
    // Of the levels 0 to -44 the newest 40 remain, so the first shown is the one at index 5. Fewer
    // than 40 come back unchanged.
    const QList<double> shown = shownLevels(levels);
    QCOMPARE(shown.size(), 40);
    QCOMPARE(shown.first(), -5.0);
    QCOMPARE(shown.last(), -44.0);
    QCOMPARE(shownLevels(levels.mid(0, 3)), levels.mid(0, 3));
}

QTEST_MAIN(TstVoiceRecording)
#include "tst_voice_recording.moc"
// The fakes of the rig are QObjects too.
#include "moc_voice_rig.cpp"
