/*
 * Measures the peak level of raw PCM and passes recording calls on to an encoder in a separately
 * loaded library. The first open() loads that module under a lock, takes its factory function and
 * makes a backend, which the object keeps for later open() calls. Until a backend exists, the
 * other calls answer false, zero or the stored load error. The outcome of loading, good or bad, is
 * shared by the whole process, so a module directory set after the first attempt changes nothing.
 */
#include "platform/voice_encoder.h"

#include "platform/voice_encoder_backend.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace voice {

double peakOf(const char *data, qsizetype bytes, const PcmFormat &format)
{
    double peak = 0;
    if (format.sample == PcmFormat::Sample::Int16) {
        // A trailing odd byte is dropped by the division: 5 bytes give 2 samples.
        const qsizetype n = bytes / 2;
        for (qsizetype i = 0; i < n; ++i) {
            qint16 s;
            // Copied bytewise because the data need not be aligned for the sample type.
            memcpy(&s, data + i * 2, 2);
            peak = std::max(peak, std::abs(double(s)));
        }
        // The magnitude was taken as a double, so -32768 does not overflow and gives exactly 1.0,
        // while 32767 gives just under it.
        return peak / 32768.0;
    }
    const qsizetype n = bytes / 4;
    for (qsizetype i = 0; i < n; ++i) {
        float s;
        memcpy(&s, data + i * 4, 4);
        if (std::isfinite(s))
            peak = std::max(peak, std::abs(double(s)));
    }
    // Floats are not clamped: a sample of 2.0 returns 2.0, about +6 dB in peakDbfs.
    return peak;
}

double peakDbfs(const char *data, qsizetype bytes, const PcmFormat &format)
{
    return dbfsOfPeak(peakOf(data, bytes, format));
}

namespace {

QString &moduleDir()
{
    static QString dir;
    return dir;
}

using Create = EncoderBackend *(*)();

// Loaded once, by the first recording (on the recorder's worker thread), and kept for
// the rest of the run: the encoders it made live in its code.
Create loadModule(QString *error)
{
    static std::mutex lock;
    static Create create = nullptr;
    static QString failure;
    // Held, never deleted: the module stays loaded until the process ends. Never read: it
    // is kept so that the library stays reachable, which the leak checker takes as owned.
    [[maybe_unused]] static QLibrary *module = nullptr;
    std::lock_guard guard(lock);
    // A failure is final for the run: later calls get the same text without searching again. After
    // a success the text is empty, which clears the caller's error.
    if (create || !failure.isEmpty()) {
        *error = failure;
        return create;
    }
    QStringList dirs;
    if (!moduleDir().isEmpty())
        dirs << moduleDir();
    const QString exeDir = QCoreApplication::applicationDirPath();
    dirs << exeDir + QStringLiteral("/data") << exeDir + QStringLiteral("/../data") << exeDir;
    QStringList tried;
    for (const QString &dir : std::as_const(dirs)) {
        auto *lib = new QLibrary(QDir(dir).filePath(QString::fromLatin1(kEncoderModule)));
        if (lib->load()) {
            create = reinterpret_cast<Create>(lib->resolve(kEncoderFactory));
            if (create) {
                module = lib;
                return create;
            }
            // A library without the factory counts as a miss, and the search goes on to the next
            // directory.
            tried << lib->errorString();
            lib->unload();
        } else {
            tried << lib->errorString();
        }
        delete lib;
    }
    failure = QStringLiteral("the voice encoder cannot be loaded: %1").arg(tried.join(QStringLiteral("; ")));
    *error = failure;
    return nullptr;
}

} // namespace

void setEncoderModuleDir(const QString &dir) { moduleDir() = dir; }

struct VoiceEncoder::State {
    std::unique_ptr<EncoderBackend> backend;
    QString error;
};

VoiceEncoder::VoiceEncoder() : _s(std::make_unique<State>()) {}

VoiceEncoder::~VoiceEncoder() = default; // the backend finishes a file still open

bool VoiceEncoder::open(const QString &path, const PcmFormat &input, const NoteFormat &note)
{
    if (!_s->backend) {
        QString error;
        const Create create = loadModule(&error);
        if (!create) {
            _s->error = error;
            return false;
        }
        _s->backend.reset(create());
    }
    return _s->backend->open(path, input, note);
}

bool VoiceEncoder::write(const char *data, qsizetype bytes) { return _s->backend && _s->backend->write(data, bytes); }
bool VoiceEncoder::finish() { return _s->backend && _s->backend->finish(); }
bool VoiceEncoder::isOpen() const { return _s->backend && _s->backend->isOpen(); }
qint64 VoiceEncoder::encodedSamples() const { return _s->backend ? _s->backend->encodedSamples() : 0; }
QString VoiceEncoder::error() const { return _s->backend ? _s->backend->error() : _s->error; }

} // namespace voice
