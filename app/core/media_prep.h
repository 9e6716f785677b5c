#pragma once
// Preparation of outgoing media: turns files the user picked into attachments ready to
// queue (OutgoingMedia), makes square avatar pictures and the level bars of a voice
// note, and keeps the "outgoing" directory of temporary files tidy.
//
// Reading the chosen image, decoding, the white fill, cropping, resizing, JPEG encoding
// and writing the re-encode run in a worker of a small private pool, which gets copies
// and hands back values; a 12-megapixel photo therefore never stalls the window. Checks
// of the file, MIME lookups and measuring videos stay on the UI loop. Only QImage is
// used off the UI thread.

#include "core/models.h"

#include <QCoro/QCoroTask>
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <optional>
#include <stdexcept>

// A chosen file that cannot be sent: missing, unreadable or above the size limit.
// The text is the user's message; nothing has been queued or written.
class MediaPrepError : public std::runtime_error {
public:
    explicit MediaPrepError(const QString &text) : std::runtime_error(text.toStdString()), _text(text) {}
    QString text() const { return _text; }

private:
    QString _text;
};

namespace media_prep {

// Longest sides of the scaled decodes.
inline constexpr int kPhotoSide = 2560;
inline constexpr int kPhotoSideUncompressed = 8192;
inline constexpr int kGifSide = 4096;
inline constexpr int kAvatarDecodeSide = 1280;
inline constexpr int kAvatarSide = 640;
inline constexpr int kTinySide = 32;
// JPEG qualities.
inline constexpr int kPhotoQuality = 86;
inline constexpr int kAvatarQuality = 88;
inline constexpr int kTinyQuality = 50;
// A tiny thumbnail travels inside the message, so it has to stay small.
inline constexpr int kTinyMaxBytes = 4000;
// Bars of a voice note's wave.
inline constexpr int kWaveBars = 48;
// Without a server configuration, the largest file the server takes.
inline constexpr qint64 kDefaultMaxFileSize = 2147483648LL;
// Qt refuses images above 128 MB by default, which a 12-megapixel photo decoded at
// 8192 pixels or a large PNG would meet; the limit is process-wide, so it is only raised.
inline constexpr int kImageAllocationLimitMb = 512;

// A decoded image on its way to the worker. The pixels are non-premultiplied RGBA
// (QImage::Format_RGBA8888) when the image has an alpha channel; an opaque image keeps
// its decoded 32-bit form, since the white fill would change none of its pixels.
struct RawImage {
    QImage image;
    int quality = kPhotoQuality;

    int width() const { return image.width(); }
    int height() const { return image.height(); }
};

// The path's extension in lower case without its dot; "" when the name has none.
// A leading dot (".profile") starts a name, not an extension.
QString extOf(const QString &path);
bool isImagePath(const QString &path);
bool isVideoPath(const QString &path);
bool isAudioPath(const QString &path);
// The MIME type for the file name, "application/octet-stream" when none is known.
QString mimeOf(const QString &path);

// "<ms since epoch>_<random below 2^30 in base 36>.<ext>"
QString _tmpName(const QString &ext);

// The image in `bytes` decoded straight at a size whose longer side is at most
// `longestSide`, with the orientation tag applied. Nothing when it cannot be decoded.
// Safe to call from any thread.
std::optional<RawImage> _decodeScaled(const QByteArray &bytes, int longestSide, int quality);
// Transparency filled with white (integer arithmetic, non-premultiplied), alpha 255.
QImage _fillWhite(QImage image);
// The image as JPEG at its quality, transparency on white. Empty on an encoder failure.
QByteArray _encodeJpeg(const RawImage &raw);
// The centred square of the decoded avatar, at most kAvatarSide pixels, as JPEG.
QByteArray _avatarJpeg(const RawImage &raw);
// The tiny thumbnail of image bytes, done on the calling thread: Base64 or "".
QString _tinyThumbNow(const QByteArray &bytes);

// The tiny thumbnail of image bytes: standard Base64 of a JPEG of at most
// kTinyMaxBytes, or "" when the image cannot be decoded or its JPEG is larger.
QCoro::Task<QString> tinyThumbOf(QByteArray bytes);

// The wave of a voice note from level readings in dB: Base64 of 48 bytes, "" for none.
QString encodeWave(const QList<double> &levels);

} // namespace media_prep

// Waits of MediaPrep; tests shorten them.
struct MediaPrepTiming {
    // The video player gets this long to open a file and show its size.
    std::chrono::milliseconds videoOpen{8000};
    // Temporary files older than this are removed by cleanup().
    std::chrono::milliseconds tmpMaxAge{24LL * 3600 * 1000};
};

// Prepares attachments for the client whose data directory it is given. Holds no state
// besides that directory and the size limit; any number of instances may exist, and
// concurrent preparations are independent. Awaiting callers keep the instance alive.
class MediaPrep {
public:
    using Timing = MediaPrepTiming;

    // `dataDir` is the client's data directory; `maxFileSize` the server's limit for one
    // file (the configuration's "max_file_size").
    explicit MediaPrep(QString dataDir, qint64 maxFileSize = media_prep::kDefaultMaxFileSize, Timing timing = {});

    // An image file as a photo (or, undecodable, as a plain file; a GIF stays as it is).
    // Throws MediaPrepError when the file is missing, unreadable or too large.
    QCoro::Task<OutgoingMedia> photo(QString path, bool compress = true);
    // A pasted image: written to a new temporary ".png" and prepared as a compressed photo.
    QCoro::Task<OutgoingMedia> photoFromBytes(QByteArray bytes);
    // A video file with its size and duration as far as the player reports them.
    QCoro::Task<OutgoingMedia> video(QString path);
    // Any other file: kind "audio" for audio extensions, else "file".
    QCoro::Task<OutgoingMedia> file(QString path, std::optional<QString> name = std::nullopt);
    // JPEG bytes of a square picture, or nothing when the file is not a decodable image.
    // Reading errors are thrown as for photo().
    QCoro::Task<std::optional<QByteArray>> avatar(QString path);
    // A new path in the outgoing directory for the voice recorder (not created).
    QCoro::Task<QString> newVoiceFile();
    // Removes temporary files older than a day, except those in `keep`: files that
    // queued messages still have to upload. Never fails.
    QCoro::Task<> cleanup(QSet<QString> keep = {});

    QString _outDir() const;
    // A fresh path in the outgoing directory, which is created when needed.
    QCoro::Task<QString> _tmpFile(QString ext);

    const QString &dataDir() const { return _dataDir; }
    qint64 maxFileSize() const { return _maxFileSize; }

private:
    QString _dataDir;
    qint64 _maxFileSize;
    Timing _timing;
};
