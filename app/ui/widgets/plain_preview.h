#pragma once
// The chat list's one-line preview of a message, which never gives a spoiler away.

#include "core/format.h"
#include "core/models.h"

namespace message_text {

// format::messagePreview, except for a text message with a spoiler: its own text with
// every UTF-16 unit inside a spoiler but the blank hidden as "▒", line breaks as blanks.
QString plainPreview(const Message &message, const format::NameFn &nameOf);

} // namespace message_text
