// File transfers of Api: whole and resumable uploads streamed from the file, the
// in-memory JPEG upload, and ranged downloads into "<target>.part".

#include "api.h"
#include "endpoints.h"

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
        : file_(path),
          start_(start),
          length_(length),
          total_(total),
          token_(std::move(token)),
          progress_(std::move(progress))
    {}

    bool openWindow()
    {
        if (!file_.open(QIODevice::ReadOnly) || file_.size() < start_ + length_ || !file_.seek(start_))
            return false;
        return QIODevice::open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    void setReply(QNetworkReply *reply) { reply_ = reply; }

    bool isSequential() const override { return false; }
    qint64 size() const override { return length_; }
    bool seek(qint64 pos) override
    {
        // Qt rewinds the body when it resends a request on a fresh connection.
        if (pos < 0 || pos > length_ || !QIODevice::seek(pos))
            return false;
        return file_.seek(start_ + pos);
    }
    bool atEnd() const override { return pos() >= length_; }
    qint64 bytesAvailable() const override { return length_ - pos() + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (token_ && token_->cancelled()) {
            // Never throw through Qt: stop feeding and abort from the event loop.
            if (reply_)
                QMetaObject::invokeMethod(reply_.data(), &QNetworkReply::abort, Qt::QueuedConnection);
            return -1;
        }
        const qint64 left = length_ - pos();
        if (left <= 0)
            return 0;
        const qint64 n = file_.read(data, std::min(maxSize, left));
        if (n < 0)
            return -1;
        if (progress_ && n > 0) {
            try {
                progress_(start_ + pos() + n, total_);
            } catch (...) {
            }
        }
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QFile file_;
    qint64 start_;
    qint64 length_;
    qint64 total_;
    CancelTokenPtr token_;
    Api::Progress progress_;
    QPointer<QNetworkReply> reply_;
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
        : reply_(reply), stallLimit_(stallLimit)
    {
        headers = async::makePromise<bool>();
        finished = async::makePromise<bool>();
        reply_->setReadBufferSize(kReadBuffer);
        headersTimer_.setSingleShot(true);
        // The stall check polls the time of the last block instead of restarting a
        // timer for every block of a fast body.
        stallTimer_.setInterval(std::max<std::chrono::milliseconds>(stallLimit_ / 8, std::chrono::milliseconds(5)));
        connect(&headersTimer_, &QTimer::timeout, this, &DownloadRun::expire);
        connect(&stallTimer_, &QTimer::timeout, this, [this] {
            if (lastBlock_.elapsed() >= stallLimit_.count())
                expire();
        });
        connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
            const int status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (headers->done() || status == 0 || status == 301 || status == 302 || status == 303 || status == 307
                || status == 308)
                return;
            headersTimer_.stop();
            lastBlock_.start();
            stallTimer_.start();
            headers->set(true);
        });
        connect(reply_, &QNetworkReply::readyRead, this, &DownloadRun::drain);
        connect(reply_, &QNetworkReply::finished, this, [this] {
            drain();
            headersTimer_.stop();
            stallTimer_.stop();
            // Setting a promise resumes the waiting download at once, and it may end
            // this run (deleting it) before the call returns: touch no member after.
            const async::PromisePtr<bool> h = headers, f = finished;
            h->set(false);
            f->set(true);
        });
        apiinternal::watchRedirects(reply_, reply_->request().url(), [this] { failed_ = true; });
        headersTimer_.start(headersLimit);
    }

    int status() const { return reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); }
    QByteArray header(const char *name) const { return reply_->rawHeader(name); }
    qint64 contentLength() const
    {
        const QVariant v = reply_->header(QNetworkRequest::ContentLengthHeader);
        return v.isValid() ? v.toLongLong() : 0;
    }

    // The body goes into `file`, whose length is `written` now.
    void stream(QFile *file, qint64 written, qint64 expected, CancelTokenPtr token, Api::Progress progress)
    {
        file_ = file;
        written_ = written;
        expected_ = expected;
        token_ = std::move(token);
        progress_ = std::move(progress);
        mode_ = Mode::Stream;
        drain();
    }
    void collect()
    {
        mode_ = Mode::Collect;
        drain();
    }
    void abort()
    {
        aborted_ = true;
        reply_->abort();
    }

    // Whether the attempt ended with the whole body in place.
    bool complete() const
    {
        return !failed_ && !aborted_ && !cancelled_ && !writeFailed_
                && reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
                && !apiinternal::isTransportError(reply_->error());
    }
    bool cancelled() const { return cancelled_; }
    bool writeFailed() const { return writeFailed_; }
    const QByteArray &errorBody() const { return errorBody_; }

    async::PromisePtr<bool> headers;
    async::PromisePtr<bool> finished;

private:
    enum class Mode { Wait, Stream, Collect };

    void expire()
    {
        failed_ = true;
        reply_->abort();
    }

    void drain()
    {
        if (mode_ == Mode::Wait || aborted_)
            return;
        if (reply_->bytesAvailable() > 0)
            lastBlock_.start();
        while (reply_->bytesAvailable() > 0) {
            if (mode_ == Mode::Collect) {
                const QByteArray chunk = reply_->read(kBlock);
                if (errorBody_.size() < kErrorBodyMax)
                    errorBody_.append(chunk.left(kErrorBodyMax - errorBody_.size()));
                continue;
            }
            if (token_ && token_->cancelled()) {
                cancelled_ = true;
                abort();
                return;
            }
            if (buffer_.size() < kBlock)
                buffer_.resize(kBlock);
            const qint64 n = reply_->read(buffer_.data(), kBlock);
            if (n <= 0)
                break;
            if (file_->write(buffer_.constData(), n) != n) {
                writeFailed_ = true;
                abort();
                return;
            }
            written_ += n;
            if (progress_) {
                try {
                    progress_(written_, expected_ > 0 ? expected_ : written_);
                } catch (...) {
                }
            }
        }
    }

    QNetworkReply *reply_;
    std::chrono::milliseconds stallLimit_;
    QTimer headersTimer_;
    QTimer stallTimer_;
    QElapsedTimer lastBlock_;
    Mode mode_ = Mode::Wait;
    QFile *file_ = nullptr;
    qint64 written_ = 0;
    qint64 expected_ = 0;
    CancelTokenPtr token_;
    Api::Progress progress_;
    QByteArray buffer_;
    QByteArray errorBody_;
    bool failed_ = false;
    bool aborted_ = false;
    bool cancelled_ = false;
    bool writeFailed_ = false;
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
        return exchange(transferNam_, req, QByteArrayLiteral("POST"), {}, body, timing_.uploadHeaders,
                        timing_.uploadBody, token);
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
    RawReply r = co_await exchange(transferNam_, req, QByteArrayLiteral("PATCH"), {}, body, timing_.uploadHeaders,
                                   timing_.uploadBody, token);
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
            co_await sleep(timing_.uploadRetryUnit * retries);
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
        return exchange(transferNam_, req, QByteArrayLiteral("POST"), bytes, nullptr, timing_.bytesHeaders,
                        timing_.uploadBody, nullptr);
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
            QDir().mkpath(targetDir);
            const qint64 offset = thumb > 0 ? 0 : std::max<qint64>(0, QFileInfo(part).size());
            const endpoints::Target source = endpoints::fileDownload(fileId, thumb);
            const Sent sent = _sent();
            QNetworkRequest req = request(_uri(source.path, source.query), _headers());
            req.setRawHeader("Accept-Encoding", "identity");
            if (offset > 0)
                req.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + "-");
            QNetworkReply *reply = transferNam_->sendCustomRequest(req, QByteArrayLiteral("GET"));
            std::unique_ptr<QNetworkReply, apiinternal::DeleteLater> owner(reply);
            auto run = std::make_shared<DownloadRun>(reply, timing_.downloadHeaders, timing_.downloadStall);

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
            QFile file(part);
            if (!file.open(from == 0 ? (QIODevice::WriteOnly | QIODevice::Truncate)
                                     : (QIODevice::WriteOnly | QIODevice::Append))) {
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
            co_await sleep(timing_.downloadRetryUnit * retries);
        }
    }
    throw CancelledException();
}
