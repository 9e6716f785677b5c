#pragma once
// What floats over the message list: the to-bottom button with its badge, the floating
// day label, and the overlay shown while files are dragged over the screen.

#include "ui/widgets/count_badge.h"

#include <QAbstractButton>
#include <QWidget>

class QVariantAnimation;

namespace conversation {

class DownButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kSize = 44;
    static constexpr int kInset = 12;
    explicit DownButton(int scaleMs, QWidget *parent = nullptr);
    // Scales in or out; hidden at scale 0.
    void setShown(bool on);
    bool shown() const { return _target > 0; }
    void setBadge(qint64 count);
    qint64 badge() const { return _badge; }
    // Places the button (and its badge) at the bottom right of `area`.
    void place(const QRect &area);
    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void applyScale(double s);
    double _scale = 0;
    double _target = 0;
    qint64 _badge = 0;
    int _scaleMs;
    QVariantAnimation *_anim;
    shared::CountBadge *_count;
};

class DayLabel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTop = 6;
    explicit DayLabel(int fadeMs, QWidget *parent = nullptr);
    void set(const QString &text, bool shown);
    QString text() const { return _text; }
    double opacity() const { return _opacity; }
    // Centred near the top of `area`.
    void place(const QRect &area);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString _text;
    double _opacity = 0;
    QVariantAnimation *_anim;
    QRect _area;
    double _target = 0;
};

class DropOverlay : public QWidget {
    Q_OBJECT
public:
    explicit DropOverlay(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *) override;
};

} // namespace conversation
