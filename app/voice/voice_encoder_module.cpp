// The voice encoder proper, built as a module of its own: FFmpeg's libraries (over a
// hundred shared objects with their dependencies) are mapped only when the first
// recording starts, not before the program can paint.
#include "platform/voice_encoder_backend.h"

#include <QByteArray>

#include <algorithm>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace voice {

namespace {

QString avError(const char *what, int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(text));
}

} // namespace

// Everything one recording needs, owned here. Samples pass from the resampler into the FIFO, from
// there in encoder-sized frames to the codec, and as packets into the file. The steps return false
// on failure and leave the reason in error.
struct FfmpegState {
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVStream *stream = nullptr;
    SwrContext *resampler = nullptr;
    AVAudioFifo *fifo = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    PcmFormat input;
    QByteArray partial; // the start of an input frame that the last write cut
    // One buffer per output channel, kept between calls so that a steady stream of writes does not
    // allocate each time.
    std::vector<std::vector<float>> planes;
    // Samples handed to the encoder so far, which is also the timestamp of the next frame.
    qint64 pts = 0;
    bool open = false;
    QString error;

    ~FfmpegState() { release(); }

    // Returns false so that a failing step can record its reason and return in one statement.
    bool fail(QString text)
    {
        error = std::move(text);
        return false;
    }

    // Works on a half-built state and may run twice, as the pointers are null after the first
    // pass. The file is closed before the format context that holds its handle is freed, and the
    // stream goes with that context. error and pts stay, so both can still be read after a
    // recording has ended.
    void release()
    {
        if (format && format->pb)
            avio_closep(&format->pb);
        avformat_free_context(format);
        format = nullptr;
        stream = nullptr;
        avcodec_free_context(&codec);
        swr_free(&resampler);
        if (fifo)
            av_audio_fifo_free(fifo);
        fifo = nullptr;
        av_frame_free(&frame);
        av_packet_free(&packet);
        partial.clear();
        open = false;
    }

    // Converts input frames (or, with null input, what the converter still holds) into
    // the FIFO of encoder samples.
    bool convert(const uint8_t *in, int frames)
    {
        // An upper bound that counts the samples the resampler still holds, so the buffers below
        // are large enough for one call to take them all.
        const int room = swr_get_out_samples(resampler, frames);
        if (room <= 0)
            return true;
        const int channels = codec->ch_layout.nb_channels;
        planes.resize(channels);
        std::vector<uint8_t *> out(channels);
        for (int c = 0; c < channels; ++c) {
            planes[c].resize(room);
            out[c] = reinterpret_cast<uint8_t *>(planes[c].data());
        }
        // Input samples are interleaved, so all channels lie in a single plane; the output has one
        // plane per channel.
        const uint8_t *inPlanes[1] = {in};
        const int got = swr_convert(resampler, out.data(), room, in ? inPlanes : nullptr, in ? frames : 0);
        if (got < 0)
            return fail(avError("converting samples", got));
        // The FIFO grows by itself when needed, so a short write means that memory ran out.
        if (got > 0 && av_audio_fifo_write(fifo, reinterpret_cast<void **>(out.data()), got) < got)
            return fail(QStringLiteral("buffering samples: out of memory"));
        return true;
    }

    // One frame may yield no packet or several, so this reads until the encoder asks for more
    // input (EAGAIN) or, after a flush, has nothing left (EOF).
    bool receivePackets()
    {
        for (;;) {
            int r = avcodec_receive_packet(codec, packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0)
                return fail(avError("encoding", r));
            // The encoder counts in samples, while the muxer may have chosen another time base for
            // the stream when the header was written.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // This call takes over the packet's data and leaves the packet blank, ready for the
            // next turn.
            r = av_interleaved_write_frame(format, packet);
            if (r < 0)
                return fail(avError("writing the file", r));
        }
    }

    // Encodes every whole frame in the FIFO; with `flush` also the short rest and the
    // encoder's delayed output.
    bool encode(bool flush)
    {
        // A codec that accepts frames of any length reports 0; 1024 is used then.
        const int frameSize = codec->frame_size > 0 ? codec->frame_size : 1024;
        // With 2500 samples waiting and a frame size of 1024, two frames go out and 452 samples
        // stay for the next write; with flush they form a last, short frame.
        while (av_audio_fifo_size(fifo) >= frameSize || (flush && av_audio_fifo_size(fifo) > 0)) {
            const int n = std::min(frameSize, av_audio_fifo_size(fifo));
            // The buffer is allocated from these fields, and av_frame_unref() below resets them,
            // so they are set anew for every frame.
            frame->nb_samples = n;
            frame->format = codec->sample_fmt;
            frame->sample_rate = codec->sample_rate;
            int r = av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
            if (r >= 0)
                r = av_frame_get_buffer(frame, 0);
            if (r < 0)
                return fail(avError("allocating a frame", r));
            av_audio_fifo_read(fifo, reinterpret_cast<void **>(frame->data), n);
            frame->pts = pts;
            pts += n;
            r = avcodec_send_frame(codec, frame);
            // The encoder keeps its own reference to the data. Dropping ours before the result is
            // checked frees it on the error path as well.
            av_frame_unref(frame);
            if (r < 0)
                return fail(avError("encoding", r));
            if (!receivePackets())
                return false;
        }
        if (flush) {
            // A null frame tells the encoder that no more input comes, so it hands out what it has
            // delayed. It takes no further frames after that.
            const int r = avcodec_send_frame(codec, nullptr);
            if (r < 0 && r != AVERROR_EOF)
                return fail(avError("encoding", r));
            return receivePackets();
        }
        return true;
    }
};

class FfmpegEncoder final : public EncoderBackend {
public:
    FfmpegEncoder();
    ~FfmpegEncoder() override;
    bool open(const QString &path, const PcmFormat &input, const NoteFormat &note) override;
    bool write(const char *data, qsizetype bytes) override;
    bool finish() override;
    bool isOpen() const override;
    qint64 encodedSamples() const override;
    QString error() const override;

private:
    std::unique_ptr<FfmpegState> _s;
};

FfmpegEncoder::FfmpegEncoder() : _s(std::make_unique<FfmpegState>())
{
    // The encoder's progress notes would go to the program's standard error; errors
    // come back through error().
    static std::once_flag quiet;
    // The log level is one setting for the whole process, so setting it once is enough for all
    // encoders.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
}

// A recording still open gets its trailer here; otherwise the state's own destructor frees what is
// left.
FfmpegEncoder::~FfmpegEncoder()
{
    if (_s->open)
        finish();
}

// Can be called again for another recording. Call finish() on the previous one first, because
// release() closes its file without writing the trailer.
bool FfmpegEncoder::open(const QString &path, const PcmFormat &input, const NoteFormat &note)
{
    FfmpegState &s = *_s;
    s.release();
    s.error.clear();
    s.pts = 0;
    s.input = input;
    if (input.sampleRate <= 0 || input.channels <= 0 || note.sampleRate <= 0 || note.channels <= 0)
        return s.fail(QStringLiteral("unsupported sample format"));
    // Frees whatever was built up to the failing step, so a failed open leaves isOpen() false and
    // no file handle behind.
    auto failed = [&s](QString text) {
        s.release();
        return s.fail(std::move(text));
    };

    // By name: FFmpeg's own encoder, never a third-party AAC library it may also carry.
    const AVCodec *aac = avcodec_find_encoder_by_name("aac");
    if (!aac)
        return failed(QStringLiteral("no AAC encoder"));
    // FFmpeg's file protocol takes UTF-8 on every platform.
    const QByteArray file = path.toUtf8();
    // The container is given by name, so the path's extension does not decide it.
    int r = avformat_alloc_output_context2(&s.format, nullptr, "ipod", file.constData());
    if (r < 0 || !s.format)
        return failed(avError("preparing the m4a file", r));

    s.codec = avcodec_alloc_context3(aac);
    if (!s.codec)
        return failed(QStringLiteral("no encoder context"));
    // Planar float is used for the encoder, the resampler's output and the FIFO alike; changing
    // one means changing all three.
    s.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    s.codec->sample_rate = note.sampleRate;
    av_channel_layout_default(&s.codec->ch_layout, note.channels);
    s.codec->bit_rate = note.bitRate;
    s.codec->profile = FF_PROFILE_AAC_LOW;
    s.codec->time_base = AVRational{1, note.sampleRate};
    // Such containers keep the codec's setup data in the file header instead of the stream. The
    // flag has to be set before the codec is opened.
    if (s.format->oformat->flags & AVFMT_GLOBALHEADER)
        s.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    r = avcodec_open2(s.codec, aac, nullptr);
    if (r < 0)
        return failed(avError("opening the AAC encoder", r));

    s.stream = avformat_new_stream(s.format, nullptr);
    if (!s.stream)
        return failed(QStringLiteral("no stream"));
    s.stream->time_base = s.codec->time_base;
    // Copied only after avcodec_open2(), which fills in the setup data that the file header needs.
    r = avcodec_parameters_from_context(s.stream->codecpar, s.codec);
    if (r < 0)
        return failed(avError("describing the stream", r));

    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, input.channels);
    const AVSampleFormat inFormat = input.sample == PcmFormat::Sample::Int16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLT;
    r = swr_alloc_set_opts2(&s.resampler, &s.codec->ch_layout, AV_SAMPLE_FMT_FLTP, note.sampleRate, &inLayout, inFormat,
                            input.sampleRate, 0, nullptr);
    // Freed before r is checked, so both outcomes pass through it.
    av_channel_layout_uninit(&inLayout);
    if (r >= 0)
        r = swr_init(s.resampler);
    if (r < 0)
        return failed(avError("preparing the sample converter", r));

    s.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, note.channels, 4096);
    s.frame = av_frame_alloc();
    s.packet = av_packet_alloc();
    if (!s.fifo || !s.frame || !s.packet)
        return failed(QStringLiteral("out of memory"));

    // The file is created only once the encoder and the buffers are ready, so a failure in an
    // earlier step does not touch the path.
    r = avio_open(&s.format->pb, file.constData(), AVIO_FLAG_WRITE);
    if (r < 0)
        return failed(avError("creating the file", r));
    r = avformat_write_header(s.format, nullptr);
    if (r < 0)
        return failed(avError("writing the file header", r));
    // Set only after the header is written, since finish() writes a trailer whenever this is true,
    // and a trailer needs a header before it.
    s.open = true;
    return true;
}

// Takes chunks of any length, even ones that cut a sample frame. With 4-byte frames, a chunk of 10
// bytes converts two frames and keeps 2 bytes for the front of the next chunk.
bool FfmpegEncoder::write(const char *data, qsizetype bytes)
{
    FfmpegState &s = *_s;
    if (!s.open)
        return false;
    if (bytes <= 0)
        return true;
    const int frameBytes = s.input.bytesPerFrame();
    s.partial.append(data, bytes);
    const qsizetype frames = s.partial.size() / frameBytes;
    if (frames == 0)
        return true;
    const bool ok = s.convert(reinterpret_cast<const uint8_t *>(s.partial.constData()), int(frames)) && s.encode(false);
    s.partial.remove(0, frames * frameBytes);
    return ok;
}

bool FfmpegEncoder::finish()
{
    FfmpegState &s = *_s;
    if (!s.open)
        return false;
    // The resampler is drained first, because the encoder accepts no samples once it has been
    // flushed. A cut frame left in partial is dropped.
    bool ok = s.convert(nullptr, 0) && s.encode(true);
    // The index goes in even after an encoding error, so what was written still plays.
    const int r = av_write_trailer(s.format);
    // An earlier encoding error is the cause worth reporting, so a trailer error does not replace
    // it.
    if (r < 0 && ok)
        ok = s.fail(avError("finishing the file", r));
    const QString error = s.error;
    s.release();
    s.error = error;
    return ok;
}

bool FfmpegEncoder::isOpen() const { return _s->open; }
// Still valid after finish(); the next open() sets it back to 0.
qint64 FfmpegEncoder::encodedSamples() const { return _s->pts; }
QString FfmpegEncoder::error() const { return _s->error; }

} // namespace voice

// C linkage keeps the symbol's name unmangled, so it can be looked up by that plain name. The
// caller owns the returned object.
extern "C" Q_DECL_EXPORT voice::EncoderBackend *quorvel_voice_encoder_create() { return new voice::FfmpegEncoder; }
