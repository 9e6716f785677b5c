#pragma once
// The live connection: one WebSocket kept open while started, with the bearer token,
// JSON frames in and out, a heartbeat that notices a silent line, and reconnects with
// back-off and jitter. It knows nothing of what the frames mean.

#include "json.h"
#include "net_timings.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <array>
#include <functional>

class QWebSocket;

class WsConnection : public QObject {
    Q_OBJECT
public:
    using UrlFn = std::function<QString()>;
    using TokenFn = std::function<QString()>;
    using FrameFn = std::function<void(const json::DocPtr &)>;
    using EventFn = std::function<void()>;
    using AuthErrorFn = std::function<QCoro::Task<>()>;

    WsConnection(UrlFn url, TokenFn token, FrameFn onFrame, EventFn onOpen, EventFn onClosed, AuthErrorFn onAuthError,
                 QObject *parent = nullptr, WsTimings timings = {});
    ~WsConnection() override;

    void start();
    void stop();
    // Sends one compact JSON object as a text frame; dropped when no socket is open.
    void send(const QByteArray &jsonObject);
    // A quick health check when the window becomes active.
    void kick();
    bool connected() const { return _socket != nullptr; }
    bool running() const { return _running; }

    // Seams for tests: the monotonic clock in milliseconds and the jitter source (0..699).
    void setClock(std::function<qint64()> now) { _now = std::move(now); }
    void setJitter(std::function<int()> jitter) { _jitter = std::move(jitter); }
    // The delay armed for the next reconnect, or -1 when none is pending.
    int pendingRetryMs() const { return _retry.isActive() ? _retry.interval() : -1; }

    // The WebSocket URL of an API base URL: its first "http" becomes "ws", then the path of endpoints::wsPath().
    static QString urlFor(const QString &baseUrl);

Q_SIGNALS:
    // A reconnect was armed with this delay.
    void retryScheduled(int delayMs);

private:
    void connectAttempt();
    void attemptSucceeded(QWebSocket *socket, quint64 attempt);
    void attemptFailed(QWebSocket *socket, quint64 attempt, bool authRefused);
    QCoro::Task<> afterAuthRefusal(quint64 attempt);
    void finishAttempt(quint64 attempt);
    void onText(QWebSocket *socket, const QString &text);
    void closed(QWebSocket *socket);
    void drop();
    void schedule();
    void heartbeatTick();
    void transportPingTick();
    void discard(QWebSocket *socket, bool abort);

    UrlFn _url;
    TokenFn _token;
    FrameFn _onFrame;
    EventFn _onOpen;
    EventFn _onClosed;
    AuthErrorFn _onAuthError;
    WsTimings _timings;

    QWebSocket *_socket = nullptr;
    QWebSocket *_pending = nullptr; // the socket of the attempt under way
    bool _running = false;
    bool _connecting = false;
    int _attempt = 0;
    // Bumped by stop(): an attempt that finds its id stale belongs to an earlier run and
    // must neither install its socket nor leave the new run without one.
    quint64 _attemptId = 0;
    QTimer _retry;
    QTimer _heartbeat;
    QTimer _transportPing;
    QTimer _attemptTimeout;
    bool _pingAnswered = true;
    qint64 _lastFrame = 0;
    QElapsedTimer _clock;
    std::function<qint64()> _now;
    std::function<int()> _jitter;
};
