#include "core/media_prep.h"
#include "core/private_files.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMediaPlayer>
#include <QMimeDatabase>
#include <QRandomGenerator>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <memory>

// The lambdas handed to the pool are named locals: see the co_await rule in
// core/async.h.

namespace {

const QString kOutgoingDir = QStringLiteral("outgoing");

const QStringList kImageExts
        = {u"jpg"_qs, u"jpeg"_qs, u"png"_qs, u"webp"_qs, u"bmp"_qs, u"heic"_qs, u"heif"_qs, u"gif"_qs};
const QStringList kVideoExts = {u"mp4"_qs, u"mov"_qs, u"m4v"_qs, u"mkv"_qs, u"webm"_qs, u"avi"_qs, u"3gp"_qs};
const QStringList kAudioExts
        = {u"mp3"_qs, u"m4a"_qs, u"aac"_qs, u"ogg"_qs, u"oga"_qs, u"opus"_qs, u"wav"_qs, u"flac"_qs};

// The core's own texts are Russian only.
QString missingText() { return QStringLiteral("Файл больше не найден на устройстве"); }
QString unreadableText(const QString &name) { return QStringLiteral("Не удалось прочитать файл: ") + name; }
QString tooLargeText(const QString &name) { return QStringLiteral("Файл слишком большой: ") + name; }
QString unwritableText() { return QStringLiteral("Не удалось сохранить файл"); }

QString baseName(const QString &path) { return QFileInfo(path).fileName(); }

// The name without its extension, by the same rule as extOf.
QString stemOf(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

// The chosen file must be a readable regular file within the limit; its size.
qint64 checkChosen(const QString &path, qint64 maxFileSize)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    if (!info.exists())
        throw MediaPrepError(missingText());
    if (!info.isFile())
        throw MediaPrepError(unreadableText(name));
    if (info.size() > maxFileSize)
        throw MediaPrepError(tooLargeText(name));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw MediaPrepError(unreadableText(name));
    return info.size();
}

// The whole chosen file; a short read is an error, so half a file is never prepared.
QByteArray readChosen(const QString &path, qint64 maxFileSize)
{
    const qint64 size = checkChosen(path, maxFileSize);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw MediaPrepError(unreadableText(baseName(path)));
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError || bytes.size() != size)
        throw MediaPrepError(unreadableText(baseName(path)));
    return bytes;
}

// Writes and flushes the whole of `bytes`; a partial file is removed again.
void writeWhole(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    bool ok = f.open(QIODevice::WriteOnly | QIODevice::Truncate, QFile::ReadOwner | QFile::WriteOwner);
    ok = ok && f.write(bytes) == bytes.size();
    ok = ok && f.flush();
    f.close();
    ok = ok && f.error() == QFileDevice::NoError;
    if (!ok) {
        QFile::remove(path);
        throw MediaPrepError(unwritableText());
    }
}

// A path in `dir` that no file has yet; the directory is created when needed.
QString freshPath(const QString &dir, const QString &ext)
{
    if (!privatefs::makeDir(dir))
        throw MediaPrepError(unwritableText());
    QString path;
    do {
        path = QDir(dir).filePath(media_prep::_tmpName(ext));
    } while (QFileInfo::exists(path));
    return path;
}

QByteArray toJpeg(const QImage &image, int quality)
{
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    QImageWriter writer(&buf, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image))
        return {};
    return out;
}

// Preparations get their own few threads: they neither queue behind nor hold up other
// users of the global pool, and decoding 12-megapixel images on many threads at once
// would multiply the memory it needs.
QThreadPool *mediaPool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(std::clamp(QThread::idealThreadCount() / 2, 1, 2));
        // Background work yields to the UI thread where the scheduler honours it.
        p->setThreadPriority(QThread::LowPriority);
        return p;
    }();
    return pool;
}

void raiseAllocationLimit()
{
    if (QImageReader::allocationLimit() < media_prep::kImageAllocationLimitMb)
        QImageReader::setAllocationLimit(media_prep::kImageAllocationLimitMb);
}

// What the worker gives back for a photo.
struct PhotoWork {
    bool decoded = false;
    int w = 0;
    int h = 0;
    QString thumb;
    QByteArray jpeg; // the re-encoded photo, when asked for
};

// Decode, tiny thumbnail and, when asked, the re-encode, in this order. A GIF gets its
// thumbnail even when it cannot be measured.
PhotoWork photoWork(const QByteArray &bytes, int side, bool encode, bool gif = false)
{
    PhotoWork out;
    std::optional<media_prep::RawImage> raw = media_prep::_decodeScaled(bytes, side, media_prep::kPhotoQuality);
    if (!raw) {
        if (gif)
            out.thumb = media_prep::_tinyThumbNow(bytes);
        return out;
    }
    out.decoded = true;
    out.w = raw->width();
    out.h = raw->height();
    out.thumb = media_prep::_tinyThumbNow(bytes);
    if (encode)
        out.jpeg = media_prep::_encodeJpeg(*raw);
    return out;
}

struct PhotoJob {
    std::optional<QString> error;
    OutgoingMedia media; // mime left empty: by file name
};

// MediaPrep::photo from reading the file to writing the re-encode: read, decode, tiny
// thumbnail, encode, choose, write.
PhotoJob photoJob(const QString &path, bool compress, qint64 maxSize, const QString &outDir)
{
    PhotoJob out;
    OutgoingMedia &m = out.media;
    try {
        const QByteArray bytes = readChosen(path, maxSize);
        const QString name = baseName(path);
        const QString ext = media_prep::extOf(path);
        m.localPath = path;
        m.name = name;
        m.size = bytes.size();

        if (ext == u"gif") {
            // Measured only; a GIF goes out as it is, animation and all.
            const PhotoWork work = photoWork(bytes, media_prep::kGifSide, false, true);
            m.kind = MediaKind::gif;
            m.mime = QStringLiteral("image/gif");
            m.w = work.w;
            m.h = work.h;
            m.thumb = work.thumb;
            return out;
        }

        const int side = compress ? media_prep::kPhotoSide : media_prep::kPhotoSideUncompressed;
        const PhotoWork work = photoWork(bytes, side, compress);
        if (!work.decoded) {
            m.kind = MediaKind::file;
            return out;
        }
        m.kind = MediaKind::photo;
        m.w = work.w;
        m.h = work.h;
        m.thumb = work.thumb;
        // An encoder failure leaves the original to go out as it is, under its own type.
        if (!compress || work.jpeg.isEmpty())
            return out;
        m.mime = QStringLiteral("image/jpeg");
        const bool isJpeg = ext == u"jpg" || ext == u"jpeg";
        if (work.jpeg.size() < bytes.size() || !isJpeg) {
            const QString tmp = freshPath(outDir, QStringLiteral("jpg"));
            writeWhole(tmp, work.jpeg);
            m.localPath = tmp;
            m.name = stemOf(name) + QStringLiteral(".jpg");
            m.size = work.jpeg.size();
        }
    } catch (const MediaPrepError &e) {
        out.error = e.text();
    }
    return out;
}

} // namespace

namespace media_prep {

QString extOf(const QString &path)
{
    const QString name = baseName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {};
    return name.mid(dot + 1).toLower();
}

bool isImagePath(const QString &path) { return kImageExts.contains(extOf(path)); }
bool isVideoPath(const QString &path) { return kVideoExts.contains(extOf(path)); }
bool isAudioPath(const QString &path) { return kAudioExts.contains(extOf(path)); }

QString mimeOf(const QString &path)
{
    static const QMimeDatabase db;
    const QMimeType type = db.mimeTypeForFile(baseName(path), QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return QStringLiteral("application/octet-stream");
    return type.name();
}

QString _tmpName(const QString &ext)
{
    // Not a secret: it only keeps names of the same millisecond apart.
    const quint32 r = QRandomGenerator::global()->bounded(quint32(1) << 30);
    return QString::number(QDateTime::currentMSecsSinceEpoch()) + QLatin1Char('_') + QString::number(r, 36)
            + QLatin1Char('.') + ext;
}

std::optional<RawImage> _decodeScaled(const QByteArray &bytes, int longestSide, int quality)
{
    raiseAllocationLimit();
    QBuffer buf;
    buf.setData(bytes);
    if (!buf.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buf);
    reader.setAutoTransform(true);
    // The size before the orientation is applied; the scaled size is set in the same
    // frame, and the reader turns the result afterwards.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() < 1 || size.height() < 1)
        return std::nullopt;
    const int larger = std::max(size.width(), size.height());
    if (larger > longestSide) {
        const double scale = double(longestSide) / larger;
        const int w = std::max(1, int(std::lround(size.width() * scale)));
        const int h = std::max(1, int(std::lround(size.height() * scale)));
        reader.setScaledSize(QSize(w, h));
    }
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return std::nullopt;
    if (image.hasAlphaChannel())
        image.convertTo(QImage::Format_RGBA8888);
    else if (image.depth() != 32)
        image.convertTo(QImage::Format_RGB32);
    return RawImage{std::move(image), quality};
}

QImage _fillWhite(QImage image)
{
    if (!image.hasAlphaChannel())
        return image;
    image.convertTo(QImage::Format_RGBA8888);
    const int w = image.width();
    for (int y = 0; y < image.height(); ++y) {
        uchar *p = image.scanLine(y);
        for (int x = 0; x < w; ++x, p += 4) {
            const uint a = p[3];
            if (a == 255)
                continue;
            for (int c = 0; c < 3; ++c)
                p[c] = uchar((p[c] * a + 255 * (255 - a)) / 255);
            p[3] = 255;
        }
    }
    // Fully opaque now; the encoder need not look at alpha again.
    image.convertTo(QImage::Format_RGBX8888);
    return image;
}

QByteArray _encodeJpeg(const RawImage &raw) { return toJpeg(_fillWhite(raw.image), raw.quality); }

QByteArray _avatarJpeg(const RawImage &raw)
{
    const QImage filled = _fillWhite(raw.image);
    const int side = std::min(filled.width(), filled.height());
    QImage square = filled.copy((filled.width() - side) / 2, (filled.height() - side) / 2, side, side);
    if (side > kAvatarSide)
        square = square.scaled(kAvatarSide, kAvatarSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return toJpeg(square, raw.quality);
}

QString _tinyThumbNow(const QByteArray &bytes)
{
    const std::optional<RawImage> raw = _decodeScaled(bytes, kTinySide, kTinyQuality);
    if (!raw)
        return {};
    const QByteArray jpeg = _encodeJpeg(*raw);
    if (jpeg.isEmpty() || jpeg.size() > kTinyMaxBytes)
        return {};
    return QString::fromLatin1(jpeg.toBase64());
}

QCoro::Task<QString> tinyThumbOf(QByteArray bytes)
{
    QFuture<QString> job = QtConcurrent::run(mediaPool(), [bytes] { return _tinyThumbNow(bytes); });
    const QString thumb = co_await job;
    co_return thumb;
}

QString encodeWave(const QList<double> &levels)
{
    const qsizetype n = levels.size();
    if (n == 0)
        return {};
    QByteArray bars(kWaveBars, '\0');
    for (int i = 0; i < kWaveBars; ++i) {
        const qsizetype start = n * i / kWaveBars;
        const qsizetype end = std::min(n, std::max(n * (i + 1) / kWaveBars, start + 1));
        double peak = -160.0;
        for (qsizetype k = start; k < end; ++k) {
            // A silent recorder reports -inf; NaN is no reading at all.
            if (!std::isnan(levels[k]))
                peak = std::max(peak, levels[k]);
        }
        const double v = std::clamp((peak + 50.0) / 50.0, 0.0, 1.0);
        const long bar = std::lround(std::pow(v, 1.4) * 255.0);
        bars[i] = char(std::clamp(bar, 8L, 255L));
    }
    return QString::fromLatin1(bars.toBase64());
}

} // namespace media_prep

MediaPrep::MediaPrep(QString dataDir, qint64 maxFileSize, Timing timing)
    : _dataDir(std::move(dataDir)), _maxFileSize(maxFileSize), _timing(timing)
{}

QString MediaPrep::_outDir() const { return QDir(_dataDir).filePath(kOutgoingDir); }

QCoro::Task<QString> MediaPrep::_tmpFile(QString ext) { co_return freshPath(_outDir(), ext); }

QCoro::Task<OutgoingMedia> MediaPrep::photo(QString path, bool compress)
{
    // Everything from reading to writing the re-encode happens in the worker, so that
    // the UI loop never waits on a disk or a decoder; this instance is not used there.
    QFuture<PhotoJob> job
            = QtConcurrent::run(mediaPool(), [path, compress, maxSize = _maxFileSize, outDir = _outDir()] {
                  return photoJob(path, compress, maxSize, outDir);
              });
    PhotoJob done = co_await job;
    if (done.error)
        throw MediaPrepError(*done.error);
    // Types from the file name are looked up here, where the MIME database lives.
    if (done.media.mime.isEmpty())
        done.media.mime = media_prep::mimeOf(path);
    co_return done.media;
}

QCoro::Task<OutgoingMedia> MediaPrep::photoFromBytes(QByteArray bytes)
{
    QFuture<std::optional<QString>> job = QtConcurrent::run(mediaPool(), [bytes, outDir = _outDir()] {
        try {
            const QString tmp = freshPath(outDir, QStringLiteral("png"));
            writeWhole(tmp, bytes);
            return std::optional<QString>(tmp);
        } catch (const MediaPrepError &) {
            return std::optional<QString>();
        }
    });
    const std::optional<QString> written = co_await job;
    if (!written)
        throw MediaPrepError(unwritableText());
    const QString tmp = *written;
    QCoro::Task<OutgoingMedia> task = photo(tmp, true);
    OutgoingMedia m = co_await std::move(task);
    co_return m;
}

QCoro::Task<OutgoingMedia> MediaPrep::video(QString path)
{
    const qint64 size = checkChosen(path, _maxFileSize);
    const std::chrono::milliseconds budget = _timing.videoOpen;

    OutgoingMedia m;
    m.kind = MediaKind::video;
    m.localPath = path;
    m.name = baseName(path);
    m.mime = media_prep::mimeOf(path);
    m.size = size;

    // The sink is declared first so that the player, which feeds it, goes first.
    auto sink = std::make_unique<QVideoSink>();
    auto player = std::make_unique<QMediaPlayer>();
    player->setVideoSink(sink.get());

    // One timer wakes the wait: on its deadline, or at once when the player is done
    // loading, fails, or has shown its first frame.
    QTimer wake;
    wake.setSingleShot(true);
    QElapsedTimer elapsed;
    elapsed.start();
    bool failed = false;
    QObject::connect(player.get(), &QMediaPlayer::errorOccurred, &wake, [&] {
        failed = true;
        wake.start(0);
    });
    QObject::connect(player.get(), &QMediaPlayer::mediaStatusChanged, &wake, [&](QMediaPlayer::MediaStatus s) {
        if (s != QMediaPlayer::LoadingMedia && s != QMediaPlayer::NoMedia)
            wake.start(0);
    });
    QObject::connect(sink.get(), &QVideoSink::videoFrameChanged, &wake, [&](const QVideoFrame &frame) {
        if (frame.size().isValid())
            wake.start(0);
    });
    const auto remaining = [&] { return std::max<qint64>(0, budget.count() - elapsed.elapsed()); };
    const auto loaded = [&] {
        const QMediaPlayer::MediaStatus s = player->mediaStatus();
        return s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::BufferedMedia || s == QMediaPlayer::BufferingMedia
                || s == QMediaPlayer::StalledMedia || s == QMediaPlayer::EndOfMedia;
    };
    const auto invalid = [&] { return failed || player->mediaStatus() == QMediaPlayer::InvalidMedia; };

    player->setSource(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
    while (!loaded() && !invalid() && remaining() > 0) {
        wake.start(int(remaining()));
        co_await wake;
    }
    if (loaded() && !invalid()) {
        const qint64 durationMs = player->duration();
        QSize videoSize = sink->videoSize();
        if (player->hasVideo() && !videoSize.isValid()) {
            // The size arrives with the first frame, which pausing brings without playing.
            player->pause();
            while (!sink->videoSize().isValid() && !invalid() && remaining() > 0) {
                wake.start(int(remaining()));
                co_await wake;
            }
            videoSize = sink->videoSize();
        }
        if (!invalid() && (!player->hasVideo() || videoSize.isValid())) {
            m.w = std::max(0, videoSize.width());
            m.h = std::max(0, videoSize.height());
            m.dur = double(std::max<qint64>(0, durationMs)) / 1000.0;
        }
    }
    QObject::disconnect(player.get(), nullptr, &wake, nullptr);
    QObject::disconnect(sink.get(), nullptr, &wake, nullptr);
    player->stop();
    player.reset();
    sink.reset();
    co_return m;
}

QCoro::Task<OutgoingMedia> MediaPrep::file(QString path, std::optional<QString> name)
{
    OutgoingMedia m;
    m.size = checkChosen(path, _maxFileSize);
    m.kind = media_prep::isAudioPath(path) ? MediaKind::audio : MediaKind::file;
    m.localPath = path;
    m.name = name ? *name : baseName(path);
    m.mime = media_prep::mimeOf(path);
    co_return m;
}

QCoro::Task<std::optional<QByteArray>> MediaPrep::avatar(QString path)
{
    struct AvatarJob {
        std::optional<QString> error;
        QByteArray jpeg;
    };
    QFuture<AvatarJob> job = QtConcurrent::run(mediaPool(), [path, maxSize = _maxFileSize] {
        AvatarJob out;
        try {
            const QByteArray bytes = readChosen(path, maxSize);
            const std::optional<media_prep::RawImage> raw
                    = media_prep::_decodeScaled(bytes, media_prep::kAvatarDecodeSide, media_prep::kAvatarQuality);
            if (raw)
                out.jpeg = media_prep::_avatarJpeg(*raw);
        } catch (const MediaPrepError &e) {
            out.error = e.text();
        }
        return out;
    });
    const AvatarJob done = co_await job;
    if (done.error)
        throw MediaPrepError(*done.error);
    const QByteArray jpeg = done.jpeg;
    if (jpeg.isEmpty())
        co_return std::nullopt;
    co_return jpeg;
}

QCoro::Task<QString> MediaPrep::newVoiceFile() { co_return freshPath(_outDir(), QStringLiteral("m4a")); }

QCoro::Task<> MediaPrep::cleanup(QSet<QString> keep)
{
    try {
        const QDir dir(_outDir());
        if (!dir.exists())
            co_return;
        // Paths of queued attachments, compared in one form however they were written.
        QSet<QString> kept;
        for (const QString &p : std::as_const(keep)) {
            const QFileInfo info(p);
            kept.insert(info.canonicalFilePath().isEmpty() ? QDir::cleanPath(info.absoluteFilePath())
                                                           : info.canonicalFilePath());
        }
        const QDateTime cutoff = QDateTime::currentDateTimeUtc().addMSecs(-_timing.tmpMaxAge.count());
        const QFileInfoList entries
                = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &info : entries) {
            if (!info.isFile() || info.lastModified().toUTC() >= cutoff)
                continue;
            if (kept.contains(info.canonicalFilePath()) || kept.contains(QDir::cleanPath(info.absoluteFilePath())))
                continue;
            QFile::remove(info.absoluteFilePath());
        }
    } catch (...) {
        // A leftover file costs disk space only; the start must not fail for it.
    }
    co_return;
}
