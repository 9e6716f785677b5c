#pragma once
// The text of a message with its formatting, found links and spoilers: a layout that
// paints and hit-tests itself (shared by the bubble's widgets and any painter) and the
// MessageText widget around it. The layout holds no colour: what it is painted in, and
// which spoilers are revealed, come with each paint, so a theme change or a reveal
// repaints the text as it was measured.

#include "core/models.h"
#include "ui/widgets/message_spans.h"
#include "ui/widgets/plain_preview.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QSet>
#include <QString>
#include <QTextLayout>
#include <QWidget>

#include <functional>
#include <memory>

class QPainter;
struct UiContext;

namespace message_text {

struct TextStyle {
    QFont font;
    qreal lineHeight = 1.3; // baseline distance as a factor of the font size
    bool operator==(const TextStyle &) const = default;
};

// What the text is laid out from: nothing here is a colour.
struct Content {
    QString text;
    QList<Entity> entities;
    TextStyle style;
    qreal trailingGap = 0; // room kept after the last character for the time line
    bool operator==(const Content &) const = default;
};

// The colours a layout is painted in.
struct Ink {
    QColor text;
    QColor link;       // invalid: the text's
    bool dark = false; // code's fill is light on a dark palette, dark on a light one
    bool operator==(const Ink &) const = default;
};

// The family list of code and pre: Consolas, then the system's fixed-pitch family.
QStringList monoFamilies();

// One content laid out at one width.
class Layout {
public:
    Layout(const Content &content, const QList<Span> &spans, qreal width);
    const Content &content() const { return _content; }
    const QList<Span> &spans() const { return _spans; }
    QSizeF size() const { return _size; }
    // Whether painting at `width` shows what laying out at it again would: anywhere from
    // the text's width to the width it was laid out at, the lines break alike.
    bool serves(qreal width) const { return width >= _size.width() && width <= _width; }
    int lineCount() const { return _layout.lineCount(); }
    // The last line's right edge, the gap not counted.
    qreal lastLineWidth() const;
    // The spoilers whose keys are not in `revealed` are painted as blocks.
    void paint(QPainter &p, const QPointF &origin, const Ink &ink, const QSet<int> &revealed = {}) const;
    // The run under `pos` (layout coordinates), or null.
    const Span *spanAt(const QPointF &pos) const;

private:
    // A run painted otherwise than plain text, in laid-out indexes.
    struct Run {
        int start = 0, end = 0;
        bool link = false;
        bool mono = false;
        int spoiler = -1;
    };
    struct Block {
        int spoiler = -1;
        QRectF rect; // in layout coordinates
    };
    void paintRuns(QPainter &p, const QPointF &origin, const Ink &ink, const QSet<int> &revealed) const;

    Content _content;
    QList<Span> _spans;
    QTextLayout _layout;
    qreal _lineStep = 0;
    qreal _width = 0;
    QList<Run> _runs;     // links, code and spoilers, in text order
    QList<Block> _blocks; // each spoiler's pieces, line by line
    QList<int> _toText;   // laid-out index to text index, when emoji::forLayout left some out
    QSizeF _size;
};

// Whether tapping the run does something: a hidden spoiler reveals, a link follows.
bool reactsToTap(const Span &span, const QSet<int> &revealed);

class MessageText : public QWidget {
    Q_OBJECT
public:
    using LinkFn = std::function<void(const QString &target)>;
    explicit MessageText(QWidget *parent = nullptr);

    // The spans are kept when the content is equal; the revealed spoilers always are.
    void setContent(const Content &content, LinkFn onLink = {});
    // A layout made elsewhere (the row's measuring) painted as it is wherever it serves.
    void setContent(std::shared_ptr<const Layout> layout, LinkFn onLink = {});
    const Content &content() const { return _content; }
    // Invalid colours are the palette's text colour; a change repaints, it lays nothing out.
    void setColors(const QColor &text, const QColor &link);
    Ink ink() const;
    int layoutBuilds() const { return _layoutBuilds; }
    const QList<Span> &spans() const { return _spans; }
    const QSet<int> &revealed() const { return _revealed; }
    // The view starts over for another message: every spoiler hidden again.
    void hideSpoilers();
    int spanBuilds() const { return _builds; }
    // The width the text may take; the widget is as wide as its longest line within it.
    void setMaxWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    const Layout &layoutFor(qreal width) const;

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void leaveEvent(QEvent *) override;

private:
    void dropLayout();

    Content _content;
    LinkFn _onLink;
    QList<Span> _spans;
    QSet<int> _revealed;
    QColor _textColor, _linkColor;
    int _builds = 0;
    mutable int _layoutBuilds = 0;
    int _maxWidth = 100000;
    std::shared_ptr<const Layout> _given;
    mutable std::unique_ptr<Layout> _layout;
    mutable qreal _layoutWidth = -1;
};

// A tapped message link: web, mail and the app's own links go to nav::openLink; any
// other target only says "Could not open the link".
void openMessageLink(QWidget *context, const UiContext &ui, const QString &target);

} // namespace message_text
