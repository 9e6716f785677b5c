#pragma once
// Small painted pieces of the chat list screen: the narrow title with its cross-fade,
// the progress ring, the wide layout's connection strip and the floating button.

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class QVariantAnimation;
struct QColors;

namespace chats {

inline constexpr int kTitleFadeMs = 180;

// The connection label as the narrow title: 21 pixels, bold, letter spacing -0.4. A new
// text cross-fades with the old one over `fadeMs` when asked to, else replaces it.
class FadingTitle : public QWidget {
    Q_OBJECT
public:
    explicit FadingTitle(QWidget *parent = nullptr);
    void setText(const QString &text, bool fade);
    QString text() const { return _text; }
    bool fading() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString _text;
    QString _old;
    qreal _t = 1;
    QVariantAnimation *_anim;
};

// A spinning arc.
class ProgressRing : public QWidget {
    Q_OBJECT
public:
    ProgressRing(qreal diameter, qreal stroke, std::function<QColor(const QColors &)> color, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    qreal _d, _stroke;
    std::function<QColor(const QColors &)> _color;
    qreal _angle = 0;
    QVariantAnimation *_spin;
};

// The wide layout's strip while the connection is not online.
class StatusStrip : public QWidget {
    Q_OBJECT
public:
    explicit StatusStrip(QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return _text; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    QString _text;
    ProgressRing *_ring;
};

// The floating "New message" button of the narrow layout.
class NewMessageButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit NewMessageButton(QWidget *parent = nullptr);
    QSize sizeHint() const override { return {56, 56}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    bool _hover = false;
};

} // namespace chats
