#pragma once
// Code entry: joins this device to another account with the code one of that account's
// devices shows. One attempt at a time; leaving a named account with chats is asked first.

#include "settings_controls.h"

#include "ui/ui_context.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;

namespace common {
class FilledButton;
}

namespace settings {

inline constexpr int kCodeCardHeight = 640;

class EnterCodeScreen : public SurfacePage {
    Q_OBJECT
public:
    explicit EnterCodeScreen(const UiContext &ctx, QWidget *parent = nullptr);

    bool busy() const { return _busy; }
    const std::optional<QString> &error() const { return _error; }
    QLineEdit *field() const { return _field; }
    common::FilledButton *joinButton() const { return _join; }
    QLabel *errorLabel() const { return _errorText; }

    // The button and Enter; does nothing while an attempt runs.
    void submit();

protected:
    void showEvent(QShowEvent *) override;

private:
    QCoro::Task<> _submit();
    void refresh();

    UiContext _ctx;
    bool _busy = false;
    std::optional<QString> _error;
    QLineEdit *_field;
    QLabel *_errorText;
    common::FilledButton *_join;
};

} // namespace settings
