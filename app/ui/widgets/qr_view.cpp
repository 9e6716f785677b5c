#include "qr_view.h"

#include <QPainter>
#include <QPainterPath>

#include <qrcodegen.hpp>

#include <cmath>
#include <cstdint>
#include <vector>

namespace qr {

std::shared_ptr<const qrcodegen::QrCode> encode(const QString &text)
{
    try {
        const QByteArray utf8 = text.toUtf8();
        // The library's segment choice reads a C string and would stop at a NUL; such a
        // text goes whole as one byte segment. Every other text keeps the library's
        // choice (numeric and alphanumeric segments fit smaller versions).
        const std::vector<qrcodegen::QrSegment> segs = utf8.contains('\0')
                ? std::vector<qrcodegen::QrSegment>{qrcodegen::QrSegment::makeBytes(
                        std::vector<std::uint8_t>(utf8.cbegin(), utf8.cend()))}
                : qrcodegen::QrSegment::makeSegments(utf8.constData());
        // boostEcl off: the library would otherwise raise the level above M when it fits.
        return std::make_shared<const qrcodegen::QrCode>(
                qrcodegen::QrCode::encodeSegments(segs, qrcodegen::QrCode::Ecc::MEDIUM, 1, 40, -1, false));
    } catch (...) {
        // Too long for version 40 at M (data_too_long), or anything else the encoder
        // rejects: the view stays an empty square.
        return nullptr;
    }
}

void paintSymbol(QPainter &p, const QRectF &canvas, const qrcodegen::QrCode &symbol, const QColor &color)
{
    const int n = symbol.getSize();
    if (n <= 0)
        return;
    const qreal a = canvas.width() / n;
    const qreal ox = canvas.x(), oy = canvas.y();
    auto inFinder = [n](int i, int j) { return (i < 7 && j < 7) || (i < 7 && j >= n - 7) || (i >= n - 7 && j < 7); };
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    QPainterPath modules;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            // getModule takes (x, y): column first.
            if (!symbol.getModule(j, i) || inFinder(i, j))
                continue;
            modules.addRoundedRect(QRectF(ox + j * a + 0.06 * a, oy + i * a + 0.06 * a, 0.88 * a, 0.88 * a), 0.32 * a,
                                   0.32 * a);
        }
    }
    modules.setFillRule(Qt::WindingFill);
    p.drawPath(modules);
    const QPointF eyes[] = {{0, 0}, {(n - 7) * a, 0}, {0, (n - 7) * a}};
    for (const QPointF &e : eyes) {
        const qreal x = ox + e.x(), y = oy + e.y();
        QPainterPath ring;
        ring.setFillRule(Qt::OddEvenFill);
        ring.addRoundedRect(QRectF(x, y, 7 * a, 7 * a), 2 * a, 2 * a);
        ring.addRoundedRect(QRectF(x + a, y + a, 5 * a, 5 * a), 1.3 * a, 1.3 * a);
        p.drawPath(ring);
        QPainterPath centre;
        centre.addRoundedRect(QRectF(x + 2 * a, y + 2 * a, 3 * a, 3 * a), 0.9 * a, 0.9 * a);
        p.drawPath(centre);
    }
    p.restore();
}

void paintView(QPainter &p, const QPointF &topLeft, qreal side, const qrcodegen::QrCode *symbol, const QColor &color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(topLeft, QSizeF(side, side)), 0.09 * side, 0.09 * side);
    p.restore();
    if (symbol) {
        const qreal margin = 0.07 * side;
        paintSymbol(p, QRectF(topLeft.x() + margin, topLeft.y() + margin, 0.86 * side, 0.86 * side), *symbol, color);
    }
}

} // namespace qr

QrView::QrView(const QString &data, qreal size, const QColor &color, QWidget *parent)
    : QWidget(parent), _size(size), _color(color)
{
    setData(data);
    setFixedSize(sizeHint());
}

void QrView::setData(const QString &data)
{
    if (_encoded && data == _data)
        return;
    _encoded = true;
    _data = data;
    _symbol = qr::encode(data);
    update();
}

void QrView::setSide(qreal size)
{
    _size = size;
    setFixedSize(sizeHint());
    update();
}

void QrView::setColor(const QColor &color)
{
    if (color == _color)
        return;
    _color = color;
    update();
}

QSize QrView::sizeHint() const
{
    const int s = int(std::ceil(_size));
    return {s, s};
}

void QrView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    qr::paintView(p, QPointF(0, 0), _size, _symbol.get(), _color);
}
