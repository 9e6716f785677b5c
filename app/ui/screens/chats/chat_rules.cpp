/*
 * Decides what a chat row, its menu and the list's header show, from values passed in and without
 * keeping any state. A row's facts go through chatPreview, which takes the first rule that fits
 * and uses isOwn and senderPrefix for an ordinary message. hasUnread and isPinned are the shared
 * tests behind badge, pin, time colour and menu entries, so a change to either moves the row and
 * the menu together.
 */
#include "chat_rules.h"

#include "core/format.h"
#include "ui/screens/flows/chat_actions.h"
#include "ui/widgets/common.h"
#include "ui/widgets/message_text.h"

using format::tr;

namespace chats {

bool isOwn(const RowFacts &facts)
{
    // The first test guards the two after it, which read the optional message.
    return facts.last && facts.last->senderId == facts.meId && facts.last->type != MessageType::service;
}

// The mark alone is enough: a chat with unread 0 and unreadMark set still gets a badge and the
// "Mark as read" entry.
bool hasUnread(const Chat &chat) { return chat.unread >= 1 || chat.unreadMark; }

bool showTicks(const RowFacts &facts) { return isOwn(facts) && facts.typers.isEmpty(); }

QString firstWord(const QString &name)
{
    const qsizetype blank = name.indexOf(u' ');
    // "Anna Lee" gives "Anna" and "Anna" stays whole; a name that begins with a blank gives an
    // empty string.
    return blank < 0 ? name : name.left(blank);
}

QString senderPrefix(const Chat &chat, const Message &last, bool own, const format::NameFn &userName)
{
    if (last.type == MessageType::service || !chat.isGroup())
        return {};
    if (own)
        return tr(QStringLiteral("Вы: "), QStringLiteral("You: "));
    return firstWord(userName(last.senderId)) + QStringLiteral(": ");
}

ChatPreview chatPreview(const Chat &chat, const RowFacts &facts, const format::NameFn &userName,
                        const format::NameFn &actorName)
{
    ChatPreview p;
    if (!facts.typers.isEmpty()) {
        p.kind = ChatPreview::Kind::Typing;
        const QString typing = tr(QStringLiteral("печатает…"), QStringLiteral("typing…"));
        // A private chat needs no name. Elsewhere only the first typer is named, so typers {7, 9}
        // show the first name of user 7.
        p.text = chat.type == u"private" ? typing : firstWord(userName(facts.typers.first())) + u' ' + typing;
        return p;
    }
    // A pending message outranks the draft, and the open chat never shows its draft here; both
    // cases fall through to the message rules.
    if (chat.draft && !facts.hasPending && !facts.isOpen) {
        p.kind = ChatPreview::Kind::Draft;
        p.prefix = tr(QStringLiteral("Черновик: "), QStringLiteral("Draft: "));
        p.text = chat.draft->text;
        // The preview is a single line, so "a\nb" becomes "a b".
        p.text.replace(u'\n', u' ');
        return p;
    }
    if (!facts.last) {
        p.kind = ChatPreview::Kind::Empty;
        p.text = chat.isSaved() ? tr(QStringLiteral("Ваши заметки и файлы"), QStringLiteral("Your notes and files"))
                                : tr(QStringLiteral("Нет сообщений"), QStringLiteral("No messages"));
        return p;
    }
    const Message &last = *facts.last;
    p.kind = ChatPreview::Kind::Message;
    p.prefix = senderPrefix(chat, last, isOwn(facts), userName);
    p.text = message_text::plainPreview(last, actorName);
    // Only the first media item is looked at. When no tiny preview can be had from it, thumb stays
    // empty and the row shows text alone.
    if (!last.media.isEmpty() && last.media.first().isVisual())
        p.thumb = common::tinyThumb(last.media.first().thumb).value_or(QByteArray());
    return p;
}

RowTrailing rowTrailing(const Chat &chat)
{
    // Unread is tested first, so a pinned chat with unread messages shows the badge and no pin.
    if (hasUnread(chat))
        return RowTrailing::Badge;
    return isPinned(chat) ? RowTrailing::Pin : RowTrailing::None;
}

bool timeIsAccent(const Chat &chat, bool muted) { return hasUnread(chat) && !muted; }

bool isPinned(const Chat &chat) { return chat.pinned > 0; }

bool pinValueToSend(const Chat &chat) { return !isPinned(chat); }

QList<ChatMenuEntry> chatMenuEntries(const Chat &chat, bool muted)
{
    // One entry of each opposite pair is offered. An unpinned, muted, read chat outside the
    // archive gets Pin, Unmute, Mark as unread, Archive and the delete entry; the saved chat has
    // no mute entry.
    QList<ChatMenuEntry> out;
    if (isPinned(chat))
        out.append({ChatMenuAction::Unpin, QStringLiteral("push_pin"),
                    tr(QStringLiteral("Открепить"), QStringLiteral("Unpin"))});
    else
        out.append({ChatMenuAction::Pin, QStringLiteral("push_pin"),
                    tr(QStringLiteral("Закрепить"), QStringLiteral("Pin"))});
    if (!chat.isSaved()) {
        if (muted)
            out.append({ChatMenuAction::Unmute, QStringLiteral("volume_up"),
                        tr(QStringLiteral("Включить уведомления"), QStringLiteral("Unmute"))});
        else
            out.append({ChatMenuAction::Mute, QStringLiteral("volume_off"),
                        tr(QStringLiteral("Выключить уведомления"), QStringLiteral("Mute"))});
    }
    if (hasUnread(chat))
        out.append({ChatMenuAction::MarkRead, QStringLiteral("mark_chat_read"),
                    tr(QStringLiteral("Отметить как прочитанный"), QStringLiteral("Mark as read"))});
    else
        out.append({ChatMenuAction::MarkUnread, QStringLiteral("mark_chat_unread"),
                    tr(QStringLiteral("Отметить как непрочитанный"), QStringLiteral("Mark as unread"))});
    if (chat.archived)
        out.append({ChatMenuAction::Unarchive, QStringLiteral("unarchive"),
                    tr(QStringLiteral("Вернуть из архива"), QStringLiteral("Unarchive"))});
    else
        out.append({ChatMenuAction::Archive, QStringLiteral("archive"),
                    tr(QStringLiteral("В архив"), QStringLiteral("Archive"))});
    out.append({ChatMenuAction::Delete, QStringLiteral("delete"), flows::deleteChatLabel(chat), true});
    return out;
}

MarkReadPlan markReadPlan(const Chat &chat)
{
    // Without a last message the mark is sent at the position already read, so it does not
    // advance. A last message 120 with the unread mark set gives {120, true}.
    return {chat.lastMessage ? chat.lastMessage->id : chat.readInboxMax, chat.unreadMark};
}

int archiveBadgeCount(const QList<Chat> &archived)
{
    int n = 0;
    for (const Chat &c : archived)
        n += hasUnread(c) ? 1 : 0;
    return n;
}

QString archiveSubtitle(const QList<Chat> &archived, const std::function<QString(const Chat &)> &title)
{
    QStringList titles;
    for (qsizetype i = 0; i < archived.size() && i < 3; ++i)
        titles.append(title(archived[i]));
    return titles.join(QStringLiteral(", "));
}

QString connLabel(ConnState state)
{
    switch (state) {
    case ConnState::offline:
        return tr(QStringLiteral("Ожидание сети…"), QStringLiteral("Waiting for network…"));
    case ConnState::connecting:
        return tr(QStringLiteral("Соединение…"), QStringLiteral("Connecting…"));
    case ConnState::updating:
        return tr(QStringLiteral("Обновление…"), QStringLiteral("Updating…"));
    case ConnState::online:
        break;
    }
    return QStringLiteral("Quorvel");
}

// Connecting to updating compares false with false and does not fade; updating to online does.
bool titleFades(ConnState from, ConnState to) { return (from == ConnState::online) != (to == ConnState::online); }

HeaderForm headerForm(bool archive, bool wide, bool results)
{
    // The order is the rule: the archive wins over the wide layout, and the wide header stays the
    // same with or without results.
    if (archive)
        return HeaderForm::Archive;
    if (wide)
        return HeaderForm::Wide;
    return results ? HeaderForm::NarrowSearch : HeaderForm::NarrowTitle;
}

bool showResults(bool archive, bool searching, const QString &query)
{
    // The query is not trimmed: one blank gives true here, while ChatSearch::items returns an
    // empty list for it.
    return !archive && (searching || !query.isEmpty());
}

bool showNewMessageButton(bool archive, bool wide, bool results) { return !archive && !wide && !results; }

int listEndPadding(bool wide) { return wide ? 8 : 88; }

} // namespace chats
