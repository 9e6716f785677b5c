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

class SectionTitle : public QWidget {
    Q_OBJECT
public:
    explicit SectionTitle(const QString &text, QWidget *parent = nullptr);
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
    QString _text;
};

class SectionHint : public QWidget {
    Q_OBJECT
public:
    explicit SectionHint(const QString &text, QWidget *parent = nullptr);
    QString text() const { return _text; }
    void setText(const QString &text);
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    TextBlock block() const;
    QString _text;
};

} // namespace shared
