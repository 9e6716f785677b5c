/*
 * Opens an audio file, copies the parameters of its one stream, then decodes it to the end to
 * count samples and measure loudness. probeM4a fills the result step by step, so a failure part
 * way leaves the fields reached so far set and the later ones at their defaults. The decoder is
 * drained after each packet and once more after the flush.
 */
#pragma once
// Reads an m4a file back with libavformat and decodes it with libavcodec: what a voice
// note's file holds, as a receiver's player would see it.

#include <QString>

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

struct M4aProbe {
    bool opened = false;
    QString container;
    int codecId = 0;
    int profile = -99;
    int channels = 0;
    int sampleRate = 0;
    qint64 bitRate = 0;
    double durationS = 0;
    qint64 decodedSamples = 0; // per channel, after the file's own trimming
    double decodedRms = 0;     // of the decoded samples, 1.0 full scale
    int decodeErrors = 0;
};

inline M4aProbe probeM4a(const QString &path)
{
    M4aProbe p;
    AVFormatContext *fmt = nullptr;
    const QByteArray file = path.toUtf8();
    if (avformat_open_input(&fmt, file.constData(), nullptr, nullptr) < 0)
        return p;
    p.opened = true;
    p.container = QString::fromLatin1(fmt->iformat->name);
    // A file with no stream or more than one stops here: opened and container are set, the rest
    // keeps its defaults.
    if (avformat_find_stream_info(fmt, nullptr) < 0 || fmt->nb_streams != 1) {
        avformat_close_input(&fmt);
        return p;
    }
    AVStream *st = fmt->streams[0];
    p.codecId = st->codecpar->codec_id;
    p.profile = st->codecpar->profile;
    p.channels = st->codecpar->ch_layout.nb_channels;
    p.sampleRate = st->codecpar->sample_rate;
    p.bitRate = st->codecpar->bit_rate;
    // The duration counts time_base units: 96000 at 1/48000 is 2 s. libavformat marks an unknown
    // duration with a negative value, which leaves durationS at 0.
    if (st->duration > 0)
        p.durationS = st->duration * av_q2d(st->time_base);

    const AVCodec *dec = avcodec_find_decoder(st->codecpar->codec_id);
    AVCodecContext *ctx = dec ? avcodec_alloc_context3(dec) : nullptr;
    if (ctx && avcodec_parameters_to_context(ctx, st->codecpar) >= 0 && avcodec_open2(ctx, dec, nullptr) >= 0) {
        AVPacket *pkt = av_packet_alloc();
        AVFrame *frame = av_frame_alloc();
        double squares = 0;
        auto drain = [&] {
            while (avcodec_receive_frame(ctx, frame) >= 0) {
                p.decodedSamples += frame->nb_samples;
                if (frame->format == AV_SAMPLE_FMT_FLTP) {
                    for (int c = 0; c < frame->ch_layout.nb_channels; ++c) {
                        const float *s = reinterpret_cast<const float *>(frame->extended_data[c]);
                        for (int i = 0; i < frame->nb_samples; ++i)
                            squares += double(s[i]) * s[i];
                    }
                }
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(fmt, pkt) >= 0) {
            if (avcodec_send_packet(ctx, pkt) < 0)
                ++p.decodeErrors;
            av_packet_unref(pkt);
            drain();
        }
        // A null packet starts the flush; without it, frames the decoder still holds would be
        // missing from the count.
        avcodec_send_packet(ctx, nullptr);
        drain();
        // decodedSamples counts per channel while squares sums over the channels, so stereo
        // divides by twice the count.
        if (p.decodedSamples > 0)
            p.decodedRms = std::sqrt(squares / double(p.decodedSamples * std::max(1, p.channels)));
        av_frame_free(&frame);
        av_packet_free(&pkt);
    } else {
        ++p.decodeErrors;
    }
    avcodec_free_context(&ctx);
    avformat_close_input(&fmt);
    return p;
}
