/*
 * Draws frames in memory, encodes them and muxes the packets into the file at the given path. The
 * steps depend on their order: the encoder opens before its parameters reach the stream, the
 * header comes before the packets, and the encoder is drained before the trailer. Once the output
 * context exists, a failure only fills the error text, so success and failure share one cleanup.
 */
#pragma once
// A short clip made at test time: 160 × 120 MPEG-4 video in Matroska, a bright bar moving
// across grey, written with the FFmpeg libraries the project already links.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

#include <QString>

// Writes the clip; an empty result, or why it could not be written.
inline QString writeTestClip(const QString &path, int seconds)
{
    constexpr int w = 160, h = 120, fps = 25;
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (!codec)
        return QStringLiteral("no MPEG-4 encoder");
    const QByteArray file = path.toUtf8();
    AVFormatContext *fmt = nullptr;
    if (avformat_alloc_output_context2(&fmt, nullptr, "matroska", file.constData()) < 0 || !fmt)
        return QStringLiteral("no Matroska muxer");
    AVStream *st = avformat_new_stream(fmt, nullptr);
    AVCodecContext *c = avcodec_alloc_context3(codec);
    c->width = w;
    c->height = h;
    c->time_base = {1, fps};
    c->framerate = {fps, 1};
    c->pix_fmt = AV_PIX_FMT_YUV420P;
    c->gop_size = 12;
    c->bit_rate = 300000;
    // Has to be set before the encoder opens, as it decides where the codec headers go.
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER)
        c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    QString error;
    AVFrame *frame = av_frame_alloc();
    AVPacket *pkt = av_packet_alloc();
    if (avcodec_open2(c, codec, nullptr) < 0 || avcodec_parameters_from_context(st->codecpar, c) < 0)
        error = QStringLiteral("encoder did not open");
    st->time_base = c->time_base;
    if (error.isEmpty()
        && (avio_open(&fmt->pb, file.constData(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(fmt, nullptr) < 0))
        error = QStringLiteral("cannot write the clip");
    if (error.isEmpty()) {
        frame->format = c->pix_fmt;
        frame->width = w;
        frame->height = h;
        av_frame_get_buffer(frame, 0);
        const auto send = [&](AVFrame *f) {
            avcodec_send_frame(c, f);
            while (avcodec_receive_packet(c, pkt) == 0) {
                // Writing the header may change the stream's time base. With 1/1000, for example,
                // frame 25 at 1/25 becomes 1000.
                av_packet_rescale_ts(pkt, c->time_base, st->time_base);
                pkt->stream_index = st->index;
                av_interleaved_write_frame(fmt, pkt);
            }
        };
        for (int i = 0; i < seconds * fps; ++i) {
            // The encoder may still hold the last frame's buffer; this makes a copy if so.
            av_frame_make_writable(frame);
            // The bar moves 4 pixels a frame and wraps after 40 frames.
            const int bar = (i * 4) % w;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    frame->data[0][y * frame->linesize[0] + x] = std::abs(x - bar) < 8 ? 235 : 96;
            for (int y = 0; y < h / 2; ++y)
                for (int x = 0; x < w / 2; ++x) {
                    frame->data[1][y * frame->linesize[1] + x] = 128;
                    frame->data[2][y * frame->linesize[2] + x] = 160;
                }
            frame->pts = i;
            send(frame);
        }
        // A null frame drains the packets the encoder still holds.
        send(nullptr);
        av_write_trailer(fmt);
    }
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    // Null if the file was never opened.
    if (fmt->pb)
        avio_closep(&fmt->pb);
    avformat_free_context(fmt);
    return error;
}
