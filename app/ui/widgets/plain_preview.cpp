#include "plain_preview.h"

#include <algorithm>

namespace message_text {

QString plainPreview(const Message &message, const format::NameFn &nameOf)
{
    const bool spoiler = std::any_of(message.entities.begin(), message.entities.end(),
                                     [](const Entity &e) { return e.type == u"spoiler"; });
    if (!message.media.isEmpty() || !spoiler)
        return format::messagePreview(message, nameOf);
    QString text = message.text;
    const qint64 size = text.size();
    for (const Entity &e : message.entities) {
        if (e.type != u"spoiler")
            continue;
        const qint64 from = std::clamp<qint64>(e.offset, 0, size);
        const qint64 to = std::clamp<qint64>(e.offset + e.length, from, size);
        for (qint64 i = from; i < to; ++i) {
            // White space (line breaks too) stays, so the hidden words keep their shape.
            if (!format::isWhiteSpace(text.at(i).unicode()))
                text[i] = QChar(0x2592);
        }
    }
    text.replace(u'\n', u' ');
    return text;
}

} // namespace message_text
