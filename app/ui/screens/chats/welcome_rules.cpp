#include "welcome_rules.h"

#include "core/format.h"
#include "core/json.h"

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

QByteArray profileBody(const QString &name, const QString &avatarId)
{
    json::Writer w;
    w.beginObject();
    w.key("name");
    w.value(name.trimmed());
    if (!avatarId.isEmpty()) {
        w.key("avatar");
        w.value(avatarId);
    }
    w.endObject();
    return w.bytes();
}

QString emptyNameText()
{
    return format::tr(QStringLiteral("Введите имя — так вас увидят собеседники"),
                      QStringLiteral("Enter your name — this is how people will see you"));
}

} // namespace welcome
