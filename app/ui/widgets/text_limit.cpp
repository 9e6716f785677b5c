#include "text_limit.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>
#include <QValidator>

#include <memory>

namespace common {

namespace {

bool splitsPair(QStringView text, qsizetype at)
{
    return at > 0 && at < text.size() && text.at(at - 1).isHighSurrogate() && text.at(at).isLowSurrogate();
}

// A lone half of a surrogate pair: what a limit that cut a pair would leave behind.
bool hasLoneSurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return true;
            ++i;
        } else if (c.isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

// The line field's own length limit keeps what is there and takes only as much of an
// edit as fits; when that cut falls inside a pair (an emoji typed into the last free unit,
// a paste cut there), the first half it left at the end of the edit goes too, so the
// edit brings in what fits whole. Any other lone half is refused.
class PairGuard : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override
    {
        if (pos > 0 && pos <= input.size() && input.at(pos - 1).isHighSurrogate()
            && (pos == input.size() || !input.at(pos).isLowSurrogate())) {
            input.remove(pos - 1, 1);
            --pos;
        }
        return hasLoneSurrogate(input) ? Invalid : Acceptable;
    }
};

} // namespace

QString limitUnits(const QString &text, int max)
{
    if (text.size() <= max)
        return text;
    qsizetype cut = max;
    if (splitsPair(text, cut))
        --cut;
    return text.left(cut);
}

void limitInput(QLineEdit *field, int max)
{
    field->setMaxLength(max);
    // A text set from outside (a name from the server) may already hold a lone half;
    // the guard refuses only edits that would bring one in.
    field->setValidator(new PairGuard(field));
}

void limitInput(QPlainTextEdit *field, int max)
{
    // Where the last edit put its text: a text past the limit loses the end of what was
    // just inserted, never what was there before.
    struct Edit {
        int position = 0;
        int added = 0;
    };
    auto last = std::make_shared<Edit>();
    QTextDocument *doc = field->document();
    QObject::connect(doc, &QTextDocument::contentsChange, field, [last](int position, int, int added) {
        last->position = position;
        last->added = added;
    });
    QObject::connect(field, &QPlainTextEdit::textChanged, field, [field, max, last] {
        QTextDocument *doc = field->document();
        const QString text = doc->toPlainText();
        const qsizetype excess = text.size() - max;
        if (excess <= 0)
            return;
        qsizetype end = std::min<qsizetype>(last->position + last->added, text.size());
        qsizetype start = end - excess;
        // Only what the edit inserted goes; a text set whole from outside is cut at its end.
        if (start < last->position || last->added <= 0) {
            end = text.size();
            start = max;
        }
        if (splitsPair(text, start))
            --start;
        if (splitsPair(text, end))
            ++end;
        // Joined to the edit that went past the limit, so that one undo takes back both
        // and the history before them stays.
        QTextCursor cut(doc);
        cut.joinPreviousEditBlock();
        cut.setPosition(int(start));
        cut.setPosition(int(end), QTextCursor::KeepAnchor);
        cut.removeSelectedText();
        cut.endEditBlock();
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
    // The edit ends at the cursor, so what does not fit is cut just before it: the text
    // after the cursor was there before and stays whole.
    qsizetype cut = std::max<qsizetype>(0, kept.size() - _max);
    qsizetype start = keptBeforeCursor - cut;
    if (cut > 0 && start < 0) {
        // More over the limit than lies before the cursor: a text set whole, cut at its end.
        input = limitUnits(kept, _max);
        pos = std::min(keptBeforeCursor, int(input.size()));
        return Acceptable;
    }
    if (cut > 0 && splitsPair(kept, start))
        --start;
    input = cut > 0 ? kept.left(start) + kept.mid(keptBeforeCursor) : kept;
    pos = int(cut > 0 ? start : keptBeforeCursor);
    return Acceptable;
}

QString LimitValidator::apply(const QString &text, int cursor) const
{
    QString t = text;
    int pos = cursor < 0 ? int(t.size()) : std::min(cursor, int(t.size()));
    validate(t, pos);
    return t;
}

} // namespace common
