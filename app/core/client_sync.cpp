// The client's side of the live connection: frames in, the update sequence number,
// the paged catch-up and the full reload of the chat list.
#include "core/client.h"

#include "core/client_directory.h"
#include "core/client_marks.h"
#include "core/client_outbox.h"

#include "core/app.h"
#include "core/chat_controller.h"
#include "core/store.h"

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

void QClient::_startRealtime()
{
    _setConn(ConnState::connecting);
    _ws->start();
}

void QClient::_onWsOpen()
{
    _setConn(ConnState::updating);
    json::Writer w;
    w.beginObject();
    w.member("t", "active");
    w.member("v", _visible);
    w.endObject();
    _ws->send(w.bytes());
}

void QClient::_onWsClosed()
{
    _setConn(ConnState::connecting);
    QList<qint64> wentOffline;
    _users.forEach([&](qint64 id, User &u) {
        if (u.online)
            wentOffline.append(id);
        u.online = false;
    });
    _marks->dropAllTyping();
    for (qint64 id : std::as_const(wentOffline))
        Q_EMIT userChanged(id);
}

QCoro::Task<> QClient::_checkAuth()
{
    // Only the 401 matters: it runs the re-login inside the API client.
    try {
        co_await endpoints::me(*_api);
    } catch (const ApiException &) {
    }
}

void QClient::_setConn(ConnState state)
{
    if (state == _conn)
        return;
    _conn = state;
    Q_EMIT changed();
}

void QClient::_setPts(qint64 value)
{
    _pts = value;
    if (!_ptsTimer.isActive())
        _ptsTimer.start(timings().ptsSaveMs);
}

void QClient::_savePtsNow()
{
    if (!_store)
        return;
    try {
        _store->set(QStringLiteral("pts"), QString::number(_pts));
    } catch (...) {
        app::logError(QStringLiteral("async"), std::current_exception());
    }
}

void QClient::_onFrame(const json::Value &frame)
{
    const QString t = json::getString(frame, "t");
    if (t == u"hello") {
        const qint64 h = number(frame, "pts").value_or(0);
        if (h != _pts || _pts < 0) {
            app::spawn(QStringLiteral("async"), sync());
        } else {
            _setConn(ConnState::online);
            _outbox->pumpAll();
        }
    } else if (t == u"u") {
        const json::Value *update = json::getObject(frame, "u");
        if (!update)
            return;
        const std::optional<qint64> p = number(frame, "pts");
        if (!p) {
            _apply(*update, true);
            return;
        }
        if (_syncing) {
            _resync = true;
            return;
        }
        if (*p == _pts + 1) {
            _apply(*update, true);
            _setPts(*p);
        } else if (*p > _pts + 1) {
            app::spawn(QStringLiteral("async"), sync());
        }
    } else if (t == u"typing") {
        const qint64 chatId = requiredNumber(frame, "chat_id");
        const qint64 userId = requiredNumber(frame, "user_id");
        _marks->onTyping(chatId, userId, json::getString(frame, "action", QStringLiteral("typing")));
    } else if (t == u"presence") {
        _onPresence(frame);
    } else if (t == u"logout") {
        app::spawn(QStringLiteral("async"), _checkAuth());
    }
}

void QClient::_onPresence(const json::Value &frame)
{
    const qint64 id = json::getInt(frame, "user_id");
    User *it = _users.find(id);
    if (!it)
        return;
    it->online = json::getBool(frame, "online");
    if (auto seen = number(frame, "last_seen"))
        it->lastSeen = *seen;
    _dialogsVersion.raise();
    Q_EMIT userChanged(id);
    if (ChatController *w = _window(_directory->privateChatWith(id)))
        w->touch();
}

qint64 QClient::_applyPage(const json::Value &page)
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
    _store->batch([&] {
        json::forEachObject(page, "updates", [&](const json::Value &u) {
            try {
                _apply(u, false);
            } catch (const UpdateError &e) {
                app::logError(QStringLiteral("async"),
                              QStringLiteral("skipped update \"%1\": %2")
                                      .arg(json::getString(u, "type"), QString::fromUtf8(e.what())));
                if (const qint64 chatId = json::getInt(u, "chat_id"); chatId != 0)
                    unreadable.insert(chatId);
            }
        });
    });
    for (qint64 chatId : std::as_const(unreadable))
        refreshDialog(chatId);
    return *next;
}

QCoro::Task<> QClient::sync()
{
    if (_syncing) {
        _resync = true;
        co_return;
    }
    QPointer<QClient> self(this);
    const quint64 account = _account;
    _syncing = true;
    auto done = qScopeGuard([self] {
        if (self)
            self->_syncing = false;
    });
    _setConn(ConnState::updating);
    auto stale = [&] { return !self || self->_account != account; };
    bool failed = false;
    try {
        do {
            _resync = false;
            if (_pts < 0) {
                co_await _fullReload();
                if (stale())
                    co_return;
                continue;
            }
            for (;;) {
                const qint64 from = _pts;
                json::DocPtr page = co_await endpoints::sync(*_api, from);
                if (stale())
                    co_return;
                if (json::getBool(*page, "too_long")) {
                    co_await _fullReload();
                    if (stale())
                        co_return;
                    break;
                }
                const qint64 next = _applyPage(*page);
                _setPts(next);
                // A page that says "more" without moving the number would be asked
                // for again and again; the next gap or hello resumes from here.
                if (!json::getBool(*page, "more") || next <= from)
                    break;
            }
        } while (_resync);
        if (_ws && _ws->connected())
            _setConn(ConnState::online);
        _outbox->pumpAll();
    } catch (const ApiException &) {
        failed = true;
    } catch (...) {
        // An unreadable page or a store failure; the page was rolled back. Left alone,
        // the stream would wait for the next gap or hello, which meet the same page.
        app::logError(QStringLiteral("async"), std::current_exception());
        failed = true;
    }
    if (failed && !stale()) {
        if (!_ws || !_ws->connected())
            _setConn(ConnState::connecting);
        _syncRetry.start(timings().syncRetryMs);
    }
}

QCoro::Task<> QClient::_fullReload()
{
    QPointer<QClient> self(this);
    const quint64 account = _account;
    json::DocPtr reply = co_await endpoints::chats(*_api);
    if (!self || self->_account != account)
        co_return;
    const json::Value &r = *reply;
    QList<Chat> list;
    json::forEachObject(r, "chats", [&](const json::Value &c) { list.append(Chat::fromJson(c)); });
    _store->batch([&] {
        _directory->upsertUsers(json::field(r, "users"));
        _chats.clear();
        for (const Chat &c : std::as_const(list))
            _chats.set(c.id, c);
        _store->replaceChats(list);
        _store->clearAllMessages();
    });
    _cachedChats.clear();
    _setPts(json::getInt(r, "pts"));
    // A window may be disposed by what its reload starts; walk a copy.
    std::vector<std::shared_ptr<ChatController>> windows;
    _controllers.forEach([&](qint64, std::shared_ptr<ChatController> &c) { windows.push_back(c); });
    for (auto &w : windows)
        if (w)
            w->reload();
    _dialogsVersion.raise();
    Q_EMIT chatsReset();
}
