#pragma once
// A text shown as a QR code on a white rounded card: soft-cornered modules, finder
// patterns drawn as rings with a centre square.

#include <QColor>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QPainter;
class QRectF;

namespace qrcodegen {
class QrCode;
}

namespace qr {

// The symbol for the whole UTF-8 bytes of `text` at error-correction level M exactly
// (never raised to a higher level that would fit), in the smallest version that holds
// it; nothing when the text does not fit version 40.
std::shared_ptr<const qrcodegen::QrCode> encode(const QString &text);

// Draws the symbol's modules and eyes into `canvas` (the area inside the quiet zone).
void paintSymbol(QPainter &p, const QRectF &canvas, const qrcodegen::QrCode &symbol, const QColor &color);
// Draws the whole view: the white square of side `side` at `topLeft`, its quiet zone and
// the symbol when there is one.
void paintView(QPainter &p, const QPointF &topLeft, qreal side, const qrcodegen::QrCode *symbol, const QColor &color);

} // namespace qr

class QrView : public QWidget {
    Q_OBJECT
public:
    explicit QrView(const QString &data = {}, qreal size = 220, const QColor &color = QColor::fromRgba(0xFF111113),
                    QWidget *parent = nullptr);

    void setData(const QString &data);
    QString data() const { return _data; }
    void setSide(qreal size);
    qreal side() const { return _size; }
    void setColor(const QColor &color);
    QColor color() const { return _color; }
    // The encoded symbol, null when the text did not fit.
    const qrcodegen::QrCode *symbol() const { return _symbol.get(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString _data;
    qreal _size;
    QColor _color;
    std::shared_ptr<const qrcodegen::QrCode> _symbol;
    bool _encoded = false;
};
