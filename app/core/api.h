#pragma once
// The one HTTP gateway to the chat server: JSON requests with the bearer token,
// raw-byte uploads and ranged downloads, one shared re-login on 401.

#include "core/async.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/net_timings.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QIODevice;

class Api : public QObject {
    Q_OBJECT
public:
    using Query = QList<QPair<QString, QString>>;
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    // (bytes done, bytes in total)
    using Progress = std::function<void(qint64, qint64)>;
    using Sleep = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    using Timing = ApiTiming;

    static constexpr qint64 kSingleUploadMax = 6291456; // 6 MiB, inclusive
    static constexpr qint64 kPieceSize = 2097152;       // 2 MiB
    static constexpr int kUploadRetries = 8;
    static constexpr int kDownloadRetries = 5;

    explicit Api(QString baseUrl, QObject *parent = nullptr);
    Api(QString baseUrl, Timing timing, QObject *parent = nullptr);
    // Ends the requests still running (see abortAll).
    ~Api() override;

    // Ends every request still running as a network failure. A reply deleted with its
    // manager never finishes, so whoever waits for it would stay suspended for good,
    // their frames and the reply's wait keeping each other alive. The owner calls this
    // before it takes away what the waiters use on their way out.
    void abortAll();

    const QString &baseUrl() const { return _baseUrl; }
    const Timing &timing() const { return _timing; }

    // "" means none. Every assignment counts as a new token for the re-login rule.
    const QString &token() const { return _token; }
    void setToken(const QString &token);
    // The device leaves the account its requests were made for (a reset, a token of
    // another account): a 401 to any request sent before is final, never sent again
    // with whatever token the next account holds.
    void switchAccount() { ++_accountGen; }

    using Relogin = ApiRelogin;
    std::function<QCoro::Task<Relogin>()> onUnauthorized;

    // One JSON request; `body` is JSON text. Yields the reply object (empty when
    // the reply is not an object) or throws ApiException.
    QCoro::Task<json::DocPtr> call(QString method, QString path, bool auth = true,
                                   std::optional<QByteArray> body = std::nullopt, Query query = {});
    QCoro::Task<json::DocPtr> get(QString path, Query query = {});
    QCoro::Task<json::DocPtr> del(QString path, Query query = {});
    QCoro::Task<json::DocPtr> post(QString path, QByteArray body = QByteArrayLiteral("{}"));
    QCoro::Task<json::DocPtr> put(QString path, QByteArray body = QByteArrayLiteral("{}"));
    QCoro::Task<json::DocPtr> patch(QString path, QByteArray body);

    // Yields the server's file object.
    QCoro::Task<json::DocPtr> uploadFile(QString localFile, CancelTokenPtr token, QString mime, QString name,
                                         Progress progress = {});
    QCoro::Task<json::DocPtr> uploadBytes(QByteArray bytes, QString name);
    // Completes when `target` holds the whole download; thumb 0 is the full-size file.
    QCoro::Task<void> download(QString fileId, QString target, CancelTokenPtr token, Progress progress = {},
                               int thumb = 0);

    // One path segment from an outside value (ids, names), percent-encoded so that
    // "/", "?", "#" and the like cannot rewrite the request.
    static QString segment(const QString &value);
    // The network layer's text for a failure it cannot name more closely ("the server is
    // unavailable for now"), for replies that came back but cannot be read.
    static QString genericErrorText();

    Headers _headers(bool auth = true, bool json = false) const;
    QUrl _uri(const QString &path, const Query &query = {}) const;
    // Throws the ApiException of a non-2xx status.
    static json::DocPtr _decode(int status, const QByteArray &body);
    // `sentWith` is the token generation the failed request carried.
    QCoro::Task<bool> _tryReauth(quint64 sentWith);
    QCoro::Task<bool> _tryReauth() { return _tryReauth(_tokenGen); }

    // What a request carried when it left, for the 401 rule.
    struct Sent {
        quint64 token = 0;
        quint64 account = 0;
    };
    Sent _sent() const { return {_tokenGen, _accountGen}; }
    // After a 401 to a request sent as `sent`: whether to send it once more. A token
    // renewed since the request left is tried without another login; a request whose
    // account a re-login has replaced is never repeated. The caller allows this once
    // per request, and takes the reply of the repeat as it is.
    QCoro::Task<bool> _resendAfter401(Sent sent);
    static ApiException _netError();

    // One finished exchange as the transport saw it.
    struct RawReply {
        int status = 0;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
    };

private:
    friend class ApiTransfer;

    QNetworkRequest request(const QUrl &url, const Headers &headers) const;
    // Sends and waits; network failures (including time-outs and refused redirects)
    // become _netError(). A set `cancel` token, seen by a streamed body, throws
    // CancelledException instead.
    QCoro::Task<RawReply> exchange(QNetworkAccessManager *nam, QNetworkRequest req, QByteArray verb, QByteArray data,
                                   QIODevice *device, std::chrono::milliseconds headersLimit,
                                   std::chrono::milliseconds bodyLimit, CancelTokenPtr cancel);
    QCoro::Task<void> sleep(std::chrono::milliseconds ms);
    quint64 tokenGeneration() const { return _tokenGen; }
    using Send = std::function<QCoro::Task<RawReply>()>;
    // Sends with `send`, and once more when a 401 and _resendAfter401 allow it. The
    // caller awaits at once, so `send` outlives the task.
    QCoro::Task<RawReply> authorized(const Send &send);

    QCoro::Task<json::DocPtr> uploadSingle(QString localFile, qint64 length, CancelTokenPtr token, QString mime,
                                           QString name, Progress progress);
    QCoro::Task<json::DocPtr> uploadResumable(QString localFile, qint64 length, CancelTokenPtr token, QString mime,
                                              QString name, Progress progress);
    QCoro::Task<RawReply> sendPiece(QString localFile, QString uploadId, qint64 offset, qint64 length, qint64 total,
                                    CancelTokenPtr token, Progress progress);
    void abandonUpload(const QString &uploadId);

    QString _baseUrl;
    Timing _timing;
    QString _token;
    quint64 _tokenGen = 0;
    QNetworkAccessManager *_nam;
    // File transfers get their own connections, so a long transfer never queues
    // JSON calls whose header timer is already running.
    QNetworkAccessManager *_transferNam;
    async::PromisePtr<bool> _pendingRelogin;
    quint64 _pendingReloginGen = 0;
    // Raised when the device leaves an account: switchAccount(), or a re-login that
    // lands in another one.
    quint64 _accountGen = 0;
};

// Shared by the JSON calls and the transfers; not for other modules.
class QNetworkReply;
namespace apiinternal {
bool sameOrigin(const QUrl &a, const QUrl &b);
// True for the reply errors that mean the reply did not arrive whole (as opposed
// to the error codes Qt also sets for HTTP error statuses).
bool isTransportError(int error);
void watchRedirects(QNetworkReply *reply, const QUrl &origin, std::function<void()> onRefused);
struct DeleteLater {
    void operator()(QObject *o) const
    {
        if (o)
            o->deleteLater();
    }
};
} // namespace apiinternal
