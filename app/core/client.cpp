// Start and session of the client: the start order, the three ways a session begins
// (cache, device login, link code), the silent re-login, sign-out and deletion, the
// local reset and the background account check.
#include "core/client.h"
#include "core/endpoints.h"
#include "core/ws.h"

#include "core/directory.h"
#include "core/marks.h"
#include "core/outbox.h"
#include "core/client_record.h"
#include "core/private_files.h"
#include "core/sync_engine.h"

#include "core/app.h"
#include "core/chat_controller.h"
#include "core/files.h"
#include "core/prefs.h"
#include "core/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace {

const QString kStartFailed = QStringLiteral("Не удалось запустить приложение");
const QString kAppVersion = QStringLiteral("1.0.0");

QString envValue(const char *name, bool *isSet = nullptr)
{
    const bool set = qEnvironmentVariableIsSet(name);
    if (isSet)
        *isSet = set;
    return set ? qEnvironmentVariable(name) : QString();
}

// The per-user application-support directory of the product, whatever name the
// hosting process (a test, a tool) gave itself.
QString defaultDataDir()
{
    const QString org = QCoreApplication::organizationName();
    const QString name = QCoreApplication::applicationName();
    QCoreApplication::setOrganizationName(QString());
    QCoreApplication::setApplicationName(QStringLiteral("Quorvel"));
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QCoreApplication::setOrganizationName(org);
    QCoreApplication::setApplicationName(name);
    return dir;
}

const json::Value &objectOr(const json::Value *v)
{
    return v ? *v : static_cast<const json::Value &>(*json::emptyObject());
}

// A copy of a JSON object as a document of its own, so it outlives its reply.
json::DocPtr copyObject(const json::Value &v)
{
    auto doc = std::make_shared<json::Document>();
    doc->CopyFrom(v, doc->GetAllocator());
    return doc;
}

} // namespace

QClient::QClient(Prefs *prefs, DeviceServices *services, ClientOptions options, QObject *parent)
    : QObject(parent),
      _prefs(prefs),
      _config(json::emptyObject()),
      _services(services),
      _options(std::move(options)),
      _record(std::make_unique<ClientRecord>(*this)),
      _parts(new ClientParts{*this, *_record}),
      _outbox(std::make_unique<Outbox>(*_parts)),
      _marks(std::make_unique<Marks>(*_parts)),
      _directory(std::make_unique<Directory>(*_parts)),
      _sync(std::make_unique<SyncEngine>(*_parts))
{
    _parts->outbox = _outbox.get();
    _parts->marks = _marks.get();
    _parts->directory = _directory.get();
    _parts->sync = _sync.get();
    _record->attach(*_parts);
    // Connected first, so that every other listener already reads fresh lists.
    auto dropSorted = [this] {
        _mainSorted.reset();
        _archivedSorted.reset();
    };
    // Who types and what is pending are not in the lists' records.
    connect(this, &QClient::chatChanged, this, [dropSorted](qint64, ChatChanges changes) {
        if (changes & ~ChatChanges(ChatChange::typing | ChatChange::pending))
            dropSorted();
    });
    connect(this, &QClient::chatRemoved, this, dropSorted);
    connect(this, &QClient::chatsReset, this, dropSorted);
}

QClient::~QClient()
{
    // What was typed and not yet kept reaches the store before the run ends.
    _marks->keepDraftsOnQuit();
    // Requests still out end first, while everything their waiters touch on the way
    // out still exists; a reply deleted unfinished would strand its waiters for good.
    if (_api)
        _api->abortAll();
    // The connection calls back into the client; it goes first.
    if (_ws)
        _ws->stop();
    _ws.reset();
    _files.reset();
    _api.reset();
}

// ---- start ---------------------------------------------------------------------------

QCoro::Task<> QClient::init()
{
    QPointer<QClient> self(this);

    // 1-3: data directory, token key, log path.
    bool dataSet = false;
    QString rawData = envValue("QUORVEL_DATA", &dataSet);
    QString dir = _options.dataDir;
    if (!dir.isEmpty())
        rawData = dir;
    else if (!rawData.isEmpty())
        dir = rawData;
    else
        dir = defaultDataDir();
    // Owner-only, also when an earlier version left it readable by everyone: it holds
    // the messages, the media and the log.
    if (!privatefs::makeDir(dir))
        throw std::runtime_error("cannot create the data directory");
    _dataDir = QDir(dir).absolutePath();
    _services->useDataDir(dataSet || !_options.dataDir.isEmpty() ? rawData : QString());
    app::setLogPath(QDir(_dataDir).filePath(QString::fromLatin1(app::kLogFileName)));

    // 4-5: store and identity.
    _store = LocalStore::open(QDir(_dataDir).filePath(QString::fromLatin1(LocalStore::kFileName)));
    DeviceIdentity id = co_await _services->identity();
    if (!self)
        co_return;
    _identity = std::move(id);

    // 6-9: server, API client, file cache, live connection.
    const QString base = _cleanUrl(_chooseServer());
    _api = std::make_unique<Api>(base, timings().api);
    _api->onUnauthorized = [this]() -> QCoro::Task<Api::Relogin> { return _relogin(); };
    _files = std::make_unique<FileManager>(_api.get(), QDir(_dataDir).filePath(QStringLiteral("media")));
    _ws = std::make_unique<WsConnection>(
            [this] { return WsConnection::urlFor(_api->baseUrl()); }, [this] { return _api->token(); },
            [this](const json::DocPtr &frame) {
                if (frame)
                    _sync->onFrame(*frame);
            },
            [this] { _sync->onWsOpen(); }, [this] { _sync->onWsClosed(); },
            [this]() -> QCoro::Task<> { return _sync->checkAuth(); }, nullptr, timings().ws);

    // 10: a store of another device or server is not ours to use.
    if (_store->get(QStringLiteral("device")) != _identity.deviceId || _store->get(QStringLiteral("server")) != base) {
        _store->wipe();
        _files->forgetAccount();
        _store->batch([&] {
            _store->set(QStringLiteral("device"), _identity.deviceId);
            _store->set(QStringLiteral("server"), base);
        });
        co_await _services->writeToken(std::nullopt);
        if (!self)
            co_return;
    }

    // 11-12: token and cache.
    std::optional<QString> token = co_await _services->readToken();
    if (!self)
        co_return;
    _api->setToken(token.value_or(QString()));
    _loadCache();

    // 13: ready at once from the cache, or a device login.
    if (!_api->token().isEmpty() && _record->me()) {
        _loggedIn = true;
        Q_EMIT changed();
        _sync->startRealtime();
        _outbox->pumpAll();
        _marks->resumeUnsentDrafts();
        app::spawn(QStringLiteral("async"), _verifyAccount());
    } else {
        co_await login();
    }
}

QString QClient::_chooseServer() const
{
    if (!_options.server.isEmpty())
        return _options.server;
    const QString env = envValue("QUORVEL_SERVER");
    if (!env.isEmpty())
        return env;
    const QString pref = _prefs ? _prefs->server() : QString();
    if (!pref.isEmpty())
        return pref;
    return QStringLiteral(QUORVEL_DEFAULT_SERVER);
}

QString QClient::_cleanUrl(const QString &text)
{
    QString s = text.trimmed();
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    // A host may itself begin with "http"; only a scheme keeps the text as it is.
    if (s.startsWith(QLatin1String("http://")) || s.startsWith(QLatin1String("https://")))
        return s;
    return QStringLiteral("https://") + s;
}

void QClient::_loadCache()
{
    if (auto v = _store->get(QStringLiteral("me")))
        _record->setMe(User::fromJsonText(v->toUtf8()));
    if (auto v = _store->get(QStringLiteral("settings")))
        _record->setSettings(AccountSettings::fromJsonText(v->toUtf8()));
    if (auto v = _store->get(QStringLiteral("my_device")))
        _device = DeviceInfo::fromJson(*models::decodeMap(v->toUtf8()));
    if (auto v = _store->get(QStringLiteral("config")))
        _config = models::decodeMap(v->toUtf8());
    _record->loadCache(_store->loadUsers(), _store->loadChats(), _store->cachedChats(),
                       _store->getInt(QStringLiteral("pts"), -1));
    _outbox->load(_store->loadOutbox());
    _record->announceReset();
}

void QClient::failStart()
{
    _startError = kStartFailed;
    _announceStep(ConnState::offline);
}

// ---- sessions --------------------------------------------------------------------------

endpoints::Device QClient::_deviceDescription() const
{
    return {_identity.deviceId, _identity.platform, _identity.deviceName, kAppVersion};
}

QCoro::Task<> QClient::login()
{
    QPointer<QClient> self(this);
    const quint64 generation = ++_loginGeneration;
    auto outdated = [&] { return !self || self->_loginGeneration != generation; };
    // The start failed before the API client existed (no directory, store or device
    // identity): the retry runs the whole start again, which ends in this login.
    if (!_api) {
        try {
            co_await init();
        } catch (...) {
            app::logError(QStringLiteral("init"), std::current_exception());
            if (!outdated())
                failStart();
        }
        co_return;
    }
    _startError.reset();
    _announceStep(ConnState::connecting);
    try {
        const endpoints::Device described = _deviceDescription();
        json::DocPtr reply = co_await endpoints::loginDevice(*_api, described);
        if (outdated())
            co_return;
        co_await _applyAuth(reply);
        if (outdated())
            co_return;
        co_await _sync->fullReload(SyncEngine::Reload::fresh);
        if (outdated())
            co_return;
        _loggedIn = true;
        Q_EMIT changed();
        _sync->startRealtime();
        _outbox->pumpAll();
        _marks->resumeUnsentDrafts();
        co_return;
    } catch (const ApiException &e) {
        if (outdated())
            co_return;
        _startError = e.message;
    } catch (...) {
        app::logError(QStringLiteral("login"), std::current_exception());
        if (outdated())
            co_return;
        _startError = kStartFailed;
    }
    _announceStep(ConnState::offline);
}

QCoro::Task<> QClient::_adoptLink(json::DocPtr reply)
{
    QPointer<QClient> self(this);
    // Frames of the old account must not land in the new one while the reply is applied.
    _ws->stop();
    try {
        co_await _applyAuth(reply);
    } catch (...) {
        // Nothing was applied: the device stays where it was, connection and all.
        if (self && _loggedIn)
            _sync->startRealtime();
        throw;
    }
    if (!self)
        co_return;
    // From here the device belongs to the linked account and its code is spent, so the
    // link has happened whatever the reload does. A failed reload leaves the sequence
    // number unknown, and the first hello then runs the reload, retried as a catch-up.
    try {
        co_await _sync->fullReload();
    } catch (const ApiException &) {
        if (self)
            _record->setPts(-1);
    } catch (...) {
        app::logError(QStringLiteral("async"), std::current_exception());
        if (self)
            _record->setPts(-1);
    }
    if (!self)
        co_return;
    _loggedIn = true;
    Q_EMIT changed();
    _sync->startRealtime();
}

QCoro::Task<> QClient::_applyAuth(json::DocPtr reply)
{
    QPointer<QClient> self(this);
    const json::Value &r = *reply;
    const json::Value *userObj = json::getObject(r, "user");
    const QString token = json::getString(r, "token");
    // A reply that gives no account or no token would leave the device signed in
    // to nothing; it is refused before anything local changes.
    if (!userObj || token.isEmpty())
        throw ApiException(502, QStringLiteral("bad_reply"),
                           QStringLiteral("Сервер временно недоступен. Попробуйте позже."));
    User user = User::fromJson(*userObj);
    if (_record->me() && _record->me()->id != user.id)
        _resetLocal();

    // Everything in memory first: the token write below waits, and nothing may see
    // the new token beside the old account meanwhile.
    _api->setToken(token);
    _record->keepUser(user);
    _record->setMe(user);
    _record->setSettings(AccountSettings::fromJson(objectOr(json::getObject(r, "settings"))));
    if (const json::Value *d = json::getObject(r, "device"))
        _device = DeviceInfo::fromJson(*d);
    if (const json::Value *c = json::getObject(r, "config"))
        _config = copyObject(*c);
    _saveAccount();
    _configureBackground();
    co_await _services->writeToken(token);
    (void)self;
}

void QClient::_saveAccount()
{
    if (!_record->me())
        return;
    _store->batch([&] {
        _store->set(QStringLiteral("me"), QString::fromUtf8(_record->me()->toJsonText()));
        _store->set(QStringLiteral("settings"), QString::fromUtf8(_record->settings().toJsonText()));
        _store->set(QStringLiteral("config"), QString::fromUtf8(json::serialize(*_config)));
        if (_device) {
            json::Writer w;
            w.beginObject();
            w.member("id", _device->id);
            w.member("platform", _device->platform);
            w.member("name", _device->name);
            w.member("app_version", _device->appVersion);
            w.member("created_at", _device->createdAt);
            w.member("linked_at", _device->linkedAt);
            w.member("current", true);
            w.endObject();
            _store->set(QStringLiteral("my_device"), QString::fromUtf8(w.bytes()));
        }
    });
}

void QClient::_configureBackground()
{
    ServiceConfig c;
    if (_prefs) {
        c.enabled = _prefs->notifications();
        c.preview = _prefs->notifyPreview();
        c.sound = _prefs->notifySound();
    }
    c.server = _api ? _api->baseUrl() : QString();
    c.token = _api ? _api->token() : QString();
    c.userId = _record->myId();
    if (_services)
        app::spawn(QStringLiteral("async"), _services->configureService(std::move(c)));
}

void QClient::notificationPrefsChanged() { _configureBackground(); }

QCoro::Task<ApiRelogin> QClient::_relogin()
{
    QPointer<QClient> self(this);
    const std::optional<qint64> before = _record->me() ? std::optional<qint64>(_record->me()->id) : std::nullopt;
    const quint64 account = _account;
    try {
        const endpoints::Device described = _deviceDescription();
        json::DocPtr reply = co_await endpoints::loginDevice(*_api, described);
        if (!self)
            co_return Api::Relogin{};
        co_await _applyAuth(reply);
        if (!self)
            co_return Api::Relogin{};
    } catch (const ApiException &) {
        co_return Api::Relogin{false, self && self->_account != account};
    }
    if (before && _record->me() && _record->me()->id != *before) {
        // The new token is good whatever the reload does; a failed reload leaves the
        // sequence number unknown, so the next "hello" reloads again.
        try {
            co_await _sync->fullReload();
        } catch (const ApiException &) {
        }
        if (!self)
            co_return Api::Relogin{};
        Q_EMIT changed();
        emitEvent(AccountReset{});
    }
    co_return Api::Relogin{true, _account != account};
}

bool QClient::_startLeaving()
{
    // One at a time, until the fresh account is in place: a second request would reach
    // the server after the first had ended the account, and could only fail or, sent
    // with the next account's token, end that one too.
    if (_leaving)
        return false;
    _leaving = true;
    return true;
}

// Sign-out and deletion differ only in their server call: both then drop the local
// session and log the device in afresh, so it always has an account.
QCoro::Task<> QClient::_endSession()
{
    QPointer<QClient> self(this);
    _ws->stop();
    co_await _services->writeToken(std::nullopt);
    if (!self)
        co_return;
    _api->setToken(QString());
    _record->setMe(std::nullopt);
    _resetLocal();
    _loggedIn = false;
    Q_EMIT changed();
    co_await login();
}

void QClient::_resetLocal()
{
    // Work of the old account (fetches, catch-up pages, senders) checks this and
    // drops what it brings back; its requests that meet 401 end there.
    ++_account;
    if (_api)
        _api->switchAccount();
    _record->clear();
    _outbox->reset();
    _marks->reset();
    _directory->reset();
    _sync->reset();
    if (_files)
        _files->forgetAccount();
    _store->wipe();
    _store->batch([&] {
        _store->set(QStringLiteral("device"), _identity.deviceId);
        _store->set(QStringLiteral("server"), _api ? _api->baseUrl() : QString());
    });
    _record->announceReset();
}

QCoro::Task<> QClient::_verifyAccount()
{
    QPointer<QClient> self(this);
    json::DocPtr reply;
    try {
        reply = co_await endpoints::me(*_api);
    } catch (const ApiException &) {
        co_return;
    }
    if (!self)
        co_return;
    const json::Value &r = *reply;
    const json::Value *userObj = json::getObject(r, "user");
    // No account in the reply says nothing about ours.
    if (!userObj)
        co_return;
    User user = User::fromJson(*userObj);
    const bool changedAccount = _record->me() && _record->me()->id != user.id;
    if (changedAccount) {
        _ws->stop();
        _resetLocal();
    }
    _record->keepUser(user);
    _record->setMe(user);
    if (const json::Value *s = json::getObject(r, "settings"))
        _record->setSettings(AccountSettings::fromJson(*s));
    if (const json::Value *d = json::getObject(r, "device"))
        _device = DeviceInfo::fromJson(*d);
    if (const json::Value *c = json::getObject(r, "config"))
        _config = copyObject(*c);
    _saveAccount();
    _configureBackground();
    if (changedAccount) {
        try {
            co_await _sync->fullReload();
        } catch (const ApiException &) {
        }
        if (!self)
            co_return;
        _sync->startRealtime();
    }
    Q_EMIT changed();
}

// ---- the writers of me, settings and conn -------------------------------------------------

void QClient::_announceStep(ConnState state)
{
    // The listeners hear of the step once, after the state it leaves.
    _record->setConn(state);
    Q_EMIT changed();
}

// ---- events, activity, configuration ----------------------------------------------------

void QClient::emitEvent(AppEvent event)
{
    QMetaObject::invokeMethod(
            this, [this, e = std::move(event)] { Q_EMIT appEvent(e); }, Qt::QueuedConnection);
}

void QClient::notice(const QString &text) { emitEvent(Notice{text}); }

void QClient::adoptSettings(const AccountSettings &settings)
{
    _record->setSettings(settings);
    if (_store && me())
        _store->set(QStringLiteral("settings"), QString::fromUtf8(settings.toJsonText()));
    Q_EMIT changed();
}

void QClient::setActive(bool active)
{
    _visible = active;
    if (_loggedIn && _ws) {
        _ws->send(endpoints::activeFrame(active));
        if (active)
            _ws->kick();
    }
    if (_services)
        app::spawn(QStringLiteral("async"), _services->setAppVisible(active));
}

bool QClient::needsName() const { return _record->me() && _record->me()->name.trimmed().isEmpty(); }

QString QClient::server() const { return _api ? _api->baseUrl() : QString(); }

QString QClient::publicUrl() const
{
    const json::Value *v = json::field(*_config, "public_url");
    if (v && v->IsString() && v->GetStringLength() > 0)
        return json::toQString(*v);
    return server();
}

qint64 QClient::maxFileSize() const
{
    const json::Value *v = json::field(*_config, "max_file_size");
    if (v && v->IsNumber())
        return json::toInt(v, 2147483648LL);
    return 2147483648LL;
}

qint64 QClient::editWindow() const
{
    const json::Value *v = json::field(*_config, "edit_window");
    if (v && v->IsNumber())
        return json::toInt(v, 172800);
    return 172800;
}

// ---- the parts' operations --------------------------------------------------------------

QCoro::Task<> QClient::sync() { return _sync->sync(); }

QCoro::Task<std::optional<User>> QClient::ensureUser(qint64 userId) { return _directory->ensureUser(userId); }
void QClient::refreshDialog(qint64 chatId, bool now) { _directory->refreshDialog(chatId, now); }
bool QClient::updateUser(qint64 userId, const std::function<void(User &)> &change)
{
    return _directory->updateUser(userId, change);
}
qint64 QClient::privateChatWith(qint64 userId) const { return _directory->privateChatWith(userId); }

void QClient::markRead(qint64 chatId, qint64 maxId) { _marks->markRead(chatId, maxId); }
void QClient::saveDraft(qint64 chatId, const QString &text, qint64 replyTo)
{
    _marks->saveDraft(chatId, text, replyTo);
}
void QClient::flushDraft(qint64 chatId) { _marks->flushDraft(chatId); }
void QClient::sendTyping(qint64 chatId, const QString &action) { _marks->sendTyping(chatId, action); }
QHash<qint64, QString> QClient::typingIn(qint64 chatId) const { return _marks->typingIn(chatId); }
QList<qint64> QClient::typersIn(qint64 chatId) const { return _marks->typersIn(chatId); }

MessagePtr QClient::send(qint64 chatId, const MessagePtr &replyTo, Outgoing content)
{
    return _outbox->send(chatId, replyTo, std::move(content));
}
void QClient::retrySend(const MessagePtr &message) { _outbox->retrySend(message); }
void QClient::cancelSend(const MessagePtr &message) { _outbox->cancelSend(message); }
QList<MessagePtr> QClient::pendingIn(qint64 chatId) const { return _outbox->pendingIn(chatId); }
QString QClient::newClientId() { return Outbox::newClientId(); }
QSet<QString> QClient::outboxFiles() const { return _outbox->outboxFiles(); }
void QClient::cleanOutgoing() { _outbox->cleanOutgoing(); }
