/*
 * Runs a composer's voice note as a small state machine driven by coroutines. startRecording asks
 * for permission, gets a file path and starts the recorder; ticks and level signals then fill the
 * elapsed time and the levels until finishRecording or cancelRecording ends the note. Both ends,
 * and a late input failure, go through stopRecorder, which shares one promise so the recorder is
 * asked to stop once per recording. The object may be destroyed during an await, so start, finish
 * and cancel copy what they need beforehand and check a QPointer before touching members again.
 */
#include "ui/screens/conversation/voice_recording.h"

#include "core/app.h"
#include "core/format.h"
#include "core/media_prep.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace voice_recording {

double storedLevel(double dbfs) { return std::isfinite(dbfs) ? dbfs : kSilentDb; }

QList<double> shownLevels(const QList<double> &levels)
{
    return levels.size() <= kShownBars ? levels : levels.mid(levels.size() - kShownBars);
}

// The clamp keeps bars between 4 and 26 px: -25 dB gives 4 + 22 × 0.5 = 15, while -50 dB and
// anything quieter, kSilentDb included, gives 4.
double barHeight(double level) { return 4 + 22 * std::clamp((level + 50) / 50, 0.0, 1.0); }

OutgoingMedia voiceMedia(const QString &path, qint64 size, int elapsedMs, const QList<double> &levels)
{
    OutgoingMedia m;
    m.kind = MediaKind::voice;
    m.localPath = path;
    m.name = QStringLiteral("voice.m4a");
    m.mime = QStringLiteral("audio/mp4");
    m.size = size;
    m.dur = elapsedMs / 1000.0;
    m.wave = media_prep::encodeWave(levels);
    return m;
}

QString discardText() { return format::tr(QStringLiteral("Удалить запись"), QStringLiteral("Discard")); }
QString sendText() { return format::tr(QStringLiteral("Отправить"), QStringLiteral("Send")); }
QString permissionText()
{
    return format::tr(QStringLiteral("Разрешите доступ к микрофону, чтобы записывать голосовые сообщения"),
                      QStringLiteral("Allow microphone access to record voice messages"));
}
QString startFailedText()
{
    return format::tr(QStringLiteral("Не удалось начать запись"), QStringLiteral("Could not start recording"));
}
QString tooShortText()
{
    return format::tr(QStringLiteral("Запись слишком короткая"), QStringLiteral("The recording is too short"));
}

} // namespace voice_recording

namespace {

class QtTicker : public Ticker {
public:
    // The recorded time is counted in ticks, so they should not drift more than they must.
    QtTicker() { _timer.setTimerType(Qt::PreciseTimer); }
    void start(int intervalMs, std::function<void()> onTick) override
    {
        // Drops the callback of an earlier start, which would otherwise run beside the new one on
        // every timeout.
        _timer.disconnect();
        QObject::connect(&_timer, &QTimer::timeout, &_timer, std::move(onTick));
        _timer.start(intervalMs);
    }
    void stop() override { _timer.stop(); }

private:
    QTimer _timer;
};

const QString kTag = QStringLiteral("voice");

} // namespace

std::unique_ptr<Ticker> makeQtTicker() { return std::make_unique<QtTicker>(); }

VoiceRecording::VoiceRecording(Services services, Timing timing, QObject *parent)
    : QObject(parent), _services(std::move(services)), _timing(timing)
{
    if (!_services.makeTicker)
        _services.makeTicker = makeQtTicker;
    if (!_services.now) {
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        _services.now = [clock] { return clock->elapsed(); };
    }
}

VoiceRecording::~VoiceRecording()
{
    // A start still under way cleans up after itself when it resumes.
    if (!_recording)
        return;
    _recording = false;
    stopTimers();
    _services.sendTyping(QStringLiteral("cancel"));
    // The cleanup is a static coroutine given its own copies, because this object may be gone
    // before the recorder has stopped.
    if (_recordPath)
        app::spawn(kTag, stopAndRemove(_recorder, _stop, *_recordPath));
}

// Ends the ticks and the recorder's signals together, so neither time nor levels change
// afterwards. Repeating it is harmless: the ticker is already null and the connections are already
// cut.
void VoiceRecording::stopTimers()
{
    if (_ticker) {
        _ticker->stop();
        _ticker.reset();
    }
    disconnect(_levelSub);
    disconnect(_failSub);
}

QCoro::Task<> VoiceRecording::startRecording()
{
    if (_recording || _starting)
        co_return;
    _starting = true;
    QPointer<VoiceRecording> self(this);
    if (!_recorder)
        _recorder = std::shared_ptr<AudioRecorder>(_services.makeRecorder());
    // This local share keeps the recorder alive through the awaits even if the object is destroyed
    // meanwhile.
    std::shared_ptr<AudioRecorder> recorder = _recorder;
    RecordSettings settings;
    settings.levelIntervalMs = _timing.levelIntervalMs;
    QString path;
    bool started = false;
    bool failed = false;
    try {
        const bool allowed = co_await recorder->hasPermission();
        if (!self)
            co_return;
        if (!allowed) {
            _starting = false;
            _services.toast(voice_recording::permissionText());
            co_return;
        }
        _services.stopPlayback();
        path = co_await _services.newVoiceFile();
        if (!self)
            co_return;
        co_await recorder->start(path, settings);
        started = true;
    } catch (...) {
        app::logError(kTag, std::current_exception());
        // Only noted here, since the object may be gone by now; the checks after the block decide
        // what to clean up.
        failed = true;
    }
    if (!self) {
        // The composer went while the recorder started: nothing of this note stays.
        if (started)
            co_await recorder->stop();
        if (!path.isEmpty())
            QFile::remove(path);
        co_return;
    }
    _starting = false;
    if (failed) {
        if (!path.isEmpty())
            QFile::remove(path);
        _services.toast(voice_recording::startFailedText());
        co_return;
    }
    _recordPath = path;
    _levels.clear();
    _elapsedMs = 0;
    _inputStopped = false;
    // A promise left from the last recording would make stopRecorder answer with the old file.
    _stop.reset();
    _levelSub = connect(recorder.get(), &AudioRecorder::level, this, &VoiceRecording::onLevel);
    _failSub = connect(recorder.get(), &AudioRecorder::failed, this, &VoiceRecording::onFailed);
    _ticker = _services.makeTicker();
    _ticker->start(_timing.tickMs, [this] { onTick(); });
    _services.sendTyping(QStringLiteral("voice"));
    _recording = true;
    _startedAt = _services.now();
    Q_EMIT changed();
}

void VoiceRecording::onTick()
{
    // Time is a count of ticks, not a clock reading. With the defaults, every 15th tick (3000 ms,
    // 6000 ms) repeats the notice.
    _elapsedMs += _timing.tickMs;
    if (_elapsedMs % _timing.typingEveryMs == 0)
        _services.sendTyping(QStringLiteral("voice"));
    Q_EMIT changed();
}

void VoiceRecording::onLevel(double dbfs)
{
    _levels.append(voice_recording::storedLevel(dbfs));
    Q_EMIT changed();
}

void VoiceRecording::onFailed()
{
    if (!_recording || _inputStopped)
        return;
    // With the default window, a failure at 400 ms discards the note, while one at 1000 ms or
    // later keeps it.
    if (_services.now() - _startedAt < _timing.startErrorWindowMs) {
        // The input never really ran: as if the start had failed.
        _services.toast(voice_recording::startFailedText());
        app::spawn(kTag, cancelRecording());
        return;
    }
    // Later it is a stop: the row stays with what was recorded until the user sends or
    // discards it.
    _inputStopped = true;
    Q_EMIT changed();
    app::spawn(kTag, stopRecorder());
}

QCoro::Task<std::optional<QString>> VoiceRecording::stopRecorder()
{
    stopTimers();
    if (!_recorder)
        co_return std::nullopt;
    // The first caller starts the stop; later callers, such as a finish after an input failure,
    // find the promise and wait for the same answer.
    if (!_stop) {
        _stop = async::makePromise<std::optional<QString>>();
        app::spawn(kTag, runStop(_recorder, _stop));
    }
    StopPromise stop = _stop;
    co_return co_await async::wait(stop);
}

QCoro::Task<> VoiceRecording::runStop(std::shared_ptr<AudioRecorder> recorder, StopPromise done)
{
    std::optional<QString> path;
    try {
        path = co_await recorder->stop();
    } catch (...) {
        app::logError(kTag, std::current_exception());
    }
    // Set on failure too, with an empty path; otherwise the callers waiting on the promise would
    // never resume.
    done->set(path);
}

// Waits for a stop already under way instead of asking for a second one. The file is removed only
// after the stop has ended, and a stop that throws is swallowed so that the removal still happens.
QCoro::Task<> VoiceRecording::stopAndRemove(std::shared_ptr<AudioRecorder> recorder, StopPromise stop, QString path)
{
    if (stop) {
        co_await async::wait(stop);
    } else if (recorder) {
        try {
            co_await recorder->stop();
        } catch (...) {
        }
    }
    QFile::remove(path);
}

QCoro::Task<> VoiceRecording::finishRecording()
{
    if (!_recording)
        co_return;
    // Cleared before the await, so a second press returns at once. Time and levels are copied
    // because a new start may reset them during the stop.
    _recording = false;
    const int elapsed = _elapsedMs;
    const QList<double> levels = _levels;
    const std::optional<QString> fallback = _recordPath;
    QPointer<VoiceRecording> self(this);
    std::optional<QString> file = co_await stopRecorder();
    if (!self)
        co_return;
    if (!file)
        file = fallback;
    Q_EMIT changed();
    // With the defaults, three ticks (600 ms) are too short, while four (800 ms) go on to the file
    // checks.
    if (elapsed < _timing.minDurationMs) {
        _services.toast(voice_recording::tooShortText());
        // Nothing will send it; no need to keep it until the day's clean-up.
        if (file)
            QFile::remove(*file);
        co_return;
    }
    if (!file)
        co_return;
    const QFileInfo info(*file);
    if (!info.exists())
        co_return;
    if (info.size() < _timing.minBytes) {
        QFile::remove(*file);
        co_return;
    }
    _services.send(voice_recording::voiceMedia(*file, info.size(), elapsed, levels));
}

QCoro::Task<> VoiceRecording::cancelRecording()
{
    if (!_recording)
        co_return;
    _recording = false;
    const std::optional<QString> path = _recordPath;
    QPointer<VoiceRecording> self(this);
    co_await stopRecorder();
    // Removed before the check on the object, so the file goes even when the composer is already
    // gone.
    if (path)
        QFile::remove(*path);
    if (!self)
        co_return;
    _services.sendTyping(QStringLiteral("cancel"));
    Q_EMIT changed();
}
