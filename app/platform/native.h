#pragma once
// Device identity and token storage for the messaging core.
//
// The token lives in the secure value store under a key that depends on the data
// directory override, so that side-by-side instances keep their own accounts. The
// device identity is a digest of a device secret that outlives the data directory:
// the Windows credential "Quorvel:DeviceId" first, the secure store's "device_uuid"
// when the credential cannot be written.
//
// Secure storage: the Windows Credential Manager on Windows; elsewhere the desktop's
// keyring (Secret Service) and, while no keyring service answers, a private file per
// entry in a directory of the user's own outside the data directory.

#include "core/device.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <exception>
#include <memory>
#include <optional>

// The secret storage failed in a way that must not be taken for a missing entry.
// The start shows it with a retry; nothing has been written when it is thrown.
class SecretStoreError : public std::exception {
public:
    explicit SecretStoreError(QString message) : message(std::move(message)), _utf8(this->message.toUtf8()) {}
    QString message;
    QString text() const { return message; }
    const char *what() const noexcept override { return _utf8.constData(); }

private:
    QByteArray _utf8;
};

// A store of strings by key. Reads tell a missing entry (NotFound) from a store that
// did not answer (Failed); writes and removals give Ok or Failed (removing an absent
// entry is Ok). Keys and values are taken by value: the calls are coroutines.
class SecretStore {
public:
    enum class Status { Ok, NotFound, Failed };
    struct Result {
        Status status = Status::NotFound;
        QString value;
        // A short reason when Failed. Never holds a stored value.
        QString error;
        bool ok() const { return status == Status::Ok; }
        bool failed() const { return status == Status::Failed; }
    };
    static Result okResult(QString value = {}) { return {Status::Ok, std::move(value), {}}; }
    static Result notFound() { return {Status::NotFound, {}, {}}; }
    static Result failure(QString error) { return {Status::Failed, {}, std::move(error)}; }

    virtual ~SecretStore();
    virtual QCoro::Task<Result> read(QString key) = 0;
    virtual QCoro::Task<Result> write(QString key, QString value) = 0;
    virtual QCoro::Task<Result> remove(QString key) = 0;
};

// The Windows Credential Manager: each key is the generic credential `prefix` + key.
// Built on every platform, used on Windows (elsewhere the calls report failure).
class CredentialSecretStore : public SecretStore {
public:
    explicit CredentialSecretStore(QString prefix = {}) : _prefix(std::move(prefix)) {}
    QCoro::Task<Result> read(QString key) override;
    QCoro::Task<Result> write(QString key, QString value) override;
    QCoro::Task<Result> remove(QString key) override;

private:
    QString _prefix;
};

#ifndef Q_OS_WIN
// The desktop keyring through QtKeychain, under one service name. Not built for Windows,
// which has the Credential Manager and no QtKeychain.
class KeychainSecretStore : public SecretStore {
public:
    explicit KeychainSecretStore(QString service) : _service(std::move(service)) {}
    QCoro::Task<Result> read(QString key) override;
    QCoro::Task<Result> write(QString key, QString value) override;
    QCoro::Task<Result> remove(QString key) override;

private:
    QString _service;
};

// One file per entry, mode 0600, in a directory of mode 0700 owned by the user.
// Written atomically; a directory that is a symbolic link, belongs to someone else
// or is not a directory makes every call fail.
class FileSecretStore : public SecretStore {
public:
    explicit FileSecretStore(QString dir) : _dir(std::move(dir)) {}
    // $XDG_CONFIG_HOME/quorvel-secrets, else ~/.config/quorvel-secrets.
    static QString defaultDir();
    QString dir() const { return _dir; }

    QCoro::Task<Result> read(QString key) override { co_return readNow(key); }
    QCoro::Task<Result> write(QString key, QString value) override { co_return writeNow(key, value); }
    QCoro::Task<Result> remove(QString key) override { co_return removeNow(key); }

    Result readNow(const QString &key) const;
    Result writeNow(const QString &key, const QString &value) const;
    Result removeNow(const QString &key) const;
    // A mark beside the entries saying that `key` has been stored in the keyring.
    // hasMark gives Ok (present), NotFound or Failed.
    Result hasMark(const QString &key) const;
    Result setMark(const QString &key, bool on) const;

private:
    enum class DirUse { Read, Create };
    Result checkDir(DirUse use) const;
    QString entryPath(const QString &key) const;
    Result writeFile(const QString &path, const QByteArray &bytes) const;
    QString _dir;
};

// The keyring first, the file while no keyring service answers.
//
// Entries in the file are written only while the keyring fails, so a file entry is
// always the newest and is read first. A keyring that fails after it once stored an
// entry (the file then holds its mark) is a passing fault: the read fails instead of
// reporting the entry missing, so that nobody replaces a secret that still exists.
class FallbackSecretStore : public SecretStore {
public:
    FallbackSecretStore(std::shared_ptr<SecretStore> keyring, std::shared_ptr<FileSecretStore> file)
        : _keyring(std::move(keyring)), _file(std::move(file))
    {}
    QCoro::Task<Result> read(QString key) override;
    QCoro::Task<Result> write(QString key, QString value) override;
    QCoro::Task<Result> remove(QString key) override;

private:
    std::shared_ptr<SecretStore> _keyring;
    std::shared_ptr<FileSecretStore> _file;
};
#endif

class Native {
public:
    // Secure-store entry of the device secret when the credential cannot be written.
    static QString secretKey() { return QStringLiteral("device_uuid"); }
    // Name of the credential (and, off Windows, of its secure-store entry).
    static QString credentialKey() { return QStringLiteral("Quorvel:DeviceId"); }
    // Service name in the keyring; target prefix of the secure-store credentials.
    static QString serviceName() { return QStringLiteral("Quorvel"); }

    // The key of the token entry: "token" until useDataDir has set it.
    static QString tokenKey();
    // Sets tokenKey from the raw value of QUORVEL_DATA (null for unset).
    static void useDataDir(const QString &raw);
    // The rule itself: "token" for none or empty, else "token_" and the first 12
    // hexadecimal digits of the SHA-256 of the lower-cased value.
    static QString tokenKeyFor(const QString &raw);

    // The stored token; none when there is none or the store fails.
    static QCoro::Task<std::optional<QString>> readToken();
    // Stores the token; none or empty deletes the entry. Failures are ignored.
    static QCoro::Task<> writeToken(std::optional<QString> token);

    // Builds the identity from the environment, the stores and the host name.
    // Throws SecretStoreError when the secret cannot be read or kept.
    static QCoro::Task<DeviceIdentity> identity();

    struct IdentitySources {
        std::shared_ptr<SecretStore> credential;
        std::shared_ptr<SecretStore> secure;
        // The value of QUORVEL_DEVICE_ID; null when unset.
        QString testId;
        QString hostName;
    };
    static QCoro::Task<DeviceIdentity> buildIdentity(IdentitySources sources);

    // The stores behind the calls above: defaults for the platform until replaced.
    static void setStores(std::shared_ptr<SecretStore> credential, std::shared_ptr<SecretStore> secure);
    static std::shared_ptr<SecretStore> credentialStore();
    static std::shared_ptr<SecretStore> secureStore();

    // Bridge to a native background service that this platform does not have.
    static QCoro::Task<> setOpenChat(qint64 chatId);
    static QCoro::Task<> configureService(ServiceConfig config);
    static QCoro::Task<> setAppVisible(bool visible);
    static QCoro::Task<bool> notificationsAllowed();

    // Start with the system, off the UI thread (the Windows build runs reg.exe).
    static QCoro::Task<bool> autostartEnabled();
    static QCoro::Task<> setAutostart(bool on);

    // The device id of a secret: lower-case hexadecimal SHA-256 of the UTF-8 of the
    // fixed prefix, the platform word, ":" and the secret.
    static QString _hash(const QString &platformWord, const QString &secret);
    // 64 lower-case hexadecimal digits from 32 bytes of the system's secure random source.
    static QString _randomId();

private:
    static QCoro::Task<QVariant> _call(QString method, QVariantMap args);
};
