#pragma once
// Recording voice notes: the recorder the composer drives (AudioRecorder), the source of
// PCM it records from (AudioCapture) and the recorder of this platform (VoiceRecorder),
// which captures with Qt Multimedia, measures the input level and encodes on a worker
// thread with voice::VoiceEncoder.

#include "platform/voice_encoder.h"

#include <QCoro/QCoroTask>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QAudioSource;
class QIODevice;

// The recorder could not start; the text says why (for the log, never shown).
class RecorderError : public std::runtime_error {
public:
    explicit RecorderError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

struct RecordSettings {
    voice::NoteFormat note;
    // How often the input level is reported.
    int levelIntervalMs = 100;
};

class AudioRecorder : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether the user lets the program use the microphone.
    virtual QCoro::Task<bool> hasPermission() = 0;
    // Starts recording into `path` (created, or overwritten). Throws RecorderError when it
    // cannot; nothing runs then.
    virtual QCoro::Task<> start(QString path, RecordSettings settings) = 0;
    // Stops and closes the file: its path, or nothing when nothing was recorded or the
    // file could not be finished. Never throws.
    virtual QCoro::Task<std::optional<QString>> stop() = 0;

Q_SIGNALS:
    // The peak of the input since the last report, in dBFS (minus infinity for silence),
    // every RecordSettings::levelIntervalMs while recording.
    void level(double dbfs);
    // The input or the encoder failed while recording; recording has stopped taking
    // input, and stop() still closes the file.
    void failed(const QString &reason);
};

// Where the recorder's PCM comes from.
class AudioCapture : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Opens the input, asking for the note's rate and channel count; answers the format it
    // delivers, which may differ. Throws RecorderError when there is no input or it cannot
    // be opened.
    virtual voice::PcmFormat start(int sampleRate, int channels) = 0;
    virtual void stop() = 0;

Q_SIGNALS:
    // Interleaved samples in the format start() answered.
    void data(const QByteArray &pcm);
    // The input failed after it had started.
    void failed(const QString &reason);
};

// The default audio input of the system through QAudioSource, 16-bit where the device
// takes it.
class QtAudioCapture : public AudioCapture {
    Q_OBJECT
public:
    explicit QtAudioCapture(QObject *parent = nullptr);
    ~QtAudioCapture() override;
    voice::PcmFormat start(int sampleRate, int channels) override;
    void stop() override;

private:
    void readAvailable();
    void stateChanged();

    std::unique_ptr<QAudioSource> _source;
    QIODevice *_io = nullptr;
};

// The input of recorders made without one: the system's default, unless replaced here
// (the automation channel of test builds hears a tone where no microphone exists). An
// empty function gives the system's input back.
void setDefaultCapture(std::function<std::unique_ptr<AudioCapture>()> make);
std::unique_ptr<AudioCapture> makeDefaultCapture();

class VoiceRecorder : public AudioRecorder {
    Q_OBJECT
public:
    // Without a capture, the default input (makeDefaultCapture).
    explicit VoiceRecorder(std::unique_ptr<AudioCapture> capture = {}, QObject *parent = nullptr);
    // Stops a running recording; the file is finished so that it stays playable.
    ~VoiceRecorder() override;

    // Desktop systems ask no per-program permission that Qt could query here; a missing
    // or refused input shows as a failure to start.
    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<> start(QString path, RecordSettings settings) override;
    QCoro::Task<std::optional<QString>> stop() override;
    bool recording() const { return _running; }

private:
    void onData(const QByteArray &pcm);
    void reportLevel();
    void reportFailure(const QString &reason);

    std::unique_ptr<AudioCapture> _capture;
    // One thread, so the encoder's calls run one after the other in the order given.
    QThreadPool _worker;
    std::shared_ptr<voice::VoiceEncoder> _encoder;
    voice::PcmFormat _format;
    QString _path;
    QTimer _levelTimer;
    double _peak = 0;
    bool _running = false;
    bool _starting = false;
    bool _failed = false;
    QString _failure; // a failure while starting, reported by start()
};
