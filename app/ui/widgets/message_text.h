#pragma once
// The text of a message with its formatting, found links and spoilers: a layout that
// paints and hit-tests itself (shared by the bubble's widgets and any painter) and the
// MessageText widget around it.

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
    QColor color;           // invalid: the palette's text colour
    qreal lineHeight = 1.3; // baseline distance as a factor of the font size
    bool operator==(const TextStyle &) const = default;
};

struct Content {
    QString text;
    QList<Entity> entities;
    TextStyle style;
    QColor linkColor;
    qreal trailingGap = 0; // room kept after the last character for the time line
    bool operator==(const Content &) const = default;
};

// The family list of code and pre: Consolas, then the system's fixed-pitch family.
QStringList monoFamilies();

// One content laid out at one width in one palette, with the spoilers revealed so far.
class Layout {
public:
    Layout(const Content &content, const QList<Span> &spans, const QSet<int> &revealed, bool dark,
           const QColor &textColor, qreal width);
    QSizeF size() const { return _size; }
    int lineCount() const { return _layout.lineCount(); }
    // The last line's right edge, the gap not counted.
    qreal lastLineWidth() const;
    void paint(QPainter &p, const QPointF &origin) const;
    // The run under `pos` (layout coordinates), or null.
    const Span *spanAt(const QPointF &pos) const;

private:
    QList<Span> _spans;
    QTextLayout _layout;
    qreal _lineStep = 0;
    QColor _textColor;   // of the runs without a format of their own
    QColor _spoilerColor;
    QList<QRectF> _hidden; // the blocks of hidden spoilers, in layout coordinates
    QList<int> _toText; // laid-out index to text index, when emoji::forLayout left some out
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
    const Content &content() const { return _content; }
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
    void changeEvent(QEvent *e) override;
    void leaveEvent(QEvent *) override;

private:
    void dropLayout();

    Content _content;
    LinkFn _onLink;
    QList<Span> _spans;
    QSet<int> _revealed;
    int _builds = 0;
    int _maxWidth = 100000;
    mutable std::unique_ptr<Layout> _layout;
    mutable qreal _layoutWidth = -1;
};

// A tapped message link: web, mail and the app's own links go to nav::openLink; any
// other target only says "Could not open the link".
void openMessageLink(QWidget *context, const UiContext &ui, const QString &target);

} // namespace message_text
