#pragma once
// Pieces of the people picker: the floating extended button with an icon and a label,
// and the row of chips of the people selected so far.

#include "ui/ui_context.h"

#include <QAbstractButton>
#include <QHash>
#include <QList>
#include <QScrollArea>
#include <QString>

class QHBoxLayout;

namespace pickers {

// A floating pill in the accent colour: a forward arrow and a label.
class ExtendedFab : public QAbstractButton {
    Q_OBJECT
public:
    ExtendedFab(const QString &icon, const QString &label, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    QString _icon;
    bool _hover = false;
};

// One chip per selected person in selection order, scrolling sideways: the avatar at 26
// pixels, the name and a control that takes the person out again.
class SelectionChips : public QScrollArea {
    Q_OBJECT
public:
    explicit SelectionChips(const UiContext &ui, QWidget *parent = nullptr);
    // Adds chips for new ids at the end, drops those no longer selected, and refreshes
    // the names and photos of the rest; the row shows only while someone is selected.
    void setSelection(const QList<qint64> &ids);
    QList<qint64> shownIds() const;
    // The chip of a person, or null.
    QWidget *chipOf(qint64 id) const;

Q_SIGNALS:
    void removeRequested(qint64 userId);

protected:
    // The row scrolls only sideways: an ordinary wheel turn moves it too, so the first
    // chips and their remove controls stay reachable.
    void wheelEvent(QWheelEvent *e) override;

private:
    class Chip;
    UiContext _ui;
    QWidget *_inner;
    QHBoxLayout *_row;
    QHash<qint64, Chip *> _chips;
    QList<qint64> _order;
};

} // namespace pickers
