#pragma once
// The send-state mark of an own message: a clock, one or two ticks, or the error mark.

#include "core/models.h"
#include "ui/theme.h"

#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>

class QPainter;

namespace shared {

enum class TickKind {
    None,            // channel: no mark
    Failed,          // "error" in the danger colour
    Pending,         // "schedule", 2 smaller
    Single,          // "done"
    DoubleDelivered, // "done_all" in the given colour (private chats)
    DoubleSaved,     // "done_all" in the given colour (saved chat)
    DoubleRead,      // "done_all" in the read colour
};
// The mark of an own message, first match wins.
TickKind ticksKind(const Message &message, const Chat &chat);
QString tickIcon(TickKind kind);
qreal tickIconSize(TickKind kind, qreal size);
QColor tickColor(TickKind kind, const QColor &color, const QColors &c);
// The box the mark takes (none: 0 × 0).
QSizeF ticksSize(TickKind kind, qreal size);
void paintTicks(QPainter &p, const QPointF &topLeft, TickKind kind, const QColor &color, qreal size, const QColors &c);

class Ticks : public QWidget {
    Q_OBJECT
public:
    Ticks(const Message &message, const Chat &chat, const QColor &color, qreal size = 16, QWidget *parent = nullptr);
    void set(const Message &message, const Chat &chat);
    TickKind kind() const { return _kind; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    TickKind _kind = TickKind::None;
    QColor _color;
    qreal _size;
};

} // namespace shared
