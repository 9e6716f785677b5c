#pragma once
// One running instance per instance name. The first instance listens on a loopback TCP
// port derived from the name; a later one finds the port taken, hands "show" to whoever
// holds it and is told to end.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>

class QTcpServer;
class QTcpSocket;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The ports the names map onto: 47810 .. 47959.
    static constexpr quint16 kFirstPort = 47810;
    static constexpr int kPortCount = 150;
    // The message a later instance sends; a chunk that starts with it shows the window.
    static constexpr const char *kShowMessage = "show";

    // Every wait is bounded, so a port held by a program that never answers cannot hang
    // the start, and a connection that stays open cannot be kept for ever.
    struct Timing {
        std::chrono::milliseconds connect{1000};
        std::chrono::milliseconds write{1000};
        std::chrono::milliseconds disconnect{1000};
        // An accepted connection that stays silent this long is dropped.
        std::chrono::milliseconds idle{30000};
    };

    explicit SingleInstance(QObject *parent = nullptr);
    SingleInstance(Timing timing, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The port of an instance name: h = (h * 31 + c) & 0xFFFF over its UTF-16 code
    // units, then 47810 + h mod 150.
    static quint16 portFor(const QString &name);
    // QUORVEL_DATA when it is set (an empty value gives the empty name), else "default".
    static QString nameFromEnvironment();
    // Whether a received chunk asks for the window: it decodes (malformed UTF-8
    // replaced) to a text that starts with "show".
    static bool asksToShow(const QByteArray &chunk);

    // Binds 127.0.0.1 at the name's port. True when this process now holds it; false
    // when the bind failed for any reason, after "show" was handed to the holder (or
    // could not be: the answer is false either way and the caller ends).
    QCoro::Task<bool> claim(QString name);
    // Connects to 127.0.0.1:port, writes "show" and waits until it has left, within the
    // time-outs. True when all of it was written. Never throws.
    static QCoro::Task<bool> handOver(quint16 port, Timing timing);

    bool isListening() const;
    quint16 port() const { return _port; }
    // Stops listening and drops the open connections; the port is free again.
    void close();

Q_SIGNALS:
    // A connection sent a chunk starting with "show".
    void showRequested();

private:
    void acceptPending();
    void watch(QTcpSocket *socket);

    Timing _timing;
    QTcpServer *_server = nullptr;
    quint16 _port = 0;
};
