#pragma once
// Length limits of text fields, counted in UTF-16 units. Input past the limit is cut
// as it arrives, and never between the two halves of a surrogate pair.

#include <QString>
#include <QValidator>

#include <functional>

class QLineEdit;
class QPlainTextEdit;

namespace common {

// At most `max` UTF-16 units, one fewer when the cut would split a surrogate pair.
QString limitUnits(const QString &text, int max);

// Keeps the field at most `max` units long from now on: an edit that goes past it is cut,
// the cursor kept where the edit left it (or at the end when the cut took it away).
void limitInput(QLineEdit *field, int max);
void limitInput(QPlainTextEdit *field, int max);

// A line field's one gate for typed and pasted text alike: characters that `keep` refuses
// are dropped first, then the rest is cut to `max` units at a character boundary, so a
// paste of mixed text keeps every allowed character that fits.
class LimitValidator : public QValidator {
    Q_OBJECT
public:
    LimitValidator(int max, std::function<bool(char32_t)> keep = {}, QObject *parent = nullptr);
    State validate(QString &input, int &pos) const override;
    // The text as the field would take it.
    QString apply(const QString &text) const;

private:
    int _max;
    std::function<bool(char32_t)> _keep;
};

} // namespace common
