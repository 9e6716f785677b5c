#pragma once
// The small controls the shared views and screens build with: the round icon button, the
// palette-coloured label, the flat text button and the username field's decoration.

#include "ui/theme.h"

#include <QAbstractButton>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>

class QLineEdit;
class QScrollArea;

namespace common {

// A round icon button with a hover highlight, for bars and rows.
class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    IconButton(const QString &icon, const QString &tooltip = {}, QWidget *parent = nullptr);
    void setIconName(const QString &name);
    QString iconName() const { return _icon; }
    // The icon's colour from the palette at paint time (default: the secondary text colour).
    void setIconRole(std::function<QColor(const QColors &)> role)
    {
        _role = std::move(role);
        update();
    }
    // The icon's side in logical pixels (default 24).
    void setIconPx(int px)
    {
        _iconPx = px;
        update();
    }
    int iconPx() const { return _iconPx; }
    QSize sizeHint() const override { return {48, 48}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    QString _icon;
    std::function<QColor(const QColors &)> _role;
    int _iconPx = 24;
    bool _hover = false;
};

// A plain-text label whose colour comes from the palette at paint time, so it follows
// theme changes. Outside text is never interpreted as markup.
class Label : public QLabel {
    Q_OBJECT
public:
    Label(const QString &text, const QFont &font, std::function<QColor(const QColors &)> role,
          QWidget *parent = nullptr);
    void setRole(std::function<QColor(const QColors &)> role);
    // One line cut with an ellipsis at whatever width the layout gives the label, which
    // may then shrink below its text.
    void setElided(bool on);
    // The text as painted: cut to the width when elided.
    QString shownText() const;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    std::function<QColor(const QColors &)> _role;
    bool _elided = false;
};

// One line of a text that may be longer than the room it gets: cut with an ellipsis to
// the width it has, and cut again whenever that width changes. Line breaks in the text
// show as blanks. Its size hints ask for the whole text but accept any width.
class ElidedLabel : public Label {
    Q_OBJECT
public:
    ElidedLabel(const QFont &font, std::function<QColor(const QColors &)> role, QWidget *parent = nullptr);
    void setFullText(const QString &text);
    QString fullText() const { return _full; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void fit();
    QString _full;
};

// A flat text button (the dialogs' "Cancel" and action buttons) whose label colour is
// read from the palette at paint time.
class TextButton : public QAbstractButton {
    Q_OBJECT
public:
    // OnDark: white whatever the theme, for controls over a dark picture (the media viewer).
    enum class Role { Accent, Secondary, Danger, Text, OnDark };
    TextButton(const QString &label, Role role = Role::Accent, QWidget *parent = nullptr);
    void setRole(Role role)
    {
        _role = role;
        update();
    }
    Role role() const { return _role; }
    QColor labelColor() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    Role _role;
    bool _hover = false;
};

// A vertical scroll area around `content` that shows what is behind it: no frame, no
// fill of its own in either theme, the content as wide as the area.
QScrollArea *plainScrollArea(QWidget *content);
// A plain scroll area as tall as its content, so that a dialog
// or a sheet sizes itself to a list and scrolls only when the window is too small for it.
QScrollArea *fitScrollArea(QWidget *content);

// A username field: the hint, an "@" prefix before the text, no length counter.
void usernameDecoration(QLineEdit *field, const QString &hint);

// Focus that came from the keyboard (Tab): shown as a highlight; focus given on show or
// by a click is not.
inline bool keyboardFocused(const QWidget *w)
{
    return w && w->hasFocus() && w->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

} // namespace common
