// quorvel-headless: starts the client with the data directory of QUORVEL_DATA and the
// server of QUORVEL_SERVER (the same rules as the application), waits until it is
// logged in and in step with the server, prints its state as JSON lines and exits.
//
//   quorvel-headless [--timeout MS] [--listen MS] [--send CHAT_ID TEXT]
//
// Lines on standard output, one JSON object each:
//   {"event":"state","user_id":…,"name":…,"conn":…,"pts":…,"chats":…}
//   {"event":"chat","id":…,"type":…,"title":…,"unread":…,"last_message_id":…}
//   {"event":"sent","chat_id":…,"message_id":…,"client_id":…}      (with --send)
//   {"event":"incoming","chat_id":…,"message_id":…,"sender_id":…,"silent":…}  (while listening)
//   {"event":"error","text":…}
// The exit code is 0 on success, 1 when the start or the send failed or timed out.
// The token and the device secret are never printed.

#include "core/app.h"
#include "core/client.h"
#include "core/prefs.h"
#include "platform/native_services.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>

#include <cstdio>

namespace {

const char *connName(ConnState s)
{
    switch (s) {
    case ConnState::offline:
        return "offline";
    case ConnState::connecting:
        return "connecting";
    case ConnState::updating:
        return "updating";
    case ConnState::online:
        return "online";
    }
    return "offline";
}

void printLine(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void printError(const QString &text)
{
    json::Writer w;
    w.beginObject();
    w.member("event", "error");
    w.member("text", text);
    w.endObject();
    printLine(w.bytes());
}

void printState(QClient &c)
{
    json::Writer w;
    w.beginObject();
    w.member("event", "state");
    w.member("user_id", c.me() ? c.me()->id : qint64(0));
    w.member("name", c.me() ? c.me()->name : QString());
    w.member("conn", connName(c.conn()));
    w.member("pts", c.pts());
    w.member("chats", qint64(c.chats().size()));
    w.endObject();
    printLine(w.bytes());
    c.chats().forEach([](qint64 id, const Chat &chat) {
        json::Writer l;
        l.beginObject();
        l.member("event", "chat");
        l.member("id", id);
        l.member("type", chat.type);
        l.member("title", chat.title);
        l.member("unread", chat.unread);
        l.member("last_message_id", chat.lastMessage ? chat.lastMessage->id : qint64(0));
        l.endObject();
        printLine(l.bytes());
    });
}

QString newClientId()
{
    QString s;
    for (int i = 0; i < 12; ++i)
        s += QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(256), 2, 16, QLatin1Char('0'));
    return s;
}

struct Options {
    int timeoutMs = 20000;
    int listenMs = 0;
    qint64 sendChat = 0;
    QString sendText;
};

QCoro::Task<int> run(QClient &client, Options opt)
{
    try {
        co_await client.init();
    } catch (const std::exception &e) {
        app::logError(QStringLiteral("init"), e);
        client.failStart();
    }
    QPointer<QClient> self(&client);
    QElapsedTimer waited;
    waited.start();
    while (self && !(client.loggedIn() && client.conn() == ConnState::online) && !client.startError()
           && waited.elapsed() < opt.timeoutMs) {
        QTimer t;
        t.setSingleShot(true);
        t.start(20);
        co_await qCoro(&t, &QTimer::timeout);
    }
    if (!self)
        co_return 1;
    if (client.startError()) {
        printError(*client.startError());
        co_return 1;
    }
    printState(client);
    if (client.conn() != ConnState::online) {
        printError(QStringLiteral("not in step with the server in time"));
        co_return 1;
    }
    int code = 0;
    if (opt.sendChat != 0) {
        const QString clientId = newClientId();
        json::Writer w;
        w.beginObject();
        w.member("text", opt.sendText);
        w.member("client_id", clientId);
        w.endObject();
        try {
            json::DocPtr reply = co_await client.api()->post(QStringLiteral("/api/v1/chats/")
                                                                     + Api::segment(QString::number(opt.sendChat))
                                                                     + QStringLiteral("/messages"),
                                                             w.bytes());
            const json::Value *m = json::getObject(*reply, "message");
            json::Writer l;
            l.beginObject();
            l.member("event", "sent");
            l.member("chat_id", opt.sendChat);
            l.member("message_id", m ? json::getInt(*m, "id") : qint64(0));
            l.member("client_id", clientId);
            l.endObject();
            printLine(l.bytes());
        } catch (const ApiException &e) {
            printError(e.message);
            code = 1;
        }
    }
    if (opt.listenMs > 0 && self) {
        QTimer t;
        t.setSingleShot(true);
        t.start(opt.listenMs);
        co_await qCoro(&t, &QTimer::timeout);
        if (self)
            printState(client);
    }
    co_return code;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options opt;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--timeout" && i + 1 < args.size())
            opt.timeoutMs = args[++i].toInt();
        else if (args[i] == u"--listen" && i + 1 < args.size())
            opt.listenMs = args[++i].toInt();
        else if (args[i] == u"--send" && i + 2 < args.size()) {
            opt.sendChat = args[++i].toLongLong();
            opt.sendText = args[++i];
        } else {
            std::fprintf(stderr, "usage: quorvel-headless [--timeout MS] [--listen MS] [--send CHAT_ID TEXT]\n");
            return 2;
        }
    }

    std::unique_ptr<Prefs> prefs = Prefs::load();
    NativeServices services;
    QClient client(prefs.get(), &services);
    QObject::connect(&client, &QClient::appEvent, &client, [](const AppEvent &e) {
        if (const IncomingMessage *in = std::get_if<IncomingMessage>(&e)) {
            json::Writer w;
            w.beginObject();
            w.member("event", "incoming");
            w.member("chat_id", in->chat.id);
            w.member("message_id", in->message.id);
            w.member("sender_id", in->message.senderId);
            w.member("silent", in->silent);
            w.endObject();
            printLine(w.bytes());
        }
    });

    int code = 1;
    bool done = false;
    auto runner = [&]() -> QCoro::Task<> {
        code = co_await run(client, opt);
        done = true;
        QCoreApplication::quit();
    };
    auto task = runner();
    if (!done)
        app.exec();
    return code;
}
