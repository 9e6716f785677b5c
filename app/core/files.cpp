#include "files.h"

#include "core/api.h"
#include "core/private_files.h"
#include "core/safe_name.h"

#include <QCoro/QCoroFuture>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <mutex>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Decoded images larger than this are refused: a sender can label any big file a photo.
constexpr int kImageAllocationLimitMb = 256;

// A server file is never empty (empty uploads are refused), so an empty file in
// the cache is a broken download and is not served.
bool usable(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

struct Decoded {
    QImage image;
    QString error;
    bool brokenFile = false;
};

Decoded decodeFile(const QString &path, QSize box)
{
    Decoded d;
    const QFileInfo info(path);
    if (!info.isFile() || info.size() == 0) {
        d.error = QStringLiteral("empty image");
        d.brokenFile = info.isFile();
        return d;
    }
    // The allocation limit is one value for the whole process (media preparation needs
    // it raised too), so it is only ever raised, once, never lowered per decode.
    static const bool limitRaised = [] {
        if (QImageReader::allocationLimit() < 512)
            QImageReader::setAllocationLimit(512);
        return true;
    }();
    Q_UNUSED(limitRaised);
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() * 4 > qint64(kImageAllocationLimitMb) * 1024 * 1024) {
        // Too large to show, but not broken: fetching it again would change nothing.
        d.error = QStringLiteral("image too large");
        return d;
    }
    if (size.isValid()) {
        // The reader scales while it decodes (JPEG by its DCT), so the full picture is
        // never held; an automatic transform swaps the stored sides it reports.
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const QSize upright = turned ? size.transposed() : size;
        const QSize fit = coverSize(upright, box);
        if (fit != upright)
            reader.setScaledSize(turned ? fit.transposed() : fit);
    }
    if (!reader.read(&d.image)) {
        d.error = QStringLiteral("undecodable image");
        d.brokenFile = true;
    }
    return d;
}

qint64 sizeOfTree(const QString &dir)
{
    qint64 total = 0;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink() || !info.isFile())
            continue;
        total += std::max<qint64>(0, info.size());
    }
    return total;
}

void removeCached(const QString &dir)
{
    for (const char *sub : {"thumbs", "files"}) {
        QDir d(dir + QLatin1Char('/') + QLatin1String(sub));
        if (d.exists())
            d.removeRecursively();
    }
}

void copyInto(const QString &from, const QString &target)
{
    // Copied beside the target and renamed, so a crash or a full disk mid-copy
    // never leaves a truncated file that would pass for a complete one.
    const QString temp = target + QStringLiteral(".adopt");
    QFile::remove(temp);
    if (!QFile::copy(from, temp)) {
        QFile::remove(temp);
        return;
    }
    // A copy takes the picked file's mode; the cache is the user's alone.
    privatefs::restrictFile(temp);
    if (QFileInfo::exists(target) || !QFile::rename(temp, target))
        QFile::remove(temp);
}

} // namespace

void keepLargeBlocksMapped()
{
#ifdef __GLIBC__
    // Decoded pictures are blocks of one to a few MiB, made on worker threads and freed on
    // the UI thread when the image cache lets them go. glibc raises its threshold for
    // mapping a block to the size of each mapped block freed, so after the first picture
    // is freed the later ones come from the heaps, which keep the holes between them
    // (about 10 MiB after a few hundred messages with photos). A fixed threshold stops
    // the sliding: every block from 256 KiB up is mapped on its own and returned when freed.
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 256 * 1024); });
#endif
}

void Transfer::setProgress(double p)
{
    if (p == _progress)
        return;
    _progress = p;
    Q_EMIT progressChanged(p);
}

QSize coverSize(QSize stored, QSize box)
{
    if (stored.isEmpty() || box.isEmpty())
        return stored;
    const qint64 w = stored.width(), h = stored.height(), bw = box.width(), bh = box.height();
    if (bw >= w || bh >= h)
        return stored;
    // In integers, so a side that lands exactly on the box is not rounded a pixel past it.
    const auto ceilDiv = [](qint64 a, qint64 b) { return (a + b - 1) / b; };
    if (bw * h >= bh * w) // the width binds
        return QSize(int(bw), int(std::clamp<qint64>(ceilDiv(h * bw, w), 1, h)));
    return QSize(int(std::clamp<qint64>(ceilDiv(w * bh, h), 1, w)), int(bh));
}

namespace {
std::atomic<qint64> g_imageBound{128LL * 1024 * 1024};

qsizetype costOf(qint64 bytes) { return bytes > INT_MAX ? INT_MAX : qsizetype(bytes); }
} // namespace

ImageCache::ImageCache() : _cache(costOf(g_imageBound.load())), _followsProcess(true) {}

ImageCache::ImageCache(qint64 maxBytes) : _cache(costOf(maxBytes)) {}

void ImageCache::setProcessBound(qint64 maxBytes) { g_imageBound.store(std::max<qint64>(1, maxBytes)); }

void ImageCache::followProcessBound()
{
    if (!_followsProcess)
        return;
    const qsizetype bound = costOf(g_imageBound.load());
    if (_cache.maxCost() != bound)
        _cache.setMaxCost(bound);
}

QImage ImageCache::find(const ServerImage &key) const
{
    const QImage *img = _cache.object(key);
    return img ? *img : QImage();
}

void ImageCache::insert(const ServerImage &key, const QImage &image)
{
    followProcessBound();
    _cache.insert(key, new QImage(image), costOf(std::max<qint64>(1, image.sizeInBytes())));
}

void ImageCache::remove(const ServerImage &key) { _cache.remove(key); }

void ImageCache::clear() { _cache.clear(); }

FileManager::FileManager(Api *api, const QString &mediaDir, QObject *parent)
    : QObject(parent), _api(api), _mediaDir(QDir::cleanPath(QDir(mediaDir).absolutePath()))
{
    keepLargeBlocksMapped();
}

Api *FileManager::api() const { return _api; }

void FileManager::bumpVersion()
{
    ++_version;
    Q_EMIT versionChanged(_version);
}

QString FileManager::_key(const QString &fileId, int thumb)
{
    return fileId + QLatin1Char('/') + QString::number(thumb);
}

QString FileManager::_safe(const QString &name) { return safename::segment(name); }

bool FileManager::inside(const QString &path) const
{
    const QString clean = QDir::cleanPath(path);
    return clean.startsWith(_mediaDir + QLatin1Char('/')) && clean == path;
}

QString FileManager::pathFor(const QString &fileId, const QString &name, int thumb) const
{
    if (fileId.isEmpty())
        return {};
    // The id is one path component too: "..", "a/b" or "CON" must not lead elsewhere.
    const QString id = safename::segment(fileId, QStringLiteral("_"));
    QString path;
    if (thumb <= 0)
        path = _mediaDir + QStringLiteral("/files/") + id + QLatin1Char('/') + _safe(name);
    else
        path = _mediaDir + QStringLiteral("/thumbs/") + id + QLatin1Char('_') + QString::number(thumb)
                + QStringLiteral(".jpg");
    return inside(path) ? path : QString();
}

QString FileManager::cached(const QString &fileId, const QString &name, int thumb) const
{
    const QString path = pathFor(fileId, name, thumb);
    return !path.isEmpty() && usable(path) ? path : QString();
}

TransferPtr FileManager::transferOf(const QString &fileId) const
{
    auto it = _transfers.find(_key(fileId, 0));
    return it == _transfers.end() ? nullptr : it->second;
}

void FileManager::cancel(const QString &fileId)
{
    if (TransferPtr t = transferOf(fileId))
        t->token->cancel();
}

QCoro::Task<void> FileManager::runFetch(QPointer<FileManager> self, QPointer<Api> api, QString key, QString fileId,
                                        QString path, int thumb, async::PromisePtr<QString> result,
                                        TransferPtr transfer, quint64 account)
{
    std::exception_ptr error;
    try {
        if (!api)
            throw Api::_netError();
        Api::Progress progress = [transfer](qint64 received, qint64 total) {
            transfer->setProgress(total >= 1 ? double(received) / double(total) : 0.0);
        };
        co_await api->download(fileId, path, transfer->token, progress, thumb);
    } catch (...) {
        error = std::current_exception();
    }
    if (self) {
        auto it = self->_inFlight.find(key);
        if (it != self->_inFlight.end() && it->second == result) {
            self->_inFlight.erase(it);
            self->_transfers.erase(key);
        }
        // A file of the account the cache has forgotten, whether it arrived whole or in
        // part, stays out; unless the next account is fetching the same file there now.
        if (self->_account != account) {
            if (self->_inFlight.find(key) == self->_inFlight.end()) {
                QFile::remove(path);
                QFile::remove(path + QStringLiteral(".part"));
            }
            if (!error)
                error = std::make_exception_ptr(CancelledException());
        }
        self->bumpVersion();
    }
    if (error)
        result->fail(error);
    else
        result->set(path);
}

QCoro::Task<QString> FileManager::fetch(QString fileId, QString name, int thumb)
{
    const QString path = pathFor(fileId, name, thumb);
    if (path.isEmpty())
        throw ApiException(400, QStringLiteral("bad_file_id"), QStringLiteral("Ошибка 400"));
    if (usable(path))
        co_return path;
    const QString key = _key(fileId, thumb);
    if (auto it = _inFlight.find(key); it != _inFlight.end()) {
        async::PromisePtr<QString> shared = it->second;
        co_return co_await async::wait(shared);
    }
    // An empty leftover is a broken earlier download; a fresh one replaces it.
    if (QFileInfo(path).isFile())
        QFile::remove(path);
    auto result = async::makePromise<QString>();
    auto transfer = std::make_shared<Transfer>();
    // Stored before the download starts, so one that ends at once cannot run its
    // cleanup before the entry exists.
    _inFlight[key] = result;
    _transfers[key] = transfer;
    bumpVersion();
    runFetch(QPointer<FileManager>(this), _api, key, fileId, path, thumb, result, transfer, _account);
    co_return co_await async::wait(result);
}

QCoro::Task<void> FileManager::adopt(QString fileId, QString name, QString localPath)
{
    const QString target = pathFor(fileId, name, 0);
    if (target.isEmpty() || usable(target))
        co_return;
    privatefs::makeDir(QFileInfo(target).absolutePath());
    // Attachments can be large; the copy runs off the UI thread.
    // Futures are named: GCC 12 mishandles temporaries with destructors inside co_await.
    QFuture<void> copied = QtConcurrent::run(copyInto, localPath, target);
    co_await copied;
}

QCoro::Task<qint64> FileManager::cacheSize()
{
    const QString dir = _mediaDir;
    if (!QFileInfo(dir).isDir())
        co_return 0;
    QFuture<qint64> total = QtConcurrent::run(sizeOfTree, dir);
    co_return co_await total;
}

QCoro::Task<void> FileManager::clearCache()
{
    const QString dir = _mediaDir;
    QFuture<void> removed = QtConcurrent::run(removeCached, dir);
    co_await removed;
    _images.clear();
    bumpVersion();
}

void FileManager::forgetAccount()
{
    ++_account;
    for (const auto &[key, transfer] : _transfers)
        transfer->token->cancel();
    // The next account's first fetch of a file starts its own download instead of
    // joining one of the old account's, which ends as cancelled.
    _inFlight.clear();
    _transfers.clear();
    _imageLoads.clear();
    _images.clear();
    // On this thread and at once: a removal on a worker could run after the next
    // account has put its first files in place.
    QDir(_mediaDir).removeRecursively();
    bumpVersion();
}

QCoro::Task<void> FileManager::runImageLoad(QPointer<FileManager> self, ServerImage key,
                                            async::PromisePtr<QImage> result, quint64 account)
{
    std::exception_ptr error;
    QImage image;
    try {
        if (!self)
            throw ImageError("no file manager");
        const QString path = co_await self->fetch(key.fileId, key.name, key.thumb);
        QFuture<Decoded> decoding = QtConcurrent::run(decodeFile, path, key.box);
        const Decoded d = co_await decoding;
        if (!d.error.isEmpty()) {
            // Deleted, or the broken file would be served again on every later load.
            if (d.brokenFile)
                QFile::remove(path);
            throw ImageError(d.error.toStdString());
        }
        image = d.image;
    } catch (...) {
        error = std::current_exception();
    }
    if (self && self->_account != account) {
        // Decoded for the account the cache has forgotten: its waiters get it, the cache does not.
        if (auto it = self->_imageLoads.find(key); it != self->_imageLoads.end() && it.value() == result)
            self->_imageLoads.erase(it);
    } else if (self) {
        self->_imageLoads.remove(key);
        if (error) {
            // After the current work, as the image toolkit would drop a failed source.
            QTimer::singleShot(0, self.data(), [self, key] {
                if (self)
                    self->_images.remove(key);
            });
        } else {
            self->_images.insert(key, image);
        }
    }
    if (error)
        result->fail(error);
    else
        result->set(image);
}

QCoro::Task<QImage> FileManager::loadImage(ServerImage key)
{
    const QImage hit = _images.find(key);
    if (!hit.isNull())
        co_return hit;
    if (auto it = _imageLoads.find(key); it != _imageLoads.end()) {
        async::PromisePtr<QImage> shared = it.value();
        co_return co_await async::wait(shared);
    }
    auto result = async::makePromise<QImage>();
    _imageLoads.insert(key, result);
    runImageLoad(QPointer<FileManager>(this), key, result, _account);
    co_return co_await async::wait(result);
}

QCoro::Task<QImage> ServerImage::load() const
{
    QPointer<FileManager> fm = files;
    ServerImage key = *this;
    if (!fm)
        throw ImageError("no file manager");
    co_return co_await fm->loadImage(key);
}
