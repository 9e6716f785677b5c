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
#include <QTimer>

#include <cstdio>
#include <functional>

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

struct Options {
    int timeoutMs = 20000;
    int listenMs = 0;
    qint64 sendChat = 0;
    QString sendText;
};

// Polls `done` every 20 ms until it holds or `timeoutMs` has passed; false when the
// client went meanwhile.
QCoro::Task<bool> waitFor(QPointer<QClient> client, std::function<bool()> done, int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    while (client && !done() && waited.elapsed() < timeoutMs) {
        QTimer t;
        t.setSingleShot(true);
        t.start(20);
        co_await qCoro(&t, &QTimer::timeout);
    }
    co_return bool(client);
}

// Sends through the client's outbox, as the composer does: the row is stored first, the
// chat's sender posts it with the client id it fixed, and a retryable failure leaves it
// queued for the next start. Ends when the server's copy arrives (by the post's reply
// or the live update), when the message fails, or at the time limit.
QCoro::Task<int> sendText(QClient &client, const Options &opt)
{
    QPointer<QClient> self(&client);
    MessagePtr message;
    try {
        QClient::Outgoing content;
        content.text = opt.sendText;
        message = client.send(opt.sendChat, nullptr, std::move(content));
    } catch (const std::exception &e) {
        printError(QString::fromUtf8(e.what()));
        co_return 1;
    }
    const QString clientId = message->clientId;
    // The confirmed copy becomes the chat's last message the moment the chat is reported
    // changed; a later message could take that place before this loop looks again.
    auto confirmedId = std::make_shared<qint64>(0);
    const QMetaObject::Connection watch
            = QObject::connect(&client, &QClient::chatChanged, &client,
                               [self, confirmedId, clientId, chatId = opt.sendChat](qint64 changed) {
                                   if (!self || changed != chatId || *confirmedId > 0)
                                       return;
                                   if (const Chat *chat = self->chats().find(chatId))
                                       if (chat->lastMessage && chat->lastMessage->clientId == clientId)
                                           *confirmedId = chat->lastMessage->id;
                               });
    const auto settled = [&client, message, chatId = opt.sendChat] {
        return !client.pendingIn(chatId).contains(message) || message->state != SendState::sending;
    };
    if (!co_await waitFor(self, settled, opt.timeoutMs))
        co_return 1;
    QObject::disconnect(watch);
    if (message->state == SendState::failed) {
        printError(message->error);
        // Nobody is there to retry it: a failed message would only wait in the outbox.
        client.cancelSend(message);
        co_return 1;
    }
    if (client.pendingIn(opt.sendChat).contains(message)) {
        printError(QStringLiteral("not sent in time"));
        co_return 1;
    }
    json::Writer l;
    l.beginObject();
    l.member("event", "sent");
    l.member("chat_id", opt.sendChat);
    l.member("message_id", *confirmedId);
    l.member("client_id", clientId);
    l.endObject();
    printLine(l.bytes());
    co_return 0;
}

QCoro::Task<int> run(QClient &client, Options opt)
{
    try {
        co_await client.init();
    } catch (const std::exception &e) {
        app::logError(QStringLiteral("init"), e);
        client.failStart();
    }
    QPointer<QClient> self(&client);
    const auto started
            = [&client] { return (client.loggedIn() && client.conn() == ConnState::online) || client.startError(); };
    if (!co_await waitFor(self, started, opt.timeoutMs))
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
        code = co_await sendText(client, opt);
        if (!self)
            co_return 1;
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
