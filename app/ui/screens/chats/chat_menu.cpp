#include "chat_menu.h"

#include "core/app.h"
#include "core/client.h"
#include "core/format.h"
#include "ui/widgets/common.h"
#include "ui/widgets/menus.h"

#include <QDateTime>
#include <QPointer>

using format::tr;

namespace chats {

namespace {

QString settingsPath(qint64 chatId)
{
    return QStringLiteral("/api/v1/chats/") + Api::segment(QString::number(chatId)) + QStringLiteral("/settings");
}

// The settings change under the guard: a failure is a toast and changes nothing.
void patchSettings(QPointer<QClient> client, QWidget *context, qint64 chatId, QByteArray body)
{
    app::spawn(QStringLiteral("async"), common::guard(context, [client, chatId, body]() -> QCoro::Task<void> {
        if (!client || !client->api)
            co_return;
        json::DocPtr reply = co_await client->api->patch(settingsPath(chatId), body);
        if (client)
            client->adoptChat(*reply);
    }));
}

} // namespace

QByteArray flagBody(const char *key, bool value)
{
    return QByteArray("{\"") + key + "\":" + (value ? "true" : "false") + '}';
}

ChatActions defaultChatActions(QClient *client)
{
    QPointer<QClient> c(client);
    ChatActions a;
    a.setChatFlag = [c](QWidget *context, const Chat &chat, const QByteArray &flags) {
        patchSettings(c, context, chat.id, flags);
    };
    a.toggleMute = [c](QWidget *context, const Chat &chat) {
        if (chat.muted()) {
            patchSettings(c, context, chat.id, QByteArrayLiteral("{\"muted_until\":0}"));
            return;
        }
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        QPointer<QWidget> ctx(context);
        const qint64 id = chat.id;
        menus::showChoiceSheetThen<qint64>(
            context,
            {{now + 3600, QStringLiteral("schedule"), tr(QStringLiteral("На 1 час"), QStringLiteral("For 1 hour"))},
             {now + 28800, QStringLiteral("schedule"), tr(QStringLiteral("На 8 часов"), QStringLiteral("For 8 hours"))},
             {now + 172800, QStringLiteral("schedule"), tr(QStringLiteral("На 2 дня"), QStringLiteral("For 2 days"))},
             {4102444800, QStringLiteral("notifications_off"), tr(QStringLiteral("Навсегда"), QStringLiteral("Forever"))}},
            tr(QStringLiteral("Отключить уведомления"), QStringLiteral("Mute notifications")), std::nullopt,
            [c, ctx, id](std::optional<qint64> until) {
                if (until && ctx)
                    patchSettings(c, ctx, id, QByteArray("{\"muted_until\":") + QByteArray::number(*until) + '}');
            });
    };
    a.deleteChat = [c](QWidget *context, const Chat &chat) {
        QPointer<QWidget> ctx(context);
        const qint64 id = chat.id;
        const QString label = deleteChatLabel(chat);
        common::confirmThen(context, label, label + u'?', {.danger = true}, [c, ctx, id](bool yes) {
            if (!yes || !ctx)
                return;
            app::spawn(QStringLiteral("async"), common::guard(ctx, [c, id]() -> QCoro::Task<void> {
                if (c && c->api)
                    co_await c->api->del(QStringLiteral("/api/v1/chats/") + Api::segment(QString::number(id)));
            }));
        });
    };
    a.markRead = [c](qint64 chatId, qint64 maxId) {
        if (c)
            c->markRead(chatId, maxId);
    };
    return a;
}

void runChatMenuAction(ChatMenuAction action, const Chat &chat, QWidget *context, const ChatActions &a)
{
    switch (action) {
    case ChatMenuAction::Pin:
    case ChatMenuAction::Unpin:
        a.setChatFlag(context, chat, flagBody("pinned", pinValueToSend(chat)));
        break;
    case ChatMenuAction::Mute:
    case ChatMenuAction::Unmute:
        a.toggleMute(context, chat);
        break;
    case ChatMenuAction::MarkRead: {
        const MarkReadPlan plan = markReadPlan(chat);
        a.markRead(chat.id, plan.maxId);
        if (plan.clearMark)
            a.setChatFlag(context, chat, flagBody("unread_mark", false));
        break;
    }
    case ChatMenuAction::MarkUnread:
        a.setChatFlag(context, chat, flagBody("unread_mark", true));
        break;
    case ChatMenuAction::Archive:
    case ChatMenuAction::Unarchive:
        a.setChatFlag(context, chat, flagBody("archived", !chat.archived));
        break;
    case ChatMenuAction::Delete:
        a.deleteChat(context, chat);
        break;
    }
}

void showChatMenu(QWidget *context, QPointF windowPos, const Chat &chat, bool muted, const ChatActions &actions)
{
    QList<menus::MenuAction> items;
    QPointer<QWidget> ctx(context);
    for (const ChatMenuEntry &e : chatMenuEntries(chat, muted)) {
        const ChatMenuAction action = e.action;
        items.append({e.icon, e.label, [action, chat, ctx, actions] {
                          if (ctx)
                              runChatMenuAction(action, chat, ctx, actions);
                      },
                      e.danger});
    }
    menus::showContextMenuThen(context, windowPos, items, {}, {});
}

} // namespace chats
