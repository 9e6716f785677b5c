#pragma once
// The devices page: the account's devices (this one first, then the others), linking
// another device, joining another account with a code, disconnecting a device and
// signing this one out. The list follows every device event of the account.

#include "settings_controls.h"

#include "ui/ui_context.h"

#include "core/models.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

#include <optional>

class QStackedWidget;
class QVBoxLayout;

namespace shared {
class SectionText;
}

namespace settings {

class DevicesScreen : public SurfacePage {
    Q_OBJECT
public:
    explicit DevicesScreen(const UiContext &ctx, QWidget *parent = nullptr);

    const std::optional<QList<DeviceInfo>> &devices() const { return _devices; }
    // The row of a device ("device.<id>"), when listed.
    QWidget *row(qint64 deviceId) const;
    bool loaded() const { return _devices.has_value(); }
    int loads() const { return _loads; }

    QCoro::Task<> _load();
    void _remove(const DeviceInfo &device);
    QCoro::Task<> _disconnect(qint64 deviceId);
    void _logout();

private:
    void refresh();

    UiContext _ctx;
    std::optional<QList<DeviceInfo>> _devices;
    int _loads = 0;

    QStackedWidget *_body;
    QWidget *_loading;
    QWidget *_list;
    QVBoxLayout *_thisRows;
    shared::SectionText *_othersTitle;
    QVBoxLayout *_otherRows;
};

} // namespace settings
