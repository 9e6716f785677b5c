/*
 * Turns a stored wave text into levels and draws them as rounded bars, the played share in its own
 * colour. The levels from decode() reach the widget through Waveform::set(), and each repaint fits
 * them to the current width with barCount(), barLevel() and barRect(). A press or drag only
 * reports a fraction to the seek callback; the bars change when set() is called again.
 */
#include "waveform.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace waveform {
namespace {

constexpr int kMinBytes = 8;
constexpr int kFallbackLevels = 20;
constexpr int kFallbackSpan = 130, kFallbackFloor = 60;
constexpr qreal kBarWidth = 3, kBarStep = 5, kMinBar = 3, kBarRadius = 1.5;

// splitmix64: a fixed generator, so the fallback bars are the same with every standard
// library (their distributions differ).
quint64 next(quint64 &state)
{
    quint64 z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

} // namespace

QList<int> decode(const QString &wave, qint64 seed)
{
    if (!wave.isEmpty()) {
        // Malformed base64 makes the result false instead of a partial decode, so it ends in the
        // generated bars too.
        const auto bytes = QByteArray::fromBase64Encoding(wave.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (bytes && bytes.decoded.size() >= kMinBytes) {
            QList<int> out;
            out.reserve(bytes.decoded.size());
            // char may be signed; through quint8 the byte 0xFF reads as 255, not -1.
            for (char b : bytes.decoded)
                out.append(int(quint8(b)));
            return out;
        }
    }
    quint64 state = quint64(seed);
    QList<int> out;
    for (int i = 0; i < kFallbackLevels; ++i)
        out.append(int(next(state) % kFallbackSpan) + kFallbackFloor);
    return out;
}

// The 2 is the gap the last bar does not need: a width of 8 holds two bars (10 / 5), a width of 7
// one.
int barCount(qreal width) { return std::max(1, int(std::floor((width + 2) / kBarStep))); }

// Each bar gets at least one level, so few levels repeat over neighbouring bars: with 20 levels on
// 46 bars, bars 0 to 2 all show the first level. An empty list gives 0, which barRect() raises to
// the minimum height.
int barLevel(const QList<int> &levels, int i, int bars)
{
    const qint64 n = levels.size();
    const qint64 from = qint64(i) * n / bars;
    const qint64 to = std::min(n, std::max(from + 1, qint64(i + 1) * n / bars));
    int level = 0;
    for (qint64 k = from; k < to; ++k)
        level = std::max(level, levels[k]);
    return level;
}

QRectF barRect(int i, int level, qreal height)
{
    const qreal h = std::max(kMinBar, level / 255.0 * height);
    return QRectF(kBarStep * i, (height - h) / 2, kBarWidth, h);
}

void paint(QPainter &p, const QRectF &box, const QList<int> &levels, double fraction, const QColor &rest,
           const QColor &played)
{
    const int bars = barCount(box.width());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < bars; ++i) {
        // Judged at the bar's middle: of 46 bars, a fraction of 0.5 colours bars 0 to 22.
        const bool done = (i + 0.5) / bars <= fraction;
        p.setBrush(done ? played : rest);
        p.drawRoundedRect(barRect(i, barLevel(levels, i, bars), box.height()).translated(box.topLeft()), kBarRadius,
                          kBarRadius);
    }
    p.restore();
}

} // namespace waveform

Waveform::Waveform(QWidget *parent) : QWidget(parent) { setFixedHeight(int(waveform::kHeight)); }

void Waveform::set(const QList<int> &levels, double fraction, const QColor &rest, const QColor &played)
{
    if (levels == _levels && fraction == _fraction && rest == _rest && played == _played)
        return;
    _levels = levels;
    _fraction = fraction;
    _rest = rest;
    _played = played;
    update();
}

void Waveform::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    waveform::paint(p, QRectF(rect()), _levels, _fraction, _rest, _played);
}

void Waveform::seekAt(qreal x)
{
    if (_onSeek && width() > 0)
        _onSeek(x / width());
}

void Waveform::mousePressEvent(QMouseEvent *e)
{
    // Only the primary button seeks; a right click belongs to the message (its menu).
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    seekAt(e->position().x());
}

void Waveform::mouseMoveEvent(QMouseEvent *e)
{
    // A move event carries no button(), so the held ones are asked.
    if (e->buttons() & Qt::LeftButton)
        seekAt(e->position().x());
}
