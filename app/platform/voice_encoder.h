#pragma once
// Encodes captured PCM into the file of a voice note: FFmpeg's own AAC encoder (AAC-LC)
// into an m4a file through libavformat's "ipod" muxer, with libswresample converting
// whatever the input device delivers to the note's rate and channel count. That work is
// in a module loaded by the first open(), so FFmpeg costs nothing until a recording.
//
// Not thread-safe: the recorder drives one encoder from its worker thread, one call at a
// time. Every call reports failure by its result and leaves the encoder closeable.

#include <QString>
#include <QtGlobal>

#include <cmath>
#include <limits>
#include <memory>

namespace voice {

// How the note is stored.
struct NoteFormat {
    int sampleRate = 44100;
    int channels = 1;
    int bitRate = 48000;
};

// What the capture delivers: interleaved samples, 16-bit integers or 32-bit floats.
struct PcmFormat {
    enum class Sample { Int16, Float };
    int sampleRate = 44100;
    int channels = 1;
    Sample sample = Sample::Int16;

    int bytesPerFrame() const { return channels * (sample == Sample::Int16 ? 2 : 4); }
    bool operator==(const PcmFormat &) const = default;
};

// The peak of interleaved PCM in dB relative to full scale: 0 for a full-scale sample,
// minus infinity for silence or no samples.
double peakDbfs(const char *data, qsizetype bytes, const PcmFormat &format);
inline double dbfsOfPeak(double peak)
{
    return peak > 0 ? 20.0 * std::log10(peak) : -std::numeric_limits<double>::infinity();
}
// The largest magnitude of the samples, 1.0 being full scale.
double peakOf(const char *data, qsizetype bytes, const PcmFormat &format);

// Where the encoder module lies (the program's "data" directory); without it the module
// is looked for beside the executable and in "data" there or one level up.
void setEncoderModuleDir(const QString &dir);

class VoiceEncoder {
public:
    VoiceEncoder();
    ~VoiceEncoder(); // a file still open is finished, so what was written stays playable
    VoiceEncoder(const VoiceEncoder &) = delete;
    VoiceEncoder &operator=(const VoiceEncoder &) = delete;

    // Creates `path` and prepares the encoder; false with `error()` set when the encoder,
    // the converter or the file cannot be set up (nothing is left open then).
    bool open(const QString &path, const PcmFormat &input, const NoteFormat &note = {});
    // Appends interleaved samples in the input format; a trailing partial frame is kept
    // for the next call. False after any encoding or writing error.
    bool write(const char *data, qsizetype bytes);
    // Encodes what is buffered, writes the file's index and closes it.
    bool finish();
    bool isOpen() const;
    // Samples per channel handed to the encoder so far, at the note's rate.
    qint64 encodedSamples() const;
    QString error() const;

private:
    struct State;
    std::unique_ptr<State> _s;
};

} // namespace voice
