#pragma once
// What the voice encoder module offers: VoiceEncoder loads the module on its first
// recording and forwards every call to the backend the module makes.

#include "platform/voice_encoder.h"

namespace voice {

class EncoderBackend {
public:
    virtual ~EncoderBackend() = default;
    virtual bool open(const QString &path, const PcmFormat &input, const NoteFormat &note) = 0;
    virtual bool write(const char *data, qsizetype bytes) = 0;
    virtual bool finish() = 0;
    virtual bool isOpen() const = 0;
    virtual qint64 encodedSamples() const = 0;
    virtual QString error() const = 0;
};

// The module's file name without its suffix, and its one exported function.
inline constexpr char kEncoderModule[] = "voice_encoder";
inline constexpr char kEncoderFactory[] = "quorvel_voice_encoder_create";

} // namespace voice
