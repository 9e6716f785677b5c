#pragma once
// Asking the user first, and running server actions so that any failure becomes a toast.

#include <QCoro/QCoroTask>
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

// Runs `action`; true when it completed. Any error becomes a toast of its text (unless
// the view of `context` has gone meanwhile) and false. Never rethrows.
QCoro::Task<bool> guard(QWidget *context, std::function<QCoro::Task<void>()> action);
QCoro::Task<bool> guard(QWidget *context, QCoro::Task<void> task);

// The text form of an error for the user.
QString errorText(std::exception_ptr e);

} // namespace common
