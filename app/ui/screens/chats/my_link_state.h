#pragma once
// What the personal link page knows and does: the link (made from the username, or the
// invite the server issues), the error of a first load that failed, and replacing the
// invite. It follows the signed-in user; the page draws and asks.

#include "ui/ui_context.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <optional>

class QClient;

namespace new_chat {

class MyLinkState : public QObject {
    Q_OBJECT
public:
    explicit MyLinkState(const UiContext &ctx, QObject *parent = nullptr);

    const std::optional<QString> &link() const { return _link; }
    const std::optional<QString> &error() const { return _error; }

    // Loads the link; `reset` asks the server for a new invite link (the link shown stays
    // when that fails).
    QCoro::Task<> load(bool reset = false);

Q_SIGNALS:
    // The link, the error or the user changed.
    void changed();

private:
    QPointer<QClient> _client;
    std::optional<QString> _link;
    std::optional<QString> _error;
};

} // namespace new_chat
