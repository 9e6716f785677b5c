// Typed markup: parsing never fails, every entity lies inside the plain text, and
// what the parser produces survives printing and parsing again, so that editing a
// sent message keeps its formatting. Markup is never escaped, so a plain text that
// itself holds marker characters may pair differently once printed ("a ___ __"
// reads as "a _" with the underscore in italics, printed "a ___", which holds no
// pair); the round trip is promised for texts without them.

#include "fuzz_common.h"

#include "core/format.h"

#include <algorithm>

namespace {

// Entities with equal offsets come in no particular order.
QList<Entity> canonical(QList<Entity> list)
{
    std::sort(list.begin(), list.end(), [](const Entity &a, const Entity &b) {
        if (a.offset != b.offset)
            return a.offset < b.offset;
        if (a.length != b.length)
            return a.length < b.length;
        return a.type < b.type;
    });
    return list;
}

bool hasMarkup(const QString &type)
{
    return type == u"pre" || type == u"bold" || type == u"italic" || type == u"strike" || type == u"spoiler"
            || type == u"code";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString input = fuzz::text(data, size);
    const format::ParsedText parsed = format::parseMarkup(input);
    FUZZ_CHECK(parsed.text.size() <= input.size());
    qint64 previous = 0;
    for (const Entity &e : parsed.entities) {
        FUZZ_CHECK(hasMarkup(e.type));
        FUZZ_CHECK(e.offset >= previous && e.length > 0 && e.offset + e.length <= parsed.text.size());
        FUZZ_CHECK(e.url.isEmpty() && e.userId == 0);
        previous = e.offset;
    }
    if (!parsed.text.isEmpty()) {
        FUZZ_CHECK(!format::isWhiteSpace(parsed.text.front().unicode()));
        FUZZ_CHECK(!format::isWhiteSpace(parsed.text.back().unicode()));
    }

    const QString printed = format::toMarkup(parsed.text, parsed.entities);
    FUZZ_CHECK(printed.size() >= parsed.text.size());
    for (QChar c : parsed.text)
        if (c == u'*' || c == u'_' || c == u'~' || c == u'|' || c == u'`')
            return 0;
    const format::ParsedText again = format::parseMarkup(printed);
    FUZZ_CHECK(again.text == parsed.text);
    FUZZ_CHECK(canonical(again.entities) == canonical(parsed.entities));
    return 0;
}
