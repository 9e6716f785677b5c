// Start and session of the client: the start order, the three ways a session begins
// (cache, device login, link code), the silent re-login, sign-out and deletion, the
// local reset and the background account check.
#include "core/client.h"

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
    : QObject(parent), prefs(prefs), config(json::emptyObject()), _services(services), _options(std::move(options))
{
    _ptsTimer.setSingleShot(true);
    _retryTimer.setSingleShot(true);
    _syncRetry.setSingleShot(true);
    connect(&_ptsTimer, &QTimer::timeout, this, [this] { _savePtsNow(); });
    connect(&_syncRetry, &QTimer::timeout, this, [this] {
        if (_ws && _ws->connected() && conn != ConnState::online)
            app::spawn(QStringLiteral("async"), sync());
    });
    // Connected first, so that every other listener already reads fresh lists.
    auto dropSorted = [this] {
        _mainSorted.reset();
        _archivedSorted.reset();
    };
    connect(this, &QClient::chatChanged, this, dropSorted);
    connect(this, &QClient::chatRemoved, this, dropSorted);
    connect(this, &QClient::chatsReset, this, dropSorted);
}

QClient::~QClient()
{
    // The connection calls back into the client; it goes first.
    if (_ws)
        _ws->stop();
    _ws.reset();
    files.reset();
    api.reset();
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
    if (!QDir().mkpath(dir))
        throw std::runtime_error("cannot create the data directory");
    dataDir = QDir(dir).absolutePath();
    _services->useDataDir(dataSet || !_options.dataDir.isEmpty() ? rawData : QString());
    app::setLogPath(QDir(dataDir).filePath(QString::fromLatin1(app::kLogFileName)));

    // 4-5: store and identity.
    store = LocalStore::open(QDir(dataDir).filePath(QString::fromLatin1(LocalStore::kFileName)));
    DeviceIdentity id = co_await _services->identity();
    if (!self)
        co_return;
    identity = std::move(id);

    // 6-9: server, API client, file cache, live connection.
    const QString base = _cleanUrl(_chooseServer());
    api = std::make_unique<Api>(base, timings().api);
    api->onUnauthorized = [this]() -> QCoro::Task<Api::Relogin> { return _relogin(); };
    files = std::make_unique<FileManager>(api.get(), QDir(dataDir).filePath(QStringLiteral("media")));
    _ws = std::make_unique<WsConnection>(
        [this] { return WsConnection::urlFor(api->baseUrl()); }, [this] { return api->token(); },
        [this](const json::DocPtr &frame) {
            if (frame)
                _onFrame(*frame);
        },
        [this] { _onWsOpen(); }, [this] { _onWsClosed(); }, [this]() -> QCoro::Task<> { return _checkAuth(); },
        nullptr, timings().ws);

    // 10: a store of another device or server is not ours to use.
    if (store->get(QStringLiteral("device")) != identity.deviceId || store->get(QStringLiteral("server")) != base) {
        store->wipe();
        store->batch([&] {
            store->set(QStringLiteral("device"), identity.deviceId);
            store->set(QStringLiteral("server"), base);
        });
        co_await _services->writeToken(std::nullopt);
        if (!self)
            co_return;
    }

    // 11-12: token and cache.
    std::optional<QString> token = co_await _services->readToken();
    if (!self)
        co_return;
    api->setToken(token.value_or(QString()));
    _loadCache();

    // 13: ready at once from the cache, or a device login.
    if (!api->token().isEmpty() && me) {
        loggedIn = true;
        Q_EMIT changed();
        _startRealtime();
        _pumpAll();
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
    const QString pref = prefs ? prefs->server() : QString();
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
    if (auto v = store->get(QStringLiteral("me")))
        me = User::fromJsonText(v->toUtf8());
    if (auto v = store->get(QStringLiteral("settings")))
        settings = AccountSettings::fromJsonText(v->toUtf8());
    if (auto v = store->get(QStringLiteral("my_device")))
        device = DeviceInfo::fromJson(*models::decodeMap(v->toUtf8()));
    if (auto v = store->get(QStringLiteral("config")))
        config = models::decodeMap(v->toUtf8());
    pts = store->getInt(QStringLiteral("pts"), -1);
    for (User &u : store->loadUsers())
        users.set(u.id, std::move(u));
    for (Chat &c : store->loadChats())
        chats.set(c.id, std::move(c));
    _cachedChats = store->cachedChats();
    for (const Message &m : store->loadOutbox())
        _pending[m.chatId].append(std::make_shared<Message>(m));
    Q_EMIT chatsReset();
}

void QClient::failStart()
{
    conn = ConnState::offline;
    startError = kStartFailed;
    Q_EMIT changed();
}

// ---- sessions --------------------------------------------------------------------------

endpoints::Device QClient::_device() const
{
    return {identity.deviceId, identity.platform, identity.deviceName, kAppVersion};
}

QCoro::Task<> QClient::login()
{
    QPointer<QClient> self(this);
    const quint64 generation = ++_loginGeneration;
    auto outdated = [&] { return !self || self->_loginGeneration != generation; };
    // The start failed before the API client existed (no directory, store or device
    // identity): the retry runs the whole start again, which ends in this login.
    if (!api) {
        try {
            co_await init();
        } catch (...) {
            app::logError(QStringLiteral("init"), std::current_exception());
            if (!outdated())
                failStart();
        }
        co_return;
    }
    startError.reset();
    conn = ConnState::connecting;
    Q_EMIT changed();
    try {
        const endpoints::Device device = _device();
        json::DocPtr reply = co_await endpoints::loginDevice(*api, device);
        if (outdated())
            co_return;
        co_await _applyAuth(reply);
        if (outdated())
            co_return;
        co_await _fullReload();
        if (outdated())
            co_return;
        loggedIn = true;
        Q_EMIT changed();
        _startRealtime();
        _pumpAll();
        co_return;
    } catch (const ApiException &e) {
        if (outdated())
            co_return;
        conn = ConnState::offline;
        startError = e.message;
    } catch (...) {
        app::logError(QStringLiteral("login"), std::current_exception());
        if (outdated())
            co_return;
        conn = ConnState::offline;
        startError = kStartFailed;
    }
    Q_EMIT changed();
}

QCoro::Task<> QClient::linkWithCode(QString code)
{
    QPointer<QClient> self(this);
    const endpoints::Device device = _device();
    json::DocPtr reply = co_await endpoints::linkDevice(*api, device, code);
    if (!self)
        co_return;
    // Frames of the old account must not land in the new one while the reply is applied.
    _ws->stop();
    try {
        co_await _applyAuth(reply);
    } catch (...) {
        // Nothing was applied: the device stays where it was, connection and all.
        if (self && loggedIn)
            _startRealtime();
        throw;
    }
    if (!self)
        co_return;
    // From here the device belongs to the linked account and its code is spent, so the
    // link has happened whatever the reload does. A failed reload leaves the sequence
    // number unknown, and the first hello then runs the reload, retried as a catch-up.
    try {
        co_await _fullReload();
    } catch (const ApiException &) {
        if (self)
            pts = -1;
    } catch (...) {
        app::logError(QStringLiteral("async"), std::current_exception());
        if (self)
            pts = -1;
    }
    if (!self)
        co_return;
    loggedIn = true;
    Q_EMIT changed();
    _startRealtime();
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
    if (me && me->id != user.id)
        _resetLocal();

    // Everything in memory first: the token write below waits, and nothing may see
    // the new token beside the old account meanwhile.
    api->setToken(token);
    me = user;
    users.set(user.id, user);
    settings = AccountSettings::fromJson(objectOr(json::getObject(r, "settings")));
    if (const json::Value *d = json::getObject(r, "device"))
        device = DeviceInfo::fromJson(*d);
    if (const json::Value *c = json::getObject(r, "config"))
        config = copyObject(*c);
    _saveAccount();
    _configureBackground();
    co_await _services->writeToken(token);
    (void)self;
}

void QClient::_saveAccount()
{
    if (!me)
        return;
    store->batch([&] {
        store->set(QStringLiteral("me"), QString::fromUtf8(me->toJsonText()));
        store->set(QStringLiteral("settings"), QString::fromUtf8(settings.toJsonText()));
        store->set(QStringLiteral("config"), QString::fromUtf8(json::serialize(*config)));
        if (device) {
            json::Writer w;
            w.beginObject();
            w.member("id", device->id);
            w.member("platform", device->platform);
            w.member("name", device->name);
            w.member("app_version", device->appVersion);
            w.member("created_at", device->createdAt);
            w.member("linked_at", device->linkedAt);
            w.member("current", true);
            w.endObject();
            store->set(QStringLiteral("my_device"), QString::fromUtf8(w.bytes()));
        }
    });
}

void QClient::_configureBackground()
{
    ServiceConfig c;
    if (prefs) {
        c.enabled = prefs->notifications();
        c.preview = prefs->notifyPreview();
        c.sound = prefs->notifySound();
    }
    c.server = api ? api->baseUrl() : QString();
    c.token = api ? api->token() : QString();
    c.userId = me ? me->id : 0;
    if (_services)
        app::spawn(QStringLiteral("async"), _services->configureService(std::move(c)));
}

void QClient::notificationPrefsChanged()
{
    _configureBackground();
}

QCoro::Task<Api::Relogin> QClient::_relogin()
{
    QPointer<QClient> self(this);
    const std::optional<qint64> before = me ? std::optional<qint64>(me->id) : std::nullopt;
    const quint64 account = _account;
    try {
        const endpoints::Device device = _device();
        json::DocPtr reply = co_await endpoints::loginDevice(*api, device);
        if (!self)
            co_return Api::Relogin{};
        co_await _applyAuth(reply);
        if (!self)
            co_return Api::Relogin{};
    } catch (const ApiException &) {
        co_return Api::Relogin{false, self && self->_account != account};
    }
    if (before && me && me->id != *before) {
        // The new token is good whatever the reload does; a failed reload leaves the
        // sequence number unknown, so the next "hello" reloads again.
        try {
            co_await _fullReload();
        } catch (const ApiException &) {
        }
        if (!self)
            co_return Api::Relogin{};
        Q_EMIT changed();
        emitEvent(AccountReset{});
    }
    co_return Api::Relogin{true, _account != account};
}

QCoro::Task<> QClient::logout()
{
    QPointer<QClient> self(this);
    co_await endpoints::logout(*api);
    if (self)
        co_await _endSession();
}

QCoro::Task<> QClient::deleteAccount()
{
    QPointer<QClient> self(this);
    co_await endpoints::deleteMe(*api);
    if (self)
        co_await _endSession();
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
    api->setToken(QString());
    me.reset();
    _resetLocal();
    loggedIn = false;
    Q_EMIT changed();
    co_await login();
}

void QClient::_resetLocal()
{
    // Work of the old account (fetches, catch-up pages, senders) checks this and
    // drops what it brings back.
    ++_account;
    std::vector<std::shared_ptr<ChatController>> windows;
    _controllers.forEach([&](qint64, std::shared_ptr<ChatController> &c) { windows.push_back(std::move(c)); });
    _controllers.clear();
    for (auto &w : windows)
        if (w)
            w->dispose();
    users.clear();
    chats.clear();
    _cachedChats.clear();
    _pending.clear();
    _typing.clear();
    // Senders of the old account stop; their messages were the old account's.
    for (const CancelTokenPtr &t : std::as_const(_cancelTokens))
        if (t)
            t->cancel();
    // Chat ids of the new account may repeat the old ones.
    _notifiedMax.clear();
    _notifyAfterFetch.clear();
    _refreshTimers.clear();
    _ackTimers.clear();
    _ackMax.clear();
    _syncRetry.stop();
    _ptsTimer.stop();
    pts = -1;
    store->wipe();
    store->batch([&] {
        store->set(QStringLiteral("device"), identity.deviceId);
        store->set(QStringLiteral("server"), api ? api->baseUrl() : QString());
    });
    dialogsVersion.raise();
    Q_EMIT chatsReset();
}

QCoro::Task<> QClient::_verifyAccount()
{
    QPointer<QClient> self(this);
    json::DocPtr reply;
    try {
        reply = co_await endpoints::me(*api);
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
    const bool changedAccount = me && me->id != user.id;
    if (changedAccount) {
        _ws->stop();
        _resetLocal();
    }
    me = user;
    users.set(user.id, user);
    if (const json::Value *s = json::getObject(r, "settings"))
        settings = AccountSettings::fromJson(*s);
    if (const json::Value *d = json::getObject(r, "device"))
        device = DeviceInfo::fromJson(*d);
    if (const json::Value *c = json::getObject(r, "config"))
        config = copyObject(*c);
    _saveAccount();
    _configureBackground();
    if (changedAccount) {
        try {
            co_await _fullReload();
        } catch (const ApiException &) {
        }
        if (!self)
            co_return;
        _startRealtime();
    }
    Q_EMIT changed();
}

// ---- events, activity, configuration ----------------------------------------------------

void QClient::emitEvent(AppEvent event)
{
    QMetaObject::invokeMethod(
        this, [this, e = std::move(event)] { Q_EMIT appEvent(e); }, Qt::QueuedConnection);
}

void QClient::notice(const QString &text)
{
    emitEvent(Notice{text});
}

void QClient::setActive(bool active)
{
    visible = active;
    if (loggedIn && _ws) {
        json::Writer w;
        w.beginObject();
        w.member("t", "active");
        w.member("v", active);
        w.endObject();
        _ws->send(w.bytes());
        if (active)
            _ws->kick();
    }
    if (_services)
        app::spawn(QStringLiteral("async"), _services->setAppVisible(active));
}

bool QClient::needsName() const
{
    return me && me->name.trimmed().isEmpty();
}

QString QClient::server() const
{
    return api ? api->baseUrl() : QString();
}

QString QClient::publicUrl() const
{
    const json::Value *v = json::field(*config, "public_url");
    if (v && v->IsString() && v->GetStringLength() > 0)
        return json::toQString(*v);
    return server();
}

qint64 QClient::maxFileSize() const
{
    const json::Value *v = json::field(*config, "max_file_size");
    if (v && v->IsNumber())
        return json::toInt(v, 2147483648LL);
    return 2147483648LL;
}

qint64 QClient::editWindow() const
{
    const json::Value *v = json::field(*config, "edit_window");
    if (v && v->IsNumber())
        return json::toInt(v, 172800);
    return 172800;
}
