#pragma once
// Length limits of text fields, counted in UTF-16 units. A full field takes no more: an
// edit keeps everything already typed and brings in only what fits, never half of a
// surrogate pair, and the field's undo history stays.

#include <QString>

class QLineEdit;
class QPlainTextEdit;

namespace common {

// At most `max` UTF-16 units, one fewer when the cut would split a surrogate pair.
QString limitUnits(const QString &text, int max);

// Keeps the field at most `max` units long from now on: of a key or a paste only what
// fits is inserted, wherever the cursor is; the text around it stays whole.
void limitInput(QLineEdit *field, int max);
void limitInput(QPlainTextEdit *field, int max);

} // namespace common
