/*
 * Turns typing in a chat's search field into delayed server searches and steps through their hits.
 * setText restarts a single-shot pause, fire starts run with the current tags, and run stores the
 * hits only if they still answer what is typed. State changes go out through changed, and the hit
 * to show through jump.
 */
#include "chat_search.h"

#include "ui/widgets/request.h"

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
        // Too short to search, as " a " is once trimmed. A reply already on its way is dropped in
        // run, because its query no longer equals the text.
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
    // With 3 hits and index 2, step(1) stays at 2 and still jumps, which brings the same hit into
    // view again.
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
    common::Request(this).start(run(_text.trimmed(), _generation, ++_request));
}

QCoro::Task<> ChatSearch::run(QString q, quint64 generation, quint64 request)
{
    std::optional<QString> error;
    // The handler writes to a local of this coroutine, which stays alive across the wait below.
    const common::Request asking = common::Request(this).onError([&error](const QString &text) { error = text; });
    QCoro::Task<std::optional<QList<Message>>> running = asking.run(_run(q));
    std::optional<QList<Message>> hits = co_await std::move(running);
    if (!asking.inPlace())
        co_return;
    const bool current = generation == _generation && _searching;
    if (request == _request)
        _busy = false;
    if (current && hits && _text.trimmed() == q) {
        _hits = std::move(*hits);
        _index = 0;
        Q_EMIT changed();
        if (!_hits.isEmpty())
            Q_EMIT jump(_hits.first().id);
    } else {
        Q_EMIT changed();
        if (current && error)
            Q_EMIT failed(*error);
    }
}

} // namespace conversation
