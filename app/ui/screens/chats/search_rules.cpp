/*
 * Turns a typed query and the server's finds into the ordered items of the results list. The
 * field's text becomes a needle, the needle filters and sorts the local chats, and
 * searchSections() uses those matches to drop server finds that would repeat them. The remaining
 * functions word parts of a single row. Nothing here keeps state: titles, names and known chats
 * come in through callbacks.
 */
#include "search_rules.h"

#include <QSet>

#include <algorithm>

using format::tr;

namespace chats {

QString searchNeedle(const QString &fieldText)
{
    QString n = fieldText.trimmed().toLower();
    // Only one "@" goes: " @Bob " becomes "bob", while "@@bob" keeps its second one.
    if (const qsizetype at = n.indexOf(u'@'); at >= 0)
        n.remove(at, 1);
    return n;
}

bool wantsServerSearch(const QString &trimmedQuery) { return trimmedQuery.size() >= 2; }

// Brings the times to one unit: creation and draft dates are multiplied by 1000, the message date
// is used as it is. A draft dated 2000 counts as 2000000 and so beats a message dated 1999500.
qint64 searchSortTime(const Chat &chat)
{
    const qint64 message = chat.lastMessage ? chat.lastMessage->date : chat.createdAt * 1000;
    const qint64 draft = chat.draft ? chat.draft->date * 1000 : 0;
    return std::max(message, draft);
}

// The needle must already be lower-cased, as only the titles and usernames are lowered here. An
// empty needle is contained in every string and so lets all member chats through. The stable sort
// keeps chats of equal time in the order given.
QList<Chat> localMatches(const QList<Chat> &chats, const QString &needle,
                         const std::function<QString(const Chat &)> &title)
{
    QList<Chat> out;
    for (const Chat &c : chats) {
        if (!c.member)
            continue;
        if (title(c).toLower().contains(needle) || c.username.toLower().contains(needle))
            out.append(c);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Chat &a, const Chat &b) { return searchSortTime(a) > searchSortTime(b); });
    return out;
}

QList<SearchItem> searchSections(const QList<Chat> &matches, const QList<User> &foundPeople,
                                 const QList<Chat> &foundChats, const QList<Message> &foundMessages,
                                 const std::function<std::optional<Chat>(qint64 chatId)> &knownChat)
{
    // Private chats are recorded by the person on the other side, so that someone listed as a chat
    // is not repeated under people. Both sets take in all matches, including those past
    // kMaxLocalMatches.
    QSet<qint64> peers, ids;
    for (const Chat &c : matches) {
        ids.insert(c.id);
        if (c.type == u"private")
            peers.insert(c.peerId);
    }
    QList<SearchItem> out;
    auto section = [&](const QString &title) {
        // A default item is already of kind Section, so the title is all it needs.
        SearchItem s;
        s.title = title;
        out.append(s);
    };
    if (!matches.isEmpty()) {
        section(tr(QStringLiteral("Чаты"), QStringLiteral("Chats")));
        for (qsizetype i = 0; i < matches.size() && i < kMaxLocalMatches; ++i)
            out.append({SearchItem::Kind::Chat, {}, matches[i], {}, {}});
    }
    // Rows are gathered apart first, because the title may be added only once it is known that
    // some survive the filter.
    QList<SearchItem> rows;
    for (const User &u : foundPeople)
        if (!peers.contains(u.id))
            rows.append({SearchItem::Kind::Person, {}, {}, u, {}});
    if (!rows.isEmpty()) {
        section(tr(QStringLiteral("Люди"), QStringLiteral("People")));
        out.append(rows);
    }
    rows.clear();
    for (const Chat &c : foundChats)
        if (!ids.contains(c.id))
            rows.append({SearchItem::Kind::PublicChat, {}, c, {}, {}});
    if (!rows.isEmpty()) {
        section(tr(QStringLiteral("Каналы и группы"), QStringLiteral("Channels and groups")));
        out.append(rows);
    }
    if (!foundMessages.isEmpty()) {
        section(tr(QStringLiteral("Сообщения"), QStringLiteral("Messages")));
        for (const Message &m : foundMessages)
            if (std::optional<Chat> c = knownChat(m.chatId))
                out.append({SearchItem::Kind::Message, {}, *c, {}, m});
    }
    return out;
}

QString foundMessagePrefix(const Message &message, const Chat &chat, qint64 meId, const format::NameFn &userName)
{
    // Checked before the chat type, so one's own message has its prefix in a private chat too.
    const bool own = meId != 0 && message.senderId == meId;
    if (own)
        return tr(QStringLiteral("Вы"), QStringLiteral("You")) + QStringLiteral(": ");
    if (chat.type == u"private")
        return {};
    return userName(message.senderId) + QStringLiteral(": ");
}

QString publicChatLine(const Chat &chat)
{
    const QString count = chat.isChannel()
            ? format::plural(chat.membersCount, QStringLiteral("подписчик"), QStringLiteral("подписчика"),
                             QStringLiteral("подписчиков"), QStringLiteral("subscriber"), QStringLiteral("subscribers"))
            : format::plural(chat.membersCount, QStringLiteral("участник"), QStringLiteral("участника"),
                             QStringLiteral("участников"), QStringLiteral("member"), QStringLiteral("members"));
    return u'@' + chat.username + QStringLiteral(" · ") + QString::number(chat.membersCount) + u' ' + count;
}

} // namespace chats
