#include "welcome_rules.h"

#include "core/format.h"
#include "core/json.h"
#include "ui/widgets/text_limit.h"

namespace welcome {

QString limitName(const QString &text, int max) { return common::limitUnits(text, max); }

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
