#pragma once
// The animated change between themes: a picture of the window as it looked is laid over
// the repainted window and fades out, so the new colours blend in instead of jumping.

#include <QPixmap>
#include <QWidget>

class QVariantAnimation;

namespace shell {

class ThemeFade : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 200;

    // Covers `window` (the root view) from now on; shows nothing until a change.
    explicit ThemeFade(QWidget *window);

    // Takes the picture of the window before the new colours are applied.
    void capture();
    // Fades the picture out over the repainted window; nothing without a picture.
    void start();
    bool running() const;
    qreal opacity() const { return _opacity; }

protected:
    void paintEvent(QPaintEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void finish();

    QPixmap _old;
    qreal _opacity = 0;
    QVariantAnimation *_animation;
};

} // namespace shell
