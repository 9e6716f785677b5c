#pragma once
// The on-disk media cache: one download per server file and size, however many
// views ask; and ServerImage, the key and loader of decoded server images.

#include "core/api.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <stdexcept>

// A running download of one file.
class Transfer : public QObject {
    Q_OBJECT
public:
    Transfer() : token(makeCancelToken()) {}

    const CancelTokenPtr token;

    // Bytes received divided by the expected total, from 0 to 1.
    double progress() const { return _progress; }
    void setProgress(double p);

Q_SIGNALS:
    void progressChanged(double progress);

private:
    double _progress = 0.0;
};

using TransferPtr = std::shared_ptr<Transfer>;

class FileManager;

// A server image or thumbnail as a cache key: equal by file id and size only,
// so every view of one file at one size shares one decoded image.
struct ServerImage {
    QPointer<FileManager> files;
    QString fileId;
    int thumb = 0; // 0 = the full-size file
    QString name;  // file name for the cache path

    bool operator==(const ServerImage &o) const { return fileId == o.fileId && thumb == o.thumb; }
    QString debugLabel() const { return QStringLiteral("ServerImage(") + fileId + QLatin1Char(')'); }

    // Fetches and decodes the image, through the decoded-image cache of its file
    // manager. A failure leaves nothing in that cache, so a later load tries again.
    QCoro::Task<QImage> load() const;
};

inline size_t qHash(const ServerImage &key, size_t seed = 0) { return qHashMulti(seed, key.fileId, key.thumb); }

// Failures of decoding: "empty image" for an empty file, "undecodable image".
struct ImageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Makes the allocator map every large block (decoded pictures) on its own, so that a
// freed picture goes back to the system; done once per process, by the first FileManager.
void keepLargeBlocksMapped();

// Decoded images by ServerImage, bounded by their size in bytes.
//
// The default bound is what a conversation needs to scroll without decoding again, and
// it stays at 128 MiB for the large windows. A picture in the message list is the
// server's 800-pixel thumbnail whatever its tile's size: 1.8 MiB decoded for a 4:3
// photo, 2.4 MiB for a square one; a single photo is at most 420 × 380 logical pixels,
// 840 × 760 at pixel ratio 2, so nothing smaller would do. Albums are the dense case:
// ten pictures in about 660 logical pixels of height. The list is about 630 pixels high
// in a 1120 × 740 window (up to 9 album pictures, 16 to 22 MiB) and about 1330 in a
// 2560 × 1440 one (19 pictures, 35 to 45 MiB); the chat list's avatars (160-pixel
// thumbnails of 100 KiB, 10 to 20 rows) add 1 to 2 MiB. With a screen of room above and
// below the one in view, a 1120 × 740 window of albums needs about 50 to 70 MiB and a
// 2560 × 1440 one 105 to 135 MiB; single photos (2 a screen, 4 to 5 in the large
// window) need a fifth of that. The pictures on screen stay alive in their tiles
// whatever the cache does, so a bound below what is on screen and near it saves no
// memory and decodes the same picture twice.
class ImageCache {
public:
    explicit ImageCache(qint64 maxBytes = 128LL * 1024 * 1024);

    QImage find(const ServerImage &key) const;
    void insert(const ServerImage &key, const QImage &image);
    void remove(const ServerImage &key);
    void clear();
    int count() const { return int(_cache.count()); }
    qint64 bytes() const { return _cache.totalCost(); }

private:
    QCache<ServerImage, QImage> _cache;
};

class FileManager : public QObject {
    Q_OBJECT
public:
    FileManager(Api *api, const QString &mediaDir, QObject *parent = nullptr);

    const QString &mediaDir() const { return _mediaDir; }
    Api *api() const { return _api; }

    // Raised when a download starts, when it ends (either way) and when the cache is cleared.
    int version() const { return _version; }

    // The local file once it holds the whole file.
    QCoro::Task<QString> fetch(QString fileId, QString name, int thumb = 0);
    // The local file when it exists now, else "". Pass the same name as to fetch().
    QString cached(const QString &fileId, const QString &name = {}, int thumb = 0) const;
    // The running full-size download of a file, or null.
    TransferPtr transferOf(const QString &fileId) const;
    // Cancels the running full-size download of a file.
    void cancel(const QString &fileId);
    // Copies a just-uploaded local file into the cache place of the full-size file.
    QCoro::Task<void> adopt(QString fileId, QString name, QString localPath);
    QCoro::Task<qint64> cacheSize();
    QCoro::Task<void> clearCache();

    // Where a file lives in the cache; "" when no safe place exists (an empty id).
    QString pathFor(const QString &fileId, const QString &name, int thumb) const;
    static QString _key(const QString &fileId, int thumb);
    static QString _safe(const QString &name);

    ImageCache &images() { return _images; }
    // One decode per image at a time, shared like the downloads.
    QCoro::Task<QImage> loadImage(ServerImage key);

Q_SIGNALS:
    void versionChanged(int version);

private:
    void bumpVersion();
    bool inside(const QString &path) const;
    static QCoro::Task<void> runFetch(QPointer<FileManager> self, QPointer<Api> api, QString key, QString fileId,
                                      QString path, int thumb, async::PromisePtr<QString> result, TransferPtr transfer);
    static QCoro::Task<void> runImageLoad(QPointer<FileManager> self, ServerImage key,
                                          async::PromisePtr<QImage> result);

    QPointer<Api> _api;
    QString _mediaDir;
    int _version = 0;
    std::map<QString, async::PromisePtr<QString>> _inFlight;
    std::map<QString, TransferPtr> _transfers;
    QHash<ServerImage, async::PromisePtr<QImage>> _imageLoads;
    ImageCache _images;
};
