#pragma once
// Short messages: the window's toast layer, one floating snack bar at a time, and the
// clipboard copy that tells the user with one.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace common {

// The window's message area: floating snack bars, one at a time.
class ToastHost : public QWidget {
    Q_OBJECT
public:
    explicit ToastHost(QWidget *parent = nullptr);
    void show(const QString &text);
    // The text shown now (empty when none), and the one waiting for it to leave.
    QString currentText() const;
    QString pendingText() const { return _pending ? *_pending : QString(); }
    // Where the shown bar is, in host coordinates; empty when none shows.
    QRect barGeometry() const;
    // The lowest edge bars may reach, in host coordinates (the top of an open bottom
    // sheet, whose rows a toast must not cover), asked at each placement; without it
    // the host's bottom edge.
    void setFloor(std::function<int()> floor);
    // Places the shown bar again: the floor has moved.
    void reposition();

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void present(const QString &text);
    void dismissCurrent();
    void place();

    class Bar;
    QPointer<Bar> _bar;
    std::optional<QString> _pending;
    std::function<int()> _floor;
};

void toast(const QWidget *context, const QString &text);

// Puts `text` on the clipboard and shows `message`, or "Copied".
void copyText(const QWidget *context, const QString &text, const QString &message = {});

} // namespace common
