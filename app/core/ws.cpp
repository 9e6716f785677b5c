#include "ws.h"

#include "app.h"
#include "endpoints.h"

#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QUrl>
#include <QWebSocket>

namespace {
constexpr int kJitterValues = 700; // 0..699 ms, uniform

// Qt 6.4 reports a refused upgrade with the same error code as a refused TCP connection;
// only the handshake's text tells them apart.
bool isRefusedUpgrade(QAbstractSocket::SocketError error, const QString &text)
{
    return error == QAbstractSocket::ConnectionRefusedError
            && (text.contains(QLatin1String("status code"), Qt::CaseInsensitive)
                || text.contains(QLatin1String("handshake"), Qt::CaseInsensitive));
}
} // namespace

WsConnection::WsConnection(UrlFn url, TokenFn token, FrameFn onFrame, EventFn onOpen, EventFn onClosed,
                           AuthErrorFn onAuthError, QObject *parent, WsTimings timings)
    : QObject(parent),
      url_(std::move(url)),
      token_(std::move(token)),
      onFrame_(std::move(onFrame)),
      onOpen_(std::move(onOpen)),
      onClosed_(std::move(onClosed)),
      onAuthError_(std::move(onAuthError)),
      timings_(timings)
{
    clock_.start();
    now_ = [this] { return clock_.elapsed(); };
    jitter_ = [] { return int(QRandomGenerator::global()->bounded(kJitterValues)); };
    lastFrame_ = now_();
    retry_.setSingleShot(true);
    attemptTimeout_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &WsConnection::connectAttempt);
    connect(&heartbeat_, &QTimer::timeout, this, &WsConnection::heartbeatTick);
    connect(&transportPing_, &QTimer::timeout, this, &WsConnection::transportPingTick);
}

WsConnection::~WsConnection()
{
    running_ = false;
    if (pending_)
        discard(pending_, true);
    if (socket_)
        discard(socket_, false);
}

QString WsConnection::urlFor(const QString &baseUrl)
{
    QString url = baseUrl;
    const qsizetype i = url.indexOf(QLatin1String("http"));
    if (i >= 0)
        url.replace(i, 4, QStringLiteral("ws"));
    return url + endpoints::wsPath();
}

void WsConnection::start()
{
    running_ = true;
    connectAttempt();
}

void WsConnection::stop()
{
    running_ = false;
    ++attemptId_;
    retry_.stop();
    heartbeat_.stop();
    transportPing_.stop();
    attemptTimeout_.stop();
    if (pending_) {
        discard(pending_, true);
        pending_ = nullptr;
    }
    // An attempt waiting on the auth check ends on its own; it no longer owns the flag.
    connecting_ = false;
    if (QWebSocket *s = socket_) {
        socket_ = nullptr;
        discard(s, false);
    }
}

void WsConnection::send(const QByteArray &jsonObject)
{
    if (socket_)
        socket_->sendTextMessage(QString::fromUtf8(jsonObject));
}

void WsConnection::kick()
{
    if (!running_)
        return;
    if (!socket_) {
        retry_.stop();
        attempt_ = 0;
        connectAttempt();
        return;
    }
    send(QByteArrayLiteral(R"({"t":"ping"})"));
    if (now_() - lastFrame_ > timings_.kickSilenceMs)
        drop();
}

void WsConnection::connectAttempt()
{
    if (!running_ || connecting_ || socket_)
        return;
    connecting_ = true;
    const quint64 attempt = attemptId_;

    QNetworkRequest request{QUrl(url_())};
    request.setRawHeader("Authorization", "Bearer " + token_().toUtf8());
    auto *s = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    pending_ = s;
    connect(s, &QWebSocket::connected, this, [this, s, attempt] { attemptSucceeded(s, attempt); });
    connect(s, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            [this, s, attempt](QAbstractSocket::SocketError e) {
                if (s == pending_)
                    attemptFailed(s, attempt, isRefusedUpgrade(e, s->errorString()));
            });
    connect(s, &QWebSocket::disconnected, this, [this, s, attempt] {
        if (s == pending_)
            attemptFailed(s, attempt, false);
    });
    attemptTimeout_.disconnect();
    connect(&attemptTimeout_, &QTimer::timeout, this, [this, s, attempt] {
        if (s == pending_)
            attemptFailed(s, attempt, false);
    });
    attemptTimeout_.start(timings_.attemptTimeoutMs);
    s->open(request);
}

void WsConnection::attemptSucceeded(QWebSocket *s, quint64 attempt)
{
    if (s != pending_ || attempt != attemptId_) {
        discard(s, false);
        return;
    }
    attemptTimeout_.stop();
    pending_ = nullptr;
    s->disconnect(this);

    socket_ = s;
    attempt_ = 0;
    lastFrame_ = now_();
    pingAnswered_ = true;
    heartbeat_.start(timings_.heartbeatMs);
    transportPing_.start(timings_.transportPingMs);
    connect(s, &QWebSocket::textMessageReceived, this, [this, s](const QString &text) { onText(s, text); });
    connect(s, &QWebSocket::binaryMessageReceived, this, [this, s](const QByteArray &) {
        if (s == socket_)
            lastFrame_ = now_();
    });
    connect(s, &QWebSocket::pong, this, [this, s](quint64, const QByteArray &) {
        if (s == socket_)
            pingAnswered_ = true;
    });
    connect(s, &QWebSocket::disconnected, this, [this, s] { closed(s); });
    connect(s, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            [this, s](QAbstractSocket::SocketError) { closed(s); });
    connecting_ = false;
    if (onOpen_)
        onOpen_();
}

void WsConnection::attemptFailed(QWebSocket *s, quint64 attempt, bool authRefused)
{
    attemptTimeout_.stop();
    pending_ = nullptr;
    discard(s, true);
    if (attempt != attemptId_)
        return;
    if (authRefused && onAuthError_) {
        app::spawn(QStringLiteral("ws"), afterAuthRefusal(attempt));
        return;
    }
    schedule();
    finishAttempt(attempt);
}

QCoro::Task<> WsConnection::afterAuthRefusal(quint64 attempt)
{
    QPointer<WsConnection> self(this);
    try {
        co_await onAuthError_();
    } catch (...) {
        // The auth check reports through the client; the reconnect goes on regardless.
    }
    if (!self || attempt != attemptId_)
        co_return;
    schedule();
    finishAttempt(attempt);
}

void WsConnection::finishAttempt(quint64 attempt)
{
    if (attempt != attemptId_)
        return;
    connecting_ = false;
}

void WsConnection::onText(QWebSocket *s, const QString &text)
{
    if (s != socket_)
        return;
    lastFrame_ = now_();
    const json::DocPtr doc = json::parse(text.toUtf8());
    if (!doc || !doc->IsObject() || !onFrame_)
        return;
    try {
        onFrame_(doc);
    } catch (const std::exception &e) {
        app::logError(QStringLiteral("ws"), e);
    } catch (...) {
        app::logError(QStringLiteral("ws"), std::current_exception());
    }
}

void WsConnection::closed(QWebSocket *s)
{
    if (s != socket_)
        return;
    socket_ = nullptr;
    heartbeat_.stop();
    transportPing_.stop();
    discard(s, false);
    if (onClosed_)
        onClosed_();
    schedule();
}

void WsConnection::drop()
{
    if (socket_)
        closed(socket_);
}

void WsConnection::schedule()
{
    if (!running_)
        return;
    retry_.stop();
    const int index = std::min<int>(attempt_, int(timings_.backoffMs.size()) - 1);
    const int delay = timings_.backoffMs[size_t(index)] + jitter_();
    ++attempt_;
    retry_.start(delay);
    Q_EMIT retryScheduled(delay);
}

void WsConnection::heartbeatTick()
{
    if (!socket_)
        return;
    if (now_() - lastFrame_ <= timings_.silenceLimitMs)
        send(QByteArrayLiteral(R"({"t":"ping"})"));
    else
        drop();
}

void WsConnection::transportPingTick()
{
    if (!socket_)
        return;
    if (!pingAnswered_) {
        drop();
        return;
    }
    pingAnswered_ = false;
    socket_->ping();
}

void WsConnection::discard(QWebSocket *s, bool abort)
{
    // Its later signals must not reach this object, whatever state it is in now.
    s->disconnect(this);
    if (abort)
        s->abort();
    else
        s->close();
    s->deleteLater();
}
