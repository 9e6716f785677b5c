/*
 * Records the microphone into an encoded voice file. QtAudioCapture reads PCM from the default
 * input and emits it as data; VoiceRecorder measures the peak of each piece and passes the piece
 * to a VoiceEncoder on a single worker thread, so that opening, writing and finishing the file
 * happen in the order they were queued. Failures from the capture or the encoder meet in
 * reportFailure(), which either lets a start() under way throw or emits failed. After a failure
 * during recording, stop() is still needed before the next start().
 */
#include "platform/audio_recorder.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QCoro/QCoroFuture>
#include <QMediaDevices>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

// ---- QtAudioCapture -----------------------------------------------------------------------

namespace {
// 40 ms of sound: at 48000 Hz, mono, 16-bit, that is 1920 frames or 3840 bytes.
constexpr qint64 kBufferUs = 40000;
}

QtAudioCapture::QtAudioCapture(QObject *parent) : AudioCapture(parent) {}

QtAudioCapture::~QtAudioCapture() { stop(); }

// Opens the default input and returns the format really in use, which can differ from the one
// asked for; the samples must be read by the returned one. Throws RecorderError when there is no
// input or it does not open, and then holds no source.
voice::PcmFormat QtAudioCapture::start(int sampleRate, int channels)
{
    stop();
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        throw RecorderError(QStringLiteral("no audio input"));
    QAudioFormat format;
    format.setSampleRate(sampleRate);
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) {
        // The encoder converts: take the device's own rate and channels, as 16-bit
        // integers or floats, whichever it offers.
        const QAudioFormat preferred = device.preferredFormat();
        if (preferred.sampleRate() > 0)
            format.setSampleRate(preferred.sampleRate());
        if (preferred.channelCount() > 0)
            format.setChannelCount(preferred.channelCount());
        // Other sample types leave the request at Int16, as PcmFormat is filled below with either
        // Float or Int16.
        if (preferred.sampleFormat() == QAudioFormat::Float)
            format.setSampleFormat(QAudioFormat::Float);
    }
    _source = std::make_unique<QAudioSource>(device, format);
    // Short pieces, so that the level follows the voice from one report to the next.
    _source->setBufferSize(format.bytesForDuration(kBufferUs));
    connect(_source.get(), &QAudioSource::stateChanged, this, &QtAudioCapture::stateChanged);
    _io = _source->start();
    if (!_io || _source->error() != QAudio::NoError) {
        _source.reset();
        _io = nullptr;
        throw RecorderError(QStringLiteral("the audio input could not be opened"));
    }
    connect(_io, &QIODevice::readyRead, this, &QtAudioCapture::readAvailable);
    const QAudioFormat actual = _source->format();
    return voice::PcmFormat{actual.sampleRate(), actual.channelCount(),
                            actual.sampleFormat() == QAudioFormat::Float ? voice::PcmFormat::Sample::Float
                                                                         : voice::PcmFormat::Sample::Int16};
}

void QtAudioCapture::stop()
{
    if (!_source)
        return;
    // Fetches the tail still buffered while the data signal is connected; without it the end of
    // the recording would be lost.
    readAvailable();
    // Stopping changes the source's state, and that must not come back through stateChanged()
    // during the teardown.
    disconnect(_source.get(), nullptr, this, nullptr);
    if (_io)
        disconnect(_io, nullptr, this, nullptr);
    _source->stop();
    _source.reset();
    // The device belongs to the source and went with it, so the pointer must not outlive the
    // reset.
    _io = nullptr;
}

void QtAudioCapture::readAvailable()
{
    if (!_io)
        return;
    const QByteArray pcm = _io->readAll();
    if (!pcm.isEmpty())
        Q_EMIT data(pcm);
}

void QtAudioCapture::stateChanged()
{
    if (!_source)
        return;
    // An input that merely had nothing to deliver is not broken.
    const QAudio::Error error = _source->error();
    if (error == QAudio::NoError || error == QAudio::UnderrunError)
        return;
    Q_EMIT failed(error == QAudio::OpenError ? QStringLiteral("the audio input could not be opened")
                                             : QStringLiteral("the audio input failed"));
}

// ---- VoiceRecorder -----------------------------------------------------------------------

namespace {
// A static inside the function is built on first use, so setDefaultCapture() works even if called
// while other statics are being initialised.
std::function<std::unique_ptr<AudioCapture>()> &captureFactory()
{
    static std::function<std::unique_ptr<AudioCapture>()> make;
    return make;
}
} // namespace

void setDefaultCapture(std::function<std::unique_ptr<AudioCapture>()> make) { captureFactory() = std::move(make); }

std::unique_ptr<AudioCapture> makeDefaultCapture()
{
    // Falls back to the Qt capture when no factory is set or when the factory returns null.
    if (const auto &make = captureFactory())
        if (std::unique_ptr<AudioCapture> capture = make())
            return capture;
    return std::make_unique<QtAudioCapture>();
}

VoiceRecorder::VoiceRecorder(std::unique_ptr<AudioCapture> capture, QObject *parent)
    : AudioRecorder(parent), _capture(capture ? std::move(capture) : makeDefaultCapture())
{
    // One thread turns the pool into a queue. With more, a write could overtake the opening of the
    // file or another write.
    _worker.setMaxThreadCount(1);
    connect(&_levelTimer, &QTimer::timeout, this, &VoiceRecorder::reportLevel);
    connect(_capture.get(), &AudioCapture::data, this, &VoiceRecorder::onData);
    connect(_capture.get(), &AudioCapture::failed, this, &VoiceRecorder::reportFailure);
}

VoiceRecorder::~VoiceRecorder()
{
    // First, so that nothing the worker still runs can post back to a half-destroyed
    // object; the encoder then finishes the file on this thread.
    _levelTimer.stop();
    disconnect(_capture.get(), nullptr, this, nullptr);
    _capture->stop();
    _worker.waitForDone();
    _encoder.reset();
}

// Asks the platform nothing; an input that cannot be opened shows itself as a RecorderError from
// start().
QCoro::Task<bool> VoiceRecorder::hasPermission() { co_return true; }

// Completes once the capture runs and the file is open, and throws RecorderError otherwise. The
// parameters are taken by value because the coroutine suspends, and the caller's originals may be
// gone when it resumes.
QCoro::Task<> VoiceRecorder::start(QString path, RecordSettings settings)
{
    if (_running || _starting)
        throw RecorderError(QStringLiteral("already recording"));
    // Set before the await, so a second start() is refused while the file is still opening.
    _starting = true;
    _failed = false;
    _failure.clear();
    _peak = 0;
    try {
        _format = _capture->start(settings.note.sampleRate, settings.note.channels);
    } catch (...) {
        _starting = false;
        throw;
    }
    // Samples that arrive while the file opens queue behind the opening on the worker.
    auto encoder = std::make_shared<voice::VoiceEncoder>();
    // Has to be in place before control returns to the event loop, since onData() drops samples
    // when there is no encoder.
    _encoder = encoder;
    _path = path;
    const voice::PcmFormat format = _format;
    const voice::NoteFormat note = settings.note;
    QPointer<VoiceRecorder> self(this);
    QFuture<QString> opening = QtConcurrent::run(&_worker, [encoder, path, format, note] {
        return encoder->open(path, format, note) ? QString() : encoder->error();
    });
    const QString error = co_await opening;
    if (!self)
        throw RecorderError(QStringLiteral("the recorder was released"));
    _starting = false;
    // The capture can fail while the file opens; reportFailure() then keeps the reason in _failure
    // instead of emitting it, and it is thrown here.
    const QString failure = !error.isEmpty() ? error : _failure;
    if (!failure.isEmpty()) {
        _capture->stop();
        _encoder.reset();
        throw RecorderError(failure);
    }
    _running = true;
    // A zero interval would make the timer fire on every pass of the event loop, hence at least 1
    // ms.
    _levelTimer.start(std::max(1, settings.levelIntervalMs));
}

QCoro::Task<std::optional<QString>> VoiceRecorder::stop()
{
    if (!_running)
        co_return std::nullopt;
    // From here reportFailure() ignores errors caused by closing the input, while onData() still
    // accepts the last samples because it does not look at _running.
    _running = false;
    _levelTimer.stop();
    // The capture hands over what it still holds before it closes.
    _capture->stop();
    // Moved out only after the capture has delivered its tail. The finish queued next then runs
    // behind those writes, and nothing after the await uses a member.
    auto encoder = std::move(_encoder);
    const QString path = _path;
    QFuture<bool> closing = QtConcurrent::run(&_worker, [encoder] { return encoder->finish(); });
    const bool finished = co_await closing;
    co_return finished ? std::optional<QString>(path) : std::nullopt;
}

void VoiceRecorder::onData(const QByteArray &pcm)
{
    if (!_encoder || _failed)
        return;
    _peak = std::max(_peak, voice::peakOf(pcm.constData(), pcm.size(), _format));
    // The task holds its own reference, so the encoder survives until its queued writes are done,
    // even after stop() has moved it out of the member.
    auto encoder = _encoder;
    _worker.start([this, encoder, pcm] {
        // A failed write on an encoder that is not open is passed over: when opening failed,
        // start() already throws that error.
        if (encoder->write(pcm.constData(), pcm.size()) || !encoder->isOpen())
            return;
        // The destructor waits for the worker before anything of this object goes, and
        // an event still queued for it is dropped with it.
        QMetaObject::invokeMethod(
                this, [this, reason = encoder->error()] { reportFailure(reason); }, Qt::QueuedConnection);
    });
}

void VoiceRecorder::reportLevel()
{
    const double db = voice::dbfsOfPeak(_peak);
    // Each report thus covers the loudest sample since the previous one, not since the start.
    _peak = 0;
    Q_EMIT level(db);
}

void VoiceRecorder::reportFailure(const QString &reason)
{
    if (_failed || (!_running && !_starting))
        return;
    // Set before the capture is stopped, so that the tail it hands over is dropped by onData() and
    // further failures are not reported twice. _running stays true, which lets stop() still finish
    // the file.
    _failed = true;
    if (_starting) {
        _failure = reason;
        return;
    }
    _levelTimer.stop();
    _capture->stop();
    Q_EMIT failed(reason);
}
