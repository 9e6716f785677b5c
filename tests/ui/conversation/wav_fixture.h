#pragma once
// Short generated WAV files for the voice-note tests: mono, 16 bit, 8 kHz.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <cmath>
#include <numbers>

namespace wav_fixture {

// A 440 Hz tone of `ms` milliseconds at `path` (silence with amplitude 0); returns the path.
inline QString write(const QString &path, int ms, int amplitude = 8000)
{
    const int rate = 8000, samples = rate * ms / 1000;
    QByteArray pcm;
    for (int i = 0; i < samples; ++i) {
        const qint16 v = qint16(amplitude * std::sin(2 * std::numbers::pi * 440 * i / rate));
        pcm.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
    }
    auto le32 = [](quint32 v) {
        QByteArray b(4, 0);
        qToLittleEndian(v, b.data());
        return b;
    };
    auto le16 = [](quint16 v) {
        QByteArray b(2, 0);
        qToLittleEndian(v, b.data());
        return b;
    };
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write("RIFF" + le32(36 + pcm.size()) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(rate) + le32(rate * 2)
                + le16(2) + le16(16) + "data" + le32(pcm.size()) + pcm);
    return path;
}

} // namespace wav_fixture
