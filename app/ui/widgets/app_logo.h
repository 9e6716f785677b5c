#pragma once
// The product logo: a rounded accent square with a white ring and dot.

#include <QColor>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace shared {

void paintLogo(QPainter &p, const QRectF &square, const QColor &color);

class AppLogo : public QWidget {
    Q_OBJECT
public:
    explicit AppLogo(qreal size = 96, QWidget *parent = nullptr);
    qreal side() const { return _size; }
    // Painted at this opacity (the empty right pane shows it at 90 % in the dark palette).
    void setOpacity(qreal opacity);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    qreal _size;
    qreal _opacity = 1;
};

} // namespace shared
