/*
 * Translates between a chat and the editor's fields, and works out what a save sends. The fields
 * are compared with the original chat after the same clean-up that the saved values get, and
 * fields the user may not edit are left out.
 */
#include "chat_editor_rules.h"

#include "core/format.h"

namespace details {

EditorFields fieldsOf(const Chat &chat)
{
    return EditorFields{chat.title, chat.about, chat.username, chat.avatar, chat.permissions};
}

bool editsUsername(const Chat &chat) { return chat.isOwner(); }

bool editsPermissions(const Chat &chat) { return chat.isGroup() && chat.isAdmin(); }

QString storedUsername(const QString &typed)
{
    // "  @my@name " is trimmed to "@my@name" and becomes "my@name": one "@" goes, a second stays.
    QString name = typed.trimmed();
    const qsizetype at = name.indexOf(u'@');
    if (at >= 0)
        name.remove(at, 1);
    return name;
}

ops::chats::Change editorChange(const Chat &original, const EditorFields &fields)
{
    ops::chats::Change change;
    const QString title = fields.title.trimmed();
    // Compared after trimming, so typing "Team " over "Team" is no change.
    if (title != original.title)
        change.title = title;
    const QString about = fields.about.trimmed();
    if (about != original.about)
        change.about = about;
    // An empty id in place of a photo differs too, so removing the photo is sent.
    if (fields.avatar != original.avatar)
        change.avatar = fields.avatar;
    // For anyone but the owner the username stays unset, whatever the field holds.
    if (editsUsername(original)) {
        const QString username = storedUsername(fields.username);
        if (username != original.username)
            change.username = username;
    }
    if (editsPermissions(original))
        change.permissions = fields.permissions;
    return change;
}

QString usernameHelp(const Chat &chat)
{
    if (chat.isChannel())
        return format::tr(
                QStringLiteral("С публичным именем канал находится поиском, а читать его можно без подписки."),
                QStringLiteral("With a public username the channel appears in search and can be read without "
                               "subscribing."));
    return format::tr(QStringLiteral("С публичным именем группу можно найти поиском и вступить без приглашения."),
                      QStringLiteral("With a public username anyone can find and join the group."));
}

} // namespace details
