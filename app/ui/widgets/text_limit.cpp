#include "text_limit.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextCursor>

namespace common {

QString limitUnits(const QString &text, int max)
{
    if (text.size() <= max)
        return text;
    qsizetype cut = max;
    if (cut > 0 && QChar::isHighSurrogate(text.at(cut - 1).unicode()) && QChar::isLowSurrogate(text.at(cut).unicode()))
        --cut;
    return text.left(cut);
}

void limitInput(QLineEdit *field, int max)
{
    QObject::connect(field, &QLineEdit::textChanged, field, [field, max](const QString &text) {
        const QString limited = limitUnits(text, max);
        if (limited == text)
            return;
        const int cursor = std::min<int>(field->cursorPosition(), int(limited.size()));
        const QSignalBlocker block(field);
        field->setText(limited);
        field->setCursorPosition(cursor);
    });
}

void limitInput(QPlainTextEdit *field, int max)
{
    QObject::connect(field, &QPlainTextEdit::textChanged, field, [field, max] {
        const QString text = field->toPlainText();
        const QString limited = limitUnits(text, max);
        if (limited == text)
            return;
        const int cursor = std::min<int>(field->textCursor().position(), int(limited.size()));
        {
            const QSignalBlocker block(field);
            field->setPlainText(limited);
            QTextCursor c = field->textCursor();
            c.setPosition(cursor);
            field->setTextCursor(c);
        }
        // Listeners were blocked during the cut: tell them once, with the text now held.
        Q_EMIT field->textChanged();
    });
}

LimitValidator::LimitValidator(int max, std::function<bool(char32_t)> keep, QObject *parent)
    : QValidator(parent), _max(max), _keep(std::move(keep))
{}

QValidator::State LimitValidator::validate(QString &input, int &pos) const
{
    QString kept;
    kept.reserve(input.size());
    int keptBeforeCursor = 0;
    for (qsizetype i = 0; i < input.size();) {
        const bool pair = QChar::isHighSurrogate(input.at(i).unicode()) && i + 1 < input.size()
                && QChar::isLowSurrogate(input.at(i + 1).unicode());
        const qsizetype len = pair ? 2 : 1;
        const char32_t cp = pair ? QChar::surrogateToUcs4(input.at(i), input.at(i + 1)) : input.at(i).unicode();
        if (!_keep || _keep(cp)) {
            kept.append(input.mid(i, len));
            if (i < pos)
                keptBeforeCursor += int(len);
        }
        i += len;
    }
    input = limitUnits(kept, _max);
    pos = std::min(keptBeforeCursor, int(input.size()));
    return Acceptable;
}

QString LimitValidator::apply(const QString &text) const
{
    QString t = text;
    int pos = int(t.size());
    validate(t, pos);
    return t;
}

} // namespace common
