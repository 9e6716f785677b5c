#pragma once
// The reaction chips under a message: emoji and count, the user's own filled, flowing in
// lines; a tap toggles the reaction through the callback.

#include "core/models.h"
#include "ui/theme.h"

#include <QHash>
#include <QList>
#include <QVariantAnimation>
#include <QRectF>
#include <QWidget>

#include <functional>

namespace reaction_chips {

struct ChipColors {
    QColor fill;
    QColor count;
    bool operator==(const ChipColors &) const = default;
};
ChipColors colors(const QColors &c, bool out, bool me);

struct Flow {
    QList<QRectF> chips;
    QSizeF size;
};
// Places chips of `sizes` in lines of at most `width`, 5 apart each way and centred in
// their line; a trailing gap above 0 follows the last chip like one more chip.
Flow flow(const QList<QSizeF> &sizes, qreal width, qreal trailingGap);
// The resting size of each chip (no animation running).
QList<QSizeF> chipSizes(const QList<Reaction> &reactions);

} // namespace reaction_chips

class ReactionChips : public QWidget {
    Q_OBJECT
public:
    ReactionChips(QList<Reaction> reactions, bool out, std::function<void(const QString &)> onReact,
                  qreal trailingGap = 0, QWidget *parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    void setMaxWidth(int w);
    // New counts or own marks: fills and sizes move to the new ones over 150 ms.
    void setReactions(QList<Reaction> reactions);
    // Where the animation is, 0 to 1 (1 when none runs).
    double animationProgress() const { return _t; }
    // Where each chip is at the current width.
    QList<QRectF> chipRects() const;

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    QList<QSizeF> chipSizes() const;
    QList<QSizeF> targetSizes() const;

    struct Before {
        QColor fill;
        QSizeF size;
    };
    QHash<QString, Before> _before; // by emoji, while animating
    double _t = 1;
    QVariantAnimation *_anim = nullptr;
    QList<Reaction> _reactions;
    bool _out;
    std::function<void(const QString &)> _onReact;
    qreal _gap;
    int _maxWidth = 400;
};
