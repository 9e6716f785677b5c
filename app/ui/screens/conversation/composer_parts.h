#pragma once
// The composer's small views: the reply or edit bar above the field and the round
// action button.

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QWidget>

class QVariantAnimation;

namespace common {
class IconButton;
}

namespace composer {

// The bar over the field while a message is edited or answered: icon, accent stripe,
// title and one line of text, and a close button ("Cancel").
class ContextBar : public QWidget {
    Q_OBJECT
public:
    explicit ContextBar(QWidget *parent = nullptr);
    void set(const QString &icon, const QString &title, const QString &text);
    QString title() const { return _title; }
    QString text() const { return _text; }
    QString iconName() const { return _icon; }
    common::IconButton *closeButton() const { return _close; }
    QSize sizeHint() const override { return {320, kHeight}; }

    static constexpr int kHeight = 50;

Q_SIGNALS:
    void closeClicked();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString _icon;
    QString _title;
    QString _text;
    common::IconButton *_close;
};

// The 46 px round button that saves, sends or records, scaling in on a change of kind.
class ActionButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kScaleMs = 140;

    explicit ActionButton(QWidget *parent = nullptr);
    // "save", "send" or "mic"; a change runs the scale animation.
    void setKind(const QString &kind);
    QString kind() const { return _kind; }
    QSize sizeHint() const override { return {46, 46}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString _kind;
    qreal _scale = 1;
    QVariantAnimation *_anim;
};

} // namespace composer
