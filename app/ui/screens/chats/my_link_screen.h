#pragma once
// The personal link page: the user's link as a QR code on an accent card and as text,
// to copy. With a username the link is made here from the public URL; without one it is
// the personal invite the server issues, which the user can replace (the old one then
// stops working). What it knows and does is its state (my_link_state.h).

#include "ui/ui_context.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;
class QStackedWidget;
class QrView;

namespace common {
class Label;
class Spinner;
} // namespace common

namespace new_chat {

class MyLinkState;

inline constexpr int kMyLinkCardHeight = 640;

class MyLinkScreen : public QWidget {
    Q_OBJECT
public:
    explicit MyLinkScreen(const UiContext &ctx, QWidget *parent = nullptr);

    const std::optional<QString> &link() const;
    const std::optional<QString> &error() const;
    MyLinkState *state() const { return _state; }

    // Loads the link; `reset` asks the server for a new invite link.
    QCoro::Task<> _load(bool reset = false);
    // "Reset link": asks first, then loads with `reset`.
    void askReset();

    QrView *qrView() const { return _qr; }
    QLabel *linkLabel() const;
    QLabel *nameLabel() const;
    QLabel *usernameLabel() const;
    QLabel *errorLabel() const;
    QLabel *explanation() const;
    QAbstractButton *copyButton() const { return _copy; }
    QAbstractButton *resetButton() const { return _reset; }
    // What the page shows now: the spinner, the error or the link.
    QWidget *currentBody() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void refresh();

    UiContext _ctx;
    MyLinkState *_state;

    QStackedWidget *_body;
    QWidget *_loading;
    common::Spinner *_spinner;
    common::Label *_errorText;
    QWidget *_shown;
    QrView *_qr;
    common::Label *_name;
    common::Label *_username;
    common::Label *_linkText;
    common::Label *_explain;
    QAbstractButton *_copy;
    QAbstractButton *_reset;
};

} // namespace new_chat
