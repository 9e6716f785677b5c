// The voice recorder: the encoder writes an m4a that reads back as the note's format from
// any input format, the input level in dBFS, and the recorder over a capture that the test
// feeds (start failures, a failing input, the file of a stopped recording).
#include "../task_wait.h"
#include "platform/audio_recorder.h"
#include "platform/voice_encoder.h"

#include "m4a_probe.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <cmath>
#include <numbers>

using voice::PcmFormat;

namespace {

// One AAC frame holds 1024 samples, about 23 ms at 44.1 kHz. Sound is coded in whole frames, so
// the duration checks below allow one frame of difference.
constexpr double kFrameS = 1024.0 / 44100;

// `seconds` of a sine of `amplitude` (full scale 1) in the format, all channels alike.
QByteArray sine(const PcmFormat &f, double seconds, double amplitude, double hz = 440)
{
    const qsizetype frames = qsizetype(std::llround(seconds * f.sampleRate));
    // The buffer starts uninitialized, so the loops must write exactly bytesPerFrame() bytes a
    // frame: 2 s of float stereo at 48 kHz is 96000 frames of 8 bytes.
    QByteArray out(frames * f.bytesPerFrame(), Qt::Uninitialized);
    char *p = out.data();
    for (qsizetype i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / f.sampleRate);
        for (int c = 0; c < f.channels; ++c) {
            if (f.sample == PcmFormat::Sample::Int16) {
                // Scaling by 32767 keeps an amplitude of 1 inside qint16; anything larger would
                // not fit. An amplitude of 8000.0 / 32767 therefore peaks at 8000.
                const qint16 s = qint16(std::lround(v * 32767));
                memcpy(p, &s, 2);
                p += 2;
            } else {
                const float s = float(v);
                memcpy(p, &s, 4);
                p += 4;
            }
        }
    }
    return out;
}

// Unlike sine(), the value is in the format's own units: a raw integer for 16-bit, where a
// fraction is cut off, and full scale 1 for float.
QByteArray constant(const PcmFormat &f, qsizetype frames, double value)
{
    QByteArray out;
    for (qsizetype i = 0; i < frames * f.channels; ++i) {
        if (f.sample == PcmFormat::Sample::Int16) {
            const qint16 s = qint16(value);
            out.append(reinterpret_cast<const char *>(&s), 2);
        } else {
            const float s = float(value);
            out.append(reinterpret_cast<const char *>(&s), 4);
        }
    }
    return out;
}

// A capture the test feeds by hand.
class FedCapture : public AudioCapture {
    Q_OBJECT
public:
    PcmFormat format;
    bool refuse = false;
    bool running = false;
    int stops = 0;
    QByteArray heldBack; // handed over on stop, as a real input's last buffer

    // A refusal throws before running is set, so a capture that never started still reads as not
    // running.
    PcmFormat start(int, int) override
    {
        if (refuse)
            throw RecorderError(QStringLiteral("no audio input"));
        running = true;
        return format;
    }
    // Each call is counted, even on a capture that is not running, so a test can detect a surplus
    // stop.
    void stop() override
    {
        ++stops;
        // The buffer is emptied before its content is emitted, so another stop cannot deliver it
        // twice. It goes out while running is still true.
        if (running && !heldBack.isEmpty())
            Q_EMIT data(std::exchange(heldBack, {}));
        running = false;
    }
    // Emits whether or not the capture is running, which lets a test send input after a failure
    // and see that it is ignored.
    void feed(const QByteArray &pcm) { Q_EMIT data(pcm); }
    // Leaves running alone: it turns false only through stop(), so a test can tell that the
    // recorder reacted to the failure.
    void breakDown() { Q_EMIT failed(QStringLiteral("the audio input failed")); }
};

template<typename T>
T await(QCoro::Task<T> task)
{
    return testwait::finish(std::move(task));
}

// Waits for `count` periods of a timer of `intervalMs` started now: a timer of the same
// period that was running before has fired by then, whatever the load, as timers come due
// in order.
[[nodiscard]] bool periodsPassed(int intervalMs, int count = 2)
{
    QTimer probe;
    int fired = 0;
    QObject::connect(&probe, &QTimer::timeout, [&fired] { ++fired; });
    probe.start(intervalMs);
    // False means the wait ran out before the probe fired often enough; callers must check it, or
    // a check for silence after it proves nothing.
    return testwait::until([&fired, count] { return fired >= count; });
}

} // namespace

class TstVoiceRecorder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void encoderWritesTheNoteFormat_data();
    void encoderWritesTheNoteFormat();
    void encoderRefusesAnUnwritablePath();
    void peakLevel_data();
    void peakLevel();
    void recorderEncodesWhatTheCaptureDelivers();
    void recorderStartFailures_data();
    void recorderStartFailures();
    void failingInputStopsButKeepsTheFile();
    void releasedWhileRecordingLeavesAPlayableFile();

private:
    // Shared by all tests and data rows, so each test uses file names of its own.
    QTemporaryDir _dir;
};

void TstVoiceRecorder::encoderWritesTheNoteFormat_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("isFloat");
    QTest::addColumn<int>("chunk");  // bytes per write, odd sizes cut frames in two
    QTest::addColumn<double>("rms"); // of the decoded note, from a half-scale sine
    // The RMS of a sine is its peak divided by the square root of 2: 0.5 gives about 0.354. The
    // stereo row then expects 0.354 * 2 * 0.707 = 0.5.
    const double mono = 0.5 / std::sqrt(2.0);
    // Two equal channels mix down at -3 dB each.
    const double stereo = mono * 2 / std::sqrt(2.0);
    // 4411 bytes are 2205 samples and one byte, so the second write begins in the middle of a
    // sample.
    QTest::newRow("16-bit mono 44.1 kHz, as asked") << 44100 << 1 << false << 4411 << mono;
    QTest::newRow("float stereo 48 kHz, converted") << 48000 << 2 << true << 3001 << stereo;
    QTest::newRow("16-bit mono 16 kHz, resampled") << 16000 << 1 << false << 777 << mono;
}

void TstVoiceRecorder::encoderWritesTheNoteFormat()
{
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(bool, isFloat);
    QFETCH(int, chunk);
    QFETCH(double, rms);
    const PcmFormat in{rate, channels, isFloat ? PcmFormat::Sample::Float : PcmFormat::Sample::Int16};
    // Spaces are replaced in the file name alone, before it is joined to the folder, whose path
    // must stay as it is.
    const QString path = _dir.filePath(QStringLiteral("note-%1.m4a").arg(QTest::currentDataTag()).replace(' ', '_'));
    const QByteArray pcm = sine(in, 2.0, 0.5);

    voice::VoiceEncoder enc;
    QVERIFY2(enc.open(path, in), qPrintable(enc.error()));
    // The last write is shorter: the 176400 bytes of the first row make 39 chunks of 4411 and one
    // of 4371.
    for (qsizetype at = 0; at < pcm.size(); at += chunk)
        QVERIFY(enc.write(pcm.constData() + at, std::min<qsizetype>(chunk, pcm.size() - at)));
    QVERIFY2(enc.finish(), qPrintable(enc.error()));
    QVERIFY(!enc.isOpen());
    // Counted at the output rate whatever the input: 2 s * 44100 = 88200, give or take one AAC
    // frame.
    QVERIFY(qAbs(enc.encodedSamples() - 88200) <= 1024);

    const M4aProbe p = probeM4a(path);
    QVERIFY(p.opened);
    QCOMPARE(p.codecId, int(AV_CODEC_ID_AAC));
    QCOMPARE(p.profile, FF_PROFILE_AAC_LOW);
    QCOMPARE(p.channels, 1);
    QCOMPARE(p.sampleRate, 44100);
    // The bit rate may be 10 percent off 48000, so 43200 to 52800 passes.
    QVERIFY2(qAbs(p.bitRate - 48000) <= 4800, qPrintable(QString::number(p.bitRate)));
    QVERIFY2(qAbs(p.durationS - 2.0) <= kFrameS, qPrintable(QString::number(p.durationS)));
    QCOMPARE(p.decodeErrors, 0);
    QVERIFY2(qAbs(p.decodedSamples - 88200) <= 1024, qPrintable(QString::number(p.decodedSamples)));
    // The sound survived at its level.
    QVERIFY2(qAbs(p.decodedRms - rms) < 0.03, qPrintable(QString::number(p.decodedRms)));
}

void TstVoiceRecorder::encoderRefusesAnUnwritablePath()
{
    voice::VoiceEncoder enc;
    // filePath() only builds the name; the folders in it do not exist, so the file cannot be
    // created.
    QVERIFY(!enc.open(_dir.filePath(QStringLiteral("missing/dir/note.m4a")), PcmFormat{}));
    QVERIFY(!enc.error().isEmpty());
    QVERIFY(!enc.isOpen());
    const char bytes[4] = {};
    // After a failed open, write and finish must report failure too.
    QVERIFY(!enc.write(bytes, 4));
    QVERIFY(!enc.finish());
}

void TstVoiceRecorder::peakLevel_data()
{
    QTest::addColumn<bool>("isFloat");
    QTest::addColumn<QList<double>>("samples");
    QTest::addColumn<double>("dbfs");
    // The largest magnitude counts, against a full scale of 32768: 20 * log10(8000 / 32768) =
    // -12.2472.
    QTest::newRow("16-bit 8000") << false << QList<double>{0, 8000, -300} << -12.2472;
    // The magnitude 32768 does not fit qint16, so this row catches a peak that is negated in 16
    // bits.
    QTest::newRow("16-bit negative full scale") << false << QList<double>{-32768, 5} << 0.0;
    QTest::newRow("16-bit 1") << false << QList<double>{1} << -90.309;
    QTest::newRow("float half") << true << QList<double>{0.1, -0.5} << -6.0206;
    // Float input may exceed full scale and is not clamped: 20 * log10(2) = 6.0206.
    QTest::newRow("float over full scale") << true << QList<double>{2.0} << 6.0206;
}

void TstVoiceRecorder::peakLevel()
{
    QFETCH(bool, isFloat);
    QFETCH(QList<double>, samples);
    QFETCH(double, dbfs);
    const PcmFormat f{44100, 1, isFloat ? PcmFormat::Sample::Float : PcmFormat::Sample::Int16};
    QByteArray pcm;
    for (double s : samples)
        pcm += constant(f, 1, s);
    QVERIFY(qAbs(voice::peakDbfs(pcm.constData(), pcm.size(), f) - dbfs) < 0.001);
    // Silence and no samples at all are minus infinity, which the composer stores as -160.
    const QByteArray silence = constant(f, 10, 0);
    // Compared directly, because the difference of two equal infinities is NaN and would fail the
    // tolerance check above.
    QCOMPARE(voice::peakDbfs(silence.constData(), silence.size(), f), -std::numeric_limits<double>::infinity());
    QCOMPARE(voice::peakDbfs(nullptr, 0, f), -std::numeric_limits<double>::infinity());
}

void TstVoiceRecorder::recorderEncodesWhatTheCaptureDelivers()
{
    // The recorder owns the capture; this plain pointer stays valid only as long as rec lives.
    auto *capture = new FedCapture;
    capture->format = PcmFormat{};
    VoiceRecorder rec{std::unique_ptr<AudioCapture>(capture)};
    QSignalSpy levels(&rec, &AudioRecorder::level);
    const QString path = _dir.filePath(QStringLiteral("recorded.m4a"));
    RecordSettings settings;
    settings.levelIntervalMs = 20;
    await(rec.start(path, settings));
    QVERIFY(rec.recording());
    QVERIFY(capture->running);

    // 1.5 s of a sine of amplitude 8000, then the last 0.5 s held back until the stop.
    const QByteArray pcm = sine(capture->format, 2.0, 8000.0 / 32767);
    // 66150 frames are 1.5 s at 44.1 kHz. Half of that is 33075 frames, so the cuts below fall
    // between frames.
    const qsizetype split = capture->format.bytesPerFrame() * 66150;
    capture->feed(pcm.left(split / 2));
    QVERIFY(testwait::signals(levels));
    capture->feed(pcm.mid(split / 2, split - split / 2));
    capture->heldBack = pcm.mid(split);
    QTRY_VERIFY(!levels.isEmpty());
    const double first = levels.first().first().toDouble();
    // The samples of a sine need not hit its exact peak, hence a wider tolerance than in
    // peakLevel().
    QVERIFY2(qAbs(first - (-12.2472)) < 0.01, qPrintable(QString::number(first)));
    // Intervals without input report silence.
    QTRY_VERIFY(levels.last().first().toDouble() == -std::numeric_limits<double>::infinity());

    const std::optional<QString> done = await(rec.stop());
    QCOMPARE(done, std::optional<QString>(path));
    QVERIFY(!rec.recording());
    QCOMPARE(capture->stops, 1);
    // Drops the levels from the recording itself, so an entry found after two periods can only
    // come from a timer still running.
    levels.clear();
    QVERIFY(periodsPassed(settings.levelIntervalMs));
    QVERIFY(levels.isEmpty());
    const M4aProbe p = probeM4a(path);
    QCOMPARE(p.profile, FF_PROFILE_AAC_LOW);
    // Without the buffer handed over during the stop the file would last only 1.5 s.
    QVERIFY2(qAbs(p.durationS - 2.0) <= kFrameS, qPrintable(QString::number(p.durationS)));
    // A second stop has nothing to stop.
    QCOMPARE(await(rec.stop()), std::nullopt);
}

void TstVoiceRecorder::recorderStartFailures_data()
{
    QTest::addColumn<bool>("noInput");
    QTest::addColumn<bool>("badPath");
    QTest::addColumn<bool>("inputFailsWhileOpening");
    QTest::newRow("no input device") << true << false << false;
    QTest::newRow("file cannot be created") << false << true << false;
    QTest::newRow("input fails while the file opens") << false << false << true;
}

void TstVoiceRecorder::recorderStartFailures()
{
    QFETCH(bool, noInput);
    QFETCH(bool, badPath);
    QFETCH(bool, inputFailsWhileOpening);
    auto *capture = new FedCapture;
    capture->refuse = noInput;
    VoiceRecorder rec{std::unique_ptr<AudioCapture>(capture)};
    const QString path = _dir.filePath(badPath ? QStringLiteral("nowhere/x.m4a") : QStringLiteral("failed.m4a"));
    // Two rows share failed.m4a, so a file left by the earlier one is removed.
    QFile::remove(path);
    // The coroutine reaches its captures through this closure, which is therefore a named local
    // that outlives it.
    auto task = [&]() -> QCoro::Task<bool> {
        try {
            // A QCoro task runs at once up to its first suspension, so the input can break down
            // between this call and the co_await. An exception from start() surfaces at the
            // co_await, inside the try.
            QCoro::Task<> starting = rec.start(path, {});
            if (inputFailsWhileOpening)
                capture->breakDown();
            co_await std::move(starting);
        } catch (const RecorderError &) {
            co_return true;
        }
        co_return false;
    };
    QVERIFY(await(task()));
    QVERIFY(!rec.recording());
    // In the row where the input breaks down, only a stop() from the recorder can have cleared
    // this.
    QVERIFY(!capture->running);
    QCOMPARE(await(rec.stop()), std::nullopt);
    // The recorder can try again once the cause is gone.
    capture->refuse = false;
    // Same recorder and capture, but a new path, as the first one may lie in a folder that does
    // not exist.
    const QString retry = _dir.filePath(QStringLiteral("retry.m4a"));
    await(rec.start(retry, {}));
    QVERIFY(rec.recording());
    QCOMPARE(await(rec.stop()), std::optional<QString>(retry));
}

void TstVoiceRecorder::failingInputStopsButKeepsTheFile()
{
    auto *capture = new FedCapture;
    VoiceRecorder rec{std::unique_ptr<AudioCapture>(capture)};
    QSignalSpy failed(&rec, &AudioRecorder::failed);
    QSignalSpy levels(&rec, &AudioRecorder::level);
    const QString path = _dir.filePath(QStringLiteral("broken.m4a"));
    RecordSettings settings;
    settings.levelIntervalMs = 10;
    await(rec.start(path, settings));
    capture->feed(sine(capture->format, 1.0, 0.3));
    capture->breakDown();
    // A repeated failure must not be reported again: the signal count stays at 1.
    capture->breakDown();
    QCOMPARE(failed.size(), 1);
    QVERIFY(!capture->running);
    // Input after the failure is not recorded, and the levels stop.
    capture->feed(sine(capture->format, 1.0, 0.3));
    levels.clear();
    QVERIFY(periodsPassed(settings.levelIntervalMs));
    QVERIFY(levels.isEmpty());
    // The failure has already stopped the capture, yet stop() still has to be called to get the
    // path of the finished file.
    QCOMPARE(await(rec.stop()), std::optional<QString>(path));
    const M4aProbe p = probeM4a(path);
    // One second only: had the input fed after the failure been kept, the file would last 2 s.
    QVERIFY2(qAbs(p.durationS - 1.0) <= kFrameS, qPrintable(QString::number(p.durationS)));
}

void TstVoiceRecorder::releasedWhileRecordingLeavesAPlayableFile()
{
    // The inner scope destroys the recorder without a stop(), so its destructor has to complete
    // the file before the probe reads it.
    const QString path = _dir.filePath(QStringLiteral("released.m4a"));
    {
        auto *capture = new FedCapture;
        VoiceRecorder rec{std::unique_ptr<AudioCapture>(capture)};
        await(rec.start(path, {}));
        capture->feed(sine(capture->format, 0.5, 0.3));
    }
    const M4aProbe p = probeM4a(path);
    QCOMPARE(p.decodeErrors, 0);
    QVERIFY2(qAbs(p.durationS - 0.5) <= kFrameS, qPrintable(QString::number(p.durationS)));
}

// Runs the tests under a QCoreApplication: timers and coroutines get an event loop, and no display
// is needed.
QTEST_GUILESS_MAIN(TstVoiceRecorder)
#include "tst_voice_recorder.moc"
