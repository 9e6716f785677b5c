#pragma once
// The styled pieces of a message text: its entities and the links found in it, cut into
// runs that each carry one style. Pure, so the rules are tested from tables.

#include "core/models.h"

#include <QList>
#include <QString>

namespace message_text {

// One run of the text, [start, end) in UTF-16 units.
struct Span {
    int start = 0;
    int end = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool mono = false; // code or pre
    int spoiler = -1;  // the key (start) of the spoiler it belongs to, -1 for none
    QString link;      // the target when it links, else empty
    bool operator==(const Span &) const = default;
};

// The runs of `text`, covering it from 0 to its end. Entities that do not fit the text,
// are empty or of another type are ignored; a bound inside a surrogate pair is widened to
// the whole code point. Found links win over entity links on the same text, and nothing
// inside code or pre is taken as a found link. A linking run has no underline or
// strike-through. An empty text has no runs.
QList<Span> buildSpans(const QString &text, const QList<Entity> &entities);

// Whether a tapped link of a message may be followed: web, mail and the app's own links.
bool isAllowedLinkTarget(const QString &target);

} // namespace message_text
