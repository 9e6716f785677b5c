#pragma once
// Length limits of text fields, counted in UTF-16 units. A full field takes no more: an
// edit keeps everything already typed and brings in only what fits, never half of a
// surrogate pair, and the field's undo history stays.

#include <QString>
#include <QValidator>

#include <functional>

class QLineEdit;
class QPlainTextEdit;

namespace common {

// At most `max` UTF-16 units, one fewer when the cut would split a surrogate pair.
QString limitUnits(const QString &text, int max);

// Keeps the field at most `max` units long from now on: of a key or a paste only what
// fits is inserted, wherever the cursor is; the text around it stays whole.
void limitInput(QLineEdit *field, int max);
void limitInput(QPlainTextEdit *field, int max);

// A line field's one gate for typed and pasted text alike: characters that `keep` refuses
// are dropped first, then what goes past `max` units is cut at a character boundary from
// the end of the edit, just before the cursor, so a paste of mixed text keeps every
// allowed character that fits and a full field keeps every letter it had.
class LimitValidator : public QValidator {
    Q_OBJECT
public:
    LimitValidator(int max, std::function<bool(char32_t)> keep = {}, QObject *parent = nullptr);
    State validate(QString &input, int &pos) const override;
    // The text as the field would take it with the cursor at `cursor` (the end when
    // negative), where an edit's last character stands.
    QString apply(const QString &text, int cursor = -1) const;

private:
    int _max;
    std::function<bool(char32_t)> _keep;
};

} // namespace common
