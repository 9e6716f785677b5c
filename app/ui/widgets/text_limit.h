#pragma once
// Length limits of text fields, counted in UTF-16 units. Input past the limit is cut
// as it arrives, and never between the two halves of a surrogate pair.

#include <QString>

class QLineEdit;
class QPlainTextEdit;

namespace common {

// At most `max` UTF-16 units, one fewer when the cut would split a surrogate pair.
QString limitUnits(const QString &text, int max);

// Keeps the field at most `max` units long from now on: an edit that goes past it is cut,
// the cursor kept where the edit left it (or at the end when the cut took it away).
void limitInput(QLineEdit *field, int max);
void limitInput(QPlainTextEdit *field, int max);

} // namespace common
