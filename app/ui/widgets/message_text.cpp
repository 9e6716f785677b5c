#include "message_text.h"

#include <QList>

#include <algorithm>
#include <vector>

namespace message_text {

QString plainPreview(const Message &message, const format::NameFn &nameOf)
{
    const bool hasSpoiler = std::any_of(message.entities.begin(), message.entities.end(),
                                        [](const Entity &e) { return e.type == u"spoiler"; });
    if (!hasSpoiler || !message.media.isEmpty() || message.type == u"service")
        return format::messagePreview(message, nameOf);

    const QString &text = message.text;
    const qsizetype n = text.size();
    // Ranges come from the server: clamp them to the text.
    std::vector<bool> hidden(size_t(n), false);
    for (const Entity &e : message.entities) {
        if (e.type != u"spoiler" || e.length <= 0)
            continue;
        const qint64 from = std::clamp<qint64>(e.offset, 0, n);
        const qint64 to = std::clamp<qint64>(e.offset + e.length, 0, n);
        for (qint64 i = from; i < to; ++i)
            hidden[size_t(i)] = true;
    }
    QString out;
    out.reserve(n);
    for (qsizetype i = 0; i < n;) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < n && text[i + 1].isLowSurrogate();
        const char32_t cp = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : char32_t(text[i].unicode());
        const qsizetype units = pair ? 2 : 1;
        if (hidden[size_t(i)] && !format::isWhiteSpace(cp))
            out.append(QChar(0x2592));
        else
            out.append(text.mid(i, units));
        i += units;
    }
    out.replace(u'\n', u' ');
    return out;
}

} // namespace message_text
