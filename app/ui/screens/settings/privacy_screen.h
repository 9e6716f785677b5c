#pragma once
// The privacy page: the account's privacy settings kept on the server, the way to the
// blocked users, and deleting the account. Every control shows the client's settings
// and moves only when a reply has replaced them.

#include "settings_controls.h"

#include "core/ops/account.h"
#include "ui/ui_context.h"

#include <QCoro/QCoroTask>
#include <QWidget>

namespace shared {
class MenuRow;
}

namespace settings {

class SwitchRow;

class PrivacySettingsScreen : public SurfacePage {
    Q_OBJECT
public:
    explicit PrivacySettingsScreen(const UiContext &ctx, QWidget *parent = nullptr);

    shared::MenuRow *lastSeenRow() const { return _lastSeen; }
    shared::MenuRow *groupsRow() const { return _groups; }
    SwitchRow *readReceiptsRow() const { return _receipts; }
    shared::MenuRow *ttlRow() const { return _ttl; }

    // One change to the server; true when its reply was applied with the page still in place.
    QCoro::Task<bool> _patch(ops::account::SettingChange change);
    void _deleteAccount();

private:
    void refresh();
    void chooseLastSeen();
    void chooseGroups();
    void chooseTtl();

    UiContext _ctx;
    shared::MenuRow *_lastSeen;
    shared::MenuRow *_groups;
    SwitchRow *_receipts;
    shared::MenuRow *_ttl;
};

} // namespace settings
