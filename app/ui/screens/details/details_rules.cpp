/*
 * Works out from chats, users and members what the details pages show, which parts a change draws
 * again and how the texts read. The view functions decide visibility, and the parts functions turn
 * change flags into parts to redraw. The two have to agree: when a view function starts to depend
 * on another field, the flag for that field must also lead to the part it affects. Nothing here
 * keeps state or touches a widget, but the texts follow the current language.
 */
#include "details_rules.h"

#include "core/ops/members.h"
#include "core/format.h"

#include <QSet>

namespace details {

namespace {
QString tr2(const char *ru, const char *en) { return format::tr(QString::fromUtf8(ru), QString::fromUtf8(en)); }
} // namespace

ChatDetailsView chatDetailsView(const Chat &chat)
{
    ChatDetailsView v;
    const bool admin = chat.isAdmin();
    // A plain member's own rights count only in a group: with editInfo set, a group member gets
    // the pencil and a channel subscriber does not. The "Add" tile follows the same pattern with
    // addUsers.
    v.edit = chat.member && (admin || (chat.isGroup() && chat.permissions.editInfo));
    v.actions = chat.member;
    v.add = chat.member && (admin || (chat.isGroup() && chat.permissions.addUsers));
    v.link = chat.member && admin;
    // Membership is not asked for here, so a group seen from outside has both the member section
    // and the join button.
    v.members = chat.isGroup() || admin;
    v.deleteRow = chat.member;
    v.join = !chat.member;
    // This comes on top of deleteRow, so an owner has both rows.
    v.leaveKeep = chat.member && chat.isOwner();
    return v;
}

// Flags add up: photo and settings together give header and tiles. A change that matches no test
// gives an empty set, and nothing is redrawn.
ChatDetailsParts chatDetailsParts(ChatChanges changes)
{
    ChatDetailsParts out;
    // The role and the members' rights decide what shows at all; the kind ("info") decides
    // the title and, with the role, the rest.
    if (changes & (ChatChange::role | ChatChange::info))
        out |= allChatDetailsParts;
    if (changes & (ChatChange::title | ChatChange::photo | ChatChange::members | ChatChange::online))
        out |= ChatDetailsPart::header;
    if (changes & ChatChange::settings)
        out |= ChatDetailsPart::tiles;
    return out;
}

QString chatDetailsTitle(const Chat &chat)
{
    return chat.isChannel() ? tr2("Канал", "Channel") : tr2("Группа", "Group");
}

QString chatDetailsSubtitle(const Chat &chat)
{
    // A channel returns here, so its online count is never shown.
    if (chat.isChannel())
        return format::countSubscribers(chat.membersCount);
    QString s = format::countMembers(chat.membersCount);
    if (chat.onlineCount > 1)
        s += QStringLiteral(", ") + QString::number(chat.onlineCount) + u' ' + tr2("в сети", "online");
    return s;
}

QString joinLabel(const Chat &chat)
{
    return chat.isChannel() ? tr2("Подписаться", "Subscribe") : tr2("Вступить в группу", "Join group");
}

QString leaveKeepLabel(const Chat &chat)
{
    return chat.isChannel() ? tr2("Выйти из канала (он останется)", "Leave the channel (keep it)")
                            : tr2("Выйти из группы (она останется)", "Leave the group (keep it)");
}

QString membersHeading(const Chat &chat)
{
    return chat.isChannel() ? tr2("Подписчики", "Subscribers") : tr2("Участники", "Members");
}

// A deleted account loses its tiles, contact rows and block row, but "Delete chat" depends on the
// chat alone and stays. The own name shows only when it adds something: contact name "Bob" over
// "Robert" shows it, "Bob" over "Bob" or an empty contact name does not.
ProfileView profileView(const User &user, bool hasPrivateChat)
{
    ProfileView v;
    v.actions = !user.deleted;
    v.chatActions = v.actions && hasPrivateChat;
    v.profileName = !user.contactName.isEmpty() && user.contactName != user.name;
    v.username = !user.username.isEmpty();
    v.bio = !user.bio.isEmpty();
    v.contactRows = !user.deleted;
    v.removeContact = !user.deleted && user.contact;
    v.blockRow = !user.deleted;
    v.deleteChat = hasPrivateChat;
    return v;
}

ProfileParts profileParts(UserChanges changes)
{
    ProfileParts out;
    // The name, and the account's removal, which hides the tiles and the rows.
    if (changes & UserChange::name)
        out |= ProfilePart::header | ProfilePart::tiles | ProfilePart::rows;
    if (changes & (UserChange::photo | UserChange::presence))
        out |= ProfilePart::header;
    // A contact name is the name the header shows; the contact rows follow the contact.
    if (changes & UserChange::contact)
        out |= ProfilePart::header | ProfilePart::rows;
    if (changes & (UserChange::blocked | UserChange::info))
        out |= ProfilePart::rows;
    return out;
}

// The header is left alone because nothing in it comes from the private chat.
ProfileParts profileParts(ChatChanges changes, bool chatCameOrWent)
{
    ProfileParts out;
    if (chatCameOrWent)
        out |= ProfilePart::tiles | ProfilePart::rows;
    // Muted or not: the Mute tile's text.
    if (changes & ChatChange::settings)
        out |= ProfilePart::tiles;
    return out;
}

// The entries stand in the order they are appended. An owner gets MakeAdmin on a plain member or
// DismissAdmin on an admin, then TransferOwnership on either. An admin who is not the owner gets
// Profile, Message and Remove on a plain member, and just the first two on another admin or the
// owner.
QList<MemberAction> memberMenu(const Chat &chat, const Member &member, qint64 myId)
{
    if (member.userId == myId)
        return {};
    QList<MemberAction> out{MemberAction::Profile, MemberAction::Message};
    const bool owner = chat.isOwner();
    if (owner && member.role == u"member")
        out.append(MemberAction::MakeAdmin);
    if (owner && member.role == u"admin")
        out.append(MemberAction::DismissAdmin);
    if (owner)
        out.append(MemberAction::TransferOwnership);
    if (chat.isAdmin() && (owner || member.role == u"member"))
        out.append(MemberAction::Remove);
    return out;
}

QString memberActionLabel(MemberAction action, const Chat &chat)
{
    switch (action) {
    case MemberAction::Profile:
        return tr2("Профиль", "Profile");
    case MemberAction::Message:
        return tr2("Написать", "Message");
    case MemberAction::MakeAdmin:
        return tr2("Назначить администратором", "Make admin");
    case MemberAction::DismissAdmin:
        return tr2("Снять администратора", "Dismiss admin");
    case MemberAction::TransferOwnership:
        return tr2("Передать права владельца", "Transfer ownership");
    case MemberAction::Remove:
        return chat.isChannel() ? tr2("Удалить из канала", "Remove from channel")
                                : tr2("Исключить из группы", "Remove from group");
    }
    // Reached when the value matches no case. Without a default label, compilers can warn about a
    // new action that has no text.
    return {};
}

QString roleBadge(const QString &role)
{
    if (role == u"member")
        return {};
    // Any role other than "member" and "owner" reads as admin here, an unknown one included.
    return role == u"owner" ? tr2("владелец", "owner") : tr2("админ", "admin");
}

// With 1, 2, 3 listed and a page of 3, 4, appending gives 1, 2, 3, 4 and replacing gives 3, 4. On
// a duplicate the entry already listed wins, so a changed role shows only after a replacing load.
// Repeats inside the page itself are dropped too.
QList<Member> mergeMembers(const QList<Member> &listed, const QList<Member> &page, bool append)
{
    QList<Member> out = append ? listed : QList<Member>{};
    QSet<qint64> seen;
    for (const Member &m : out)
        seen.insert(m.userId);
    for (const Member &m : page)
        if (!seen.contains(m.userId)) {
            seen.insert(m.userId);
            out.append(m);
        }
    return out;
}

// Give it the size of the page as fetched, not the number mergeMembers added, or duplicates would
// make a full page look like the last. When the last page is exactly full, one more fetch is
// needed, whose empty page ends the list.
bool moreMembers(int pageSize) { return pageSize >= ops::members::kPageSize; }

QString transferText(const QString &name)
{
    // The name stands inside the Russian sentence but opens the English one, so whole sentences
    // are chosen instead of a translated tail.
    if ((L::lang() == u"ru"))
        return QStringLiteral("Владельцем станет ") + name + QStringLiteral(". Вы останетесь администратором.");
    return name + QStringLiteral(" will become the owner. You will stay as an admin.");
}

QString skippedText(int count)
{
    if ((L::lang() == u"ru"))
        return QStringLiteral("Не всех удалось добавить: ") + QString::number(count) + u' '
                + format::plural(count, QStringLiteral("человек запретил"), QStringLiteral("человека запретили"),
                                 QStringLiteral("человек запретили"))
                + QStringLiteral(" добавлять себя в группы. Отправьте им ссылку-приглашение.");
    // English needs two forms, so 1 gives "person does" and every other count, 0 included, "people
    // do"; Russian has three, picked by format::plural.
    return QString::number(count) + u' ' + (count == 1 ? QStringLiteral("person does") : QStringLiteral("people do"))
            + QStringLiteral(" not allow being added to groups. Send them an invite link.");
}

QString blockText(const QString &name)
{
    // Both languages open with the name, so only the tail is translated; its leading space
    // separates the two.
    return name
            + format::tr(QStringLiteral(" не сможет писать вам и добавлять вас в группы."),
                         QStringLiteral(" will not be able to message you or add you to groups."));
}

QString publicLink(const QString &publicUrl, const QString &username)
{
    // Works on a copy, so the caller's address keeps its slash: "host/" and "host" both give
    // "host/u/ann" for "ann".
    QString base = publicUrl;
    if (base.endsWith(u'/'))
        base.chop(1);
    return base + QStringLiteral("/u/") + username;
}

} // namespace details
