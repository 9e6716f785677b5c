/*
 * Keeps one WebSocket alive between start() and stop(). connectAttempt() opens a socket as
 * _pending; attemptSucceeded() promotes it to _socket and starts two liveness timers, while
 * attemptFailed() arms the retry timer, after an auth check if the upgrade was refused. Losing the
 * open socket goes through closed(), which arms the same retry. Handlers compare their socket with
 * _pending or _socket, and attempts also compare their id with _attemptId, so late signals from an
 * abandoned socket change nothing.
 */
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
      _url(std::move(url)),
      _token(std::move(token)),
      _onFrame(std::move(onFrame)),
      _onOpen(std::move(onOpen)),
      _onClosed(std::move(onClosed)),
      _onAuthError(std::move(onAuthError)),
      _timings(timings)
{
    _clock.start();
    // Must be set before _lastFrame is read from it below; setClock() may replace it later.
    _now = [this] { return _clock.elapsed(); };
    _jitter = [] { return int(QRandomGenerator::global()->bounded(kJitterValues)); };
    _lastFrame = _now();
    _retry.setSingleShot(true);
    _attemptTimeout.setSingleShot(true);
    connect(&_retry, &QTimer::timeout, this, &WsConnection::connectAttempt);
    connect(&_heartbeat, &QTimer::timeout, this, &WsConnection::heartbeatTick);
    connect(&_transportPing, &QTimer::timeout, this, &WsConnection::transportPingTick);
}

WsConnection::~WsConnection()
{
    // No callback runs from here: discard() cuts the signals first, so _onClosed is not told of a
    // connection that ends with the object.
    _running = false;
    if (_pending)
        discard(_pending, true);
    if (_socket)
        discard(_socket, false);
}

// Replacing just the four letters keeps the "s" of a secure scheme: "https" turns into "wss" and
// "http" into "ws". A base URL without "http" keeps its scheme.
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
    _running = true;
    connectAttempt();
}

void WsConnection::stop()
{
    _running = false;
    // Makes the id held by a suspended afterAuthRefusal() stale, so that it neither schedules a
    // retry nor clears _connecting for a run started meanwhile.
    ++_attemptId;
    _retry.stop();
    _heartbeat.stop();
    _transportPing.stop();
    _attemptTimeout.stop();
    if (_pending) {
        discard(_pending, true);
        _pending = nullptr;
    }
    // An attempt waiting on the auth check ends on its own; it no longer owns the flag.
    _connecting = false;
    if (QWebSocket *s = _socket) {
        _socket = nullptr;
        discard(s, false);
    }
}

void WsConnection::send(const QByteArray &jsonObject)
{
    if (_socket)
        _socket->sendTextMessage(QString::fromUtf8(jsonObject));
}

void WsConnection::kick()
{
    if (!_running)
        return;
    if (!_socket) {
        // Skips the remaining back-off and resets it, so if this attempt fails too, the next delay
        // comes from the first entry again.
        _retry.stop();
        _attempt = 0;
        connectAttempt();
        return;
    }
    send(endpoints::pingFrame());
    // Judges the silence before this ping, since its answer cannot have arrived yet. A line quiet
    // for longer than kickSilenceMs is replaced at once.
    if (_now() - _lastFrame > _timings.kickSilenceMs)
        drop();
}

void WsConnection::connectAttempt()
{
    // Keeps to one socket at a time, which makes repeated start() calls and a late retry tick
    // harmless. _connecting also covers the auth check, when _pending is already null.
    if (!_running || _connecting || _socket)
        return;
    _connecting = true;
    const quint64 attempt = _attemptId;

    QNetworkRequest request{QUrl(_url())};
    request.setRawHeader("Authorization", "Bearer " + _token().toUtf8());
    auto *s = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    _pending = s;
    connect(s, &QWebSocket::connected, this, [this, s, attempt] { attemptSucceeded(s, attempt); });
    connect(s, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            [this, s, attempt](QAbstractSocket::SocketError e) {
                // One failure can raise both error and disconnected; the first handler clears
                // _pending, so the second finds no match and no extra retry is armed.
                if (s == _pending)
                    attemptFailed(s, attempt, isRefusedUpgrade(e, s->errorString()));
            });
    connect(s, &QWebSocket::disconnected, this, [this, s, attempt] {
        if (s == _pending)
            attemptFailed(s, attempt, false);
    });
    // The timer is reused, so the previous attempt's handler, which captured an older socket, has
    // to go first.
    _attemptTimeout.disconnect();
    connect(&_attemptTimeout, &QTimer::timeout, this, [this, s, attempt] {
        if (s == _pending)
            attemptFailed(s, attempt, false);
    });
    _attemptTimeout.start(_timings.attemptTimeoutMs);
    s->open(request);
}

void WsConnection::attemptSucceeded(QWebSocket *s, quint64 attempt)
{
    if (s != _pending || attempt != _attemptId) {
        discard(s, false);
        return;
    }
    _attemptTimeout.stop();
    _pending = nullptr;
    // Removes the attempt's handlers before the ones for an open connection are attached; from
    // here on a loss is handled by closed().
    s->disconnect(this);

    _socket = s;
    _attempt = 0;
    _lastFrame = _now();
    // No transport ping has been sent on this socket yet, so the first tick must not take a
    // missing pong for a dead line.
    _pingAnswered = true;
    _heartbeat.start(_timings.heartbeatMs);
    _transportPing.start(_timings.transportPingMs);
    connect(s, &QWebSocket::textMessageReceived, this, [this, s](const QString &text) { onText(s, text); });
    connect(s, &QWebSocket::binaryMessageReceived, this, [this, s](const QByteArray &) {
        if (s == _socket)
            _lastFrame = _now();
    });
    connect(s, &QWebSocket::pong, this, [this, s](quint64, const QByteArray &) {
        if (s == _socket)
            _pingAnswered = true;
    });
    connect(s, &QWebSocket::disconnected, this, [this, s] { closed(s); });
    connect(s, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            [this, s](QAbstractSocket::SocketError) { closed(s); });
    _connecting = false;
    // Runs last, with the state complete, so the callback can already send() or stop().
    if (_onOpen)
        _onOpen();
}

void WsConnection::attemptFailed(QWebSocket *s, quint64 attempt, bool authRefused)
{
    _attemptTimeout.stop();
    _pending = nullptr;
    discard(s, true);
    if (attempt != _attemptId)
        return;
    // _connecting stays true while the auth check runs, which holds back other attempts until
    // afterAuthRefusal() has armed the retry.
    if (authRefused && _onAuthError) {
        app::spawn(QStringLiteral("ws"), afterAuthRefusal(attempt));
        return;
    }
    schedule();
    finishAttempt(attempt);
}

QCoro::Task<> WsConnection::afterAuthRefusal(quint64 attempt)
{
    // The object may be destroyed during the await, so self is tested before a member is touched.
    QPointer<WsConnection> self(this);
    try {
        co_await _onAuthError();
    } catch (...) {
        // The auth check reports through the client; the reconnect goes on regardless.
    }
    if (!self || attempt != _attemptId)
        co_return;
    schedule();
    finishAttempt(attempt);
}

void WsConnection::finishAttempt(quint64 attempt)
{
    if (attempt != _attemptId)
        return;
    _connecting = false;
}

void WsConnection::onText(QWebSocket *s, const QString &text)
{
    if (s != _socket)
        return;
    // Counted before parsing: even text that is not valid JSON proves that the line is alive.
    _lastFrame = _now();
    const json::DocPtr doc = json::parse(text.toUtf8());
    if (!doc || !doc->IsObject() || !_onFrame)
        return;
    try {
        _onFrame(doc);
    } catch (const std::exception &e) {
        app::logError(QStringLiteral("ws"), e);
    } catch (...) {
        app::logError(QStringLiteral("ws"), std::current_exception());
    }
}

void WsConnection::closed(QWebSocket *s)
{
    if (s != _socket)
        return;
    // Cleared before _onClosed runs, so connected() is already false there, and a second signal
    // for the same loss returns at the check above.
    _socket = nullptr;
    _heartbeat.stop();
    _transportPing.stop();
    discard(s, false);
    if (_onClosed)
        _onClosed();
    schedule();
}

void WsConnection::drop()
{
    if (_socket)
        closed(_socket);
}

// Arms the next attempt with a delay from the back-off table plus jitter. Past the end of the
// table its last entry repeats: with three entries, failures in a row use indexes 0, 1, 2, 2. The
// default jitter adds 0 to 699 ms, so that many clients do not return at the same moment.
void WsConnection::schedule()
{
    if (!_running)
        return;
    _retry.stop();
    const int index = std::min<int>(_attempt, int(_timings.backoffMs.size()) - 1);
    const int delay = _timings.backoffMs[size_t(index)] + _jitter();
    ++_attempt;
    _retry.start(delay);
    Q_EMIT retryScheduled(delay);
}

// Pings while the last frame is recent enough and drops the connection once the silence exceeds
// silenceLimitMs. The reply has to be a text or binary frame to count, as a protocol pong does not
// touch _lastFrame.
void WsConnection::heartbeatTick()
{
    if (!_socket)
        return;
    if (_now() - _lastFrame <= _timings.silenceLimitMs)
        send(endpoints::pingFrame());
    else
        drop();
}

void WsConnection::transportPingTick()
{
    if (!_socket)
        return;
    // The ping of the previous tick got no pong within a whole interval. A line that dies is
    // therefore noticed by the second tick after it at the latest.
    if (!_pingAnswered) {
        drop();
        return;
    }
    _pingAnswered = false;
    _socket->ping();
}

void WsConnection::discard(QWebSocket *s, bool abort)
{
    // Its later signals must not reach this object, whatever state it is in now.
    s->disconnect(this);
    if (abort)
        s->abort();
    else
        s->close();
    // Deferred because this often runs inside a signal of the same socket, where deleting it
    // directly would pull it from under its own emitter.
    s->deleteLater();
}
