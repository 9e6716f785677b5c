#include "shared_media_state.h"

#include "core/app.h"
#include "core/ops/media.h"
#include "core/client.h"
#include "core/errors.h"
#include "ui/screens/details/shared_media_rules.h"

#include <QPointer>

namespace details {

SharedMediaState::SharedMediaState(const UiContext &ctx, qint64 chatId, QObject *parent)
    : QObject(parent), _ctx(ctx), _chatId(chatId)
{}

const QList<MessagePtr> *SharedMediaState::items(const QString &filter) const
{
    const auto it = _items.constFind(filter);
    return it == _items.constEnd() ? nullptr : &*it;
}

std::optional<QString> SharedMediaState::error(const QString &filter) const
{
    const auto it = _errors.constFind(filter);
    return it == _errors.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

void SharedMediaState::retry(const QString &filter)
{
    if (!_errors.contains(filter) || _busy.contains(filter))
        return;
    _errors.remove(filter);
    _done.remove(filter);
    Q_EMIT changed(filter);
    load(filter);
}

void SharedMediaState::load(const QString &filter)
{
    if (_busy.contains(filter) || _done.value(filter))
        return;
    app::spawn(QStringLiteral("shared_media"), _load(filter));
}

QCoro::Task<> SharedMediaState::_load(QString filter)
{
    if (_busy.contains(filter) || _done.value(filter))
        co_return;
    _busy.insert(filter);
    QPointer<SharedMediaState> self(this);
    const QList<MessagePtr> *loaded = items(filter);
    const qint64 before = loaded && !loaded->isEmpty() ? loaded->first()->id : 0;
    try {
        const QList<Message> page = co_await ops::media::sharedPage(_ctx.client, _chatId, filter, before);
        if (!self)
            co_return;
        _items[filter] = withOlderPage(page, _items.value(filter));
        if (endsList(int(page.size())))
            _done[filter] = true;
    } catch (const ApiException &e) {
        if (!self)
            co_return;
        _done[filter] = true;
        // Without a first page the tab would wait for ever: it says why, with another try.
        if (!_items.contains(filter))
            _errors[filter] = e.message;
    } catch (...) {
        // Anything else is logged by the spawner; the filter must not stay busy for ever.
        if (self)
            _busy.remove(filter);
        throw;
    }
    // Free before telling: a view that finds room for more asks again at once.
    _busy.remove(filter);
    Q_EMIT changed(filter);
}

} // namespace details
