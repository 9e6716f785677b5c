#pragma once
// The on-disk media cache: one download per server file and size, however many
// views ask; and ServerImage, the key and loader of decoded server images.

#include "core/async.h"
#include "core/errors.h"

#include <QCoro/QCoroTask>

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <map>
#include <memory>
#include <stdexcept>

class Api;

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

// A server image or thumbnail as a cache key: equal by file id, size and decoded box
// only, so every view of one file at one size shares one decoded image.
struct ServerImage {
    QPointer<FileManager> files;
    QString fileId;
    int thumb = 0; // 0 = the full-size file
    QString name;  // file name for the cache path
    // Device pixels the picture is drawn to cover; the file is decoded down to the
    // smallest size that still covers them (never up). Empty: decoded as stored.
    QSize box = {};

    bool operator==(const ServerImage &o) const { return fileId == o.fileId && thumb == o.thumb && box == o.box; }
    QString debugLabel() const { return QStringLiteral("ServerImage(") + fileId + QLatin1Char(')'); }

    // Fetches and decodes the image, through the decoded-image cache of its file
    // manager. A failure leaves nothing in that cache, so a later load tries again.
    QCoro::Task<QImage> load() const;
};

inline size_t qHash(const ServerImage &key, size_t seed = 0)
{
    return qHashMulti(seed, key.fileId, key.thumb, key.box.width(), key.box.height());
}

// The size an image of `stored` pixels is decoded at to cover `box`: scaled down with its
// aspect kept, never up, never below one pixel. An empty box keeps the stored size.
QSize coverSize(QSize stored, QSize box);

// Failures of decoding: "empty image" for an empty file, "undecodable image".
struct ImageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Makes the allocator map every large block (decoded pictures) on its own, so that a
// freed picture goes back to the system; done once per process, by the first FileManager.
void keepLargeBlocksMapped();

// Decoded images by ServerImage, bounded by their size in bytes.
//
// Pictures in the lists are decoded at the size they are drawn (`ServerImage::box`), so
// the bound follows the screens: the UI sets the process's bound from them
// (`media_tiles::imageCacheBytes`), and every cache made without a bound of its own
// follows it. The default before the UI sets one is the largest it ever sets.
class ImageCache {
public:
    ImageCache();
    explicit ImageCache(qint64 maxBytes);

    static void setProcessBound(qint64 maxBytes);

    QImage find(const ServerImage &key) const;
    void insert(const ServerImage &key, const QImage &image);
    void remove(const ServerImage &key);
    void clear();
    int count() const { return int(_cache.count()); }
    qint64 bytes() const { return _cache.totalCost(); }

private:
    void followProcessBound();

    QCache<ServerImage, QImage> _cache;
    bool _followsProcess = false;
};

class FileManager : public QObject {
    Q_OBJECT
public:
    FileManager(Api *api, const QString &mediaDir, QObject *parent = nullptr);

    const QString &mediaDir() const { return _mediaDir; }
    Api *api() const;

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
    // Drops everything of the account the cache served, before the next one is let in:
    // running downloads are cancelled and what they bring is thrown away, the files on
    // disk and the decoded pictures go now, not on a worker later.
    void forgetAccount();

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
                                      QString path, int thumb, async::PromisePtr<QString> result, TransferPtr transfer,
                                      quint64 account);
    static QCoro::Task<void> runImageLoad(QPointer<FileManager> self, ServerImage key, async::PromisePtr<QImage> result,
                                          quint64 account);

    QPointer<Api> _api;
    QString _mediaDir;
    int _version = 0;
    // Raised by forgetAccount(); work started before drops what it brings.
    quint64 _account = 0;
    std::map<QString, async::PromisePtr<QString>> _inFlight;
    std::map<QString, TransferPtr> _transfers;
    QHash<ServerImage, async::PromisePtr<QImage>> _imageLoads;
    ImageCache _images;
};
