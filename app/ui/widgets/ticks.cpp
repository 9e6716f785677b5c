/*
 * Decides which mark an own message carries and paints it. ticksKind() reduces the message and its
 * chat to a TickKind; the icon name, the size and the colour are then each looked up from that
 * kind. The Ticks widget keeps the kind and not the message, so set() has to be called again when
 * the message or the chat's read marks change. The palette is read at each paint.
 */
#include "ticks.h"

#include "ui/icons.h"

#include <QPainter>

namespace shared {

TickKind ticksKind(const Message &m, const Chat &chat)
{
    // Failure is tested before the missing id, so a message that failed without ever getting an id
    // shows the error and not the clock.
    if (m.state == SendState::failed)
        return TickKind::Failed;
    if (m.id == 0)
        return TickKind::Pending;
    if (chat.isChannel())
        return TickKind::None;
    if (chat.isSaved())
        return TickKind::DoubleSaved;
    // One id covers everything up to it: with readOutboxMax at 50, message 50 is read and 51 is
    // not.
    if (chat.readOutboxMax >= m.id)
        return TickKind::DoubleRead;
    // Delivery marks count in private chats only.
    if (chat.type == u"private" && chat.deliveredMax >= m.id)
        return TickKind::DoubleDelivered;
    return TickKind::Single;
}

QString tickIcon(TickKind kind)
{
    switch (kind) {
    case TickKind::None:
        return {};
    case TickKind::Failed:
        return QStringLiteral("error");
    case TickKind::Pending:
        return QStringLiteral("schedule");
    case TickKind::Single:
        return QStringLiteral("done");
    case TickKind::DoubleDelivered:
    case TickKind::DoubleSaved:
    case TickKind::DoubleRead:
        return QStringLiteral("done_all");
    }
    return {};
}

qreal tickIconSize(TickKind kind, qreal size)
{
    if (kind == TickKind::None)
        return 0;
    return kind == TickKind::Pending ? size - 2 : size;
}

QColor tickColor(TickKind kind, const QColor &color, const QColors &c)
{
    switch (kind) {
    case TickKind::Failed:
        return c.danger;
    case TickKind::DoubleRead:
        return c.readTicks;
    default:
        return color;
    }
}

QSizeF ticksSize(TickKind kind, qreal size)
{
    const qreal s = tickIconSize(kind, size);
    return {s, s};
}

void paintTicks(QPainter &p, const QPointF &topLeft, TickKind kind, const QColor &color, qreal size, const QColors &c)
{
    if (kind == TickKind::None)
        return;
    const qreal s = tickIconSize(kind, size);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    icons::paint(p, QRectF(topLeft, QSizeF(s, s)), tickIcon(kind), tickColor(kind, color, c), s);
    p.restore();
}

Ticks::Ticks(const Message &message, const Chat &chat, const QColor &color, qreal size, QWidget *parent)
    : QWidget(parent), _color(color), _size(size)
{
    set(message, chat);
}

void Ticks::set(const Message &message, const Chat &chat)
{
    _kind = ticksKind(message, chat);
    // The kind decides the size: at 16 a pending mark takes 14 × 14 and a sent one 16 × 16.
    setFixedSize(sizeHint());
    update();
}

QSize Ticks::sizeHint() const { return ticksSize(_kind, _size).toSize(); }

void Ticks::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintTicks(p, QPointF(0, 0), _kind, _color, _size, QColors::of(this));
}

} // namespace shared
