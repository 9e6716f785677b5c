// A small demo world for manual runs: three people, a group, a public channel and some history. Every account
// that a device login creates is greeted in a private chat and added to the group, so a fresh client has
// something to show.

#include "server_p.h"

namespace testserver {

TestServer::DemoWorld TestServer::seedDemo()
{
    const qint64 alice = createUser(QStringLiteral("Алиса Смирнова"), QStringLiteral("alice")).userId;
    const qint64 boris = createUser(QStringLiteral("Борис Петров"), QStringLiteral("boris")).userId;
    const qint64 vera = createUser(QStringLiteral("Vera Lind"), QStringLiteral("vera_lind")).userId;
    updateProfile(alice, QJsonObject{{QStringLiteral("bio"), QStringLiteral("Люблю горы и кофе")}});

    const qint64 ab = privateChat(alice, boris);
    sendMessage(alice, ab, QStringLiteral("Привет! Как дела?"));
    sendMessage(boris, ab, QStringLiteral("Отлично, спасибо. Встречаемся в пятницу?"));
    const qint64 group = createGroup(alice, QStringLiteral("Походный клуб"), {boris, vera});
    sendMessage(vera, group, QStringLiteral("Who is bringing the tent?"));
    OutgoingMessage bold;
    bold.text = QStringLiteral("Я возьму палатку и горелку");
    bold.entities = QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("bold")},
                                           {QStringLiteral("offset"), 2},
                                           {QStringLiteral("length"), 6}}};
    sendMessage(boris, group, bold);
    const qint64 channel = createChannel(vera, QStringLiteral("Новости клуба"), QStringLiteral("club_news"));
    sendMessage(vera, channel, QStringLiteral("Сбор в субботу в 8:00 у вокзала."));

    setNewAccountHook([this, alice, group](qint64 uid) {
        const qint64 chat = privateChat(alice, uid);
        sendMessage(alice, chat, QStringLiteral("Добро пожаловать! Это демо-сервер: пишите что угодно."));
        addMembers(alice, group, {uid});
    });
    return {alice, boris, vera, group, channel};
}

} // namespace testserver
