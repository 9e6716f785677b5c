#pragma once
// The controls the settings pages are made of: the switch row, the joined segments, and
// the scrolling column under a page bar.

#include "ui/theme.h"

#include <QAbstractButton>
#include <QString>
#include <QStringList>
#include <QWidget>

class QVBoxLayout;

namespace common {
class PageBar;
}

namespace settings {

// A title, an optional second line and a switch at the right end. A tap asks for the
// other position through toggleRequested(); the row shows what setChecked() says, so a
// page can keep the switch where it is until the change has taken effect.
class SwitchRow : public QAbstractButton {
    Q_OBJECT
public:
    SwitchRow(const QString &objectName, QWidget *parent = nullptr);
    void setTexts(const QString &title, const QString &subtitle = {});
    QString title() const { return _title; }
    QString subtitle() const { return _subtitle; }
    void setOn(bool on);
    bool isOn() const { return _on; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

Q_SIGNALS:
    void toggleRequested(bool wanted);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString _title;
    QString _subtitle;
    bool _on = false;
};

// Joined segments of which exactly one is selected; a tap on another one asks for it.
class Segments : public QWidget {
    Q_OBJECT
public:
    explicit Segments(QWidget *parent = nullptr);
    void setLabels(const QStringList &labels);
    QStringList labels() const { return _labels; }
    void setSelected(int index);
    int selected() const { return _selected; }
    QRectF segmentRect(int index) const;
    QSize sizeHint() const override;

Q_SIGNALS:
    void chosen(int index);

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    QStringList _labels;
    int _selected = 0;
};

// A page on the surface colour: its bar with `title`, and under it a scrolling column
// into which the page adds its rows.
struct PageColumn {
    common::PageBar *bar = nullptr;
    QVBoxLayout *column = nullptr;
};
PageColumn pageColumn(QWidget *page, const QString &title, const QList<QWidget *> &actions = {});

// A page widget that fills itself with the surface colour.
class SurfacePage : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override;
};

} // namespace settings
