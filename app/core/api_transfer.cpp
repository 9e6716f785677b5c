// File transfers of Api: whole and resumable uploads streamed from the file, the
// in-memory JPEG upload, and ranged downloads into "<target>.part".

#include "api.h"
#include "endpoints.h"
#include "private_files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>

#include <stdexcept>

namespace {

const QString kServerDown = QStringLiteral("Сервер временно недоступен. Попробуйте позже.");
// Blocks in which downloads are drained from the reply and written.
constexpr qint64 kBlock = 1024 * 1024;
// How much of a download body Qt may hold ahead of the file.
constexpr qint64 kReadBuffer = 1024 * 1024;
// Error bodies of downloads are read for their "error" text only.
constexpr qint64 kErrorBodyMax = 64 * 1024;

ApiException badReply(int status)
{
    // A 2xx reply without what the request must yield (a captive portal's page,
    // a broken proxy) is a server failure, not a success with no data.
    return ApiException(status, QStringLiteral("bad_reply"), kServerDown);
}

ApiException fileMissing()
{
    return ApiException(400, QStringLiteral("file_missing"), QStringLiteral("Файл больше не найден на устройстве"));
}

json::DocPtr copyObject(const json::Value &v)
{
    auto doc = std::make_shared<json::Document>();
    doc->CopyFrom(v, doc->GetAllocator());
    return doc;
}

// The "file" object of an upload reply.
json::DocPtr fileOf(const json::Document &reply, int status)
{
    const json::Value *file = json::getObject(reply, "file");
    if (!file)
        throw badReply(status);
    return copyObject(*file);
}

// "upload"."received" when it is a number within the file; else nothing.
std::optional<qint64> receivedOf(const json::Value &reply, qint64 length)
{
    const json::Value *upload = json::getObject(reply, "upload");
    if (!upload)
        return std::nullopt;
    const json::Value *received = json::field(*upload, "received");
    if (!received || !received->IsNumber())
        return std::nullopt;
    const qint64 n = json::toInt(received);
    // The offset comes from outside: a value past the end (or negative) would
    // seek outside the file.
    if (n < 0 || n > length)
        return std::nullopt;
    return n;
}

bool retryable(const ApiException &e)
{
    if (e.status == 0)
        return true;
    if (e.status == 502 || e.status == 503 || e.status == 504)
        return e.code == QStringLiteral("http_") + QString::number(e.status);
    return false;
}

// A fixed window [start, start + length) of a file as a request body, read
// block by block as Qt asks for it; the cancel check and progress report run
// before and after each block handed over.
class FileWindow : public QIODevice {
public:
    FileWindow(const QString &path, qint64 start, qint64 length, qint64 total, CancelTokenPtr token,
               Api::Progress progress)
        : _file(path),
          _start(start),
          _length(length),
          _total(total),
          _token(std::move(token)),
          _progress(std::move(progress))
    {}

    bool openWindow()
    {
        if (!_file.open(QIODevice::ReadOnly) || _file.size() < _start + _length || !_file.seek(_start))
            return false;
        return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    void setReply(QNetworkReply *reply) { _reply = reply; }

    bool isSequential() const override { return false; }
    qint64 size() const override { return _length; }
    bool seek(qint64 pos) override
    {
        // Qt rewinds the body when it resends a request on a fresh connection.
        if (pos < 0 || pos > _length || !QIODevice::seek(pos))
            return false;
        return _file.seek(_start + pos);
    }
    bool atEnd() const override { return pos() >= _length; }
    qint64 bytesAvailable() const override { return _length - pos() + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (_token && _token->cancelled()) {
            // Never throw through Qt: stop feeding and abort from the event loop.
            if (_reply)
                QMetaObject::invokeMethod(_reply.data(), &QNetworkReply::abort, Qt::QueuedConnection);
            return -1;
        }
        const qint64 left = _length - pos();
        if (left <= 0)
            return 0;
        const qint64 n = _file.read(data, std::min(maxSize, left));
        if (n < 0)
            return -1;
        if (_progress && n > 0) {
            try {
                _progress(_start + pos() + n, _total);
            } catch (...) {
            }
        }
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QFile _file;
    qint64 _start;
    qint64 _length;
    qint64 _total;
    CancelTokenPtr _token;
    Api::Progress _progress;
    QPointer<QNetworkReply> _reply;
};

QCoro::Task<void> fireAndForgetDelete(QPointer<Api> api, QString path)
{
    if (!api)
        co_return;
    try {
        co_await api->del(path);
    } catch (...) {
    }
}

// A failure of one download attempt that is worth another attempt.
struct AttemptFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One GET of a download: the header and stall timers, and the body either
// streamed into the partial file or collected as an error text.
class DownloadRun : public QObject {
public:
    DownloadRun(QNetworkReply *reply, std::chrono::milliseconds headersLimit, std::chrono::milliseconds stallLimit)
        : _reply(reply), _stallLimit(stallLimit)
    {
        headers = async::makePromise<bool>();
        finished = async::makePromise<bool>();
        _reply->setReadBufferSize(kReadBuffer);
        _headersTimer.setSingleShot(true);
        // The stall check polls the time of the last block instead of restarting a
        // timer for every block of a fast body.
        _stallTimer.setInterval(std::max<std::chrono::milliseconds>(_stallLimit / 8, std::chrono::milliseconds(5)));
        connect(&_headersTimer, &QTimer::timeout, this, &DownloadRun::expire);
        connect(&_stallTimer, &QTimer::timeout, this, [this] {
            if (_lastBlock.elapsed() >= _stallLimit.count())
                expire();
        });
        connect(_reply, &QNetworkReply::metaDataChanged, this, [this] {
            const int status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (headers->done() || status == 0 || status == 301 || status == 302 || status == 303 || status == 307
                || status == 308)
                return;
            _headersTimer.stop();
            _lastBlock.start();
            _stallTimer.start();
            headers->set(true);
        });
        connect(_reply, &QNetworkReply::readyRead, this, &DownloadRun::drain);
        connect(_reply, &QNetworkReply::finished, this, [this] {
            drain();
            _headersTimer.stop();
            _stallTimer.stop();
            // Setting a promise resumes the waiting download at once, and it may end
            // this run (deleting it) before the call returns: touch no member after.
            const async::PromisePtr<bool> h = headers, f = finished;
            h->set(false);
            f->set(true);
        });
        apiinternal::watchRedirects(_reply, _reply->request().url(), [this] { _failed = true; });
        _headersTimer.start(headersLimit);
    }

    int status() const { return _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }
    QByteArray header(const char *name) const { return _reply->rawHeader(name); }
    qint64 contentLength() const
    {
        const QVariant v = _reply->header(QNetworkRequest::ContentLengthHeader);
        return v.isValid() ? v.toLongLong() : 0;
    }

    // The body goes into `file`, whose length is `written` now.
    void stream(QFile *file, qint64 written, qint64 expected, CancelTokenPtr token, Api::Progress progress)
    {
        _file = file;
        _written = written;
        _expected = expected;
        _token = std::move(token);
        _progress = std::move(progress);
        _mode = Mode::Stream;
        drain();
    }
    void collect()
    {
        _mode = Mode::Collect;
        drain();
    }
    void abort()
    {
        _aborted = true;
        _reply->abort();
    }

    // Whether the attempt ended with the whole body in place.
    bool complete() const
    {
        return !_failed && !_aborted && !_cancelled && !_writeFailed
                && _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
                && !apiinternal::isTransportError(_reply->error());
    }
    bool cancelled() const { return _cancelled; }
    bool writeFailed() const { return _writeFailed; }
    const QByteArray &errorBody() const { return _errorBody; }

    async::PromisePtr<bool> headers;
    async::PromisePtr<bool> finished;

private:
    enum class Mode { Wait, Stream, Collect };

    void expire()
    {
        _failed = true;
        _reply->abort();
    }

    void drain()
    {
        if (_mode == Mode::Wait || _aborted)
            return;
        if (_reply->bytesAvailable() > 0)
            _lastBlock.start();
        while (_reply->bytesAvailable() > 0) {
            if (_mode == Mode::Collect) {
                const QByteArray chunk = _reply->read(kBlock);
                if (_errorBody.size() < kErrorBodyMax)
                    _errorBody.append(chunk.left(kErrorBodyMax - _errorBody.size()));
                continue;
            }
            if (_token && _token->cancelled()) {
                _cancelled = true;
                abort();
                return;
            }
            if (_buffer.size() < kBlock)
                _buffer.resize(kBlock);
            const qint64 n = _reply->read(_buffer.data(), kBlock);
            if (n <= 0)
                break;
            if (_file->write(_buffer.constData(), n) != n) {
                _writeFailed = true;
                abort();
                return;
            }
            _written += n;
            if (_progress) {
                try {
                    _progress(_written, _expected > 0 ? _expected : _written);
                } catch (...) {
                }
            }
        }
    }

    QNetworkReply *_reply;
    std::chrono::milliseconds _stallLimit;
    QTimer _headersTimer;
    QTimer _stallTimer;
    QElapsedTimer _lastBlock;
    Mode _mode = Mode::Wait;
    QFile *_file = nullptr;
    qint64 _written = 0;
    qint64 _expected = 0;
    CancelTokenPtr _token;
    Api::Progress _progress;
    QByteArray _buffer;
    QByteArray _errorBody;
    bool _failed = false;
    bool _aborted = false;
    bool _cancelled = false;
    bool _writeFailed = false;
};

// The first byte position of a "Content-Range: bytes a-b/c" header, or -1.
qint64 rangeStart(const QByteArray &header)
{
    static const QRegularExpression re(QStringLiteral("^\\s*bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(QString::fromLatin1(header));
    if (!m.hasMatch())
        return -1;
    bool ok = false;
    const qint64 start = m.captured(1).toLongLong(&ok);
    return ok ? start : -1;
}

} // namespace

QCoro::Task<json::DocPtr> Api::uploadFile(QString localFile, CancelTokenPtr token, QString mime, QString name,
                                          Progress progress)
{
    const QFileInfo info(localFile);
    if (!info.exists() || !info.isFile())
        throw fileMissing();
    const qint64 length = info.size();
    if (length == 0)
        throw ApiException(400, QStringLiteral("empty"), QStringLiteral("Пустой файл"));
    if (length <= kSingleUploadMax)
        co_return co_await uploadSingle(localFile, length, token, mime, name, progress);
    co_return co_await uploadResumable(localFile, length, token, mime, name, progress);
}

QCoro::Task<json::DocPtr> Api::uploadSingle(QString localFile, qint64 length, CancelTokenPtr token, QString mime,
                                            QString name, Progress progress)
{
    const endpoints::Target target = endpoints::fileUpload(name, mime);
    const Send send = [&]() -> QCoro::Task<RawReply> {
        Headers headers = _headers();
        headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/octet-stream")});
        QNetworkRequest req = request(_uri(target.path, target.query), headers);
        req.setHeader(QNetworkRequest::ContentLengthHeader, length);
        req.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        auto *body = new FileWindow(localFile, 0, length, length, token, progress);
        if (!body->openWindow()) {
            delete body;
            throw fileMissing();
        }
        return exchange(_transferNam, req, QByteArrayLiteral("POST"), {}, body, _timing.uploadHeaders,
                        _timing.uploadBody, token);
    };
    RawReply r = co_await authorized(send);
    json::DocPtr reply = _decode(r.status, r.body);
    co_return fileOf(*reply, r.status);
}

QCoro::Task<Api::RawReply> Api::sendPiece(QString localFile, QString uploadId, qint64 offset, qint64 length,
                                          qint64 total, CancelTokenPtr token, Progress progress)
{
    Headers headers = _headers();
    headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/octet-stream")});
    const endpoints::Target target = endpoints::uploadPiece(uploadId, offset);
    QNetworkRequest req = request(_uri(target.path, target.query), headers);
    req.setHeader(QNetworkRequest::ContentLengthHeader, length);
    req.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto *body = new FileWindow(localFile, offset, length, total, token, progress);
    if (!body->openWindow()) {
        delete body;
        throw fileMissing();
    }
    RawReply r = co_await exchange(_transferNam, req, QByteArrayLiteral("PATCH"), {}, body, _timing.uploadHeaders,
                                   _timing.uploadBody, token);
    co_return r;
}

void Api::abandonUpload(const QString &uploadId)
{
    fireAndForgetDelete(QPointer<Api>(this), endpoints::uploadPath(uploadId));
}

QCoro::Task<json::DocPtr> Api::uploadResumable(QString localFile, qint64 length, CancelTokenPtr token, QString mime,
                                               QString name, Progress progress)
{
    json::DocPtr opened = co_await endpoints::openUpload(*this, name, length, mime);
    const json::Value *upload = json::getObject(*opened, "upload");
    const QString id = upload ? json::getString(*upload, "id") : QString();
    if (id.isEmpty())
        throw badReply(200);

    qint64 offset = 0;
    int retries = 0;
    // Replies that do not move the upload forward (a "received" that repeats or
    // goes back); a server stuck on one value would otherwise loop for ever.
    int standstill = 0;
    auto advance = [&](qint64 next) {
        if (next > offset)
            standstill = 0;
        else
            ++standstill;
        offset = next;
    };

    while (!(token && token->cancelled())) {
        std::optional<ApiException> failure;
        try {
            const qint64 pieceLength = std::min(kPieceSize, length - offset);
            // One re-login per piece: a server that keeps answering 401 ends the upload.
            const Send send = [&] { return sendPiece(localFile, id, offset, pieceLength, length, token, progress); };
            RawReply r = co_await authorized(send);
            if (r.status == 409 || r.status == 400) {
                json::DocPtr body = json::parse(r.body);
                std::optional<qint64> received;
                if (body && body->IsObject())
                    received = receivedOf(*body, length);
                if (received && standstill < kUploadRetries) {
                    advance(*received);
                    continue;
                }
            }
            json::DocPtr reply = _decode(r.status, r.body);
            if (json::getObject(*reply, "file"))
                co_return fileOf(*reply, r.status);
            const std::optional<qint64> received = receivedOf(*reply, length);
            if (!received || standstill >= kUploadRetries)
                throw badReply(r.status);
            advance(*received);
            retries = 0;
            continue;
        } catch (const ApiException &e) {
            failure = e;
        }

        if (retryable(*failure) && ++retries <= kUploadRetries) {
            co_await sleep(_timing.uploadRetryUnit * retries);
            if (token && token->cancelled())
                throw CancelledException();
            std::optional<ApiException> statusFailure;
            std::optional<qint64> received;
            bool answered = false;
            try {
                json::DocPtr st = co_await endpoints::uploadStatus(*this, id);
                answered = true;
                received = receivedOf(*st, length);
            } catch (const ApiException &e) {
                statusFailure = e;
            }
            if (answered && !received)
                statusFailure = badReply(200);
            if (statusFailure && !retryable(*statusFailure)) {
                abandonUpload(id);
                throw *statusFailure;
            }
            if (received)
                offset = *received;
            continue;
        }
        abandonUpload(id);
        throw *failure;
    }
    throw CancelledException();
}

QCoro::Task<json::DocPtr> Api::uploadBytes(QByteArray bytes, QString name)
{
    const endpoints::Target target = endpoints::fileUpload(name, QStringLiteral("image/jpeg"));
    const Send send = [&]() -> QCoro::Task<RawReply> {
        Headers headers = _headers();
        headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/octet-stream")});
        QNetworkRequest req = request(_uri(target.path, target.query), headers);
        return exchange(_transferNam, req, QByteArrayLiteral("POST"), bytes, nullptr, _timing.bytesHeaders,
                        _timing.uploadBody, nullptr);
    };
    RawReply r = co_await authorized(send);
    json::DocPtr reply = _decode(r.status, r.body);
    co_return fileOf(*reply, r.status);
}

QCoro::Task<void> Api::download(QString fileId, QString target, CancelTokenPtr token, Progress progress, int thumb)
{
    const QString part = target + QStringLiteral(".part");
    const QString targetDir = QFileInfo(target).absolutePath();

    int retries = 0;
    // One re-login and one restart from zero (after 416 or a wrong range) per
    // download; a server that repeats them would otherwise loop for ever.
    bool reloginUsed = false;
    bool restartUsed = false;

    while (!(token && token->cancelled())) {
        bool retry = false;
        try {
            // At every attempt: clearing the cache removes the directory under a running download.
            privatefs::makeDir(targetDir);
            const qint64 offset = thumb > 0 ? 0 : std::max<qint64>(0, QFileInfo(part).size());
            const endpoints::Target source = endpoints::fileDownload(fileId, thumb);
            const Sent sent = _sent();
            QNetworkRequest req = request(_uri(source.path, source.query), _headers());
            req.setRawHeader("Accept-Encoding", "identity");
            if (offset > 0)
                req.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + "-");
            QNetworkReply *reply = _transferNam->sendCustomRequest(req, QByteArrayLiteral("GET"));
            std::unique_ptr<QNetworkReply, apiinternal::DeleteLater> owner(reply);
            auto run = std::make_shared<DownloadRun>(reply, _timing.downloadHeaders, _timing.downloadStall);

            const bool gotHeaders = co_await *run->headers;
            if (!gotHeaders)
                throw AttemptFailure("no reply");
            const int status = run->status();

            if (status == 401 && !reloginUsed) {
                reloginUsed = true;
                run->collect();
                if (co_await _resendAfter401(sent)) {
                    run->abort();
                    continue;
                }
            }
            if (status == 416 && !restartUsed) {
                restartUsed = true;
                run->abort();
                QFile::remove(part);
                continue;
            }
            if (status != 200 && status != 206) {
                run->collect();
                co_await *run->finished;
                if (!run->complete())
                    throw AttemptFailure("error body cut");
                _decode(status, run->errorBody());
                // A 2xx other than 200 and 206 carries no file.
                throw badReply(status);
            }

            qint64 from = offset;
            if (status == 200) {
                from = 0;
            } else if (rangeStart(run->header("Content-Range")) != offset) {
                // Appending bytes of another range would corrupt the file silently.
                run->abort();
                QFile::remove(part);
                if (restartUsed)
                    throw AttemptFailure("wrong range");
                restartUsed = true;
                continue;
            }
            // The cache is the user's alone: a new partial file is owner-only from the start.
            QFile file(part);
            if (!file.open(from == 0 ? (QIODevice::WriteOnly | QIODevice::Truncate)
                                     : (QIODevice::WriteOnly | QIODevice::Append),
                           QFile::ReadOwner | QFile::WriteOwner)) {
                run->abort();
                throw AttemptFailure("cannot open partial file");
            }
            const qint64 length = run->contentLength();
            run->stream(&file, from, length > 0 ? from + length : 0, token, progress);
            co_await *run->finished;
            if (run->cancelled()) {
                file.close();
                throw CancelledException();
            }
            if (!run->complete()) {
                file.close();
                if (token && token->cancelled())
                    throw CancelledException();
                throw AttemptFailure("body cut");
            }
            if (!file.flush()) {
                file.close();
                throw AttemptFailure("flush failed");
            }
            const qint64 size = file.size();
            file.close();
            // Qt resends an idempotent GET by itself when the connection closes mid-body
            // and can then finish without an error on a short body, or with the first
            // part written twice. Only the announced length proves the file whole.
            if (length > 0 && size != from + length) {
                if (size > from + length)
                    QFile::remove(part);
                throw AttemptFailure("body length differs from Content-Length");
            }
            if (QFileInfo::exists(target))
                QFile::remove(target);
            if (!QFile::rename(part, target))
                throw AttemptFailure("rename failed");
            co_return;
        } catch (const AttemptFailure &) {
            retry = true;
        }
        if (retry) {
            if (++retries > kDownloadRetries)
                throw _netError();
            co_await sleep(_timing.downloadRetryUnit * retries);
        }
    }
    throw CancelledException();
}
