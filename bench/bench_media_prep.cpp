// Photo preparation at camera size: 12-megapixel JPEGs prepared one after the other, as
// the attach flow does, while a 1 ms timer on the UI loop records its longest wait.
// The bare-library line does the same decode and encode synchronously, for scale; the
// idle line is the same pulse with no work at all, the noise floor of the machine. The
// ratio comes from ten alternated pairs of one photo each: the bare decode and encode
// against MediaPrep preparing the same photo (bare time over ours).

#include "core/media_prep.h"

#include "bench_pairs.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <utility>
#include <sys/resource.h>

namespace {

constexpr int kPhotos = 60;
constexpr int kBarePhotos = 10;
constexpr int kSources = 3;
constexpr int kIdleMs = 3000;

// Gradients with blocky noise, so that the JPEG is camera-sized (a few MB).
QByteArray cameraJpeg(quint32 seed)
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); x += 4) {
            const int n = int(rng.bounded(48u));
            const QRgb c = qRgb((x / 16 + n) & 255, (y / 12 + n) & 255, ((x + y) / 28 + n) & 255);
            for (int k = 0; k < 4; ++k)
                line[x + k] = c;
        }
    }
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    QImageWriter writer(&buf, "jpeg");
    writer.setQuality(92);
    writer.write(image);
    return out;
}

double peakRssMib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

// The bare library: decode at 2560 pixels and encode at quality 86, on this thread.
void bareEncode(const QString &path)
{
    QImageReader reader(path);
    reader.setScaledSize(QSize(2560, 1920));
    const QImage image = reader.read();
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    QImageWriter writer(&buf, "jpeg");
    writer.setQuality(86);
    writer.write(image);
}

QCoro::Task<int> prepareAll(MediaPrep &prep, const QStringList &sources)
{
    int reencoded = 0;
    for (int i = 0; i < kPhotos; ++i) {
        QCoro::Task<OutgoingMedia> task = prep.photo(sources[i % sources.size()], true);
        const OutgoingMedia m = co_await std::move(task);
        // Re-encodes stay until the temporary directory goes: removing them here would
        // put the bench's own disk work on the loop being measured.
        if (m.localPath != sources[i % sources.size()])
            ++reencoded;
    }
    co_return reencoded;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QStringList sources;
    for (int i = 0; i < kSources; ++i) {
        const QString path = dir.filePath(QStringLiteral("camera_%1.jpg").arg(i));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(cameraJpeg(quint32(i + 1)));
        sources << path;
    }
    std::printf("source jpegs: 4000x3000, %.1f MB each\n", double(QFileInfo(sources[0]).size()) / 1e6);

    // The bare library: decode at 2560 pixels and encode at quality 86, on this thread.
    QElapsedTimer bare;
    bare.start();
    for (int i = 0; i < kBarePhotos; ++i)
        bareEncode(sources[i % kSources]);
    const double barePerS = kBarePhotos / (double(bare.nsecsElapsed()) / 1e9);

    // The UI loop's pulse while MediaPrep works.
    QElapsedTimer sinceTick;
    QElapsedTimer total;
    qint64 longestGapNs = 0;
    QTimer pulse;
    pulse.setTimerType(Qt::PreciseTimer);
    pulse.setInterval(1);
    QObject::connect(&pulse, &QTimer::timeout, [&] {
        if (qEnvironmentVariableIsSet("BENCH_TRACE") && sinceTick.nsecsElapsed() > 8000000)
            std::printf("gap %.1f ms at %.3f s\n", sinceTick.nsecsElapsed() / 1e6, total.nsecsElapsed() / 1e9);
        longestGapNs = std::max(longestGapNs, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });

    std::printf("peak rss after the bare loop: %.1f MiB\n", peakRssMib());
    // The same pulse with nothing else to do: what the machine itself costs the loop.
    total.start();
    sinceTick.start();
    pulse.start();
    QEventLoop idle;
    QTimer::singleShot(kIdleMs, &idle, &QEventLoop::quit);
    idle.exec();
    pulse.stop();
    const qint64 idleGapNs = std::exchange(longestGapNs, 0);

    MediaPrep prep(dir.filePath(QStringLiteral("data")));
    total.start();
    sinceTick.start();
    pulse.start();
    const int reencoded = QCoro::waitFor(prepareAll(prep, sources));
    pulse.stop();
    const double seconds = double(total.nsecsElapsed()) / 1e9;

    // One photo at a time, alternated with the bare library on the same source.
    int oursNext = 0, bareNext = 0;
    auto oursOne = [&] {
        const QString src = sources[oursNext++ % sources.size()];
        return bench::seconds([&] { QCoro::waitFor(prep.photo(src, true)); });
    };
    auto bareOne = [&] {
        const QString src = sources[bareNext++ % sources.size()];
        return bench::seconds([&] { bareEncode(src); });
    };
    const bench::Pairs pairs = bench::alternate(10, bareOne, oursOne);

    std::printf("%d photos in %.1f s, %d re-encoded\n", kPhotos, seconds, reencoded);
    bench::printRatio("media_prep_ratio", pairs);
    std::printf("metric photos_per_s %.2f photos/s\n", kPhotos / seconds);
    std::printf("metric bare_photos_per_s %.2f photos/s\n", barePerS);
    std::printf("metric peak_rss_mib %.1f MiB\n", peakRssMib());
    std::printf("metric ui_block_max_ms %.2f ms\n", double(longestGapNs) / 1e6);
    std::printf("metric ui_block_idle_max_ms %.2f ms\n", double(idleGapNs) / 1e6);
    std::printf("metric ui_block_above_idle_ms %.2f ms\n", std::max(0.0, double(longestGapNs - idleGapNs) / 1e6));
    return 0;
}
