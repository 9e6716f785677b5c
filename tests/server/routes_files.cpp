// File endpoints: whole uploads, resumable uploads in pieces, downloads with Range, thumbnails.

#include "server_p.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QImageWriter>

namespace testserver {

namespace {

constexpr int kThumbQuality = 80;

// Progress object shared by the create, GET and PATCH replies and by the resync errors, so a
// client finds the next offset to send in the same place, upload.received, whichever answer it
// gets.
QJsonObject uploadState(const Upload &u)
{
    return QJsonObject{{QStringLiteral("upload"),
                        QJsonObject{{QStringLiteral("id"), u.id},
                                    {QStringLiteral("received"), u.received},
                                    {QStringLiteral("size"), u.size}}}};
}

// "bytes=N-" or "bytes=N-M"; false when the header is absent or not of that form.
bool parseRange(const QByteArray &header, qint64 size, qint64 *from, qint64 *to)
{
    // False here is not an error for the client: the caller then sends the whole file with status
    // 200, and whatever was already written to from and to goes unused.
    if (!header.startsWith("bytes="))
        return false;
    const QByteArray ranges = header.mid(6).trimmed();
    const int dash = ranges.indexOf('-');
    // A missing dash gives -1 and the suffix form "bytes=-500" gives 0, so one test turns both
    // down. A comma means several ranges, which would need a multipart reply.
    if (dash <= 0 || ranges.contains(','))
        return false;
    bool ok = false;
    *from = ranges.left(dash).toLongLong(&ok);
    if (!ok || *from < 0)
        return false;
    const QByteArray end = ranges.mid(dash + 1);
    *to = size - 1;
    // An end past the file is cut to the last byte: for size 1000, "bytes=200-5000" gives 200 to
    // 999, and "bytes=200-" gives the same.
    if (!end.isEmpty()) {
        *to = end.toLongLong(&ok);
        // Order is checked before the clamp and not after it. "bytes=1500-1600" on 1000 bytes
        // therefore still returns true with from at 1500, which lets the caller tell a range
        // outside the file (416) from a malformed one.
        if (!ok || *to < *from)
            return false;
        *to = qMin(*to, size - 1);
    }
    return true;
}

} // namespace

// Returns true once out holds the reply, errors included. False means that no route here matched,
// and out is left untouched. dev is dereferenced as soon as the first segment matches, so it must
// not be null for these paths.
bool ServerImpl::routeFiles(Device *dev, HttpConnection *, const Request &req, const QStringList &seg, Response &out)
{
    const QString s0 = seg.value(0);
    if (s0 != QLatin1String("files") && s0 != QLatin1String("uploads"))
        return false;
    const qint64 uid = dev->userId;
    const QByteArray &m = req.method;
    // Read from config on each request, so a changed limit applies from the next one on. A missing
    // or non-numeric setting falls back to 2 GiB.
    const qint64 maxFile = toInt(config.value(QStringLiteral("max_file_size")), 2147483648LL);
    const auto tooBig = [&] { return err(413, QStringLiteral("Файл слишком большой"), QStringLiteral("too_large")); };

    if (s0 == QLatin1String("files") && seg.size() == 1 && m == "POST") {
        if (req.body.isEmpty()) {
            out = err(400, QStringLiteral("Пустой файл"), QStringLiteral("empty"));
        } else if (req.body.size() > kWholeUploadMax || req.body.size() > maxFile) {
            out = tooBig();
        } else {
            // storeFile takes its content either from a path or from a byte array. This route
            // passes an empty path and the body; the last piece of a resumable upload passes a
            // path and a null body. An empty id means that storing failed.
            const QString id
                    = storeFile({}, &req.body, req.query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded),
                                req.query.queryItemValue(QStringLiteral("mime"), QUrl::FullyDecoded), uid);
            out = id.isEmpty() ? err(500, QStringLiteral("Не удалось сохранить файл"), QStringLiteral("storage"))
                               : Response::json(200, QJsonObject{{QStringLiteral("file"), files[id].toJson()}});
        }
        return true;
    }
    if (s0 == QLatin1String("files") && seg.size() == 2 && m == "GET") {
        auto it = files.find(seg[1]);
        if (it == files.end()) {
            out = err(404, QStringLiteral("Файл не найден"), QStringLiteral("not_found"));
            return true;
        }
        // A reference into files, not a copy, so the thumbnail inserted below stays cached for
        // later requests.
        StoredFile &f = *it;
        if (req.query.hasQueryItem(QStringLiteral("thumb"))) {
            const int size = req.query.queryItemValue(QStringLiteral("thumb")).toInt();
            // toInt gives 0 for text that is not a number, so "thumb=abc" is refused here together
            // with zero and negative sizes.
            if (size <= 0 || size > 4096) {
                out = err(400, QStringLiteral("Недопустимый размер миниатюры"), QStringLiteral("bad_thumb"));
                return true;
            }
            if (!f.thumbs.contains(size)) {
                QImageReader reader(f.path);
                // Applies the orientation stored in the image, which the JPEG written below would
                // otherwise lose. size() still reports the unrotated sides, but the target box is
                // square, so an image fits it after a quarter turn too.
                reader.setAutoTransform(true);
                const QSize full = reader.size();
                if (!reader.canRead() || !full.isValid()) {
                    out = err(404, QStringLiteral("Нет миниатюры"), QStringLiteral("no_thumb"));
                    return true;
                }
                // Shrinks only: 4000x3000 with thumb=320 becomes 320x240, while a 100x80 image
                // keeps its size. The scaled size has to be set before read(), since it steers the
                // decoding.
                if (full.width() > size || full.height() > size)
                    reader.setScaledSize(full.scaled(size, size, Qt::KeepAspectRatio));
                const QImage img = reader.read();
                if (img.isNull()) {
                    out = err(404, QStringLiteral("Нет миниатюры"), QStringLiteral("no_thumb"));
                    return true;
                }
                QByteArray jpeg;
                QBuffer buf(&jpeg);
                buf.open(QIODevice::WriteOnly);
                QImageWriter writer(&buf, "jpeg");
                writer.setQuality(kThumbQuality);
                // JPEG has no alpha channel, so the image is brought to an opaque format first.
                if (!writer.write(img.convertToFormat(QImage::Format_RGB32))) {
                    out = err(500, QStringLiteral("Не удалось сделать миниатюру"), QStringLiteral("thumb_failed"));
                    return true;
                }
                // Cached under the requested size and only after encoding succeeded, so a failed
                // attempt is tried again by the next request.
                f.thumbs.insert(size, jpeg);
            }
            out = Response{};
            out.body = f.thumbs.value(size);
            out.setHeader("Content-Type", "image/jpeg");
            return true;
        }
        out = Response{};
        out.filePath = f.path;
        out.setHeader("Content-Type", f.mime.isEmpty() ? QByteArray("application/octet-stream") : f.mime.toUtf8());
        out.setHeader("Accept-Ranges", "bytes");
        const QByteArray range = req.header("range");
        qint64 from = 0, to = f.size - 1;
        if (!range.isEmpty() && parseRange(range, f.size, &from, &to)) {
            // Covers a start at or past the end: on 1000 bytes "bytes=1000-" is already outside,
            // as the last byte is 999. The 416 reply names the real size in Content-Range so the
            // client can correct itself.
            if (from >= f.size) {
                out = err(416, QStringLiteral("Диапазон вне файла"), QStringLiteral("bad_range"));
                out.setHeader("Content-Range", "bytes */" + QByteArray::number(f.size));
                return true;
            }
            out.status = 206;
            out.fileOffset = from;
            // Both ends are inclusive, hence the +1: 200 to 499 is 300 bytes.
            out.fileLength = to - from + 1;
            out.setHeader("Content-Range",
                          "bytes " + QByteArray::number(from) + '-' + QByteArray::number(to) + '/'
                                  + QByteArray::number(f.size));
        } else {
            out.fileLength = f.size;
        }
        return true;
    }

    // resumable uploads
    if (s0 == QLatin1String("uploads") && seg.size() == 1 && m == "POST") {
        const QJsonObject body = req.json();
        // A missing or non-numeric size becomes -1 and is refused like an empty file.
        const qint64 size = toInt(body.value(QStringLiteral("size")), -1);
        if (size <= 0) {
            out = err(400, QStringLiteral("Пустой файл"), QStringLiteral("empty"));
            return true;
        }
        if (size > maxFile) {
            out = tooBig();
            return true;
        }
        Upload u;
        u.id = QStringLiteral("u%1_%2").arg(nextFile++).arg(randomHex(10));
        u.name = body.value(QStringLiteral("name")).toString();
        u.mime = body.value(QStringLiteral("mime")).toString();
        u.size = size;
        u.ownerId = uid;
        u.path = QDir(storage.path()).filePath(u.id);
        // Creates the empty part file before the upload is registered. A storage failure thus
        // shows up before the client sends any piece, and no entry is left without a file.
        QFile f(u.path);
        if (!f.open(QIODevice::WriteOnly)) {
            out = err(500, QStringLiteral("Не удалось сохранить файл"), QStringLiteral("storage"));
            return true;
        }
        uploads.insert(u.id, u);
        out = Response::json(200, uploadState(u));
        return true;
    }
    if (s0 != QLatin1String("uploads") || seg.size() != 2)
        return false;
    auto it = uploads.find(seg[1]);
    // Someone else's upload gets the same 404 as an unknown id, so the reply does not reveal that
    // it exists.
    if (it == uploads.end() || it->ownerId != uid) {
        out = err(404, QStringLiteral("Загрузка не найдена"), QStringLiteral("not_found"));
        return true;
    }
    Upload &u = *it;
    if (m == "GET") {
        out = Response::json(200, uploadState(u));
        return true;
    }
    if (m == "DELETE") {
        // The file goes first because u.path lives in the entry that erase destroys.
        QFile::remove(u.path);
        uploads.erase(it);
        out = Response::json(200, {});
        return true;
    }
    if (m != "PATCH")
        return false;
    bool ok = false;
    const qint64 offset = req.query.queryItemValue(QStringLiteral("offset")).toLongLong(&ok);
    // Sends the error together with the current progress, so the client can continue from received
    // without an extra GET. The code field follows from the status.
    const auto resync = [&](int status, const QString &text) {
        QJsonObject o = uploadState(u);
        o.insert(QStringLiteral("error"), text);
        o.insert(QStringLiteral("code"),
                 status == 409 ? QStringLiteral("offset_mismatch") : QStringLiteral("bad_piece"));
        out = Response::json(status, o);
    };
    if (!ok) {
        resync(400, QStringLiteral("Не указано смещение"));
        return true;
    }
    // Pieces must arrive in order and without gaps. If a reply got lost after 400 bytes were taken
    // and the client repeats offset 0, it gets 409 with received 400 and goes on from there.
    if (offset != u.received) {
        resync(409, QStringLiteral("Смещение не совпадает с принятым"));
        return true;
    }
    // offset equals received at this point, so the last test keeps the total from passing the size
    // announced at creation.
    if (req.body.isEmpty() || req.body.size() > maxPiece || offset + req.body.size() > u.size) {
        resync(400, QStringLiteral("Недопустимый размер части"));
        return true;
    }
    QFile f(u.path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write(req.body) != req.body.size()) {
        out = err(500, QStringLiteral("Не удалось сохранить файл"), QStringLiteral("storage"));
        return true;
    }
    // Closing flushes the buffered bytes, so the file is complete on disk before storeFile is
    // given its path.
    f.close();
    u.received += req.body.size();
    if (u.received < u.size) {
        out = Response::json(200, uploadState(u));
        return true;
    }
    // Copied because erase invalidates u. The upload is gone even when storeFile fails, and the
    // client then has to start a new one.
    const Upload done = u;
    uploads.erase(it);
    const QString id = storeFile(done.path, nullptr, done.name, done.mime, uid);
    out = id.isEmpty() ? err(500, QStringLiteral("Не удалось сохранить файл"), QStringLiteral("storage"))
                       : Response::json(200, QJsonObject{{QStringLiteral("file"), files[id].toJson()}});
    return true;
}

} // namespace testserver
