/*
 * Asks about a change to a whole chat and then sends it. deleteChat, toggleMute and clearHistory
 * take the same path: hold the view in a QPointer, await a dialog or sheet, test stillAsked and
 * run one request; unmuting alone skips the question. The wording of a deletion comes from
 * deleteChatLabel and deleteDialog, chosen by the kind of chat and by whether the user owns it.
 * setChatFlag sends settings edits, and a mute goes out through it as well.
 */
#include "chat_actions.h"

#include "core/ops/chats.h"
#include "core/client.h"
#include "core/format.h"
#include "ui/widgets/common.h"
#include "ui/widgets/menus.h"
#include "ui/widgets/request.h"

#include <QCheckBox>
#include <QDateTime>
#include <QPointer>

namespace flows {

namespace {

// A saved chat shares the private chat's wording here. The box for the other side tests the type
// alone, so it is decided separately.
bool oneToOne(const Chat &chat) { return chat.type == u"private" || chat.isSaved(); }

// After a question the action goes ahead only for a view still on screen, served by a
// client still there.
bool stillAsked(const QWidget *context, const common::Request &request)
{
    return common::viewVisible(context) && request.shown();
}

// The box under a private chat's dialog text; it lives while the dialog does.
QCheckBox *sideBox(const QString &label)
{
    // Made without a parent; the callers hand it to the dialog through ConfirmOptions::extra.
    auto *box = new QCheckBox(label);
    box->setFont(theme::font(15));
    return box;
}

} // namespace

QString deleteChatLabel(const Chat &chat)
{
    // Tested before ownership, so a one-to-one chat is not worded as a group or channel even if
    // isOwner() holds for it.
    if (oneToOne(chat))
        return format::tr(QStringLiteral("Удалить чат"), QStringLiteral("Delete chat"));
    if (chat.isOwner())
        return chat.isChannel() ? format::tr(QStringLiteral("Удалить канал"), QStringLiteral("Delete channel"))
                                : format::tr(QStringLiteral("Удалить группу"), QStringLiteral("Delete group"));
    return chat.isChannel() ? format::tr(QStringLiteral("Отписаться"), QStringLiteral("Leave channel"))
                            : format::tr(QStringLiteral("Выйти из группы"), QStringLiteral("Leave group"));
}

// Takes its cases in the same order as deleteChatLabel, so the menu entry and the dialog it opens
// agree. A new kind of chat needs a branch in both.
DeleteDialog deleteDialog(const Chat &chat)
{
    DeleteDialog d;
    if (oneToOne(chat)) {
        d.title = format::tr(QStringLiteral("Удалить чат?"), QStringLiteral("Delete chat?"));
        d.text = format::tr(QStringLiteral("Чат исчезнет из списка вместе с перепиской."),
                            QStringLiteral("The chat and its messages will be removed from your list."));
        d.button = format::tr(QStringLiteral("Удалить"), QStringLiteral("Delete"));
        d.offersBox = chat.type == u"private";
    } else if (chat.isOwner()) {
        d.title = chat.isChannel() ? format::tr(QStringLiteral("Удалить канал?"), QStringLiteral("Delete channel?"))
                                   : format::tr(QStringLiteral("Удалить группу?"), QStringLiteral("Delete group?"));
        d.text = format::tr(QStringLiteral("«") + chat.title
                                    + QStringLiteral("» исчезнет у всех участников. Вернуть не получится."),
                            QStringLiteral("“") + chat.title
                                    + QStringLiteral("” will be deleted for all members. This cannot be undone."));
        d.button = format::tr(QStringLiteral("Удалить у всех"), QStringLiteral("Delete for everyone"));
        d.forAll = true;
    } else {
        d.title = chat.isChannel()
                ? format::tr(QStringLiteral("Отписаться от канала?"), QStringLiteral("Leave channel?"))
                : format::tr(QStringLiteral("Выйти из группы?"), QStringLiteral("Leave group?"));
        d.text = QStringLiteral("«") + chat.title + QStringLiteral("»");
        d.button = chat.isChannel() ? format::tr(QStringLiteral("Отписаться"), QStringLiteral("Leave"))
                                    : format::tr(QStringLiteral("Выйти"), QStringLiteral("Leave"));
    }
    return d;
}

// The ends are absolute times in seconds: for nowSecs 1000 the list is 4600, 29800, 173800 and
// kMuteForever. toggleMute attaches its labels by position, so a change of order or length here
// must be made there too.
QList<qint64> muteValues(qint64 nowSecs) { return {nowSecs + 3600, nowSecs + 28800, nowSecs + 172800, kMuteForever}; }

// The chat comes by value: the coroutine keeps its own copy while the dialog stands, whatever
// becomes of the caller's.
QCoro::Task<> deleteChat(QWidget *contextWidget, UiContext ctx, Chat chat)
{
    QPointer<QWidget> context(contextWidget);
    const common::Request request(context, ctx);
    const DeleteDialog d = deleteDialog(chat);
    common::ConfirmOptions options;
    options.text = d.text;
    options.danger = true;
    QPointer<QCheckBox> box;
    if (d.offersBox) {
        box = sideBox(format::tr(QStringLiteral("Также удалить у собеседника"),
                                 QStringLiteral("Also delete for the other side")));
        options.extra = box;
    }
    // The tick is followed while the dialog stands, because the box goes with the dialog and may
    // be gone once the answer is in. Both the flag and its lambda rely on this coroutine's frame,
    // which is kept across the wait.
    bool boxTicked = false;
    if (box)
        QObject::connect(box, &QCheckBox::toggled, box, [&boxTicked](bool on) { boxTicked = on; });
    const bool yes = co_await common::confirm(context, d.button, d.title, options);
    if (!yes || !stillAsked(context, request))
        co_return;
    // An owner's deletion is for everyone without a box, a private chat follows the tick, and
    // leaving a group or channel gives false from both sides.
    const bool forAll = d.forAll || boxTicked;
    QCoro::Task<bool> deleting = request.run(ops::chats::remove(request.client(), chat.id, forAll));
    co_await std::move(deleting);
}

QCoro::Task<> toggleMute(QWidget *contextWidget, UiContext ctx, Chat chat)
{
    QPointer<QWidget> context(contextWidget);
    const common::Request request(context, ctx);
    // Zero is what a muted chat sends, which ends the mute without showing the sheet.
    qint64 value = 0;
    if (!chat.muted()) {
        // The clock is read as the sheet opens, so "For 1 hour" counts from that moment and not
        // from the choice.
        const QList<qint64> values = muteValues(QDateTime::currentSecsSinceEpoch());
        const QList<menus::ChoiceOption<qint64>> options{
                {values[0], QStringLiteral("timer"),
                 format::tr(QStringLiteral("На час"), QStringLiteral("For 1 hour"))},
                {values[1], QStringLiteral("timer"),
                 format::tr(QStringLiteral("На 8 часов"), QStringLiteral("For 8 hours"))},
                {values[2], QStringLiteral("timer"),
                 format::tr(QStringLiteral("На 2 дня"), QStringLiteral("For 2 days"))},
                {values[3], QStringLiteral("volume_off"),
                 format::tr(QStringLiteral("Навсегда"), QStringLiteral("Forever"))},
        };
        const QString title = format::tr(QStringLiteral("Отключить звук"), QStringLiteral("Mute notifications"));
        const std::optional<qint64> chosen = co_await menus::showChoiceSheet<qint64>(context, options, title);
        // A sheet closed without a choice is not the same as the value 0: it sends nothing and the
        // chat stays as it was.
        if (!chosen)
            co_return;
        value = *chosen;
    }
    if (!stillAsked(context, request))
        co_return;
    co_await setChatFlag(context, ctx, chat, ChatSettingsEdit{.mutedUntil = value});
}

QCoro::Task<> clearHistory(QWidget *contextWidget, UiContext ctx, Chat chat)
{
    QPointer<QWidget> context(contextWidget);
    const common::Request request(context, ctx);
    common::ConfirmOptions options;
    // The two texts match what forAll does further down: for a group or channel it stays false, so
    // only the user's own copy is cleared.
    options.text = oneToOne(chat) ? format::tr(QStringLiteral("Все сообщения этого чата будут удалены."),
                                               QStringLiteral("All messages in this chat will be deleted."))
                                  : format::tr(QStringLiteral("Сообщения исчезнут только у вас."),
                                               QStringLiteral("Messages will be removed only for you."));
    options.danger = true;
    QPointer<QCheckBox> box;
    if (chat.type == u"private") {
        box = sideBox(format::tr(QStringLiteral("Также очистить у собеседника"),
                                 QStringLiteral("Also clear for the other side")));
        options.extra = box;
    }
    bool boxTicked = false;
    // As in deleteChat, the tick is copied out while the box still exists.
    if (box)
        QObject::connect(box, &QCheckBox::toggled, box, [&boxTicked](bool on) { boxTicked = on; });
    const QString button = format::tr(QStringLiteral("Очистить"), QStringLiteral("Clear"));
    const QString title = format::tr(QStringLiteral("Очистить переписку?"), QStringLiteral("Clear history?"));
    const bool yes = co_await common::confirm(context, button, title, options);
    if (!yes || !stillAsked(context, request))
        co_return;
    // A saved chat has no other side to ask about, so it is cleared for all without offering a
    // box.
    const bool forAll = boxTicked || chat.isSaved();
    QCoro::Task<bool> clearing = request.run(ops::chats::clearHistory(request.client(), chat.id, forAll));
    co_await std::move(clearing);
}

QCoro::Task<bool> setChatFlag(QWidget *contextWidget, UiContext ctx, Chat chat, ChatSettingsEdit flags)
{
    // The plain pointer is enough here, as it is read only before the first co_await.
    const common::Request request(contextWidget, ctx);
    if (!stillAsked(contextWidget, request))
        co_return false;
    QCoro::Task<std::optional<Chat>> changing
            = request.run(ops::chats::changeSettings(request.client(), chat.id, flags));
    const std::optional<Chat> changed = co_await std::move(changing);
    // No chat in the reply means the change did not go through, and the caller gets false.
    co_return changed.has_value();
}

} // namespace flows
