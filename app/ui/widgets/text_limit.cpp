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

} // namespace common
