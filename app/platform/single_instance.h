#pragma once
// One running instance per instance name and user. A lock file in the user's own
// runtime directory decides whether an instance runs; the instance that holds it also
// listens on a loopback TCP port derived from the name and the user, which carries
// nothing but a later start's "show". Ports are shared by every user of the machine and
// any program can take one, so the port never decides: a taken port only means that
// this instance cannot be brought forward by a later start.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

class QLockFile;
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

    // Whose instance this is and where its lock lives; currentUserId() and (at the
    // first claim) defaultLockDir() unless set. Set before claim.
    void setUser(const QString &userId);
    void setLockDir(const QString &dir);
    QString user() const { return _user; }

    // The port of a text: h = (h * 31 + c) & 0xFFFF over its UTF-16 code units, then
    // 47810 + h mod 150.
    static quint16 portFor(const QString &name);
    // The port of an instance name for one user: the port of the name, a NUL and the
    // user id, so that two users' instances of one name listen apart.
    static quint16 portFor(const QString &name, const QString &userId);
    // The lock file of an instance name for one user inside a directory. The name is
    // hashed (it is often a path) together with the user, so that even a directory that
    // several users share holds one lock per user.
    static QString lockPath(const QString &name, const QString &userId, const QString &dir);
    // The running user (the SID on Windows, the numeric user id elsewhere).
    static QString currentUserId();
    // The user's runtime directory (private to the user), else the temporary directory,
    // which is per user on Windows.
    static QString defaultLockDir();
    // QUORVEL_DATA when it is set (an empty value gives the empty name), else "default".
    static QString nameFromEnvironment();
    // Whether a received chunk asks for the window: it decodes (malformed UTF-8
    // replaced) to a text that starts with "show".
    static bool asksToShow(const QByteArray &chunk);

    // Takes the lock of the name. True when this process now holds it and may go on
    // starting; it then listens on its port when it can (and says on stderr when it
    // cannot). False when a live instance holds the lock, after "show" was handed to its
    // port if it listens there (or could not be: the caller ends either way). A lock left
    // by a process that has died is taken over. Only when no lock can be made at all
    // does the port decide by itself.
    QCoro::Task<bool> claim(QString name);
    // Connects to 127.0.0.1:port, writes "show" and waits until it has left, within the
    // time-outs. True when all of it was written. Never throws.
    static QCoro::Task<bool> handOver(quint16 port, Timing timing);

    bool isListening() const;
    bool holdsLock() const;
    quint16 port() const { return _port; }
    // Stops listening, drops the open connections and releases the lock.
    void close();

Q_SIGNALS:
    // A connection sent a chunk starting with "show".
    void showRequested();

private:
    bool listen();
    void acceptPending();
    void watch(QTcpSocket *socket);
    QString markerPath() const;

    Timing _timing;
    QString _user;
    QString _lockDir;
    std::unique_ptr<QLockFile> _lock;
    QTcpServer *_server = nullptr;
    quint16 _port = 0;
};
