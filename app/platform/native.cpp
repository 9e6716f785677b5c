/*
 * Keeps this device's long-lived secret and its token in secret stores, and turns the secret into
 * a device id by hashing. The stores are coroutines over one result type with three outcomes: a
 * value, "not found" and "failed". Much of the code depends on keeping the last two apart, since a
 * failure taken for absence would make buildIdentity() draw a new secret and so change the id. On
 * Windows both stores use Credential Manager; elsewhere they share a keyring backed by private
 * files. The stores and the token key are process-wide, so setStores() and useDataDir() must run
 * before the calls they are meant to affect.
 */
#include "platform/native.h"

#include "platform/windows_native.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QSysInfo>
#include <QtConcurrent/QtConcurrentRun>

#ifndef Q_OS_WIN
#include <qt6keychain/keychain.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Hashed in front of every device id. Changing it would give every registered device
// a new id, and with it a new account: it stays as it is.
constexpr char kHashPrefix[] = "quorvelid-v1";
// sizeof counts the terminating zero, hence the minus one. _hash() builds its text from the C
// string, so that zero is not hashed.
static_assert(sizeof(kHashPrefix) - 1 == 12);

// Shortest stored text accepted as a device secret. _randomId() gives 64 characters, so every
// secret drawn here passes, while an empty or cut-off entry counts as missing.
constexpr int kMinSecretLength = 32;
// A shorter test id is ignored and the real secret is used: 7 characters are too few, 8 are
// enough.
constexpr int kMinTestIdLength = 8;

// Entry name used by readToken() and writeToken(). It stays "token" until useDataDir() replaces
// it.
QString g_tokenKey = QStringLiteral("token");
std::shared_ptr<SecretStore> g_credential;
std::shared_ptr<SecretStore> g_secure;

// Fills only the stores that are still empty, so one set through setStores() is kept. Both getters
// call this first, which means a null passed to setStores() brings the default back at the next
// use.
void makeDefaultStores()
{
#ifdef Q_OS_WIN
    if (!g_credential)
        g_credential = std::make_shared<CredentialSecretStore>();
    // The prefix goes in front of every key of this store, so its entries are named by the service
    // name, a colon and the key.
    if (!g_secure)
        g_secure = std::make_shared<CredentialSecretStore>(Native::serviceName() + u':');
#else
    // One store for both: the credential has no counterpart here, so it is an entry
    // of the secure store under its own name.
    if (!g_credential || !g_secure) {
        // Built once even when both are missing, so that both pointers share one object. Entries
        // are then told apart by key alone, and the credential key and the secret key must differ.
        auto store = std::make_shared<FallbackSecretStore>(
                std::make_shared<KeychainSecretStore>(Native::serviceName()),
                std::make_shared<FileSecretStore>(FileSecretStore::defaultDir()));
        if (!g_credential)
            g_credential = store;
        if (!g_secure)
            g_secure = store;
    }
#endif
}

// Gives the exception texts in buildIdentity() a readable ending even when a store reports no
// error text.
QString describe(const SecretStore::Result &r)
{
    return r.error.isEmpty() ? QStringLiteral("неизвестная ошибка") : r.error;
}

} // namespace

SecretStore::~SecretStore() = default;

// ---------------------------------------------------------------------------------
// Credential Manager

QCoro::Task<SecretStore::Result> CredentialSecretStore::read(QString key)
{
    const std::string target = (_prefix + key).toStdString();
    const WindowsNative::CredentialRead r = WindowsNative::readCredential(target);
    switch (r.status) {
    case WindowsNative::Status::Found:
        co_return okResult(QString::fromStdString(r.secret));
    case WindowsNative::Status::NotFound:
        co_return notFound();
    case WindowsNative::Status::Failed:
        break;
    }
    // Reached only for a failed read. The system's error code goes into the text because this is
    // the only place where the caller can see it.
    co_return failure(QStringLiteral("диспетчер учётных данных, код ") + QString::number(r.error));
}

QCoro::Task<SecretStore::Result> CredentialSecretStore::write(QString key, QString value)
{
    const std::string target = (_prefix + key).toStdString();
    if (WindowsNative::writeCredential(value.toStdString(), target))
        co_return okResult();
    co_return failure(QStringLiteral("диспетчер учётных данных отказал в записи"));
}

QCoro::Task<SecretStore::Result> CredentialSecretStore::remove(QString key)
{
    const std::string target = (_prefix + key).toStdString();
    // An entry that was not there counts as removed, so removing twice succeeds both times.
    if (WindowsNative::deleteCredential(target) == WindowsNative::Status::Failed)
        co_return failure(QStringLiteral("диспетчер учётных данных отказал в удалении"));
    co_return okResult();
}

#ifndef Q_OS_WIN
// ---------------------------------------------------------------------------------
// Keyring

namespace {

// Runs one keychain job to its end. The job is deleted later by the event loop,
// never inside its own finished() signal.
QCoro::Task<SecretStore::Result> runJob(QKeychain::Job *job, bool removal)
{
    // QtKeychain jobs delete themselves after finishing by default. The error and the text are
    // read after the signal here, so the job has to outlive it.
    job->setAutoDelete(false);
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);

    SecretStore::Result r;
    switch (job->error()) {
    case QKeychain::NoError:
        r = SecretStore::okResult();
        // Only a read job carries text. For write and remove jobs the cast gives null and the
        // value stays empty.
        if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job))
            r.value = read->textData();
        break;
    case QKeychain::EntryNotFound:
        // A missing entry is what a removal wants, so it is a success there; for a read it is a
        // plain "not found".
        r = removal ? SecretStore::okResult() : SecretStore::notFound();
        break;
    default:
        r = SecretStore::failure(job->errorString());
        break;
    }
    job->deleteLater();
    co_return r;
}

} // namespace

QCoro::Task<SecretStore::Result> KeychainSecretStore::read(QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(_service);
    job->setKey(key);
    co_return co_await runJob(job, false);
}

QCoro::Task<SecretStore::Result> KeychainSecretStore::write(QString key, QString value)
{
    auto *job = new QKeychain::WritePasswordJob(_service);
    job->setKey(key);
    job->setTextData(value);
    co_return co_await runJob(job, false);
}

QCoro::Task<SecretStore::Result> KeychainSecretStore::remove(QString key)
{
    auto *job = new QKeychain::DeletePasswordJob(_service);
    job->setKey(key);
    co_return co_await runJob(job, true);
}

// ---------------------------------------------------------------------------------
// Private files

namespace {

// Upper limit of 1,048,576 bytes, checked before the buffer is allocated, so a huge file in an
// entry's place cannot exhaust memory.
constexpr qint64 kMaxEntryBytes = 1 << 20;
// Added to an entry's file name to form its mark, an empty file whose existence says that the
// keyring has taken this entry.
const QString kMarkSuffix = QStringLiteral(".keyring");

QString systemError(const char *what, int error)
{
    return QString::fromUtf8(what) + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
}

// Keys become file names: letters, digits, "_", ":" and "-" as they are, every other
// byte as %XX, so that no key can name another path or a mark.
QString fileName(const QString &key)
{
    // The dot and "%" are escaped as well: "a/b.c" becomes "a%2Fb%2Ec". No entry can therefore end
    // in the mark's suffix or look like a temporary file, and two different keys never give the
    // same name.
    QString out;
    for (char c : key.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == ':'
            || u == '-')
            out += QChar(u);
        else
            out += u'%' + QString::number(u, 16).rightJustified(2, u'0').toUpper();
    }
    return out;
}

// Closes the descriptor on every return path. A copy would close it twice, so keep it as a local;
// set fd to -1 after closing by hand.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

QString FileSecretStore::defaultDir()
{
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/quorvel-secrets");
}

QString FileSecretStore::entryPath(const QString &key) const { return _dir + u'/' + fileName(key); }

// Every file operation passes through here first. With Read a missing directory is "not found" and
// nothing is created; with Create it is made. In both cases an existing directory must be a real
// one, owned by this user, and its mode is brought to 0700.
SecretStore::Result FileSecretStore::checkDir(DirUse use) const
{
    if (_dir.isEmpty())
        return failure(QStringLiteral("каталог секретов не задан"));
    const QByteArray path = QFile::encodeName(_dir);
    struct stat st {};
    // lstat does not follow a link, so a symbolic link in the directory's place fails the S_ISDIR
    // check below instead of leading the secrets elsewhere.
    if (::lstat(path.constData(), &st) != 0) {
        if (errno != ENOENT)
            return failure(systemError("каталог секретов", errno));
        if (use == DirUse::Read)
            return notFound();
        QDir().mkpath(QFileInfo(_dir).absolutePath());
        // Another process may create the directory between the two calls, so EEXIST is accepted.
        // The second lstat then looks at whatever is there, and the checks below apply to it too.
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            return failure(systemError("каталог секретов", errno));
        if (::lstat(path.constData(), &st) != 0)
            return failure(systemError("каталог секретов", errno));
    }
    if (!S_ISDIR(st.st_mode))
        return failure(QStringLiteral("каталог секретов не является каталогом"));
    if (st.st_uid != ::geteuid())
        return failure(QStringLiteral("каталог секретов принадлежит другому пользователю"));
    // The mask takes in the setuid, setgid and sticky bits. A directory found as 0755, for
    // example, is tightened to 0700 even when only reading.
    if ((st.st_mode & 07777) != 0700 && ::chmod(path.constData(), 0700) != 0)
        return failure(systemError("каталог секретов", errno));
    return okResult();
}

SecretStore::Result FileSecretStore::readNow(const QString &key) const
{
    Result dir = checkDir(DirUse::Read);
    if (!dir.ok())
        return dir;
    // O_NOFOLLOW makes a link in the entry's place an error, and O_CLOEXEC keeps the descriptor
    // from programs this process starts.
    Fd f{::open(QFile::encodeName(entryPath(key)).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (f.fd < 0)
        return errno == ENOENT ? notFound() : failure(systemError("файл секрета", errno));
    struct stat st {};
    // Asks about the open descriptor, not the path, so the file checked is the one that is read
    // even if the path is replaced meanwhile.
    if (::fstat(f.fd, &st) != 0)
        return failure(systemError("файл секрета", errno));
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxEntryBytes)
        return failure(QStringLiteral("файл секрета повреждён"));
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    qsizetype got = 0;
    // One read may return fewer bytes than asked or be interrupted by a signal, so it repeats
    // until the size is reached. If the file shrank, read gives 0 and the buffer is cut to what
    // arrived.
    while (got < bytes.size()) {
        const ssize_t n = ::read(f.fd, bytes.data() + got, size_t(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failure(systemError("файл секрета", errno));
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    return okResult(QString::fromUtf8(bytes));
}

// Writes a temporary file beside the target and renames it over the target. Being in the same
// directory, the rename stays within one file system and is atomic: a reader finds the old content
// or the whole new one, never a part.
SecretStore::Result FileSecretStore::writeFile(const QString &path, const QByteArray &bytes) const
{
    QByteArray tmp = QFile::encodeName(path) + ".XXXXXX";
    // mkstemp creates the file with mode 0600 whatever the umask.
    Fd f{::mkstemp(tmp.data())};
    if (f.fd < 0)
        return failure(systemError("файл секрета", errno));
    // Takes the error number as an argument because unlink may overwrite errno before the text is
    // made.
    auto fail = [&](int error) {
        ::unlink(tmp.constData());
        return failure(systemError("файл секрета", error));
    };
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(f.fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return fail(errno);
        done += n;
    }
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on an empty or partial file.
    if (::fchmod(f.fd, 0600) != 0 || ::fsync(f.fd) != 0)
        return fail(errno);
    ::close(f.fd);
    // Stops the destructor from closing the same number again, which by then might belong to a
    // file opened elsewhere in the process.
    f.fd = -1;
    if (::rename(tmp.constData(), QFile::encodeName(path).constData()) != 0)
        return fail(errno);
    return okResult();
}

SecretStore::Result FileSecretStore::writeNow(const QString &key, const QString &value) const
{
    Result dir = checkDir(DirUse::Create);
    if (!dir.ok())
        return dir;
    return writeFile(entryPath(key), value.toUtf8());
}

SecretStore::Result FileSecretStore::removeNow(const QString &key) const
{
    Result dir = checkDir(DirUse::Read);
    // Without the directory there is no entry, so the removal is already done. The same holds for
    // ENOENT from unlink below.
    if (dir.status == Status::NotFound)
        return okResult();
    if (!dir.ok())
        return dir;
    if (::unlink(QFile::encodeName(entryPath(key)).constData()) != 0 && errno != ENOENT)
        return failure(systemError("файл секрета", errno));
    return okResult();
}

// Only the mark's existence counts; its content is not read. A failed check is reported as such,
// so callers do not take it for "no mark".
SecretStore::Result FileSecretStore::hasMark(const QString &key) const
{
    Result dir = checkDir(DirUse::Read);
    if (!dir.ok())
        return dir;
    struct stat st {};
    if (::lstat(QFile::encodeName(entryPath(key) + kMarkSuffix).constData(), &st) == 0)
        return okResult();
    return errno == ENOENT ? notFound() : failure(systemError("файл секрета", errno));
}

SecretStore::Result FileSecretStore::setMark(const QString &key, bool on) const
{
    Result dir = checkDir(on ? DirUse::Create : DirUse::Read);
    // Clearing a mark never creates the directory, and a missing one means there is no mark to
    // clear.
    if (!on && dir.status == Status::NotFound)
        return okResult();
    if (!dir.ok())
        return dir;
    const QString path = entryPath(key) + kMarkSuffix;
    if (on)
        return writeFile(path, {});
    if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        return failure(systemError("файл секрета", errno));
    return okResult();
}

// ---------------------------------------------------------------------------------
// Keyring with the file as fallback

QCoro::Task<SecretStore::Result> FallbackSecretStore::read(QString key)
{
    // The file comes first because write() leaves an entry there only when the keyring refused the
    // value or the old file could not be removed. In both cases the file holds the newer value.
    const Result file = _file->readNow(key);
    if (file.ok())
        co_return file;
    const Result ring = co_await _keyring->read(key);
    if (ring.ok())
        co_return ring;
    // The keyring has no value to offer and the file could not be read, so the entry may be in the
    // file. Report the failure, not an absence.
    if (file.failed())
        co_return file;
    // Both places answered and neither has the entry: this is a certain "not found".
    if (ring.status == Status::NotFound)
        co_return ring;
    // The keyring did not answer. Without our mark it never held the entry, and the
    // file is where the entry would be; with it, the entry may well still exist.
    const Result mark = _file->hasMark(key);
    if (mark.status == Status::NotFound)
        co_return file;
    // Also reached when the mark itself cannot be checked. buildIdentity() throws on this failure,
    // where "not found" would let it go on to a new secret.
    co_return failure(QStringLiteral("хранилище ключей недоступно: ") + ring.error);
}

// The arguments are taken by value because they are used again after the co_await, when a caller's
// reference could be gone.
QCoro::Task<SecretStore::Result> FallbackSecretStore::write(QString key, QString value)
{
    const Result ring = co_await _keyring->write(key, value);
    // The keyring may still hold an older value. It does no harm while this file exists, as read()
    // looks at the file first.
    if (!ring.ok())
        co_return _file->writeNow(key, value);
    // From now on a keyring that does not answer makes read() fail instead of reporting the entry
    // as absent.
    _file->setMark(key, true);
    // A file entry left from an outage would be read before the keyring's.
    if (!_file->removeNow(key).ok())
        co_return _file->writeNow(key, value);
    co_return ring;
}

QCoro::Task<SecretStore::Result> FallbackSecretStore::remove(QString key)
{
    // Removed before the keyring is asked, but its result is kept until the end: even when the
    // keyring succeeds, a file that could not be deleted makes the removal fail.
    const Result file = _file->removeNow(key);
    const Result ring = co_await _keyring->remove(key);
    if (ring.ok()) {
        _file->setMark(key, false);
        co_return file;
    }
    // No mark means the keyring never took this entry, so the file's result is the whole answer.
    // With a mark, a copy may remain in the keyring and the removal cannot be called done.
    if (_file->hasMark(key).status == Status::NotFound)
        co_return file;
    co_return failure(QStringLiteral("хранилище ключей недоступно: ") + ring.error);
}
#endif

// ---------------------------------------------------------------------------------
// Native

QString Native::tokenKey() { return g_tokenKey; }

// Gives each data directory its own token entry: "token_" and the first 12 hex digits of the
// SHA-256 of the lowercased text, 18 characters in all. "C:/Data" and "c:/data" share a key; an
// empty text gives the plain "token". Changing the recipe would orphan tokens already stored.
QString Native::tokenKeyFor(const QString &raw)
{
    if (raw.isEmpty())
        return QStringLiteral("token");
    const QByteArray digest = QCryptographicHash::hash(raw.toLower().toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("token_") + QString::fromLatin1(digest.left(12));
}

void Native::useDataDir(const QString &raw) { g_tokenKey = tokenKeyFor(raw); }

void Native::setStores(std::shared_ptr<SecretStore> credential, std::shared_ptr<SecretStore> secure)
{
    g_credential = std::move(credential);
    g_secure = std::move(secure);
}

std::shared_ptr<SecretStore> Native::credentialStore()
{
    makeDefaultStores();
    return g_credential;
}

std::shared_ptr<SecretStore> Native::secureStore()
{
    makeDefaultStores();
    return g_secure;
}

// An absent, empty or unreadable token and a thrown error all come back as nullopt, so the caller
// cannot tell a failing store from a missing token.
QCoro::Task<std::optional<QString>> Native::readToken()
{
    // The store and the key are held as locals, so a setStores() or useDataDir() during the wait
    // does not affect this call.
    const std::shared_ptr<SecretStore> store = secureStore();
    const QString key = tokenKey();
    try {
        const SecretStore::Result r = co_await store->read(key);
        if (r.ok() && !r.value.isEmpty())
            co_return r.value;
    } catch (...) {
    }
    co_return std::nullopt;
}

QCoro::Task<> Native::writeToken(std::optional<QString> token)
{
    const std::shared_ptr<SecretStore> store = secureStore();
    const QString key = tokenKey();
    try {
        // An empty token is removed, not stored, matching readToken(), which treats an empty value
        // as none.
        if (!token || token->isEmpty())
            co_await store->remove(key);
        else
            co_await store->write(key, *token);
    } catch (...) {
    }
}

// For a real device the hashed text is the prefix, "windows", a colon and the secret; the result
// is 64 hex digits. The word keeps a test id and a secret with the same text from giving the same
// device id.
QString Native::_hash(const QString &platformWord, const QString &secret)
{
    const QByteArray text = QByteArray(kHashPrefix) + platformWord.toUtf8() + ':' + secret.toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

QString Native::_randomId()
{
    // The system generator draws from the operating system's random source. 32 bytes give 256
    // random bits and 64 hex digits, which meets kMinSecretLength.
    QRandomGenerator *rng = QRandomGenerator::system();
    QByteArray bytes(32, Qt::Uninitialized);
    for (char &b : bytes)
        b = char(rng->bounded(256));
    return QString::fromLatin1(bytes.toHex());
}

QCoro::Task<DeviceIdentity> Native::identity()
{
    // An unset or empty QUORVEL_DEVICE_ID gives an empty test id, which is below the minimum
    // length and so leaves the stored secret in charge.
    IdentitySources sources{credentialStore(), secureStore(),
                            qEnvironmentVariableIsSet("QUORVEL_DEVICE_ID") ? qEnvironmentVariable("QUORVEL_DEVICE_ID")
                                                                           : QString(),
                            QSysInfo::machineHostName()};
    co_return co_await buildIdentity(std::move(sources));
}

QCoro::Task<DeviceIdentity> Native::buildIdentity(IdentitySources s)
{
    // Part of the hashed text as well as a field of the result, so another word here would change
    // every device id.
    const QString platform = QStringLiteral("windows");
    // A test id returns before any store is touched: nothing is read, created or overwritten.
    if (s.testId.size() >= kMinTestIdLength)
        co_return DeviceIdentity{_hash(QStringLiteral("dev"), s.testId), platform, QStringLiteral("Тест ") + s.testId};

    const QString credKey = credentialKey();
    const SecretStore::Result cred = co_await s.credential->read(credKey);
    // Only an absent credential is a missing secret. A store that fails now may hold
    // the secret again on the next try; a new one written over it would move the
    // device to a new account for good.
    if (cred.failed())
        throw SecretStoreError(QStringLiteral("Не удалось прочитать ключ устройства: ") + describe(cred));
    QString secret = cred.ok() ? cred.value : QString();
    // Covers an absent credential and one that was read but is too short; the latter is
    // overwritten below.
    if (secret.size() < kMinSecretLength) {
        // A secret kept in the fallback entry by an earlier start (when the credential
        // could not be written) is this device's secret: adopt it rather than drawing
        // a new one the first time the credential works again.
        const SecretStore::Result kept = co_await s.secure->read(secretKey());
        if (kept.failed())
            throw SecretStoreError(QStringLiteral("Не удалось прочитать ключ устройства: ") + describe(kept));
        if (kept.ok() && kept.value.size() >= kMinSecretLength) {
            secret = kept.value;
            // The result can be ignored: the kept entry is not removed, so if this write fails the
            // next start finds it and tries again.
            co_await s.credential->write(credKey, secret);
        } else {
            const QString fresh = _randomId();
            const SecretStore::Result written = co_await s.credential->write(credKey, fresh);
            if (!written.ok()) {
                // The second place is tried only when the credential refuses. If both refuse, an
                // exception is better than an id that would be different at the next start.
                const SecretStore::Result saved = co_await s.secure->write(secretKey(), fresh);
                if (!saved.ok())
                    throw SecretStoreError(QStringLiteral("Не удалось сохранить ключ устройства: ") + describe(saved));
            }
            secret = fresh;
        }
    }
    co_return DeviceIdentity{_hash(platform, secret), platform, s.hostName};
}

// ---------------------------------------------------------------------------------
// Bridge: no background service on this platform. The arguments, the token among
// them, are dropped unseen.

QCoro::Task<QVariant> Native::_call(QString, QVariantMap) { co_return QVariant(); }

// (The maps are built before the call: GCC 12 mishandles brace-initialised
// temporaries in a co_await expression.)
QCoro::Task<> Native::setOpenChat(qint64 chatId)
{
    QVariantMap args;
    args.insert(QStringLiteral("chatId"), chatId);
    co_await _call(QStringLiteral("setOpenChat"), std::move(args));
}

QCoro::Task<> Native::configureService(ServiceConfig c)
{
    QVariantMap args;
    args.insert(QStringLiteral("enabled"), c.enabled);
    args.insert(QStringLiteral("preview"), c.preview);
    args.insert(QStringLiteral("server"), c.server);
    args.insert(QStringLiteral("sound"), c.sound);
    args.insert(QStringLiteral("token"), c.token);
    args.insert(QStringLiteral("userId"), c.userId);
    co_await _call(QStringLiteral("configureService"), std::move(args));
}

QCoro::Task<> Native::setAppVisible(bool visible)
{
    QVariantMap args;
    args.insert(QStringLiteral("visible"), visible);
    co_await _call(QStringLiteral("setAppVisible"), std::move(args));
}

QCoro::Task<bool> Native::notificationsAllowed()
{
    const QVariant v = co_await _call(QStringLiteral("notificationsAllowed"), QVariantMap());
    // _call() returns an invalid value here, so the answer is true. A valid value would be used as
    // it is.
    co_return v.isValid() ? v.toBool() : true;
}

// ---------------------------------------------------------------------------------
// Start with the system

QCoro::Task<bool> Native::autostartEnabled()
{
    // The future is a named local: GCC 12 frees temporaries of a co_await operand twice.
    QFuture<bool> enabled = QtConcurrent::run([] { return WindowsNative::autostartEnabled(); });
    co_return co_await enabled;
}

QCoro::Task<> Native::setAutostart(bool on)
{
#ifdef Q_OS_WIN
    // The Win32 layer asks the system for the executable's path itself.
    const std::string exe;
#else
    const std::string exe = QCoreApplication::applicationFilePath().toStdString();
#endif
    // The lambda copies both values, so the pool thread does not depend on this coroutine's frame.
    // The path was read before, on the calling thread.
    QFuture<void> done = QtConcurrent::run([on, exe] { WindowsNative::setAutostart(on, exe); });
    co_await done;
}
