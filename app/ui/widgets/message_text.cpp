#include "message_text.h"

#include "core/app.h"
#include "core/format.h"
#include "ui/nav.h"
#include "ui/theme.h"
#include "ui/ui_context.h"
#include "ui/widgets/emoji_data.h"
#include "ui/widgets/toasts.h"

#include <QEvent>
#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextCharFormat>

#include <cmath>

namespace message_text {
namespace {

constexpr double kSpoilerOpacity = 0.55;
constexpr double kCodeFillOpacity = 0.07;
constexpr qreal kDefaultCodeSize = 16;

QTextCharFormat formatOf(const Span &s, const Content &c, const QSet<int> &revealed, bool dark, const QColor &textColor)
{
    QTextCharFormat f;
    QFont font = c.style.font;
    if (s.bold)
        font.setWeight(QFont::Bold);
    if (s.italic)
        font.setItalic(true);
    if (s.mono) {
        font.setFamilies(monoFamilies());
        // The bubble's fonts carry point sizes: the size in pixels comes through the DPI.
        const qreal size = theme::lineHeight(font, 1);
        const qreal base = size > 0 ? size : kDefaultCodeSize;
        font.setPointSizeF(theme::font(std::max<qreal>(1, base - 1)).pointSizeF());
        f.setBackground(theme::withOpacity(dark ? QColor(Qt::white) : QColor(Qt::black), kCodeFillOpacity));
    }
    const bool hidden = s.spoiler >= 0 && !revealed.contains(s.spoiler);
    if (hidden) {
        // The block is painted by the layout over a hole in the text: colour glyphs
        // ignore the pen, so a transparent one would still show them.
        f.setForeground(QColor(Qt::transparent));
        f.clearBackground();
    } else if (!s.link.isEmpty()) {
        f.setForeground(c.linkColor.isValid() ? c.linkColor : textColor);
    } else {
        font.setUnderline(s.underline);
        font.setStrikeOut(s.strike);
        f.setForeground(textColor);
    }
    f.setFont(font, QTextCharFormat::FontPropertiesAll);
    return f;
}

// Pictographs and their joiners, selectors and tags: the text font has monochrome or no
// glyphs for many of them, so they are drawn with a colour emoji family first.
bool isPictograph(char32_t cp)
{
    return (cp >= 0x1F000 && cp <= 0x1FAFF) || (cp >= 0x2600 && cp <= 0x27BF) || (cp >= 0x2B00 && cp <= 0x2BFF)
            || cp == 0x200D || cp == 0xFE0F || cp == 0x20E3 || (cp >= 0xE0020 && cp <= 0xE007F);
}

bool hasPictograph(const QString &text, int start, int end)
{
    for (int at = start; at < end; ++at) {
        const char16_t u = text[at].unicode();
        // Every pictograph is above U+2000 (in the BMP, or as a surrogate pair).
        if (u >= 0x2000 && (QChar::isSurrogate(u) || isPictograph(u)))
            return true;
    }
    return false;
}

// The format ranges of one run, its pictographs cut out with the emoji families.
// A plain run (`emojiOnly`) takes the layout's own font and the painter's pen, so only its
// pictographs get a range: fewer ranges, much less work for the text engine.
void appendRun(QList<QTextLayout::FormatRange> &out, const QString &text, int start, int end, const QTextCharFormat &f,
               bool emojiOnly = false)
{
    QTextCharFormat emoji = f;
    emoji.setFont(theme::emojiInText(f.font()), QTextCharFormat::FontPropertiesAll);
    int at = start;
    bool inEmoji = false;
    int runStart = start;
    while (at < end) {
        char32_t cp = text[at].unicode();
        int units = 1;
        if (text[at].isHighSurrogate() && at + 1 < end && text[at + 1].isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(text[at], text[at + 1]);
            units = 2;
        }
        const bool e = isPictograph(cp);
        if (e != inEmoji && at > runStart) {
            if (inEmoji || !emojiOnly)
                out.append({runStart, at - runStart, inEmoji ? emoji : f});
            runStart = at;
        }
        inEmoji = e;
        at += units;
    }
    if (end > runStart && (inEmoji || !emojiOnly))
        out.append({runStart, end - runStart, inEmoji ? emoji : f});
}

} // namespace

QStringList monoFamilies()
{
    return {QStringLiteral("Consolas"), QFontDatabase::systemFont(QFontDatabase::FixedFont).family()};
}

bool reactsToTap(const Span &span, const QSet<int> &revealed)
{
    if (span.spoiler >= 0 && !revealed.contains(span.spoiler))
        return true;
    return !span.link.isEmpty();
}

Layout::Layout(const Content &content, const QList<Span> &spans, const QSet<int> &revealed, bool dark,
               const QColor &textColor, qreal width)
    : _spans(spans)
{
    QList<int> toShown;
    QString shown = emoji::forLayout(content.text, &toShown);
    // QTextLayout does not break at "\n"; the line separator keeps every offset.
    shown.replace(u'\n', QChar(QChar::LineSeparator));
    if (!toShown.isEmpty()) {
        _toText.fill(int(content.text.size()), shown.size() + 1);
        for (qsizetype i = 0; i + 1 < toShown.size(); ++i)
            if (toShown[i + 1] > toShown[i]) // a unit that was kept
                _toText[toShown[i]] = int(i);
    }
    _layout.setText(shown);
    _layout.setFont(content.style.font);
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    _layout.setTextOption(opt);
    QList<QTextLayout::FormatRange> formats;
    QList<QPair<int, int>> hidden; // in the laid-out text
    for (const Span &s : spans) {
        if (s.spoiler >= 0 && !revealed.contains(s.spoiler)) {
            const int a = toShown.isEmpty() ? s.start : toShown[s.start];
            const int b = toShown.isEmpty() ? s.end : toShown[s.end];
            if (b > a)
                hidden.append({a, b});
        }
        const bool plain = !s.bold && !s.italic && !s.underline && !s.strike && !s.mono && s.spoiler < 0
                && s.link.isEmpty();
        if (plain && !hasPictograph(content.text, s.start, s.end))
            continue;
        appendRun(formats, content.text, s.start, s.end, formatOf(s, content, revealed, dark, textColor), plain);
    }
    _textColor = textColor;
    if (!toShown.isEmpty()) { // ranges in the laid-out text
        for (QTextLayout::FormatRange &r : formats) {
            const int end = toShown[r.start + r.length];
            r.start = toShown[r.start];
            r.length = end - r.start;
        }
        formats.removeIf([](const QTextLayout::FormatRange &r) { return r.length <= 0; });
    }
    _layout.setFormats(formats);

    _lineStep = theme::lineHeight(content.style.font, content.style.lineHeight);
    const qreal w = std::max<qreal>(1, width);
    qreal y = 0;
    qreal longest = 0;
    _layout.beginLayout();
    for (QTextLine line = _layout.createLine(); line.isValid(); line = _layout.createLine()) {
        line.setLineWidth(w);
        const qreal step = std::max(_lineStep, line.height());
        line.setPosition(QPointF(0, y + (step - line.height()) / 2));
        y += step;
        longest = std::max(longest, line.naturalTextWidth());
    }
    _layout.endLayout();
    if (content.text.isEmpty())
        y = 0;
    _spoilerColor = theme::withOpacity(textColor, kSpoilerOpacity);
    for (int i = 0; i < _layout.lineCount(); ++i) {
        const QTextLine line = _layout.lineAt(i);
        const int from = line.textStart(), to = line.textStart() + line.textLength();
        for (const auto &[a, b] : std::as_const(hidden)) {
            const int lo = std::max(a, from), hi = std::min(b, to);
            if (lo >= hi)
                continue;
            const qreal x1 = line.cursorToX(lo), x2 = line.cursorToX(hi);
            _hidden.append(QRectF(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height()));
        }
    }

    if (content.trailingGap > 0) {
        const qreal last = lastLineWidth();
        if (_layout.lineCount() == 0 || last + content.trailingGap > w) {
            if (_layout.lineCount() > 0)
                y += _lineStep;
            else
                y = std::max(y, _lineStep);
            longest = std::max(longest, std::min<qreal>(content.trailingGap, w));
        } else {
            longest = std::max(longest, last + content.trailingGap);
        }
    }
    _size = QSizeF(std::ceil(std::min(longest, w)), std::ceil(y));
}

qreal Layout::lastLineWidth() const
{
    const int n = _layout.lineCount();
    return n > 0 ? _layout.lineAt(n - 1).naturalTextWidth() : 0;
}

void Layout::paint(QPainter &p, const QPointF &origin) const
{
    p.save();
    p.setPen(_textColor);
    if (_hidden.isEmpty()) {
        _layout.draw(&p, origin);
    } else {
        QPainterPath open; // everything but the hidden runs, which odd-even filling leaves out
        open.setFillRule(Qt::OddEvenFill);
        open.addRect(QRectF(origin, _size).adjusted(-50, -50, 50, 50));
        for (const QRectF &r : _hidden)
            open.addRect(r.translated(origin));
        p.save();
        p.setClipPath(open, Qt::IntersectClip);
        _layout.draw(&p, origin);
        p.restore();
        for (const QRectF &r : _hidden)
            p.fillRect(r.translated(origin), _spoilerColor);
    }
    p.restore();
}

const Span *Layout::spanAt(const QPointF &pos) const
{
    for (int i = 0; i < _layout.lineCount(); ++i) {
        const QTextLine line = _layout.lineAt(i);
        const QRectF box = line.naturalTextRect();
        if (pos.y() < box.top() || pos.y() >= box.bottom() || pos.x() < box.left() || pos.x() >= box.right())
            continue;
        int at = line.xToCursor(pos.x(), QTextLine::CursorOnCharacter);
        if (!_toText.isEmpty() && at >= 0 && at < _toText.size())
            at = _toText[at];
        for (const Span &s : _spans) {
            if (s.start <= at && at < s.end)
                return &s;
        }
        return nullptr;
    }
    return nullptr;
}

MessageText::MessageText(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void MessageText::setContent(const Content &content, LinkFn onLink)
{
    _onLink = std::move(onLink);
    if (_builds > 0 && content == _content)
        return;
    _content = content;
    _spans = buildSpans(_content.text, _content.entities);
    ++_builds;
    dropLayout();
}

void MessageText::hideSpoilers()
{
    if (_revealed.isEmpty())
        return;
    _revealed.clear();
    dropLayout();
}

void MessageText::setMaxWidth(int width)
{
    if (width == _maxWidth)
        return;
    _maxWidth = width;
    updateGeometry();
}

const Layout &MessageText::layoutFor(qreal width) const
{
    if (!_layout || _layoutWidth != width) {
        const QColors &c = QColors::of(this);
        const QColor textColor = _content.style.color.isValid() ? _content.style.color : c.text;
        _layout = std::make_unique<Layout>(_content, _spans, _revealed, c.dark, textColor, width);
        _layoutWidth = width;
    }
    return *_layout;
}

QSize MessageText::sizeHint() const { return layoutFor(_maxWidth).size().toSize(); }

int MessageText::heightForWidth(int width) const { return int(layoutFor(std::min(width, _maxWidth)).size().height()); }

void MessageText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setClipRect(rect());
    layoutFor(std::min(width(), _maxWidth)).paint(p, QPointF(0, 0));
}

void MessageText::mouseMoveEvent(QMouseEvent *e)
{
    const Span *s = layoutFor(std::min(width(), _maxWidth)).spanAt(e->position());
    if (s && reactsToTap(*s, _revealed))
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    // A link whose text is not its target shows where it really goes.
    const bool shown = s && (s->spoiler < 0 || _revealed.contains(s->spoiler));
    const bool hiddenTarget = shown && !s->link.isEmpty() && s->link != _content.text.mid(s->start, s->end - s->start);
    setToolTip(hiddenTarget ? s->link : QString());
    QWidget::mouseMoveEvent(e);
}

void MessageText::leaveEvent(QEvent *) { unsetCursor(); }

void MessageText::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(e);
    const Span *s = layoutFor(std::min(width(), _maxWidth)).spanAt(e->position());
    if (!s || !reactsToTap(*s, _revealed))
        return QWidget::mouseReleaseEvent(e);
    e->accept();
    if (s->spoiler >= 0 && !_revealed.contains(s->spoiler)) {
        _revealed.insert(s->spoiler);
        dropLayout();
        return;
    }
    if (_onLink) {
        const QString target = s->link;
        _onLink(target);
    }
}

void MessageText::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::FontChange || e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange)
        dropLayout();
    QWidget::changeEvent(e);
}

void MessageText::dropLayout()
{
    _layout.reset();
    _layoutWidth = -1;
    updateGeometry();
    update();
}

void openMessageLink(QWidget *context, const UiContext &ui, const QString &target)
{
    if (!isAllowedLinkTarget(target)) {
        common::toast(context,
                      format::tr(QStringLiteral("Не удалось открыть ссылку"), QString::fromLatin1(nav::kCouldNotOpen)));
        return;
    }
    app::spawn(QStringLiteral("link"), nav::openLink(context, ui, target));
}

} // namespace message_text
