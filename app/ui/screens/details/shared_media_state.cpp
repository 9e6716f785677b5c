#include "shared_media_state.h"

#include "core/app.h"
#include "core/ops/media.h"
#include "core/client.h"
#include "ui/widgets/request.h"
#include "ui/screens/details/shared_media_rules.h"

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
    common::Request(this).start(_load(filter));
}

QCoro::Task<> SharedMediaState::_load(QString filter)
{
    if (_busy.contains(filter) || _done.value(filter))
        co_return;
    _busy.insert(filter);
    const QList<MessagePtr> *loaded = items(filter);
    const qint64 before = loaded && !loaded->isEmpty() ? loaded->first()->id : 0;
    std::optional<QString> failure;
    const common::Request request
            = common::Request(this, _ctx).onError([&failure](const QString &text) { failure = text; });
    QCoro::Task<std::optional<QList<Message>>> paging
            = request.run(ops::media::sharedPage(request.client(), _chatId, filter, before));
    const std::optional<QList<Message>> page = co_await std::move(paging);
    if (!request.inPlace())
        co_return;
    if (page) {
        _items[filter] = withOlderPage(*page, _items.value(filter));
        if (endsList(int(page->size())))
            _done[filter] = true;
    } else if (failure) {
        _done[filter] = true;
        // Without a first page the tab would wait for ever: it says why, with another try.
        if (!_items.contains(filter))
            _errors[filter] = *failure;
    } else {
        // The client went: nothing to tell, and the filter must not stay busy for ever.
        _busy.remove(filter);
        co_return;
    }
    // Free before telling: a view that finds room for more asks again at once.
    _busy.remove(filter);
    Q_EMIT changed(filter);
}

} // namespace details
