#include "welcome_rules.h"

#include "core/format.h"

namespace welcome {

QString limitName(const QString &text, int max)
{
    if (text.size() <= max)
        return text;
    qsizetype cut = max;
    if (cut > 0 && QChar::isHighSurrogate(text.at(cut - 1).unicode()) && QChar::isLowSurrogate(text.at(cut).unicode()))
        --cut;
    return text.left(cut);
}

endpoints::ProfileChange profileChange(const QString &name, const QString &avatarId)
{
    endpoints::ProfileChange change;
    change.name = name.trimmed();
    if (!avatarId.isEmpty())
        change.avatar = avatarId;
    return change;
}

QByteArray profileBody(const QString &name, const QString &avatarId)
{
    return endpoints::profileBody(profileChange(name, avatarId));
}

QString emptyNameText()
{
    return format::tr(QStringLiteral("Введите имя — так вас увидят собеседники"),
                      QStringLiteral("Enter your name — this is how people will see you"));
}

} // namespace welcome
