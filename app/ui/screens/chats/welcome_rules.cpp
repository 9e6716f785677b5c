/*
 * Supplies the name cut, the profile change and the empty-name message for the first-run page,
 * without keeping any state.
 */
#include "welcome_rules.h"

#include "core/format.h"
#include "ui/widgets/text_limit.h"

namespace welcome {

QString limitName(const QString &text, int max) { return common::limitUnits(text, max); }

ops::profile::Change profileChange(const QString &name, const QString &avatarId)
{
    ops::profile::Change change;
    change.name = name.trimmed();
    // With an empty id the avatar field stays untouched, as in a fresh Change.
    if (!avatarId.isEmpty())
        change.avatar = avatarId;
    return change;
}

QString emptyNameText()
{
    return format::tr(QStringLiteral("Введите имя — так вас увидят собеседники"),
                      QStringLiteral("Enter your name — this is how people will see you"));
}

} // namespace welcome
