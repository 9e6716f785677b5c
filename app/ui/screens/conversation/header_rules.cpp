/*
 * Works out the header's texts, menu entries and buttons from the values passed in, keeping no
 * state, so the functions may be called in any order. The status line follows a precedence: typing
 * first, then the note of the saved chat, then the peer's last seen, then the member count. The
 * accent is decided separately from the same input, so a change to that precedence has to be made
 * in both places.
 */
#include "header_rules.h"

#include "core/format.h"

namespace conversation {

QString typingVerb(const QString &action)
{
    if (action == u"voice")
        return format::tr(QStringLiteral("записывает голосовое…"), QStringLiteral("recording voice…"));
    if (action == u"photo")
        return format::tr(QStringLiteral("отправляет фото…"), QStringLiteral("sending a photo…"));
    if (action == u"video")
        return format::tr(QStringLiteral("отправляет видео…"), QStringLiteral("sending a video…"));
    if (action == u"file")
        return format::tr(QStringLiteral("отправляет файл…"), QStringLiteral("sending a file…"));
    // Any action not matched above, an empty one included, reads as plain typing.
    return format::tr(QStringLiteral("печатает…"), QStringLiteral("typing…"));
}

QString membersLine(const Chat &chat)
{
    if (chat.isChannel())
        return format::countSubscribers(chat.membersCount);
    QString s = format::countMembers(chat.membersCount);
    if (chat.onlineCount >= 2)
        s += QStringLiteral(", ") + QString::number(chat.onlineCount) + u' '
                + format::tr(QStringLiteral("в сети"), QStringLiteral("online"));
    return s;
}

QString statusLine(const StatusInput &in)
{
    if (!in.chat)
        return {};
    const Chat &chat = *in.chat;
    if (!in.typing.isEmpty()) {
        // Taken from the first entry alone; it is used when one user is named, since several users
        // may be doing different things.
        const QString verb = typingVerb(in.typing.first().second);
        if (chat.type == u"private")
            return verb;
        QStringList names;
        for (const auto &[id, action] : in.typing) {
            const QString full = in.userName ? in.userName(id) : QString();
            names.append(full.section(u' ', 0, 0));
            // Two names at the most: with three users typing, the first two are listed and the
            // third is left out.
            if (names.size() == 2)
                break;
        }
        if (names.size() == 1)
            return names.first() + u' ' + verb;
        return names.join(QStringLiteral(", "))
                + format::tr(QStringLiteral(" печатают…"), QStringLiteral(" are typing…"));
    }
    // Tested before the private case, so the saved chat gets its note whatever its type.
    if (chat.isSaved())
        return format::tr(QStringLiteral("ваши заметки и файлы"), QStringLiteral("your notes and files"));
    if (chat.type == u"private")
        return in.peer ? format::formatLastSeen(*in.peer) : QString();
    return membersLine(chat);
}

bool statusAccent(const StatusInput &in)
{
    if (!in.chat)
        return false;
    if (!in.typing.isEmpty())
        return true;
    return in.chat->type == u"private" && in.peer && in.peer->online;
}

QList<ChatMenuEntry> chatMenuEntries(const Chat &chat, bool wide)
{
    QList<ChatMenuEntry> out;
    if (!wide)
        out.append(ChatMenuEntry::Search);
    out.append(ChatMenuEntry::Info);
    if (chat.member && !chat.isSaved())
        out.append(chat.muted() ? ChatMenuEntry::Unmute : ChatMenuEntry::Mute);
    if (chat.member) {
        out.append(ChatMenuEntry::ClearHistory);
        out.append(ChatMenuEntry::Delete);
    }
    return out;
}

SelectionButtons selectionButtons(const Chat &chat, int selected, bool anySelectedText)
{
    SelectionButtons b;
    // A reply has one target, so selecting two messages turns the button off even where sending is
    // allowed.
    b.reply = selected == 1 && chat.canSend();
    b.copy = anySelectedText;
    b.forward = true;
    b.del = chat.member;
    return b;
}

QString searchCounter(const QString &text, int hits, int index, bool busy)
{
    // Length counts after trimming, so one letter and a space still show nothing.
    if (busy || text.trimmed().size() < 2)
        return {};
    if (hits == 0)
        return format::tr(QStringLiteral("ничего"), QStringLiteral("none"));
    // The index counts from 0: index 1 of 7 hits gives "2 / 7".
    return QString::number(index + 1) + QStringLiteral(" / ") + QString::number(hits);
}

BackStep backStep(bool selecting, bool searching)
{
    // Selection wins over search when both are on, so the search survives the step that clears the
    // selection.
    if (selecting)
        return BackStep::ClearSelection;
    if (searching)
        return BackStep::StopSearch;
    return BackStep::Composer;
}

} // namespace conversation
