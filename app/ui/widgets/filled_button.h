#pragma once
// Two small controls of the start and welcome pages: the circular progress spinner and
// the filled button (accent fill, its label or a spinner while busy).

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class QTimer;
struct QColors;

namespace common {

class Spinner : public QWidget {
    Q_OBJECT
public:
    // The arc's colour is read from the palette at paint time.
    explicit Spinner(int size, std::function<QColor(const QColors &)> role = {}, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {_size, _size}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    int _size;
    int _angle = 0;
    std::function<QColor(const QColors &)> _role;
    QTimer *_timer;
};

class FilledButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit FilledButton(const QString &label, QWidget *parent = nullptr);
    // While busy the label gives way to a small white spinner and the button is disabled.
    void setBusy(bool busy);
    bool busy() const { return _busy; }
    // An icon (by name) before the label.
    void setIconName(const QString &name);
    QString iconName() const { return _icon; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    bool _busy = false;
    QString _icon;
    Spinner *_spinner;
};

} // namespace common
