#include "single_instance.h"

#include <QCoro/QCoroAbstractSocket>
#include <QCoro/QCoroIODevice>
#include <QHostAddress>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

SingleInstance::SingleInstance(QObject *parent)
    : SingleInstance(Timing{}, parent)
{
}

SingleInstance::SingleInstance(Timing timing, QObject *parent)
    : QObject(parent)
    , _timing(timing)
{
}

SingleInstance::~SingleInstance()
{
    close();
}

quint16 SingleInstance::portFor(const QString &name)
{
    quint32 h = 0;
    for (const QChar c : name)
        h = (h * 31 + c.unicode()) & 0xFFFF;
    // h is never negative, so the plain remainder is the mathematical one.
    return quint16(kFirstPort + h % kPortCount);
}

QString SingleInstance::nameFromEnvironment()
{
    // An empty value still counts as set: it names the instance "" (port 47810).
    if (qEnvironmentVariableIsSet("QUORVEL_DATA"))
        return qEnvironmentVariable("QUORVEL_DATA");
    return QStringLiteral("default");
}

bool SingleInstance::asksToShow(const QByteArray &chunk)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(chunk);
    return text.startsWith(QLatin1String(kShowMessage));
}

bool SingleInstance::isListening() const
{
    return _server && _server->isListening();
}

QCoro::Task<bool> SingleInstance::claim(QString name)
{
    close();
    _port = portFor(name);
    auto server = std::make_unique<QTcpServer>(this);
    // Any bind failure counts as "another instance holds the port", whatever its cause.
    if (server->listen(QHostAddress::LocalHost, _port)) {
        _server = server.release();
        connect(_server, &QTcpServer::newConnection, this, &SingleInstance::acceptPending);
        co_return true;
    }
    server.reset();
    // Named, not a temporary of the co_await: GCC 12 can destroy such temporaries twice.
    QCoro::Task<bool> handing = handOver(_port, _timing);
    co_await handing;
    co_return false;
}

QCoro::Task<bool> SingleInstance::handOver(quint16 port, Timing timing)
{
#ifdef Q_OS_WIN
    // The running instance is in the background; only the process the user just started
    // may hand it the right to take the foreground, so that "show" can focus it.
    AllowSetForegroundWindow(ASFW_ANY);
#endif
    QTcpSocket socket;
    bool written = false;
    try {
        // Every awaited task is a named local: GCC 12 can destroy temporaries of a
        // co_await operand twice.
        auto io = qCoro(socket);
        QCoro::Task<bool> connecting =
            io.connectToHost(QHostAddress(QHostAddress::LocalHost), port, QIODevice::ReadWrite, timing.connect);
        if (co_await connecting) {
            const QByteArray message(kShowMessage);
            if (socket.write(message) == message.size()) {
                // The process ends right after this; bytes still buffered would be lost.
                while (socket.bytesToWrite() > 0) {
                    QCoro::Task<std::optional<qint64>> writing = io.waitForBytesWritten(timing.write);
                    const std::optional<qint64> sent = co_await writing;
                    if (!sent || *sent <= 0)
                        break;
                }
                written = socket.bytesToWrite() == 0;
            }
            socket.disconnectFromHost();
            if (socket.state() != QAbstractSocket::UnconnectedState) {
                QCoro::Task<bool> closing = io.waitForDisconnected(timing.disconnect);
                co_await closing;
            }
        }
    } catch (...) {
        written = false;
    }
    socket.abort();
    co_return written;
}

void SingleInstance::acceptPending()
{
    while (_server && _server->hasPendingConnections()) {
        if (QTcpSocket *socket = _server->nextPendingConnection())
            watch(socket);
    }
}

void SingleInstance::watch(QTcpSocket *socket)
{
    // The server never writes; it judges each received chunk by itself. The sender
    // closes the connection; one that goes quiet is dropped so that idle connections
    // cannot pile up.
    auto *idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->setInterval(_timing.idle);
    connect(idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, idle] {
        idle->start();
        const QByteArray chunk = socket->readAll();
        if (asksToShow(chunk))
            Q_EMIT showRequested();
    });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QAbstractSocket::errorOccurred, socket, [socket](QAbstractSocket::SocketError) {
        if (socket->state() == QAbstractSocket::UnconnectedState)
            socket->deleteLater();
    });
    idle->start();
    if (socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(socket, &QTcpSocket::readyRead, Qt::QueuedConnection);
}

void SingleInstance::close()
{
    if (!_server)
        return;
    QTcpServer *server = std::exchange(_server, nullptr);
    server->close();
    for (QTcpSocket *socket : server->findChildren<QTcpSocket *>()) {
        socket->disconnect(this);
        socket->abort();
    }
    delete server;
}
