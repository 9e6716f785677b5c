/*
 * Decides what may be done with messages and how it is worded, without widgets or requests;
 * message_actions.cpp carries the answers out. The functions keep no state and work from their
 * arguments, with texts chosen through format::tr. An id of 0 stands for an unsent message, which
 * gets a menu of its own and opens in the viewer only for some kinds of media. The functions that
 * take lists of messages skip or tolerate null entries.
 */
#include "message_actions_rules.h"

#include "core/format.h"
#include "core/message_kinds.h"

#include <algorithm>

namespace conversation::actions {

namespace {

// An empty string means the user has not reacted; with several own reactions the first one counts.
QString ownReaction(const Message &m)
{
    for (const Reaction &r : m.reactions)
        if (r.me)
            return r.emoji;
    return {};
}

} // namespace

// In private and saved chats anyone may pin, elsewhere admins may; other users need the group's
// pin permission, so a channel reader who is no admin may not. Membership is left to the caller.
bool canPin(const Chat &chat)
{
    if (chat.type == u"private" || chat.isSaved())
        return true;
    if (chat.isAdmin())
        return true;
    return chat.isGroup() && chat.permissions.pin;
}

// The order of the appends is the order of the menu.
MenuPlan menuPlan(const Message &m, const Chat &chat, qint64 meId, const composer::EditClock &clock)
{
    MenuPlan plan;
    QList<MenuEntry> &e = plan.entries;
    // An unsent message returns early, before the reaction bar is set. A failed one with text gets
    // TryAgain, CopyText, Delete; a photo still being sent without a caption gets CancelSending
    // alone.
    if (m.id == 0) {
        const bool failed = m.state == SendState::failed;
        if (failed)
            e.append(MenuEntry::TryAgain);
        if (!m.text.isEmpty())
            e.append(MenuEntry::CopyText);
        e.append(failed ? MenuEntry::Delete : MenuEntry::CancelSending);
        return plan;
    }
    if (chat.canSend())
        e.append(MenuEntry::Reply);
    if (!m.text.isEmpty())
        e.append(MenuEntry::CopyText);
    if (composer::canEdit(m, chat, meId, clock))
        e.append(MenuEntry::Edit);
    // canPin() says yes for a private chat whether or not the user is a member, so membership is
    // tested here.
    if (chat.member && canPin(chat))
        e.append(m.pinned ? MenuEntry::Unpin : MenuEntry::Pin);
    e.append(MenuEntry::Forward);
    if (!m.media.isEmpty())
        e.append(MenuEntry::SaveAs);
    if (!m.reactions.isEmpty() && !chat.isChannel())
        e.append(MenuEntry::Reactions);
    e.append(MenuEntry::Select);
    // Pinning, deleting and the reaction bar are for members; Forward and Select are offered to
    // everyone.
    if (chat.member)
        e.append(MenuEntry::Delete);
    plan.reactionBar = chat.member;
    plan.currentReaction = ownReaction(m);
    return plan;
}

QString entryLabel(MenuEntry entry)
{
    // There is no default case, so compilers can warn when a new entry lacks its label. The empty
    // string after the switch covers values outside the enum.
    switch (entry) {
    case MenuEntry::TryAgain:
        return format::tr(QStringLiteral("Отправить ещё раз"), QStringLiteral("Try again"));
    case MenuEntry::CopyText:
        return format::tr(QStringLiteral("Копировать текст"), QStringLiteral("Copy text"));
    case MenuEntry::Delete:
        return format::tr(QStringLiteral("Удалить"), QStringLiteral("Delete"));
    case MenuEntry::CancelSending:
        return format::tr(QStringLiteral("Отменить отправку"), QStringLiteral("Cancel sending"));
    case MenuEntry::Reply:
        return format::tr(QStringLiteral("Ответить"), QStringLiteral("Reply"));
    case MenuEntry::Edit:
        return format::tr(QStringLiteral("Изменить"), QStringLiteral("Edit"));
    case MenuEntry::Pin:
        return format::tr(QStringLiteral("Закрепить"), QStringLiteral("Pin"));
    case MenuEntry::Unpin:
        return format::tr(QStringLiteral("Открепить"), QStringLiteral("Unpin"));
    case MenuEntry::Forward:
        return format::tr(QStringLiteral("Переслать"), QStringLiteral("Forward"));
    case MenuEntry::SaveAs:
        return format::tr(QStringLiteral("Сохранить как…"), QStringLiteral("Save as…"));
    case MenuEntry::Reactions:
        return format::tr(QStringLiteral("Кто отреагировал"), QStringLiteral("Reactions"));
    case MenuEntry::Select:
        return format::tr(QStringLiteral("Выбрать"), QStringLiteral("Select"));
    }
    return {};
}

QString entryIcon(MenuEntry entry)
{
    switch (entry) {
    case MenuEntry::TryAgain:
        return QStringLiteral("refresh");
    case MenuEntry::CopyText:
        return QStringLiteral("content_copy");
    case MenuEntry::Delete:
    case MenuEntry::CancelSending:
        return QStringLiteral("delete_outline");
    case MenuEntry::Reply:
        return QStringLiteral("reply");
    case MenuEntry::Edit:
        return QStringLiteral("edit");
    case MenuEntry::Pin:
        return QStringLiteral("push_pin");
    case MenuEntry::Unpin:
        return QStringLiteral("pin_end");
    case MenuEntry::Forward:
        return QStringLiteral("forward");
    case MenuEntry::SaveAs:
        return QStringLiteral("download");
    case MenuEntry::Reactions:
        return QStringLiteral("favorite_border");
    case MenuEntry::Select:
        return QStringLiteral("check_circle_outline");
    }
    return {};
}

bool entryDanger(MenuEntry entry) { return entry == MenuEntry::Delete || entry == MenuEntry::CancelSending; }

// Settles the title, the warning and whether the deletion starts out as one for everybody. del()
// shows the result and passes it on with the state of the box.
DeletePlan deletePlan(const Chat &chat, const QList<MessagePtr> &messages, qint64 meId)
{
    DeletePlan plan;
    // An unknown user (id 0) owns nothing, and a null entry makes the answer false. An empty list
    // would count as all mine; del() returns before that can happen.
    const bool allMine = meId != 0 && std::all_of(messages.begin(), messages.end(), [meId](const MessagePtr &m) {
                             return m && m->senderId == meId;
                         });
    const bool isPrivate = chat.type == u"private";
    plan.canForAll = isPrivate || allMine || chat.isAdmin();
    // Private, channel and saved chats start with deletion for everybody. A group starts there
    // only if it is allowed: one foreign message among three makes it false for a user who is no
    // admin.
    if (isPrivate || chat.isChannel() || chat.isSaved())
        plan.forAllStart = true;
    else if (chat.isGroup())
        plan.forAllStart = plan.canForAll;
    // A single message is named without a number. Russian needs three plural forms, as for 1, 3
    // and 5; the English branch is reached only when n is not 1 and can use the plural.
    const qint64 n = messages.size();
    if (n == 1)
        plan.title = format::tr(QStringLiteral("Удалить сообщение?"), QStringLiteral("Delete message?"));
    else
        plan.title = format::tr(QStringLiteral("Удалить ") + QString::number(n) + u' '
                                        + format::plural(n, QStringLiteral("сообщение"), QStringLiteral("сообщения"),
                                                         QStringLiteral("сообщений"))
                                        + u'?',
                                QStringLiteral("Delete ") + QString::number(n) + QStringLiteral(" messages?"));
    // Warns that only the user's own copy goes, as when an ordinary group member deletes someone
    // else's message. Saved messages have no other reader, so they get no warning.
    if (!plan.canForAll && !chat.isSaved())
        plan.text = format::tr(QStringLiteral("Сообщение исчезнет только у вас."),
                               QStringLiteral("The message will be removed only for you."));
    // Outside private chats there is no choice to make, and forAllStart stands as computed.
    plan.offersBox = isPrivate;
    return plan;
}

// Only the English label contains the name; the Russian one speaks of the other person in general.
QString alsoDeleteLabel(const QString &peerName)
{
    return format::tr(QStringLiteral("Также удалить у собеседника"), QStringLiteral("Also delete for ") + peerName);
}

// Messages without text are dropped before counting. Three selected with one text among them give
// that bare text; two or more texts each get a line with sender and date, and a blank line between
// them. No text at all gives an empty string, which copySelected() takes as nothing to copy.
QString selectionText(const QList<MessagePtr> &messages, const std::function<QString(qint64)> &name)
{
    QList<MessagePtr> texts;
    for (const MessagePtr &m : messages)
        if (m && !m->text.isEmpty())
            texts.append(m);
    if (texts.size() == 1)
        return texts.first()->text;
    QStringList blocks;
    for (const MessagePtr &m : std::as_const(texts))
        blocks.append(name(m->senderId) + QStringLiteral(", ") + format::formatFullDate(m->time()) + u'\n' + m->text);
    return blocks.join(QStringLiteral("\n\n"));
}

QList<qint64> forwardIds(const QList<MessagePtr> &messages)
{
    QList<qint64> ids;
    for (const MessagePtr &m : messages)
        if (m)
            ids.append(m->id);
    // Puts the ids in ascending order whatever order they were selected in: 12, 9, 10 becomes 9,
    // 10, 12.
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Collects the visual media of the whole window in order and finds where the tapped item landed.
std::optional<Album> album(const QList<MessagePtr> &window, const MessagePtr &tapped, int index)
{
    if (!tapped || index < 0 || index >= tapped->media.size())
        return std::nullopt;
    // The index was checked above, so media[index] is valid here. An unsent message opens only if
    // its media kind allows it.
    if (tapped->id == 0 && !message_kinds::facts(tapped->media[index].kind).opensPending)
        return std::nullopt;
    Album a;
    bool found = false;
    for (const MessagePtr &m : window) {
        // Comparing keys finds the tapped message even when the window holds another object for
        // it.
        const bool same = m == tapped || (m && m->key() == tapped->key());
        for (int i = 0; m && i < m->media.size(); ++i) {
            if (!m->media[i].isVisual())
                continue;
            if (same && i == index && !found) {
                // The start is the number of visual items already collected. After a message with
                // two photos, index 1 of a tapped [file, photo] gives start 2: the file is
                // skipped, so positions in the message and in the album differ.
                a.start = int(a.items.size());
                found = true;
            }
            a.items.append(pages::ViewerItem{m, m->media[i]});
        }
    }
    if (a.items.isEmpty())
        return std::nullopt;
    return a;
}

// The same condition under which menuPlan() lists Delete for a sent message.
bool viewerOffersDelete(const Chat &chat) { return chat.member; }

} // namespace conversation::actions
