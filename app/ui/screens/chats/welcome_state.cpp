#include "welcome_state.h"

#include "welcome_rules.h"

#include "core/ops/profile.h"
#include "ui/widgets/request.h"
#include "ui/widgets/toasts.h"

#include <QWidget>

WelcomeState::WelcomeState(const UiContext &ctx, QWidget *view) : QObject(view), _ctx(ctx), _view(view) {}

void WelcomeState::setBusy(bool busy)
{
    _busy = busy;
    Q_EMIT busyChanged(busy);
}

void WelcomeState::save(const QString &name, const QString &photoId)
{
    // Enter in the field while a save runs must not send a second one.
    if (_busy)
        return;
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        common::toast(_view, welcome::emptyNameText());
        return;
    }
    // Busy from the press on: the request sets it again as it starts and clears it at its end.
    setBusy(true);
    common::Request(_view, _ctx, QStringLiteral("async"))
            .busy([this](bool on) { setBusy(on); })
            .start(ops::profile::save(_ctx.client, welcome::profileChange(trimmed, photoId)));
}
