// The sync engine's side of the live connection: frames in, the update sequence
// number, the paged catch-up and the full reload of the chat list.
#include "core/sync_engine.h"
#include "core/client_record.h"

#include "core/endpoints.h"
#include "core/directory.h"
#include "core/marks.h"
#include "core/outbox.h"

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

qint64 requiredNumber(const json::Value &obj, std::string_view key)
{
    if (auto n = number(obj, key))
        return *n;
    throw UpdateError("frame without a numeric " + QByteArray(key.data(), qsizetype(key.size())));
}

} // namespace

SyncEngine::SyncEngine(ClientParts &parts) : _c(parts.client), _r(parts.record), _p(parts)
{
    _ptsTimer.setSingleShot(true);
    _syncRetry.setSingleShot(true);
    QObject::connect(&_ptsTimer, &QTimer::timeout, &_c, [this] { _savePtsNow(); });
    QObject::connect(&_syncRetry, &QTimer::timeout, &_c, [this] {
        if (_p.ws() && _p.ws()->connected() && _r.conn() != ConnState::online)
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
    _r.setConn(ConnState::connecting);
    _p.ws()->start();
}

void SyncEngine::onWsOpen()
{
    _r.setConn(ConnState::updating);
    _p.ws()->send(endpoints::activeFrame(_c.visible()));
}

void SyncEngine::onWsClosed()
{
    _r.setConn(ConnState::connecting);
    _r.markAllOffline();
    _p.marks->dropAllTyping();
}

QCoro::Task<> SyncEngine::checkAuth()
{
    // Only the 401 matters: it runs the re-login inside the API client.
    try {
        co_await endpoints::me(*_p.api());
    } catch (const ApiException &) {
    }
}

void SyncEngine::setPts(qint64 value)
{
    _r.setPts(value);
    if (!_ptsTimer.isActive())
        _ptsTimer.start(_c.timings().ptsSaveMs);
}

void SyncEngine::_savePtsNow()
{
    if (!_p.store())
        return;
    try {
        _p.store()->set(QStringLiteral("pts"), QString::number(_r.pts()));
    } catch (...) {
        app::logError(QStringLiteral("async"), std::current_exception());
    }
}

void SyncEngine::onFrame(const json::Value &frame)
{
    const QString t = json::getString(frame, "t");
    if (t == u"hello") {
        const qint64 h = number(frame, "pts").value_or(0);
        if (h != _r.pts() || _r.pts() < 0) {
            app::spawn(QStringLiteral("async"), sync());
        } else {
            _r.setConn(ConnState::online);
            _p.outbox->pumpAll();
        }
    } else if (t == u"u") {
        const json::Value *update = json::getObject(frame, "u");
        if (!update)
            return;
        const std::optional<qint64> p = number(frame, "pts");
        if (!p) {
            apply(*update, true);
            return;
        }
        if (_syncing) {
            _resync = true;
            return;
        }
        if (*p == _r.pts() + 1) {
            apply(*update, true);
            setPts(*p);
        } else if (*p > _r.pts() + 1) {
            app::spawn(QStringLiteral("async"), sync());
        }
    } else if (t == u"typing") {
        const qint64 chatId = requiredNumber(frame, "chat_id");
        const qint64 userId = requiredNumber(frame, "user_id");
        _p.marks->onTyping(chatId, userId, json::getString(frame, "action", QStringLiteral("typing")));
    } else if (t == u"presence") {
        _onPresence(frame);
    } else if (t == u"logout") {
        app::spawn(QStringLiteral("async"), checkAuth());
    }
}

void SyncEngine::_onPresence(const json::Value &frame)
{
    const qint64 id = json::getInt(frame, "user_id");
    const bool online = json::getBool(frame, "online");
    const std::optional<qint64> seen = number(frame, "last_seen");
    // Presence is of the moment: shown, never stored.
    _r.updateUser(
            id,
            [&](User &u) {
                u.online = online;
                if (seen)
                    u.lastSeen = *seen;
            },
            false);
}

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
    _r.beginChatBatch();
    auto announce = qScopeGuard([this] { _r.endChatBatch(); });
    _p.store()->batch([&] {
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
        _r.storeChatBatch();
    });
    for (qint64 chatId : std::as_const(unreadable))
        _c.refreshDialog(chatId);
    return *next;
}

QCoro::Task<> SyncEngine::sync()
{
    if (_syncing) {
        _resync = true;
        co_return;
    }
    QPointer<QClient> self(&_c);
    const quint64 account = _p.account();
    _syncing = true;
    auto done = qScopeGuard([this, self] {
        if (self)
            _syncing = false;
    });
    _r.setConn(ConnState::updating);
    auto stale = [&] { return !self || _p.account() != account; };
    bool failed = false;
    try {
        do {
            _resync = false;
            if (_r.pts() < 0) {
                co_await fullReload();
                if (stale())
                    co_return;
                continue;
            }
            for (;;) {
                const qint64 from = _r.pts();
                json::DocPtr page = co_await endpoints::sync(*_p.api(), from);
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
        if (_p.ws() && _p.ws()->connected())
            _r.setConn(ConnState::online);
        _p.outbox->pumpAll();
    } catch (const ApiException &) {
        failed = true;
    } catch (...) {
        // An unreadable page or a store failure; the page was rolled back. Left alone,
        // the stream would wait for the next gap or hello, which meet the same page.
        app::logError(QStringLiteral("async"), std::current_exception());
        failed = true;
    }
    if (failed && !stale()) {
        if (!_p.ws() || !_p.ws()->connected())
            _r.setConn(ConnState::connecting);
        _syncRetry.start(_c.timings().syncRetryMs);
    }
}

QCoro::Task<> SyncEngine::fullReload(Reload mode)
{
    if (mode == Reload::joinRunning && _reloading && !_reloading->done() && _reloadingAccount == _p.account()) {
        co_await async::wait(_reloading);
        co_return;
    }
    auto pending = async::makePromise<bool>();
    _reloading = pending;
    _reloadingAccount = _p.account();
    std::exception_ptr error;
    try {
        co_await _reloadOnce();
    } catch (...) {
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
    const quint64 account = _p.account();
    json::DocPtr reply = co_await endpoints::chats(*_p.api());
    if (!self || _p.account() != account)
        co_return;
    const json::Value &r = *reply;
    QList<Chat> list;
    json::forEachObject(r, "chats", [&](const json::Value &c) { list.append(Chat::fromJson(c)); });
    _p.store()->batch([&] {
        _p.directory->upsertUsers(json::field(r, "users"));
        _r.replaceChats(list);
        _p.store()->replaceChats(list);
        _p.store()->clearAllMessages();
    });
    setPts(json::getInt(r, "pts"));
    // A window may be disposed by what its reload starts; walk a copy.
    for (const std::shared_ptr<ChatController> &w : _r.windows())
        w->reload();
    _r.announceReset();
}
