#pragma once
// The unread counter: a pill with the count, grey for a muted chat, or a plain dot for a
// chat marked unread.

#include "ui/theme.h"

#include <QPointF>
#include <QSizeF>
#include <QWidget>

class QPainter;

namespace shared {

struct BadgeSpec {
    qint64 count = 0;
    bool muted = false;
    bool dotOnly = false;
    bool operator==(const BadgeSpec &) const = default;
};
QSizeF badgeSize(const BadgeSpec &spec);
// Paints the badge with its top-left at `topLeft`.
void paintBadge(QPainter &p, const QPointF &topLeft, const BadgeSpec &spec, const QColors &c);

class CountBadge : public QWidget {
    Q_OBJECT
public:
    explicit CountBadge(const BadgeSpec &spec = {}, QWidget *parent = nullptr);
    void setSpec(const BadgeSpec &spec);
    const BadgeSpec &spec() const { return _spec; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    BadgeSpec _spec;
};

} // namespace shared
