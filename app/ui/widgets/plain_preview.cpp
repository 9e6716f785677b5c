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
            // Blanks stay, so the hidden words keep their shape; a hidden line break is
            // masked like any other unit, so the preview never shows where lines end.
            if (text.at(i) != u' ')
                text[i] = QChar(0x2592);
        }
    }
    text.replace(u'\n', u' ');
    return text;
}

} // namespace message_text
