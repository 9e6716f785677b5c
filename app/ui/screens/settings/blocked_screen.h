#pragma once
// The blocked users: the list the server gives, each with a way to unblock.

#include "settings_controls.h"

#include "core/models.h"
#include "ui/ui_context.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

#include <optional>

class QStackedWidget;
class QVBoxLayout;

namespace settings {

class BlockedScreen : public SurfacePage {
    Q_OBJECT
public:
    explicit BlockedScreen(const UiContext &ctx, QWidget *parent = nullptr);

    const std::optional<QList<User>> &users() const { return _users; }
    // "spinner", "empty" or "list".
    QString body() const;
    // The row of a user ("blocked.<id>") and its button ("unblock.<id>").
    QWidget *row(qint64 userId) const;

    QCoro::Task<> _load();
    QCoro::Task<> _unblock(qint64 userId);

private:
    void refresh();

    UiContext _ctx;
    std::optional<QList<User>> _users;
    QStackedWidget *_body;
    QWidget *_loading;
    QWidget *_empty;
    QWidget *_list;
    QVBoxLayout *_rows;
};

} // namespace settings
