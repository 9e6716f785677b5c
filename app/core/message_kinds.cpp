/*
 * Maps wire words to enumerators and back through the constant rows built by the header's
 * switches, so reading and writing share one table. A word with no row becomes unknown, and to
 * write it again the caller has to supply the text it kept.
 */
#include "core/message_kinds.h"

#include "core/format.h"

namespace message_kinds {

QString Words::text() const { return format::tr(ru.toString(), en.toString()); }

namespace {

template<typename Enum, typename Rows>
Enum byWire(const Rows &rows, std::string_view wire)
{
    // The unknown row has no word, so an empty text never matches it by accident.
    if (wire.empty())
        return Enum::unknown;
    // Row i belongs to Enum(i), because table() fills the rows in that order, so the index of the
    // match is the answer.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].wire == wire)
            return Enum(i);
    return Enum::unknown;
}

template<typename Enum>
QString wordOf(Enum value, const QString &unknownWord)
{
    if (value == Enum::unknown)
        return unknownWord;
    const std::string_view wire = facts(value).wire;
    return QString::fromLatin1(wire.data(), qsizetype(wire.size()));
}

} // namespace

MediaKind mediaKindOf(std::string_view wire) { return byWire<MediaKind>(detail::kMedia, wire); }
MessageType messageTypeOf(std::string_view wire) { return byWire<MessageType>(detail::kTypes, wire); }

QString wireWord(MediaKind kind, const QString &unknownWord) { return wordOf(kind, unknownWord); }
QString wireWord(MessageType type, const QString &unknownWord) { return wordOf(type, unknownWord); }

} // namespace message_kinds
