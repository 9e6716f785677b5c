#pragma once
// The bar wave of a voice note: the levels from the stored wave text (or steady
// pseudo-random bars when it gives none), how they map onto bars, and their painting.

#include <QColor>
#include <QList>
#include <QRectF>
#include <QWidget>

#include <functional>

class QPainter;

namespace waveform {

inline constexpr qreal kHeight = 26;

// The levels of `wave` (base64 of at least 8 bytes), else 20 levels in 60..189 from a
// generator seeded with `seed`, the same on every platform.
QList<int> decode(const QString &wave, qint64 seed);
int barCount(qreal width);
// The level bar `i` of `bars` shows: the largest of its share of `levels`.
int barLevel(const QList<int> &levels, int i, int bars);
QRectF barRect(int i, int level, qreal height = kHeight);
void paint(QPainter &p, const QRectF &box, const QList<int> &levels, double fraction, const QColor &rest,
           const QColor &played);

} // namespace waveform

class Waveform : public QWidget {
    Q_OBJECT
public:
    explicit Waveform(QWidget *parent = nullptr);
    void set(const QList<int> &levels, double fraction, const QColor &rest, const QColor &played);
    // Called with the touched fraction on a press or a drag, when set.
    void setOnSeek(std::function<void(double)> onSeek) { _onSeek = std::move(onSeek); }
    double fraction() const { return _fraction; }
    QColor restColor() const { return _rest; }
    QColor playedColor() const { return _played; }

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;

private:
    void seekAt(qreal x);

    QList<int> _levels;
    double _fraction = 0;
    QColor _rest, _played;
    std::function<void(double)> _onSeek;
};
