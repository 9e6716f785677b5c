/*
 * Decides which people and chats the pickers list, as functions that keep no state and take their
 * data as arguments. For people, the known list is filtered into local rows, and the server's
 * results then add only those whom the local rows lack. For chats, the candidates pass canSendTo()
 * before chatPickerRows() puts the saved row ahead of them. Needles must arrive lower-cased,
 * because the comparisons lower-case only the names and titles.
 */
#include "picker_rules.h"

#include "core/client.h"

namespace pickers {

QList<User> knownPeople(const QList<Chat> &mainChats, const OrderedMap<qint64, User> &users, qint64 self)
{
    QList<User> out;
    QSet<qint64> taken;
    // Both passes share `taken`, so a contact who also has a private chat keeps the place of the
    // chat: chats with 7 and 3 and contacts 3 and 9 give 7, 3, 9.
    auto take = [&](const User &u) {
        if (u.deleted || u.id == self || taken.contains(u.id))
            return;
        taken.insert(u.id);
        out.append(u);
    };
    for (const Chat &chat : mainChats) {
        if (chat.type != u"private")
            continue;
        if (const User *peer = users.find(chat.peerId))
            take(*peer);
    }
    users.forEach([&](qint64, const User &u) {
        if (u.contact)
            take(u);
    });
    return out;
}

QList<User> knownPeople(const QClient &client)
{
    return knownPeople(client.mainChats(), client.users(), client.me() ? client.me()->id : 0);
}

bool wantsPeopleSearch(const QString &trimmedQuery)
{
    // Only the first "@" goes, wherever it stands: "@ann" leaves 3 units and passes, "@an" leaves
    // 2 and does not, and "a@@b" becomes "a@b" and passes.
    QString bare = trimmedQuery;
    if (const qsizetype at = bare.indexOf(u'@'); at >= 0)
        bare.remove(at, 1);
    return bare.size() >= kPeopleSearchMinUnits;
}

bool personMatches(const User &user, const QString &displayName, const QString &needle)
{
    return needle.isEmpty() || displayName.toLower().contains(needle) || user.username.toLower().contains(needle);
}

QSet<qint64> pickerExcluded(const QSet<qint64> &excluded, const OrderedMap<qint64, User> &users)
{
    QSet<qint64> out = excluded;
    users.forEach([&](qint64 id, const User &u) {
        if (u.blocked)
            out.insert(id);
    });
    return out;
}

QList<User> pickerLocalPeople(const QList<User> &known, const QSet<qint64> &excluded, const QString &needle,
                              const format::NameFn &name)
{
    QList<User> out;
    for (const User &u : known)
        if (!excluded.contains(u.id) && personMatches(u, name(u.id), needle))
            out.append(u);
    return out;
}

QList<User> withoutPeople(const QList<User> &people, const QList<User> &taken)
{
    QSet<qint64> ids;
    for (const User &u : taken)
        ids.insert(u.id);
    QList<User> out;
    for (const User &u : people)
        if (!ids.contains(u.id))
            out.append(u);
    return out;
}

// `local` is already filtered by the needle, so a known person whom the needle missed there can
// still appear here when the server returns them. With 4, 5, 6 found, 5 local and 6 excluded, only
// 4 is left.
QList<User> pickerFoundPeople(const QList<User> &found, const QList<User> &local, const QSet<qint64> &excluded,
                              qint64 self)
{
    QList<User> out;
    for (const User &u : withoutPeople(found, local))
        if (!excluded.contains(u.id) && u.id != self)
            out.append(u);
    return out;
}

QString chatNeedle(const QString &fieldText) { return fieldText.trimmed().toLower(); }

std::optional<Chat> savedChat(const OrderedMap<qint64, Chat> &chats)
{
    std::optional<Chat> out;
    // forEach() visits the whole map, so the test of `out` is what keeps the first match from
    // being overwritten by a later one.
    chats.forEach([&](qint64, const Chat &c) {
        if (!out && c.isSaved())
            out = c;
    });
    return out;
}

bool canSendTo(const Chat &chat, const std::optional<User> &peer)
{
    if (!chat.canSend())
        return false;
    // A private chat whose peer record is missing counts as sendable; canSend() alone has decided
    // by then.
    return chat.type != u"private" || !peer || !(peer->deleted || peer->blocked);
}

QList<Chat> chatCandidates(const QList<Chat> &mainChats, const QList<Chat> &archivedChats, const QString &needle,
                           const std::function<QString(const Chat &)> &title, const PeerLookup &peer)
{
    QList<Chat> out;
    auto offer = [&](const Chat &c) {
        // The peer is looked up only for private chats and only when a lookup was passed, since
        // calling an empty std::function would throw.
        const std::optional<User> held = c.type == u"private" && peer ? peer(c.peerId) : std::nullopt;
        if (canSendTo(c, held) && (needle.isEmpty() || title(c).toLower().contains(needle)))
            out.append(c);
    };
    for (const Chat &c : mainChats)
        if (!c.isSaved())
            offer(c);
    for (const Chat &c : archivedChats)
        offer(c);
    return out;
}

bool showsSavedRow(const QString &needle)
{
    // The label has to contain the needle, not the reverse: in English "saved" keeps the row and
    // "saved messages 1" hides it.
    return needle.isEmpty()
            || format::tr(QStringLiteral("избранное"), QStringLiteral("saved messages")).contains(needle);
}

QString chatSubtitle(const Chat &chat, const std::optional<User> &peer)
{
    if (chat.type == u"private")
        return format::formatLastSeen(peer.value_or(User{}));
    if (chat.isChannel())
        return format::countSubscribers(chat.membersCount);
    return format::countMembers(chat.membersCount);
}

QList<ChatPickerRow> chatPickerRows(const std::optional<Chat> &saved, const QList<Chat> &candidates,
                                    const QString &needle)
{
    QList<ChatPickerRow> rows;
    // The saved row is added even when `saved` is empty, so whoever reads the rows must check
    // `chat` before using it.
    if (showsSavedRow(needle))
        rows.append({true, saved});
    for (const Chat &c : candidates)
        rows.append({false, c});
    return rows;
}

QString nameOrUsernameHint()
{
    return format::tr(QStringLiteral("Имя или @username"), QStringLiteral("Name or @username"));
}

QString foundByUsernameText()
{
    return format::tr(QStringLiteral("Найдены по имени пользователя"), QStringLiteral("Found by username"));
}

QString findByUsernameText()
{
    return format::tr(QStringLiteral("Найдите человека по имени пользователя: начните с @ и введите не меньше трёх "
                                     "букв."),
                      QStringLiteral("Find a person by username: start with @ and type at least three letters."));
}

} // namespace pickers
