#include "message_text.h"

#include "core/app.h"
#include "core/format.h"
#include "ui/nav.h"
#include "ui/theme.h"
#include "ui/ui_context.h"
#include "ui/widgets/emoji_data.h"
#include "ui/widgets/emoji_text.h"
#include "ui/widgets/request.h"
#include "ui/widgets/toasts.h"

#include <QEvent>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>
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

// What a run changes in the text's metrics; its colours are the painter's.
QTextCharFormat formatOf(const Span &s, const Content &c)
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
    }
    font.setUnderline(s.underline);
    font.setStrikeOut(s.strike);
    f.setFont(font, QTextCharFormat::FontPropertiesAll);
    return f;
}

// The end of a line's drawn text: a line break is not drawn, nor are the spaces a line
// wrapped at; the text's own end is drawn to its last space.
int drawnEnd(const QString &text, int from, int to)
{
    if (to > from && text[to - 1] == QChar(QChar::LineSeparator))
        return to - 1;
    if (to == text.size())
        return to;
    while (to > from && (text[to - 1] == u' ' || text[to - 1] == u'\u3000'))
        --to;
    return to;
}

// Pictographs and their joiners, selectors and tags: the text font has monochrome or no
// glyphs for many of them, so they are drawn with a colour emoji family first, by the
// same rule as the chat rows and lists.
using emoji_text::hasPictograph;
using emoji_text::isPictograph;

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

Layout::Layout(const Content &content, const QList<Span> &spans, qreal width) : _content(content), _spans(spans)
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
    const auto laidOut = [&toShown](int i) { return toShown.isEmpty() ? i : toShown[i]; };
    _layout.setText(shown);
    _layout.setFont(content.style.font);
    // The shaped glyphs stay with the lines: without them every paint of the row (each
    // frame a message arrives or the list scrolls) shapes its text again.
    _layout.setCacheEnabled(true);
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    _layout.setTextOption(opt);
    QList<QTextLayout::FormatRange> formats;
    for (const Span &s : spans) {
        const bool painted = s.mono || s.spoiler >= 0 || !s.link.isEmpty();
        if (painted && laidOut(s.end) > laidOut(s.start))
            _runs.append({laidOut(s.start), laidOut(s.end), !s.link.isEmpty(), s.mono, s.spoiler});
        // Links and spoilers keep a range of their own even when their font is the
        // text's: a range ends the text engine's item, so they shape as painted.
        const bool plain = !s.bold && !s.italic && !s.underline && !s.strike && !painted;
        if (plain && !hasPictograph(content.text, s.start, s.end))
            continue;
        appendRun(formats, content.text, s.start, s.end, formatOf(s, content), plain);
    }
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
    _width = w;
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
    // Every spoiler's blocks, whether it shows or not: revealing one only repaints.
    for (int i = 0; i < _layout.lineCount(); ++i) {
        const QTextLine line = _layout.lineAt(i);
        const int from = line.textStart(), to = line.textStart() + line.textLength();
        for (const Run &r : std::as_const(_runs)) {
            if (r.spoiler < 0)
                continue;
            const int lo = std::max(r.start, from), hi = std::min(r.end, to);
            if (lo >= hi)
                continue;
            const qreal x1 = line.cursorToX(lo), x2 = line.cursorToX(hi);
            _blocks.append({r.spoiler, QRectF(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height())});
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

void Layout::paint(QPainter &p, const QPointF &origin, const Ink &ink, const QSet<int> &revealed) const
{
    p.save();
    p.setPen(ink.text);
    if (_runs.isEmpty()) { // one colour: the text engine draws it as it is
        _layout.draw(&p, origin);
        p.restore();
        return;
    }
    QList<QRectF> hidden;
    for (const Block &b : _blocks)
        if (!revealed.contains(b.spoiler))
            hidden.append(b.rect.translated(origin));
    if (hidden.isEmpty()) {
        paintRuns(p, origin, ink, revealed);
    } else {
        QPainterPath open; // everything but the hidden runs, which odd-even filling leaves out
        open.setFillRule(Qt::OddEvenFill);
        open.addRect(QRectF(origin, _size).adjusted(-50, -50, 50, 50));
        for (const QRectF &r : std::as_const(hidden))
            open.addRect(r);
        p.save();
        p.setClipPath(open, Qt::IntersectClip);
        paintRuns(p, origin, ink, revealed);
        p.restore();
        const QColor block = theme::withOpacity(ink.text, kSpoilerOpacity);
        for (const QRectF &r : std::as_const(hidden))
            p.fillRect(r, block);
    }
    p.restore();
}

namespace {

// A line under or through the text, drawn after the line's glyphs as the text engine
// draws them: adjoining underlines share the lowest position and the thickest pen.
struct Stroke {
    qreal x1 = 0, x2 = 0, y = 0;
    QPen pen;
};

void drawStrokes(QPainter &p, QList<Stroke> &under, QList<Stroke> &through)
{
    for (qsizetype i = 0; i < under.size();) {
        qsizetype j = i + 1;
        qreal y = under[i].y, width = under[i].pen.widthF();
        for (; j < under.size() && qFuzzyCompare(under[j - 1].x2, under[j].x1); ++j) {
            y = std::max(y, under[j].y);
            width = std::max(width, under[j].pen.widthF());
        }
        for (; i < j; ++i) {
            under[i].y = y;
            under[i].pen.setWidthF(width);
        }
    }
    for (const QList<Stroke> *list : {&under, &through})
        for (const Stroke &s : *list) {
            p.setPen(s.pen);
            p.drawLine(QLineF(s.x1, s.y, s.x2, s.y));
        }
    under.clear();
    through.clear();
}

// The strokes of one piece of a line whose glyphs begin at `x`, `width` wide, on the
// baseline `y`, in the pen's colour and the thickness of its font.
void addStrokes(QList<Stroke> &under, QList<Stroke> &through, const QGlyphRun &g, const QColor &color, qreal x,
                qreal width, qreal y)
{
    const QRawFont font = g.rawFont();
    QPen pen(color);
    pen.setStyle(Qt::SolidLine);
    pen.setWidthF(font.lineThickness());
    pen.setCapStyle(Qt::FlatCap);
    const qreal x1 = std::floor(x), x2 = std::floor(x + width);
    if (g.underline()) {
        // Below the text by the font's offset rounded down the page, within its descent.
        const qreal offset = font.underlinePosition();
        qreal adjusted = std::ceil(offset) + 0.5;
        if (offset <= font.descent())
            adjusted = std::min(adjusted, font.descent() - 0.5);
        under.append({x1, x2, y + adjusted, pen});
    }
    if (g.strikeOut())
        through.append({x1, x2, y - font.ascent() / 3, pen});
}

} // namespace

// Line by line, each stretch of one colour: the code's fill first, then its glyphs in
// the pen of its colour, then the line's underlines and strike-throughs, piece by piece
// as the text engine draws its own items. Hidden spoilers draw nothing: colour glyphs
// ignore the pen.
void Layout::paintRuns(QPainter &p, const QPointF &origin, const Ink &ink, const QSet<int> &revealed) const
{
    const QColor link = ink.link.isValid() ? ink.link : ink.text;
    const QBrush fill(theme::withOpacity(ink.dark ? QColor(Qt::white) : QColor(Qt::black), kCodeFillOpacity));
    const QString &text = _layout.text();
    QList<Stroke> under, through;
    int first = 0; // the first run that may reach the line
    for (int i = 0; i < _layout.lineCount(); ++i) {
        const QTextLine line = _layout.lineAt(i);
        const int from = line.textStart();
        const int to = drawnEnd(text, from, from + line.textLength());
        // The text engine's own box of the line: QTextLine::height() is rounded up.
        const qreal top = origin.y() + line.y(), baseline = top + line.ascent();
        const qreal height = line.ascent() + line.descent();
        while (first < _runs.size() && _runs[first].end <= from)
            ++first;
        int next = first;
        for (int at = from; at < to;) {
            const Run *run = next < _runs.size() && _runs[next].start <= at ? &_runs[next] : nullptr;
            const int end = run ? std::min(run->end, to) : next < _runs.size() ? std::min(_runs[next].start, to) : to;
            if (run && run->end <= end)
                ++next;
            const int a = at;
            at = end;
            if (run && run->spoiler >= 0 && !revealed.contains(run->spoiler))
                continue;
            const bool mono = run && run->mono;
            if (mono) { // tabs have no glyphs but their fill
                for (int t = a; t < end; ++t) {
                    if (text[t] != u'\t')
                        continue;
                    int u = t;
                    while (u < end && text[u] == u'\t')
                        ++u;
                    const qreal x1 = line.cursorToX(t), x2 = line.cursorToX(u);
                    p.fillRect(QRectF(origin.x() + std::min(x1, x2), top, std::abs(x2 - x1), height).toAlignedRect(),
                               fill);
                    t = u;
                }
            }
            const QColor color = run && run->link ? link : ink.text;
            p.setPen(color);
            const QList<QGlyphRun> glyphs = line.glyphRuns(a, end - a);
            // A text item the font engine split between fallback fonts gives several runs
            // with the item's box; each covers its part of it.
            QRectF item;
            qreal partX = 0;
            for (qsizetype k = 0; k < glyphs.size(); ++k) {
                QGlyphRun g = glyphs[k];
                const QRectF box = g.boundingRect();
                const bool sameItem = k > 0 && box == item;
                if (!sameItem) {
                    item = box;
                    partX = box.x();
                    if (mono)
                        p.fillRect(QRectF(origin.x() + box.x(), top, box.width(), height).toAlignedRect(), fill);
                    p.setPen(color);
                }
                if (g.underline() || g.strikeOut()) {
                    const bool lastPart = k + 1 == glyphs.size() || glyphs[k + 1].boundingRect() != item;
                    const qreal partEnd = lastPart ? item.right() : glyphs[k + 1].positions().value(0).x();
                    addStrokes(under, through, g, color, origin.x() + partX, partEnd - partX, baseline);
                    partX = partEnd;
                    g.setUnderline(false);
                    g.setStrikeOut(false);
                }
                p.drawGlyphRun(origin, g);
            }
        }
        drawStrokes(p, under, through);
    }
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
    _given.reset();
    _content = content;
    _spans = buildSpans(_content.text, _content.entities);
    ++_builds;
    dropLayout();
}

void MessageText::setContent(std::shared_ptr<const Layout> layout, LinkFn onLink)
{
    _onLink = std::move(onLink);
    if (!layout || layout == _given)
        return;
    _given = std::move(layout);
    _content = _given->content();
    _spans = _given->spans();
    dropLayout();
}

void MessageText::setColors(const QColor &text, const QColor &link)
{
    if (text == _textColor && link == _linkColor)
        return;
    _textColor = text;
    _linkColor = link;
    update();
}

Ink MessageText::ink() const
{
    const QColors &c = QColors::of(this);
    Ink ink;
    ink.text = _textColor.isValid() ? _textColor : c.text;
    ink.link = _linkColor.isValid() ? _linkColor : ink.text;
    ink.dark = c.dark;
    return ink;
}

void MessageText::hideSpoilers()
{
    if (_revealed.isEmpty())
        return;
    _revealed.clear();
    update();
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
    if (_given && _given->serves(width))
        return *_given;
    if (!_layout || _layoutWidth != width) {
        _layout = std::make_unique<Layout>(_content, _spans, width);
        _layoutWidth = width;
        ++_layoutBuilds;
    }
    return *_layout;
}

QSize MessageText::sizeHint() const { return layoutFor(_maxWidth).size().toSize(); }

int MessageText::heightForWidth(int width) const { return int(layoutFor(std::min(width, _maxWidth)).size().height()); }

void MessageText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setClipRect(rect());
    layoutFor(std::min(width(), _maxWidth)).paint(p, QPointF(0, 0), ink(), _revealed);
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
        update();
        return;
    }
    if (_onLink) {
        const QString target = s->link;
        _onLink(target);
    }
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
    common::Request(context).start(nav::openLink(context, ui, target));
}

} // namespace message_text
