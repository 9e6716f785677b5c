#pragma once
// The page the shell shows until the client is logged in: the logo and the product name
// with a spinner, or, after a failed start, the fixed error texts and "Try again".

#include "ui/ui_context.h"

#include <QPointer>
#include <QWidget>

class QClient;
class QLabel;
class QAbstractButton;

namespace common {
class FilledButton;
class Spinner;
} // namespace common

namespace shell {

class StartupScreen : public QWidget {
    Q_OBJECT
public:
    explicit StartupScreen(UiContext ctx, QWidget *parent = nullptr);

    // Re-reads the client's start error.
    void refresh();
    bool showsError() const;
    QAbstractButton *retryButton() const { return _retry; }

private:
    UiContext _ctx;
    common::Spinner *_spinner;
    QWidget *_error;
    QAbstractButton *_retry;
};

} // namespace shell
