// The link pattern over any text, and entity ranges from the server over any text.
// Every match lies inside the text and sets exactly one group, in the order of the
// text; printing markup for hostile ranges never fails and keeps the text.
//
// Input: the first byte picks the text decoding (see fuzz::text), the first half of
// the rest is the text, the second half a list of 5-byte entities (type, offset and
// length as signed bytes scaled to reach past both ends of the text).

#include "fuzz_common.h"

#include "core/format.h"

#include <QRegularExpression>

#include <limits>

namespace {

const char *const kTypes[] = {"bold", "italic", "strike", "spoiler", "code", "pre", "url", "mention", "underline", ""};

qint64 scaled(uint8_t lo, uint8_t hi)
{
    // Mostly small values near the text; now and then far outside it or at the limits.
    const qint16 v = qint16(uint16_t(lo) | uint16_t(hi) << 8);
    if (v == 0x7FFF)
        return std::numeric_limits<qint64>::max();
    if (v == qint16(0x8000))
        return std::numeric_limits<qint64>::min();
    return v;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t half = 1 + (size - 1) / 2;
    const QString text = fuzz::text(data, half);

    // Links.
    qsizetype last = 0;
    auto it = format::findLinks(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        FUZZ_CHECK(m.capturedStart() >= last && m.capturedEnd() <= text.size() && m.capturedLength() > 0);
        last = m.capturedEnd();
        int set = 0;
        for (int g = 1; g <= 3; ++g) {
            if (m.capturedStart(g) < 0)
                continue;
            ++set;
            FUZZ_CHECK(m.capturedStart(g) == m.capturedStart() && m.capturedLength(g) == m.capturedLength());
        }
        FUZZ_CHECK(set == 1);
        if (m.capturedStart(2) >= 0)
            FUZZ_CHECK(text[m.capturedStart(2)] == u'@');
    }

    // Entities from outside over the same text.
    QList<Entity> entities;
    for (size_t i = half; i + 5 <= size; i += 5) {
        Entity e;
        e.type = QString::fromLatin1(kTypes[data[i] % std::size(kTypes)]);
        e.offset = scaled(data[i + 1], data[i + 2]);
        e.length = scaled(data[i + 3], data[i + 4]);
        entities.append(e);
    }
    const QString printed = format::toMarkup(text, entities);
    FUZZ_CHECK(printed.size() >= text.size());
    // Only markers are added: without them the text comes back, when the text itself
    // holds no marker character.
    bool plain = true;
    for (QChar c : text)
        if (c == u'*' || c == u'_' || c == u'~' || c == u'|' || c == u'`')
            plain = false;
    if (plain) {
        QString stripped;
        for (QChar c : printed)
            if (c != u'*' && c != u'_' && c != u'~' && c != u'|' && c != u'`')
                stripped.append(c);
        FUZZ_CHECK(stripped == text);
    }
    // A marker never splits a surrogate pair of the text.
    if (!fuzz::hasLoneSurrogate(text))
        FUZZ_CHECK(!fuzz::hasLoneSurrogate(printed));
    return 0;
}
