// The sync engine's side of the live connection: frames in, the update sequence
// number, the paged catch-up and the full reload of the chat list.
#include "core/client_sync.h"

#include "core/client_directory.h"
#include "core/client_marks.h"
#include "core/client_outbox.h"

#include "core/app.h"
#include "core/chat_controller.h"
#include "core/store.h"
#include "core/ws.h"

#include <QScopeGuard>

namespace {

// A JSON number as an integer; none for anything else.
std::optional<qint64> number(const json::Value &obj, std::string_view key)
{
    const json::Value *v = json::field(obj, key);
    if (!v || !v->IsNumber())
        return std::nullopt;
    return json::toInt(v);
}

// Throws UpdateError naming the field. The test is for presence, not value, so an id of 0 passes
// while a missing or non-numeric field fails.
qint64 requiredNumber(const json::Value &obj, std::string_view key)
{
    if (auto n = number(obj, key))
        return *n;
    throw UpdateError("frame without a numeric " + QByteArray(key.data(), qsizetype(key.size())));
}

} // namespace

SyncEngine::SyncEngine(QClient &client) : _c(client)
{
    _ptsTimer.setSingleShot(true);
    _syncRetry.setSingleShot(true);
    // The client is the context object of both connections, so Qt drops them when it is destroyed
    // and neither lambda can run after that.
    QObject::connect(&_ptsTimer, &QTimer::timeout, &_c, [this] { _savePtsNow(); });
    QObject::connect(&_syncRetry, &QTimer::timeout, &_c, [this] {
        // Skipped while the socket is down, because the hello frame after a reconnect decides
        // about syncing itself, and skipped once online, because another sync has got through by
        // then.
        if (_c._ws && _c._ws->connected() && _c._conn != ConnState::online)
            app::spawn(QStringLiteral("async"), sync());
    });
}

void SyncEngine::reset()
{
    _notifiedMax.clear();
    _syncRetry.stop();
    _ptsTimer.stop();
}

void SyncEngine::startRealtime()
{
    _c._setConn(ConnState::connecting);
    _c._ws->start();
}

// An open socket does not count as online yet: the hello frame, handled in onFrame, either
// confirms the number or starts a catch-up.
void SyncEngine::onWsOpen()
{
    _c._setConn(ConnState::updating);
    _c._ws->send(endpoints::activeFrame(_c._visible));
}

void SyncEngine::onWsClosed()
{
    _c._setConn(ConnState::connecting);
    // Collected during the walk and announced after it, since a slot of userChanged may run at
    // once and touch the user map being iterated.
    QList<qint64> wentOffline;
    _c._users.forEach([&](qint64 id, User &u) {
        if (u.online)
            wentOffline.append(id);
        u.online = false;
    });
    _c._marks->dropAllTyping();
    for (qint64 id : std::as_const(wentOffline))
        Q_EMIT _c.userChanged(id);
}

QCoro::Task<> SyncEngine::checkAuth()
{
    // Only the 401 matters: it runs the re-login inside the API client.
    try {
        co_await endpoints::me(*_c._api);
    } catch (const ApiException &) {
    }
}

void SyncEngine::setPts(qint64 value)
{
    _c._pts = value;
    // A running timer is not restarted, so a steady stream of updates cannot postpone the save for
    // ever. _savePtsNow writes whatever number is current when it fires, so one write covers a
    // whole burst.
    if (!_ptsTimer.isActive())
        _ptsTimer.start(_c.timings().ptsSaveMs);
}

void SyncEngine::_savePtsNow()
{
    if (!_c._store)
        return;
    try {
        _c._store->set(QStringLiteral("pts"), QString::number(_c._pts));
    } catch (...) {
        app::logError(QStringLiteral("async"), std::current_exception());
    }
}

void SyncEngine::onFrame(const json::Value &frame)
{
    const QString t = json::getString(frame, "t");
    if (t == u"hello") {
        const qint64 h = number(frame, "pts").value_or(0);
        // A hello without a numeric pts counts as 0. A negative own number means no list has been
        // loaded yet, so it syncs whatever the server says.
        if (h != _c._pts || _c._pts < 0) {
            app::spawn(QStringLiteral("async"), sync());
        } else {
            _c._setConn(ConnState::online);
            _c._outbox->pumpAll();
        }
    } else if (t == u"u") {
        const json::Value *update = json::getObject(frame, "u");
        if (!update)
            return;
        const std::optional<qint64> p = number(frame, "pts");
        // An update without a number takes no place in the sequence: it is applied at once, even
        // during a sync, and moves nothing.
        if (!p) {
            apply(*update, true);
            return;
        }
        // The frame is dropped, not queued: the pages being fetched may already contain it.
        // _resync makes sync() go round once more and pick it up if they do not.
        if (_syncing) {
            _resync = true;
            return;
        }
        // With _pts at 41, frame 42 is applied, frame 44 reveals a gap and starts a sync, and
        // frame 41 is a repeat and ignored. The number moves only after apply returns, so an
        // update that throws leaves a gap for the next frame to reveal.
        if (*p == _c._pts + 1) {
            apply(*update, true);
            setPts(*p);
        } else if (*p > _c._pts + 1) {
            app::spawn(QStringLiteral("async"), sync());
        }
    } else if (t == u"typing") {
        const qint64 chatId = requiredNumber(frame, "chat_id");
        const qint64 userId = requiredNumber(frame, "user_id");
        _c._marks->onTyping(chatId, userId, json::getString(frame, "action", QStringLiteral("typing")));
    } else if (t == u"presence") {
        _onPresence(frame);
    } else if (t == u"logout") {
        // The frame alone ends nothing; the server is asked, and its answer decides.
        app::spawn(QStringLiteral("async"), checkAuth());
    }
}

void SyncEngine::_onPresence(const json::Value &frame)
{
    const qint64 id = json::getInt(frame, "user_id");
    User *it = _c._users.find(id);
    if (!it)
        return;
    it->online = json::getBool(frame, "online");
    // A frame without last_seen keeps the time already known.
    if (auto seen = number(frame, "last_seen"))
        it->lastSeen = *seen;
    _c._dialogsVersion.raise();
    Q_EMIT _c.userChanged(id);
    if (ChatController *w = _c._window(_c._directory->privateChatWith(id)))
        w->touch();
}

// Applies one catch-up page as a unit and returns its number without storing it; sync() calls
// setPts only once this has returned. Both shape checks come before the first write, and a page
// with no updates field at all is accepted.
qint64 SyncEngine::applyPage(const json::Value &page)
{
    const std::optional<qint64> next = number(page, "pts");
    if (!next)
        throw UpdateError("catch-up page without a numeric pts");
    if (const json::Value *updates = json::field(page, "updates"); updates && !updates->IsArray())
        throw UpdateError("catch-up page whose updates are not a list");
    // An update the server keeps sending in the same unreadable form would stop the
    // stream at this page for good; it is logged and skipped, and its chat fetched
    // afresh. A store failure is not the update's fault and rolls the page back.
    QSet<qint64> unreadable;
    _c._beginChatBatch();
    // A guard, because the batch must be closed also when the store throws out of the lambda
    // below.
    auto announce = qScopeGuard([this] { _c._endChatBatch(); });
    _c._store->batch([&] {
        json::forEachObject(page, "updates", [&](const json::Value &u) {
            try {
                apply(u, false);
            } catch (const UpdateError &e) {
                app::logError(QStringLiteral("async"),
                              QStringLiteral("skipped update \"%1\": %2")
                                      .arg(json::getString(u, "type"), QString::fromUtf8(e.what())));
                if (const qint64 chatId = json::getInt(u, "chat_id"); chatId != 0)
                    unreadable.insert(chatId);
            }
        });
        // Inside the store batch, so that the chats the updates changed are written together with
        // the updates themselves.
        _c._storeChatBatch();
    });
    for (qint64 chatId : std::as_const(unreadable))
        _c.refreshDialog(chatId);
    return *next;
}

QCoro::Task<> SyncEngine::sync()
{
    // One sync at a time. A second caller returns at once, without waiting for the result, and
    // leaves a request for another round.
    if (_syncing) {
        _resync = true;
        co_return;
    }
    QPointer<QClient> self(&_c);
    const quint64 account = _c._account;
    _syncing = true;
    // Runs on every way out, including the early returns. The engine goes with its client, so the
    // flag may be touched only while the client lives.
    auto done = qScopeGuard([this, self] {
        if (self)
            _syncing = false;
    });
    _c._setConn(ConnState::updating);
    // To be asked after each await, before any member is used: the client may be gone, or a reset
    // may have switched the account. It looks at self first, so it can be called in either case.
    auto stale = [&] { return !self || self->_account != account; };
    bool failed = false;
    try {
        do {
            _resync = false;
            if (_c._pts < 0) {
                co_await fullReload();
                if (stale())
                    co_return;
                // In a do-while this jumps to the _resync test, not to the top: the reload has set
                // the number, and paging follows only if a frame was dropped meanwhile.
                continue;
            }
            for (;;) {
                // Kept to check for progress below. From 100, a page with pts 150 and "more" leads
                // to a request from 150; one that still says 100 ends the loop.
                const qint64 from = _c._pts;
                json::DocPtr page = co_await endpoints::sync(*_c._api, from);
                if (stale())
                    co_return;
                if (json::getBool(*page, "too_long")) {
                    co_await fullReload();
                    if (stale())
                        co_return;
                    break;
                }
                const qint64 next = applyPage(*page);
                setPts(next);
                // A page that says "more" without moving the number would be asked
                // for again and again; the next gap or hello resumes from here.
                if (!json::getBool(*page, "more") || next <= from)
                    break;
            }
        } while (_resync);
        // The pages come through the API client, not the socket, so the catch-up can succeed after
        // the socket has closed; the state then stays as it is.
        if (_c._ws && _c._ws->connected())
            _c._setConn(ConnState::online);
        _c._outbox->pumpAll();
    } catch (const ApiException &) {
        failed = true;
    } catch (...) {
        // An unreadable page or a store failure; the page was rolled back. Left alone,
        // the stream would wait for the next gap or hello, which meet the same page.
        app::logError(QStringLiteral("async"), std::current_exception());
        failed = true;
    }
    if (failed && !stale()) {
        // With the socket up the state remains updating, which is what lets the retry timer's
        // check pass.
        if (!_c._ws || !_c._ws->connected())
            _c._setConn(ConnState::connecting);
        _syncRetry.start(_c.timings().syncRetryMs);
    }
}

QCoro::Task<> SyncEngine::fullReload(Reload mode)
{
    // Joining requires a reload that is unfinished and belongs to the current account; the result
    // of one begun before a reset would be dropped.
    if (mode == Reload::joinRunning && _reloading && !_reloading->done() && _reloadingAccount == _c._account) {
        co_await async::wait(_reloading);
        co_return;
    }
    // Held locally as well as in _reloading, since a later call may put its own promise there
    // while this one is suspended.
    auto pending = async::makePromise<bool>();
    _reloading = pending;
    _reloadingAccount = _c._account;
    std::exception_ptr error;
    try {
        co_await _reloadOnce();
    } catch (...) {
        // Kept rather than rethrown here: the promise must be settled first, or those who joined
        // this reload would wait for ever. They and the direct caller then get the same error.
        error = std::current_exception();
    }
    // The engine may be gone with its client; the promise is kept alive by this frame.
    if (error)
        pending->fail(error);
    else
        pending->set(true);
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<> SyncEngine::_reloadOnce()
{
    QPointer<QClient> self(&_c);
    const quint64 account = _c._account;
    json::DocPtr reply = co_await endpoints::chats(*_c._api);
    // A reply for an older account is dropped without an error, so fullReload counts it as success
    // and its callers have to check for themselves.
    if (!self || self->_account != account)
        co_return;
    const json::Value &r = *reply;
    QList<Chat> list;
    json::forEachObject(r, "chats", [&](const json::Value &c) { list.append(Chat::fromJson(c)); });
    // Cached messages go together with the old list, because a reload skips the single updates
    // that could have edited or deleted them.
    _c._store->batch([&] {
        _c._directory->upsertUsers(json::field(r, "users"));
        _c._chats.clear();
        for (const Chat &c : std::as_const(list))
            _c._chats.set(c.id, c);
        _c._store->replaceChats(list);
        _c._store->clearAllMessages();
    });
    _c._cachedChats.clear();
    // Only after the batch: if the store throws, the old number stays and the next sync starts
    // from it.
    setPts(json::getInt(r, "pts"));
    // A window may be disposed by what its reload starts; walk a copy.
    std::vector<std::shared_ptr<ChatController>> windows;
    _c._controllers.forEach([&](qint64, std::shared_ptr<ChatController> &c) { windows.push_back(c); });
    for (auto &w : windows)
        if (w)
            w->reload();
    _c._dialogsVersion.raise();
    Q_EMIT _c.chatsReset();
}
