#pragma once
// The composer's voice recording: start, the recorded time and the "voice" notices, the
// input levels, and the two ends (send the note with its wave, or discard it). A plain
// state holder: the recorder, the clock, the timer and everything it asks of the chat
// come in from outside, so a test drives every step; the recording row only draws it.

#include "core/async.h"
#include "core/models.h"
#include "platform/audio_recorder.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace voice_recording {

// The newest levels the row draws as bars.
inline constexpr int kShownBars = 40;
// A level that is not a number counts as this (dB).
inline constexpr double kSilentDb = -160;

// The reading as the recording keeps it: non-finite becomes kSilentDb.
double storedLevel(double dbfs);
// The bars of the row: the last kShownBars levels (all when fewer), oldest first.
QList<double> shownLevels(const QList<double> &levels);
// Height of one bar in px: 4 + 22 × the level mapped from -50..0 dB onto 0..1.
double barHeight(double level);
// The attachment of a finished note.
OutgoingMedia voiceMedia(const QString &path, qint64 size, int elapsedMs, const QList<double> &levels);

QString discardText();
QString sendText();
QString permissionText();
QString startFailedText();
QString tooShortText();

} // namespace voice_recording

// A periodic timer; tests use one they fire by hand.
class Ticker {
public:
    virtual ~Ticker() = default;
    virtual void start(int intervalMs, std::function<void()> onTick) = 0;
    virtual void stop() = 0;
};
// A Ticker over QTimer.
std::unique_ptr<Ticker> makeQtTicker();

struct VoiceRecordingTiming {
    int tickMs = 200;
    // The "voice" notice goes out again whenever the recorded time reaches a multiple.
    int typingEveryMs = 3000;
    int levelIntervalMs = 100;
    // Shorter notes are not sent.
    int minDurationMs = 800;
    // A smaller file holds no sound worth sending.
    qint64 minBytes = 200;
    // A failure of the input reported this soon after the start counts as a failed start.
    int startErrorWindowMs = 1000;
};

class VoiceRecording : public QObject {
    Q_OBJECT
public:
    using Timing = VoiceRecordingTiming;

    // What the recording asks of the chat and the program.
    struct Services {
        // Makes the recorder at the first start; kept until the recording state goes.
        std::function<std::unique_ptr<AudioRecorder>()> makeRecorder;
        // Stops a voice note that plays.
        std::function<void()> stopPlayback;
        // A new path for the note's file.
        std::function<QCoro::Task<QString>()> newVoiceFile;
        // "voice" or "cancel" for the chat.
        std::function<void(const QString &action)> sendTyping;
        // Hands the finished note to the chat, with the reply target that is set then.
        std::function<void(const OutgoingMedia &note)> send;
        // Shows a short message while the composer is shown.
        std::function<void(const QString &text)> toast;
        // Defaults: a QTimer, and a monotonic clock in ms.
        std::function<std::unique_ptr<Ticker>()> makeTicker;
        std::function<qint64()> now;
    };

    explicit VoiceRecording(Services services, Timing timing = {}, QObject *parent = nullptr);
    // The composer's end: a running recording is discarded (its file deleted, "cancel"
    // sent); the recorder goes once it has stopped.
    ~VoiceRecording() override;

    // The microphone button.
    QCoro::Task<> startRecording();
    // The send button of the recording row.
    QCoro::Task<> finishRecording();
    // The discard button.
    QCoro::Task<> cancelRecording();
    // Stops the timer, the levels and the recorder: the recorded file's path, or nothing
    // when there is no recorder or its stop failed. Every caller of one recording gets the
    // answer of the one stop.
    QCoro::Task<std::optional<QString>> stopRecorder();

    // The recording row is shown.
    bool recording() const { return _recording; }
    bool starting() const { return _starting; }
    // The input failed after the start: the time stands still, the note can still be sent
    // or discarded.
    bool inputStopped() const { return _inputStopped; }
    int elapsedMs() const { return _elapsedMs; }
    const QList<double> &levels() const { return _levels; }
    const std::optional<QString> &recordPath() const { return _recordPath; }
    AudioRecorder *recorder() const { return _recorder.get(); }
    const Timing &timing() const { return _timing; }

Q_SIGNALS:
    // Anything the row shows changed (shown or not, time, levels).
    void changed();

private:
    using StopPromise = async::PromisePtr<std::optional<QString>>;

    void onTick();
    void onLevel(double dbfs);
    void onFailed();
    void stopTimers();
    static QCoro::Task<> runStop(std::shared_ptr<AudioRecorder> recorder, StopPromise done);
    static QCoro::Task<> stopAndRemove(std::shared_ptr<AudioRecorder> recorder, StopPromise stop, QString path);

    Services _services;
    Timing _timing;
    std::shared_ptr<AudioRecorder> _recorder;
    bool _recording = false;
    bool _starting = false;
    bool _inputStopped = false;
    int _elapsedMs = 0;
    std::unique_ptr<Ticker> _ticker;
    QMetaObject::Connection _levelSub;
    QMetaObject::Connection _failSub;
    QList<double> _levels;
    std::optional<QString> _recordPath;
    qint64 _startedAt = 0;
    // The stop of the current recording, once asked for.
    StopPromise _stop;
};

struct UiContext;
class ChatController;
class QWidget;

namespace voice_recording {

// What a composer's recording does in its chat: the client's typing notices and outbox,
// the shared voice player, the client's outgoing folder, toasts over `view` while it is
// shown. `onSent` runs after a note went to the client; `makeRecorder` makes the recorder
// (by default the system's input through VoiceRecorder).
VoiceRecording::Services chatServices(const UiContext &ui, std::shared_ptr<ChatController> ctl, QWidget *view,
                                      std::function<void()> onSent,
                                      std::function<std::unique_ptr<AudioRecorder>()> makeRecorder = {});

} // namespace voice_recording
