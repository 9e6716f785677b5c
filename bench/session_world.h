/*
 * Runs a test server in a Qt event loop and turns text commands from standard input into chat
 * traffic on it. When an account is created, the server's hook gives it chats and records who else
 * writes in each one. The chat commands look up that record, so a chat id that is not in it has no
 * effect. Counters fed by the server's signals are read back with the stats command. The port is
 * printed last, once the server listens and the hook is in place.
 */
#pragma once
// The other side of bench_session: the local test server in a process of its own, with the
// people who write to the benchmark's account. A new account gets 100 chats (private
// chats, groups and channels, each with a first message); then lines on stdin make
// traffic:
//   m <chat> <n>   n messages from the chat's other members (texts of several lengths and
//                  kinds, markup, replies, a photo now and then)
//   t <chat>       one of them types
//   r <chat>       the chat's other members read everything in it
//   stats          prints "stats <reads posted> <messages posted> <typing frames> <acks>"
//   quit
// It prints "listening <port>" once it listens.

#include "testserver.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSet>
#include <QSocketNotifier>

#include <cstdio>

#include <unistd.h>

namespace session {

// Must not exceed kPeople, because build takes _people[i] for each private chat: these 50 use the
// first 50 of the 60 people.
constexpr int kPrivateChats = 50;
constexpr int kGroups = 40;
constexpr int kChannels = 10;
constexpr int kPeople = 60;
// Counted without the account, so a group has seven members in all.
constexpr int kGroupSize = 6;
constexpr int kPhotoEvery = 25; // one message in this many carries a photo
constexpr int kReplyEvery = 15;

// Holds the server by reference and gives it handlers that capture this, so a World must stay at
// its address while the server delivers events. The seed is fixed: the same commands in the same
// order pick the same senders.
class World {
public:
    explicit World(testserver::TestServer &server) : _server(server), _random(20261216)
    {
        static const char *first[]
                = {"Anna", "Boris", "Clara", "Dmitri", "Eva", "Farid", "Galina", "Hugo", "Irina", "Jonas"};
        for (int i = 0; i < kPeople; ++i)
            _people.append(server.createUser(QStringLiteral("%1 %2").arg(QLatin1String(first[i % 10])).arg(i)).userId);
        // Set after the loop above, since build indexes _people and needs the full list.
        server.setNewAccountHook([this](qint64 userId) { build(userId); });
        QObject::connect(&server, &testserver::TestServer::requestReceived, &server,
                         [this](const QString &method, const QString &path) {
                             // The path endings are compared without the chat, so the counts cover
                             // all chats together. A GET on a path ending in /messages is not
                             // counted.
                             if (method != u"POST")
                                 return;
                             if (path.endsWith(u"/read"))
                                 ++_reads;
                             else if (path.endsWith(u"/messages"))
                                 ++_posted;
                         });
        QObject::connect(&server, &testserver::TestServer::frameReceived, &server,
                         [this](qint64, const QJsonObject &frame) {
                             const QString t = frame.value(QStringLiteral("t")).toString();
                             if (t == u"typing")
                                 ++_typing;
                             else if (t == u"ack")
                                 ++_acks;
                         });
    }

    // One command line; false on "quit".
    bool command(const QByteArray &line)
    {
        // split returns at least one element, so f[0] exists even for an empty line. A missing or
        // non-numeric field becomes 0: "m 7" sends nothing.
        const QList<QByteArray> f = line.trimmed().split(' ');
        const qint64 chat = f.value(1).toLongLong();
        if (f[0] == "m" && _others.contains(chat)) {
            for (int i = f.value(2).toInt(); i > 0; --i)
                send(chat);
        } else if (f[0] == "t" && _others.contains(chat)) {
            _server.typing(pick(chat), chat);
        } else if (f[0] == "r" && _others.contains(chat) && !_channels.contains(chat)) {
            // One call per reader with the last id covers the whole chat; a chat without messages
            // has no last id and is skipped.
            const QList<qint64> ids = _server.messageIds(chat);
            if (!ids.isEmpty())
                for (qint64 reader : _others[chat])
                    _server.markRead(reader, chat, ids.last());
        } else if (f[0] == "stats") {
            std::printf("stats %d %d %d %d\n", _reads, _posted, _typing, _acks);
            // Stdout is block-buffered when it is a pipe, so without the flush the reader would
            // wait for its answer.
            std::fflush(stdout);
        } else if (f[0] == "quit") {
            return false;
        }
        return true;
    }

private:
    void build(qint64 me)
    {
        _server.updateProfile(me, QJsonObject{{QStringLiteral("name"), QStringLiteral("Bench User")}});
        for (int i = 0; i < kPrivateChats; ++i)
            add(_server.privateChat(_people[i], me), {_people[i]});
        for (int i = 0; i < kGroups; ++i) {
            QList<qint64> members;
            // Steps of 11 modulo 60 give six different people, and i shifts them by 7: group 0
            // takes 0, 11, 22, 33, 44 and 55, group 1 takes 7, 18, 29, 40, 51 and 2.
            for (int k = 0; k < kGroupSize; ++k)
                members.append(_people[(i * 7 + k * 11) % kPeople]);
            // The first member creates the group, so only the others and the account are invited.
            QList<qint64> invited = members.mid(1);
            invited.append(me);
            add(_server.createGroup(members[0], QStringLiteral("Team %1").arg(i), invited), members);
        }
        for (int i = 0; i < kChannels; ++i) {
            const qint64 owner = _people[(i * 13) % kPeople];
            const qint64 chat = _server.createChannel(owner, QStringLiteral("News %1").arg(i));
            // The account joins before add posts the greeting.
            _server.addMembers(owner, chat, {me});
            _channels.insert(chat);
            add(chat, {owner});
        }
    }

    // The list must not be empty: its first entry sends the greeting, and pick draws from it
    // later. The greeting does not advance _serial.
    void add(qint64 chat, const QList<qint64> &others)
    {
        _others.insert(chat, others);
        _server.sendMessage(others[0], chat, QStringLiteral("Hello! This chat starts here."));
    }

    // Callers check that the chat is known first, because operator[] would insert an empty list
    // for a new id. In a private chat or channel the list has one entry, which is then the sender
    // each time.
    qint64 pick(qint64 chat) { return _others[chat][int(_random.bounded(quint32(_others[chat].size())))]; }

    void send(qint64 chat)
    {
        // The serial runs over all chats, so the kinds rotate with the total traffic, not per
        // chat. Serial 1 gives the short text, 6 the long one, and remainders 4 and 5 share the
        // default.
        const int n = ++_serial;
        testserver::OutgoingMessage m;
        switch (n % 6) {
        case 0:
            m.text = QStringLiteral("A longer message, number %1, that wraps over several lines of the bubble: "
                                    "plans for the week, a few names, an address and a question at the end?")
                             .arg(n);
            break;
        case 1:
            m.text = QStringLiteral("ok %1").arg(n);
            break;
        case 2:
            m.text = QStringLiteral("Look at this, it is important: https://example.org/page/%1").arg(n);
            // Covers the 12 characters of "Look at this".
            m.entities.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("bold")},
                                          {QStringLiteral("offset"), 0},
                                          {QStringLiteral("length"), 12}});
            break;
        case 3:
            m.text = QStringLiteral("First line %1\nsecond line\nand the third one 👍").arg(n);
            break;
        default:
            m.text = QStringLiteral("Message %1 about the meeting tomorrow").arg(n);
        }
        // The last id is read before this message is sent, so it cannot reply to itself. Replies
        // and photos are tested separately: 15 is a reply, 25 has a photo, 75 has both.
        if (n % kReplyEvery == 0) {
            const QList<qint64> ids = _server.messageIds(chat);
            if (!ids.isEmpty())
                m.replyTo = ids.last();
        }
        if (n % kPhotoEvery == 0) {
            m.media.append(photo(n));
            m.text = QStringLiteral("Photo %1").arg(n);
        }
        _server.sendMessage(pick(chat), chat, m);
    }

    // A photo of its own each time, so that no cache serves it twice.
    QJsonObject photo(int n)
    {
        QImage image(800, 600, QImage::Format_RGB32);
        const QRgb a = qRgb(n * 37 % 256, n * 91 % 256, n * 53 % 256);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            // Integer division makes squares of 40 pixels. For n = 25 the top row starts with
            // remainders 1, 2, 0: two squares in the plain colour, then one with the gradient.
            for (int x = 0; x < image.width(); ++x)
                line[x] = ((x / 40 + y / 40 + n) % 3) ? a : qRgb(x % 256, y % 256, 128);
        }
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 80);
        const QString id
                = _server.addFile(buffer.data(), QStringLiteral("photo-%1.jpg").arg(n), QStringLiteral("image/jpeg"));
        return QJsonObject{{QStringLiteral("kind"), QStringLiteral("photo")},
                           {QStringLiteral("file_id"), id},
                           {QStringLiteral("w"), image.width()},
                           {QStringLiteral("h"), image.height()}};
    }

    testserver::TestServer &_server;
    QRandomGenerator _random;
    QList<qint64> _people;
    QHash<qint64, QList<qint64>> _others; // per chat: who may write there (not the account)
    // Lets the "r" command skip channels, whose owners are in _others too.
    QSet<qint64> _channels;
    int _serial = 0;
    int _reads = 0, _posted = 0, _typing = 0, _acks = 0;
};

// The server process: runs until "quit" or the end of its input.
inline int runServer(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    testserver::TestServer server;
    if (!server.start()) {
        std::fprintf(stderr, "bench_session: the test server cannot listen\n");
        return 1;
    }
    World world(server);
    QSocketNotifier input(0, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buf[4096];
        // One read may bring part of a line or several lines. Zero means the input has ended, as
        // when the process at the other end exits, and the server then stops too.
        const ssize_t got = ::read(0, buf, sizeof buf);
        if (got <= 0) {
            app.quit();
            return;
        }
        pending.append(buf, qsizetype(got));
        // Runs complete lines only. After "m 7 3\nt 7" the first command runs and "t 7" waits in
        // pending for its newline; if the input ends first, it is dropped.
        for (qsizetype nl; (nl = pending.indexOf('\n')) >= 0;) {
            const QByteArray line = pending.left(nl);
            pending.remove(0, nl + 1);
            if (!world.command(line)) {
                app.quit();
                return;
            }
        }
    });
    std::printf("listening %u\n", unsigned(server.port()));
    std::fflush(stdout);
    return app.exec();
}

} // namespace session
