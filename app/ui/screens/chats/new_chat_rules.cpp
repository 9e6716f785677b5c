/*
 * Holds the decisions and texts of the new chat pages as free functions without widgets or stored
 * state. Callers pass in the people, the name lookup and the username, and get back lists or
 * finished strings in the chosen language. The people functions lean on the shared picker rules
 * for matching and filtering, while usernameLink() and linkExplanation() serve the personal link
 * page.
 */
#include "new_chat_rules.h"

#include "ui/screens/chats/picker_rules.h"

#include <QStringList>

#include <algorithm>

namespace new_chat {

QList<User> newChatLocalPeople(const QList<User> &known, const QString &needle, const format::NameFn &name)
{
    // Each person is paired with a lower-case key, so name() runs once per person and not in every
    // comparison.
    QList<std::pair<QString, User>> keyed;
    for (const User &u : known) {
        const QString shown = name(u.id);
        if (pickers::personMatches(u, shown, needle))
            keyed.append({shown.toLower(), u});
    }
    // QString's operator< compares UTF-16 units, which is the order asked for.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    // The sort ignores case, and equal names keep their incoming order: "boris", "Anna", "anna"
    // become "Anna", "anna", "boris". By code unit "ё" comes after "я", so "Ёлка" follows "Яна".
    QList<User> out;
    for (auto &k : keyed)
        out.append(std::move(k.second));
    return out;
}

// The local people are passed as the ones to leave out, so that somebody in both lists is not
// offered twice.
QList<User> newChatFoundPeople(const QList<User> &found, const QList<User> &local)
{
    return pickers::withoutPeople(found, local);
}

QString groupSummary(const QList<qint64> &pickedIds, const format::NameFn &name)
{
    if (pickedIds.isEmpty())
        return format::tr(QStringLiteral("Пока в группе будете только вы. Добавьте людей позже или пригласите их по "
                                         "ссылке."),
                          QStringLiteral("You will be the only member for now. Add people later or invite them with a "
                                         "link."));
    // The user comes first and is not among pickedIds, hence the extra one in the count: picking
    // Anna and Boris gives 3 members and "you, Anna, Boris".
    QStringList names{format::tr(QStringLiteral("вы"), QStringLiteral("you"))};
    for (qint64 id : pickedIds)
        names.append(name(id));
    return format::countMembers(pickedIds.size() + 1) + QStringLiteral(": ") + names.join(QStringLiteral(", "));
}

QString emptyGroupNameText()
{
    return format::tr(QStringLiteral("Введите название группы"), QStringLiteral("Enter a group name"));
}

QString emptyChannelNameText()
{
    return format::tr(QStringLiteral("Введите название канала"), QStringLiteral("Enter a channel name"));
}

QString skippedNoticeText()
{
    return format::tr(QStringLiteral("Некоторые люди не разрешают добавлять себя в группы. Отправьте им "
                                     "ссылку-приглашение."),
                      QStringLiteral("Some people do not allow being added to groups. Send them an invite link."));
}

// An empty result tells MyLinkState::load() to ask the server for an invite instead. The base is
// used as it stands, so it should come without a trailing slash; "anna" adds "/u/anna".
std::optional<QString> usernameLink(const std::optional<User> &me, const QString &publicUrl)
{
    if (!me || me->username.isEmpty())
        return std::nullopt;
    return publicUrl + QStringLiteral("/u/") + me->username;
}

// The case follows usernameLink(): an empty username means the link is an invite, and the text
// suggests setting a name.
QString linkExplanation(const QString &username)
{
    if (username.isEmpty())
        return format::tr(QStringLiteral("Покажите QR-код или отправьте ссылку, чтобы начать чат. Чтобы вас находили "
                                         "в поиске, задайте имя пользователя в настройках."),
                          QStringLiteral("Show the QR code or send the link to start a chat. To be searchable, set a "
                                         "username in Settings."));
    return format::tr(QStringLiteral("Покажите QR-код или отправьте ссылку, чтобы начать чат. Ещё вас можно найти по @")
                              + username + u'.',
                      QStringLiteral("Show the QR code or send the link to start a chat. People can also find you by @")
                              + username + u'.');
}

} // namespace new_chat
