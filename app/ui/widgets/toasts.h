#pragma once
// Short messages: the window's toast layer, one floating snack bar at a time, and the
// clipboard copy that tells the user with one.

#include <QPointer>
#include <QString>
#include <QWidget>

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

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void present(const QString &text);
    void dismissCurrent();
    void place();

    class Bar;
    QPointer<Bar> _bar;
    std::optional<QString> _pending;
};

void toast(const QWidget *context, const QString &text);

// Puts `text` on the clipboard and shows `message`, or "Copied".
void copyText(const QWidget *context, const QString &text, const QString &message = {});

} // namespace common
