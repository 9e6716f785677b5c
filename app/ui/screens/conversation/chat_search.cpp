#include "chat_search.h"

#include "core/app.h"
#include "core/errors.h"

#include <QPointer>

#include <algorithm>

namespace conversation {

ChatSearch::ChatSearch(Runner run, int delayMs, QObject *parent) : QObject(parent), _run(std::move(run))
{
    _timer.setSingleShot(true);
    _timer.setInterval(delayMs);
    connect(&_timer, &QTimer::timeout, this, &ChatSearch::fire);
}

void ChatSearch::start()
{
    _timer.stop();
    ++_generation;
    _searching = true;
    _busy = false;
    _hits.clear();
    _index = 0;
    _text.clear();
    Q_EMIT changed();
}

void ChatSearch::stop()
{
    _timer.stop();
    ++_generation;
    _searching = false;
    _busy = false;
    _hits.clear();
    Q_EMIT changed();
}

void ChatSearch::setText(const QString &text)
{
    _text = text;
    _timer.stop();
    if (text.trimmed().size() < 2) {
        _hits.clear();
        _index = 0;
        Q_EMIT changed();
        return;
    }
    _timer.start();
    Q_EMIT changed();
}

void ChatSearch::step(int delta)
{
    if (_hits.isEmpty())
        return;
    _index = std::clamp(_index + delta, 0, int(_hits.size()) - 1);
    Q_EMIT changed();
    Q_EMIT jump(_hits[_index].id);
}

void ChatSearch::fire()
{
    if (!_searching || !_run)
        return;
    _busy = true;
    Q_EMIT changed();
    app::spawn(QStringLiteral("search"), run(QPointer<ChatSearch>(this), _text.trimmed(), _generation, ++_request));
}

QCoro::Task<> ChatSearch::run(QPointer<ChatSearch> self, QString q, quint64 generation, quint64 request)
{
    std::optional<QList<Message>> hits;
    std::optional<QString> error;
    std::exception_ptr other;
    try {
        QCoro::Task<QList<Message>> running = self->_run(q);
        hits = co_await std::move(running);
    } catch (const ApiException &e) {
        error = e.message;
    } catch (...) {
        other = std::current_exception();
    }
    if (!self)
        co_return;
    const bool current = generation == self->_generation && self->_searching;
    if (request == self->_request)
        self->_busy = false;
    if (current && hits && self->_text.trimmed() == q) {
        self->_hits = std::move(*hits);
        self->_index = 0;
        Q_EMIT self->changed();
        if (!self->_hits.isEmpty())
            Q_EMIT self->jump(self->_hits.first().id);
    } else {
        Q_EMIT self->changed();
        if (current && error)
            Q_EMIT self->failed(*error);
    }
    if (other)
        std::rethrow_exception(other);
}

} // namespace conversation
