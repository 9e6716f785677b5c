#pragma once
// The rounded search input of the chat list, the new-chat page and the pickers: a
// magnifier at its start, a clear cross at its end while it holds text, no border in any
// state. Only the user's edits are reported (and "" when the cross is pressed): text set
// by the program is not, so a screen can clear the field without starting a search.

#include <QString>
#include <QWidget>

class QLineEdit;
class QAbstractButton;

namespace common {

class SearchField : public QWidget {
    Q_OBJECT
public:
    explicit SearchField(const QString &hint, QWidget *parent = nullptr);

    QString text() const;
    // Sets the text without reporting it.
    void setText(const QString &text);
    QLineEdit *lineEdit() const { return _edit; }
    QAbstractButton *clearButton() const { return _clear; }
    // Takes the focus when first shown.
    void setAutofocus(bool on) { _autofocus = on; }

    QSize sizeHint() const override;
    static constexpr int height = 42;

Q_SIGNALS:
    // Every edit by the user with the full text, and "" when the clear button is pressed.
    void changed(const QString &text);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    void syncClear();
    QLineEdit *_edit;
    QAbstractButton *_clear;
    bool _autofocus = false;
    bool _shownOnce = false;
};

} // namespace common
