#pragma once
// Message text as the lists show it in one line.

#include "core/format.h"
#include "core/models.h"

#include <QString>

namespace message_text {

// The chat row's preview: format::messagePreview, except that a text without media that
// holds a spoiler shows its hidden characters as "▒" (blanks stay), line breaks as blanks.
QString plainPreview(const Message &message, const format::NameFn &nameOf);

} // namespace message_text
