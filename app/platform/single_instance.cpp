#include "single_instance.h"

#include "windows_native.h"

#include <QCoro/QCoroAbstractSocket>
#include <QCoro/QCoroIODevice>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

SingleInstance::SingleInstance(QObject *parent) : SingleInstance(Timing{}, parent) {}

SingleInstance::SingleInstance(Timing timing, QObject *parent)
    : QObject(parent), _timing(timing), _user(currentUserId())
{}

SingleInstance::~SingleInstance() { close(); }

quint16 SingleInstance::portFor(const QString &name)
{
    quint32 h = 0;
    for (const QChar c : name)
        h = (h * 31 + c.unicode()) & 0xFFFF;
    // h is never negative, so the plain remainder is the mathematical one.
    return quint16(kFirstPort + h % kPortCount);
}

quint16 SingleInstance::portFor(const QString &name, const QString &userId)
{
    return portFor(name + QChar(0) + userId);
}

QString SingleInstance::lockPath(const QString &name, const QString &userId, const QString &dir)
{
    const QByteArray key = name.toUtf8() + '\0' + userId.toUtf8();
    const QByteArray hash = QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24);
    return QDir(dir).filePath(QStringLiteral("quorvel-") + QString::fromLatin1(hash) + QStringLiteral(".lock"));
}

QString SingleInstance::currentUserId()
{
    const QString id = QString::fromStdString(WindowsNative::userId());
    if (!id.isEmpty())
        return id;
    // Only when the system would not say: the login name is the next best thing.
    const QString name = qEnvironmentVariable("USERNAME");
    return name.isEmpty() ? qEnvironmentVariable("USER") : name;
}

QString SingleInstance::defaultLockDir()
{
#ifndef Q_OS_WIN
    // Not /tmp: there anyone could create this user's lock first and keep them from
    // starting. (On Windows the runtime location is the home folder, and the temporary
    // directory is the user's own.)
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty())
        return runtime;
#endif
    return QStandardPaths::writableLocation(QStandardPaths::TempLocation);
}

void SingleInstance::setUser(const QString &userId) { _user = userId; }

void SingleInstance::setLockDir(const QString &dir) { _lockDir = dir; }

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

bool SingleInstance::isListening() const { return _server && _server->isListening(); }

bool SingleInstance::holdsLock() const { return _lock && _lock->isLocked(); }

QString SingleInstance::markerPath() const { return _lock ? _lock->fileName() + QStringLiteral(".port") : QString(); }

bool SingleInstance::listen()
{
    auto server = std::make_unique<QTcpServer>(this);
    if (!server->listen(QHostAddress::LocalHost, _port))
        return false;
    _server = server.release();
    connect(_server, &QTcpServer::newConnection, this, &SingleInstance::acceptPending);
    return true;
}

QCoro::Task<bool> SingleInstance::claim(QString name)
{
    close();
    _port = portFor(name, _user);
    // Looked up only now: the lookup may create the runtime directory.
    if (_lockDir.isEmpty())
        _lockDir = defaultLockDir();
    QDir().mkpath(_lockDir);
    auto lock = std::make_unique<QLockFile>(lockPath(name, _user, _lockDir));
    // A lock whose process has died counts as stale and is taken over at once; one that
    // is merely old stays held while its process keeps the file locked.
    if (lock->tryLock(0)) {
        _lock = std::move(lock);
        // A marker left by a dead holder names a port nobody here listens on.
        QFile::remove(markerPath());
        if (!listen()) {
            qWarning("Quorvel: the instance port %d is taken by another program; this instance runs, "
                     "but a later start cannot bring its window forward",
                     int(_port));
            co_return true;
        }
        // Tells a later start that "show" may be sent: the port is this instance's.
        QSaveFile marker(markerPath());
        if (marker.open(QIODevice::WriteOnly)) {
            marker.write(QByteArray::number(_port));
            marker.commit();
        }
        co_return true;
    }

    if (lock->error() == QLockFile::LockFailedError) {
        // A live instance of this name and user runs. It is handed "show" only when it
        // said that it listens on the port: otherwise the port belongs to someone else.
        QFile marker(lock->fileName() + QStringLiteral(".port"));
        const bool offersHandOver
                = marker.open(QIODevice::ReadOnly) && marker.read(16).trimmed() == QByteArray::number(_port);
        if (!offersHandOver) {
            qWarning("Quorvel: an instance of this name is already running and cannot be brought forward");
            co_return false;
        }
        // Named, not a temporary of the co_await: GCC 12 can destroy such temporaries twice.
        QCoro::Task<bool> handing = handOver(_port, _timing);
        co_await handing;
        co_return false;
    }

    // No lock can be made here (no writable directory): the port is the guard then.
    qWarning("Quorvel: cannot create the instance lock in %s; the instance port alone decides",
             qPrintable(QDir::toNativeSeparators(_lockDir)));
    if (listen())
        co_return true;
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
        QCoro::Task<bool> connecting
                = io.connectToHost(QHostAddress(QHostAddress::LocalHost), port, QIODevice::ReadWrite, timing.connect);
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
    if (_lock) {
        QFile::remove(markerPath());
        _lock.reset();
    }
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
