#pragma once
// A composer in a shown root view over a real client and the local test server, with a
// peer in a private chat, and helpers that read what reached the server.

#include "../chats/chats_rig.h"

#include "core/chat_controller.h"
#include "ui/screens/conversation/composer.h"
#include "ui/widgets/routes.h"
#include "ui/widgets/toasts.h"

#include <QJsonArray>
#include <QVBoxLayout>

struct ComposerRig : ChatsRig {
    ComposerRig()
    {
        peer = server.createUser(QStringLiteral("Anna Petrova"), QStringLiteral("anna")).userId;
        chatId = server.privateChat(me(), peer);
        server.sendMessage(peer, chatId, QStringLiteral("hello"));
        const bool arrived = waitChat(chatId);
        root.resize(720, 560);
        root.setHome(home);
        new QVBoxLayout(home);
        home->layout()->setContentsMargins(0, 0, 0, 0);
        static_cast<QVBoxLayout *>(home->layout())->addStretch(1);
        root.show();
        ctl = client()->controller(chatId);
        ctl->open();
        ready = arrived && testwait::until([this] { return !ctl->messages().isEmpty(); }, 8000);
        if (!ready)
            qWarning("the chat or its window did not arrive");
    }
    ~ComposerRig() { delete composer; }

    Composer *make()
    {
        delete composer;
        composer = new Composer(context, ctl, home);
        home->layout()->addWidget(composer);
        composer->show();
        QCoreApplication::processEvents();
        return composer;
    }

    // The messages the server holds in the chat, as the peer sees them, oldest first.
    QList<QJsonObject> serverMessages() const
    {
        QList<QJsonObject> out;
        for (qint64 id : server.messageIds(chatId))
            out.append(server.messageJson(id, peer));
        return out;
    }
    int requestsOf(const QString &method, const QString &path)
    {
        int n = 0;
        for (const auto &r : server.requests(path))
            n += r.method == method;
        return n;
    }
    QString toast() const { return root.toasts()->currentText(); }

    bool ready = false; // the chat and its window arrived
    qint64 peer = 0;
    qint64 chatId = 0;
    common::RootView root;
    QWidget *home = new QWidget;
    std::shared_ptr<ChatController> ctl;
    QPointer<Composer> composer;
};
