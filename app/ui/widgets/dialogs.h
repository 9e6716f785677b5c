#pragma once
// Asking the user first, and running server actions so that any failure becomes a toast.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>

namespace common {

struct ConfirmOptions {
    QString text;             // optional explanation
    QWidget *extra = nullptr; // optional view under it (a check-box row)
    bool danger = false;      // the confirming button in the danger colour
};
// True only when the confirming button was pressed; the barrier, Escape and "Cancel" give false.
void confirmThen(QWidget *context, const QString &actionLabel, const QString &title, ConfirmOptions options,
                 std::function<void(bool)> done);
QCoro::Task<bool> confirm(QWidget *context, const QString &actionLabel, const QString &title,
                          ConfirmOptions options = {});

// Whether a view that started an action is still in place: not deleted (a null view is
// gone) and no route holding it has closed. A page covered by another page, or in a
// hidden window, is hidden but still in place.
bool viewAlive(const QWidget *view);
// In place and visible too.
bool viewVisible(const QWidget *view);

// Runs `action`; true when it completed. Any error becomes a toast of its text (unless
// the view of `context` has gone meanwhile) and false. Never rethrows.
QCoro::Task<bool> guard(QWidget *context, std::function<QCoro::Task<void>()> action);
QCoro::Task<bool> guard(QWidget *context, QCoro::Task<void> task);

// The text form of an error for the user.
QString errorText(std::exception_ptr e);

namespace detail {
// What guard and Request share: awaits `task`; true when it completed. A failure becomes a
// toast of its text while `shown(view)` holds, and one that is neither a server's refusal
// nor a cancel is logged under `logTag` when there is one.
QCoro::Task<bool> runShowingError(QPointer<QWidget> view, QCoro::Task<void> task, bool (*shown)(const QWidget *),
                                  QString logTag);
} // namespace detail

} // namespace common
