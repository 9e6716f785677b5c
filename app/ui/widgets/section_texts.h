#pragma once
// The heading of a list section and the explanatory line under it.

#include "ui/widgets/text_block.h"

#include <QString>
#include <QWidget>

class QPainter;

namespace shared {

// The heading as list delegates paint it: its height at a row width, and the paint into
// a row's rectangle (20 above, 8 below, 20 at each side; the accent colour).
qreal sectionTitleHeight(const QString &text, qreal width);
void paintSectionTitle(QPainter &p, const QRectF &row, const QString &text, const QColor &color);

// A heading (the accent colour, as delegates paint it) or a hint (smaller, in the
// secondary colour, wrapping under the rows it explains).
class SectionText : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Title, Hint };

    SectionText(Kind kind, const QString &text, QWidget *parent = nullptr);
    static SectionText *title(const QString &text) { return new SectionText(Kind::Title, text); }
    static SectionText *hint(const QString &text) { return new SectionText(Kind::Hint, text); }

    Kind kind() const { return _kind; }
    QString text() const { return _text; }
    // A new text in place (the language changed).
    void setText(const QString &text);
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    TextBlock block() const;
    Kind _kind;
    QString _text;
};

} // namespace shared
