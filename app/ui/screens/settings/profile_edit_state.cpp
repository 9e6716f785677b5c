#include "profile_edit_state.h"

#include "settings_rules.h"

#include "core/app.h"
#include "core/client.h"
#include "core/format.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/pages.h"
#include "ui/widgets/request.h"
#include "ui/widgets/toasts.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace settings {

namespace {
const QString kTag = QStringLiteral("async");
} // namespace

ProfileEditState::ProfileEditState(const UiContext &ctx, PhotoPicker pick, int checkDelayMs, QWidget *view)
    : QObject(view), _ctx(ctx), _pick(std::move(pick)), _view(view), _checkTimer(new QTimer(this))
{
    const User me = ctx.client && ctx.client->me() ? *ctx.client->me() : User{};
    _fields = {me.name, me.bio, me.username, me.avatar};
    _checkTimer->setSingleShot(true);
    _checkTimer->setInterval(checkDelayMs);
    connect(_checkTimer, &QTimer::timeout, this, [this] {
        // A page that went away asks nothing more; one in a hidden window still asks.
        if (common::viewAlive(_view))
            check(ops::profile::normalizeUsername(_fields.username));
    });
}

bool ProfileEditState::checkPending() const { return _checkTimer->isActive(); }

void ProfileEditState::setName(const QString &name)
{
    _fields.name = name;
    // The photo's placeholder shows the name's initials.
    Q_EMIT changed();
}

void ProfileEditState::setUsername(const QString &username)
{
    _fields.username = username;
    _checkTimer->stop();
    const QString normalized = ops::profile::normalizeUsername(username);
    const QString current = _ctx.client && _ctx.client->me() ? _ctx.client->me()->username : QString();
    if (usernameNeedsCheck(normalized, current)) {
        _checkTimer->start();
        return;
    }
    _noteSet = false;
    _noteReason.clear();
    _usernameFree = true;
    Q_EMIT changed();
}

void ProfileEditState::check(const QString &username)
{
    // What fails leaves the note as it was; the server judges the name again on save.
    common::Request(_view, _ctx, kTag)
            .quiet()
            .start(ops::profile::checkUsername(_ctx.client, username),
                   [this, username](const ops::profile::UsernameAnswer &answer) {
                       // Typed on meanwhile: this answer is about a name no longer in the field.
                       if (ops::profile::normalizeUsername(_fields.username) != username)
                           return;
                       _usernameFree = answer.available;
                       _noteSet = true;
                       _noteReason = answer.available ? QString() : answer.reason;
                       Q_EMIT changed();
                   });
}

void ProfileEditState::removePhoto()
{
    _fields.avatar.clear();
    Q_EMIT changed();
}

void ProfileEditState::setSaving(bool on)
{
    _saving = on;
    Q_EMIT changed();
}

QCoro::Task<> ProfileEditState::pickPhoto()
{
    QPointer<ProfileEditState> self(this);
    _photoSave.photoChosen();
    QCoro::Task<std::optional<QString>> picking = _pick(_view);
    const std::optional<QString> id = co_await std::move(picking);
    if (!self)
        co_return;
    if (id)
        self->_fields.avatar = *id;
    switch (self->_photoSave.photoCame(id.has_value())) {
    case flows::PhotoSave::Step::send:
        if (common::viewAlive(self->_view)) {
            self->send();
            co_return;
        }
        // The page went away meanwhile: nothing is sent.
        [[fallthrough]];
    case flows::PhotoSave::Step::stop:
        // The photo did not come (its toast said why): everything stays for another "Done".
        self->_saving = false;
        break;
    case flows::PhotoSave::Step::none:
    case flows::PhotoSave::Step::wait:
        break;
    }
    Q_EMIT self->changed();
}

void ProfileEditState::save()
{
    if (_saving)
        return;
    if (_fields.name.trimmed().isEmpty()) {
        common::toast(_view, format::tr(QStringLiteral("Введите имя"), QStringLiteral("Enter your name")));
        return;
    }
    switch (_photoSave.done(_saving)) {
    case flows::PhotoSave::Step::send:
        send();
        break;
    case flows::PhotoSave::Step::wait:
        // The photo chosen is still uploading: the save goes out with it once it has its id.
        setSaving(true);
        break;
    case flows::PhotoSave::Step::none:
    case flows::PhotoSave::Step::stop:
        break;
    }
}

void ProfileEditState::send()
{
    QClient *client = _ctx.client;
    const User me = client && client->me() ? *client->me() : User{};
    common::Request(_view, _ctx, kTag)
            .busy([this](bool on) { setSaving(on); })
            .start(ops::profile::save(client, ops::profile::changedFields(me, _fields)),
                   [this] { common::closePage(_view); });
}

} // namespace settings
