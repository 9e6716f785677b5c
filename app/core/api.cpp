#include "api.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTimer>

namespace {

const QString kNoConnection = QStringLiteral("Нет соединения с сервером");
const QString kServerDown = QStringLiteral("Сервер временно недоступен. Попробуйте позже.");

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct ExchangeFlags {
    bool timedOut = false;
    bool refusedRedirect = false;
    bool headersSeen = false;
};

} // namespace

namespace apiinternal {

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
            && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
            && a.port(a.scheme() == QLatin1String("https") ? 443 : 80)
            == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

bool isTransportError(int error)
{
    // Qt also sets error() for HTTP error statuses (404 gives ContentNotFoundError,
    // 407 a proxy code); only the connection, proxy-connection and protocol
    // failures mean that the reply itself did not arrive whole.
    return (error >= 1 && error <= 99)
            || (error >= 101 && error <= 199 && error != QNetworkReply::ProxyAuthenticationRequiredError)
            || error == QNetworkReply::ProtocolFailure || error == QNetworkReply::ProtocolUnknownError;
}

void watchRedirects(QNetworkReply *reply, const QUrl &origin, std::function<void()> onRefused)
{
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, origin, onRefused](const QUrl &to) {
        // Redirects carry every header of the request, the token included, so they
        // are followed only within the server's own origin.
        if (sameOrigin(origin, origin.resolved(to))) {
            Q_EMIT reply->redirectAllowed();
        } else {
            onRefused();
            reply->abort();
        }
    });
}

} // namespace apiinternal

Api::Api(QString baseUrl, QObject *parent) : Api(std::move(baseUrl), Timing{}, parent) {}

Api::Api(QString baseUrl, Timing timing, QObject *parent)
    : QObject(parent),
      _baseUrl(std::move(baseUrl)),
      _timing(std::move(timing)),
      _nam(new QNetworkAccessManager(this)),
      _transferNam(new QNetworkAccessManager(this))
{}

Api::~Api() { abortAll(); }

void Api::abortAll()
{
    // A waiter that ends may send again at once (a retry, the next queued message):
    // a few passes end those too, and a waiter that keeps sending cannot hold this up.
    for (int pass = 0; pass < 3; ++pass) {
        QList<QPointer<QNetworkReply>> running;
        for (QNetworkAccessManager *nam : {_nam, _transferNam})
            for (QNetworkReply *reply : nam->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly))
                if (reply->isRunning())
                    running.append(reply);
        if (running.isEmpty())
            return;
        // Aborting finishes each reply at once; its waiter runs before abort() returns.
        for (const QPointer<QNetworkReply> &reply : std::as_const(running))
            if (reply && reply->isRunning())
                reply->abort();
    }
}

void Api::setToken(const QString &token)
{
    _token = token;
    ++_tokenGen;
}

QString Api::segment(const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

ApiException Api::_netError() { return ApiException(0, QStringLiteral("network"), kNoConnection); }

Api::Headers Api::_headers(bool auth, bool json) const
{
    Headers h;
    if (auth && !_token.isEmpty())
        h.append({QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + _token.toUtf8()});
    if (json)
        h.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json; charset=utf-8")});
    return h;
}

QUrl Api::_uri(const QString &path, const Query &query) const
{
    QUrl url(_baseUrl + path);
    if (query.isEmpty())
        return url;
    // Items already in the URL keep their own encoding; given values are encoded
    // here because QUrlQuery leaves '+' alone, which form decoders read as a blank.
    struct Item {
        QString key;
        QString encoded;
    };
    QList<Item> items;
    const QString present = url.query(QUrl::FullyEncoded);
    for (const QString &part : present.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const QString rawKey = part.section(QLatin1Char('='), 0, 0);
        items.append({QUrl::fromPercentEncoding(rawKey.toUtf8()), part});
    }
    for (const auto &[key, value] : query) {
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=')
                + QString::fromLatin1(QUrl::toPercentEncoding(value));
        bool replaced = false;
        for (qsizetype i = 0; i < items.size();) {
            if (items[i].key == key) {
                if (replaced) {
                    items.removeAt(i);
                    continue;
                }
                items[i].encoded = encoded;
                replaced = true;
            }
            ++i;
        }
        if (!replaced)
            items.append({key, encoded});
    }
    QStringList parts;
    for (const Item &item : items)
        parts.append(item.encoded);
    url.setQuery(parts.join(QLatin1Char('&')), QUrl::StrictMode);
    return url;
}

json::DocPtr Api::_decode(int status, const QByteArray &body)
{
    json::DocPtr map = json::emptyObject();
    if (!body.isEmpty()) {
        // json::parse validates UTF-8, so invalid bytes read like broken JSON.
        json::DocPtr doc = json::parse(body);
        if (doc && doc->IsObject())
            map = doc;
    }
    if (status >= 200 && status <= 299)
        return map;
    const json::Value *code = json::field(*map, "code");
    const json::Value *error = json::field(*map, "error");
    QString codeText
            = code && code->IsString() ? json::toQString(*code) : QStringLiteral("http_") + QString::number(status);
    QString message;
    if (error && error->IsString())
        message = json::toQString(*error);
    else if (status < 500)
        message = QStringLiteral("Ошибка ") + QString::number(status);
    else
        message = kServerDown;
    throw ApiException(status, std::move(codeText), std::move(message));
}

QString Api::genericErrorText() { return kServerDown; }

QString genericErrorText() { return kServerDown; }

namespace {

// Runs the hook once and hands its outcome to every request that met the 401.
QCoro::Task<void> runRelogin(QPointer<Api> api, std::function<QCoro::Task<Api::Relogin>()> hook,
                             async::PromisePtr<bool> pending, std::function<void(bool accountChanged)> forget)
{
    Api::Relogin outcome;
    std::exception_ptr error;
    try {
        outcome = co_await hook();
    } catch (...) {
        error = std::current_exception();
    }
    const bool ok = outcome.renewed;
    // Forgotten before the waiters run, so a 401 after this re-login starts a new one.
    if (api)
        forget(!error && outcome.accountChanged);
    if (error)
        pending->fail(error);
    else
        pending->set(ok);
}

} // namespace

QCoro::Task<bool> Api::_tryReauth(quint64 sentWith)
{
    if (!onUnauthorized)
        co_return false;
    if (_pendingRelogin) {
        // A token set while this re-login runs is the re-login's own work (or newer):
        // waiting for the re-login could not improve on it, and the request may be
        // one that the re-login itself is waiting for.
        if (sentWith > _pendingReloginGen)
            co_return false;
        co_return co_await async::wait(_pendingRelogin);
    }
    auto pending = async::makePromise<bool>();
    // Stored before the hook starts, so a hook that finishes at once cannot leave
    // a stale pending re-login behind.
    _pendingRelogin = pending;
    _pendingReloginGen = _tokenGen;
    QPointer<Api> self(this);
    runRelogin(self, onUnauthorized, pending, [self, pending](bool accountChanged) {
        if (!self)
            return;
        if (accountChanged)
            ++self->_accountGen;
        if (self->_pendingRelogin == pending)
            self->_pendingRelogin.reset();
    });
    co_return co_await async::wait(pending);
}

QCoro::Task<bool> Api::_resendAfter401(Sent sent)
{
    if (sent.account != _accountGen)
        co_return false;
    // The 401 answers a token that has been replaced meanwhile (by a re-login that
    // has already finished, say): the current one may do, and another device login
    // would only replace a good token.
    if (sent.token < _tokenGen && !_pendingRelogin)
        co_return true;
    QPointer<Api> self(this);
    const bool renewed = co_await _tryReauth(sent.token);
    co_return self &&renewed &&sent.account == _accountGen;
}

QCoro::Task<Api::RawReply> Api::authorized(const Send &send)
{
    Sent sent = _sent();
    RawReply r = co_await send();
    if (r.status == 401 && co_await _resendAfter401(sent))
        r = co_await send();
    co_return r;
}

QNetworkRequest Api::request(const QUrl &url, const Headers &headers) const
{
    QNetworkRequest req(url);
    for (const auto &[name, value] : headers)
        req.setRawHeader(name, value);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    req.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    req.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    return req;
}

QCoro::Task<void> Api::sleep(std::chrono::milliseconds ms)
{
    if (_timing.sleep) {
        Sleep s = _timing.sleep;
        co_await s(ms);
    } else {
        co_await QCoro::sleepFor(ms);
    }
}

QCoro::Task<Api::RawReply> Api::exchange(QNetworkAccessManager *nam, QNetworkRequest req, QByteArray verb,
                                         QByteArray data, QIODevice *device, std::chrono::milliseconds headersLimit,
                                         std::chrono::milliseconds bodyLimit, CancelTokenPtr cancel)
{
    // sendCustomRequest for every verb: Qt's POST path would add a form content
    // type, and even send the URL's query as the body when there is none.
    QNetworkReply *reply = device ? nam->sendCustomRequest(req, verb, device) : nam->sendCustomRequest(req, verb, data);
    if (device)
        device->setParent(reply);
    std::unique_ptr<QNetworkReply, apiinternal::DeleteLater> owner(reply);

    auto flags = std::make_shared<ExchangeFlags>();
    auto done = async::makePromise<bool>();
    auto *headersTimer = new QTimer(reply);
    auto *bodyTimer = new QTimer(reply);
    headersTimer->setSingleShot(true);
    bodyTimer->setSingleShot(true);
    auto expire = [reply, flags] {
        flags->timedOut = true;
        reply->abort();
    };
    QObject::connect(headersTimer, &QTimer::timeout, reply, expire);
    QObject::connect(bodyTimer, &QTimer::timeout, reply, expire);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [=] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (flags->headersSeen || status == 0 || isRedirectStatus(status))
            return;
        flags->headersSeen = true;
        headersTimer->stop();
        if (bodyLimit.count() > 0)
            bodyTimer->start(bodyLimit);
    });
    apiinternal::watchRedirects(reply, req.url(), [flags] { flags->refusedRedirect = true; });
    QObject::connect(reply, &QNetworkReply::finished, reply, [=] {
        headersTimer->stop();
        bodyTimer->stop();
        done->set(true);
    });
    headersTimer->start(headersLimit);

    co_await *done;

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool failed = flags->timedOut || flags->refusedRedirect || !status.isValid()
            || apiinternal::isTransportError(reply->error());
    if (failed) {
        if (cancel && cancel->cancelled())
            throw CancelledException();
        throw _netError();
    }
    RawReply r;
    r.status = status.toInt();
    r.body = reply->readAll();
    r.headers = reply->rawHeaderPairs();
    co_return r;
}

QCoro::Task<json::DocPtr> Api::call(QString method, QString path, bool auth, std::optional<QByteArray> body,
                                    Query query)
{
    const QByteArray verb = method.toLatin1();
    // Built at each sending, so that a repeat carries the current token.
    const Send send = [&]() -> QCoro::Task<RawReply> {
        QNetworkRequest req = request(_uri(path, query), _headers(auth, body.has_value()));
        return exchange(_nam, req, verb, body.value_or(QByteArray()), nullptr, _timing.headers, _timing.body, nullptr);
    };
    RawReply r;
    if (auth)
        r = co_await authorized(send);
    else
        r = co_await send();
    co_return _decode(r.status, r.body);
}

QCoro::Task<json::DocPtr> Api::get(QString path, Query query)
{
    return call(QStringLiteral("GET"), std::move(path), true, std::nullopt, std::move(query));
}

QCoro::Task<json::DocPtr> Api::del(QString path, Query query)
{
    return call(QStringLiteral("DELETE"), std::move(path), true, std::nullopt, std::move(query));
}

QCoro::Task<json::DocPtr> Api::post(QString path, QByteArray body)
{
    return call(QStringLiteral("POST"), std::move(path), true, std::move(body));
}

QCoro::Task<json::DocPtr> Api::put(QString path, QByteArray body)
{
    return call(QStringLiteral("PUT"), std::move(path), true, std::move(body));
}

QCoro::Task<json::DocPtr> Api::patch(QString path, QByteArray body)
{
    return call(QStringLiteral("PATCH"), std::move(path), true, std::move(body));
}
