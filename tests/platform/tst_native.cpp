// Device identity, token keys and the secret stores behind them.

#include "../task_wait.h"
#include "platform/native.h"

#include <QCoro/QCoroTask>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// An in-memory store whose calls can be made to fail, key by key or all at once.
class FakeStore : public SecretStore {
public:
    // Public so that tests seed and compare the contents directly; access that way leaves no trace
    // in `calls`.
    QMap<QString, QString> entries;
    // Each flag is looked at after the call is logged and before `entries` is touched, so a failed
    // call shows up in `calls` but changes nothing.
    bool readFails = false, writeFails = false, removeFails = false;
    QStringList calls;

    QCoro::Task<Result> read(QString key) override
    {
        calls << QStringLiteral("read ") + key;
        if (readFails)
            co_return failure(QStringLiteral("injected read failure"));
        // Comes after the failure check, so an outage is never reported as a missing entry. The
        // tests rely on that difference: a missing secret may be replaced, an unreadable one must
        // not be.
        if (!entries.contains(key))
            co_return notFound();
        co_return okResult(entries.value(key));
    }
    QCoro::Task<Result> write(QString key, QString value) override
    {
        calls << QStringLiteral("write ") + key;
        if (writeFails)
            co_return failure(QStringLiteral("injected write failure"));
        entries.insert(key, value);
        co_return okResult();
    }
    QCoro::Task<Result> remove(QString key) override
    {
        calls << QStringLiteral("remove ") + key;
        if (removeFails)
            co_return failure(QStringLiteral("injected remove failure"));
        // Removing an absent key changes nothing and still answers ok, the same contract that
        // fileStore() checks for the file store.
        entries.remove(key);
        co_return okResult();
    }
};

// QCoro::waitFor never returns when the task throws, so errors are caught inside.
template<typename T>
struct Outcome {
    // Empty exactly when the task threw a SecretStoreError; `error` then carries its text.
    std::optional<T> value;
    QString error;
};
// Turns a thrown SecretStoreError into an ordinary value. The task is taken by value, so this
// coroutine's frame owns it until it has finished. Other exception types are not caught here.
template<typename T>
QCoro::Task<Outcome<T>> catching(QCoro::Task<T> task)
{
    // Filled step by step: GCC 12 destroys a co_await result twice inside a braced initialiser.
    Outcome<T> out;
    try {
        out.value = co_await std::move(task);
    } catch (const SecretStoreError &e) {
        out.error = e.text();
    }
    co_return out;
}
// For tasks that report trouble by throwing, such as Native::buildIdentity().
template<typename T>
Outcome<T> run(QCoro::Task<T> task)
{
    return testwait::finish(catching(std::move(task)));
}
// For tasks that report trouble in their result or swallow it. Nothing is caught here, so a task
// that may throw SecretStoreError belongs in run().
template<typename T>
T get(QCoro::Task<T> task)
{
    return testwait::finish(std::move(task));
}

// The form of a generated secret: 64 lower-case hex digits, that is 32 bytes. The seeded secrets
// s31, s32 and s40 do not have it, so a match also tells a new secret from a seeded one.
bool isSecret(const QString &s)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
    return hex.match(s).hasMatch();
}

#ifndef Q_OS_WIN
mode_t modeOf(const QString &path)
{
    struct stat st {};
    // lstat, not stat: a symbolic link is judged by itself and not by its target. A path that
    // cannot be examined gives 0, which equals neither 0700 nor 0600, so the comparison in the
    // test fails.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // Drops the file type and keeps the permission bits: 0100600 for a regular file becomes 0600.
    return st.st_mode & 07777;
}
#endif

const QString kHost = QStringLiteral("host-1");

// Where buildIdentity() is expected to take the device secret from, or where it puts a new one.
// Fails means that it throws and leaves both stores as they were.
enum class Secret { FromCredential, FromFallback, NewInCredential, NewInFallback, Fails };

} // namespace

// Lets the enum travel through a QVariant, which addColumn and QFETCH need.
Q_DECLARE_METATYPE(Secret)

class TestNative : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this after each test function and data row, failed ones included, so stores and
    // a data directory set by one test do not reach the next.
    void cleanup()
    {
        Native::setStores(nullptr, nullptr);
        Native::useDataDir(QString());
    }

    void hashIsFixed()
    {
        // Golden values guard the prefix: a change would move every device to a new account.
        QCOMPARE(Native::_hash(QStringLiteral("windows"), QString(32, u'a')),
                 QStringLiteral("8d11580b0b7eeb701c732783bc76a38f399959e95184ddd37863c1f71ba90d63"));
        QCOMPARE(Native::_hash(QStringLiteral("dev"), QStringLiteral("tester-01")),
                 QStringLiteral("b742425b71d779dae95e007262e6d9f4964ec9c79cffabaf3b2cd98ab05c0e85"));
        // Same platform, different id: the id has to take part in the hash.
        QVERIFY(Native::_hash(QStringLiteral("windows"), QString(32, u'a'))
                != Native::_hash(QStringLiteral("windows"), QString(32, u'b')));

        const QString a = Native::_randomId(), b = Native::_randomId();
        QVERIFY(isSecret(a));
        QVERIFY(isSecret(b));
        QVERIFY(a != b);
    }

    void secretLadder_data()
    {
        // Null and empty differ here: a null column leaves the key out of the store, while ""
        // stores an empty entry.
        QTest::addColumn<QString>("credential"); // null: absent
        QTest::addColumn<QString>("fallback");   // null: absent
        QTest::addColumn<QString>("failing");    // the calls that fail
        QTest::addColumn<Secret>("expected");

        const QString none;
        // s32 mixes Cyrillic, a space and a closing tab, so trimming or re-encoding it before the
        // hash would give another device id. s31 is one character short of the accepted length.
        const QString s31(31, u'x'), s32 = QStringLiteral("ёёёёёёёёёёёёёёёё !!!!!!!!!!!!!!!\t"), s40(40, u'f');
        QTest::newRow("first start") << none << none << "" << Secret::NewInCredential;
        QTest::newRow("empty credential") << "" << none << "" << Secret::NewInCredential;
        QTest::newRow("31 characters are replaced") << s31 << none << "" << Secret::NewInCredential;
        QTest::newRow("32 characters are used as they are") << s32 << none << "" << Secret::FromCredential;
        QTest::newRow("credential wins over the fallback") << s32 << s40 << "" << Secret::FromCredential;
        QTest::newRow("credential write fails, no fallback") << none << none << "cred-write" << Secret::NewInFallback;
        QTest::newRow("credential write fails, fallback of 40") << none << s40 << "cred-write" << Secret::FromFallback;
        // Ten characters are too few for the fallback as well, so its entry is replaced by a new
        // secret.
        QTest::newRow("credential write fails, short fallback") << none << "0123456789"
                                                                << "cred-write" << Secret::NewInFallback;
        // The fallback kept by an earlier start stays the secret when the credential works again.
        QTest::newRow("credential gone, fallback kept") << none << s40 << "" << Secret::FromFallback;
        // A read that fails is not a missing secret: nothing is replaced.
        QTest::newRow("credential read fails") << s32 << none << "cred-read" << Secret::Fails;
        // The readable fallback is not used in place of the unreadable credential: the credential
        // may hold a different secret, and the device would change its id.
        QTest::newRow("credential read fails, fallback present") << none << s40 << "cred-read" << Secret::Fails;
        // With no credential the fallback must be asked before a new secret is made. If it cannot
        // answer, an earlier secret may still be there, so the start fails instead.
        QTest::newRow("fallback read fails") << none << none << "secure-read" << Secret::Fails;
        QTest::newRow("both writes fail") << s31 << none << "cred-write secure-write" << Secret::Fails;
    }
    void secretLadder()
    {
        QFETCH(QString, credential);
        QFETCH(QString, fallback);
        QFETCH(QString, failing);
        QFETCH(Secret, expected);

        auto cred = std::make_shared<FakeStore>();
        auto secure = std::make_shared<FakeStore>();
        const QString ck = Native::credentialKey(), sk = Native::secretKey();
        if (!credential.isNull())
            cred->entries.insert(ck, credential);
        if (!fallback.isNull())
            secure->entries.insert(sk, fallback);
        // The column is searched for substrings, so "cred-write secure-write" sets both write
        // flags and neither read flag.
        cred->readFails = failing.contains(QStringLiteral("cred-read"));
        cred->writeFails = failing.contains(QStringLiteral("cred-write"));
        secure->readFails = failing.contains(QStringLiteral("secure-read"));
        secure->writeFails = failing.contains(QStringLiteral("secure-write"));
        // Taken after seeding and before the run; later changes to the stores do not reach these
        // copies.
        const auto credBefore = cred->entries, secureBefore = secure->entries;

        // The third field is the test identity; empty, it leaves the stored secret in charge.
        Outcome<DeviceIdentity> r = run(Native::buildIdentity({cred, secure, QString(), kHost}));

        if (expected == Secret::Fails) {
            QVERIFY(!r.value);
            // Checks just the opening words of the Russian message; the rest may vary with the
            // store and the reason.
            QVERIFY2(r.error.startsWith(QStringLiteral("Не удалось")), qPrintable(r.error));
            QCOMPARE(cred->entries, credBefore);
            QCOMPARE(secure->entries, secureBefore);
            return;
        }
        QVERIFY2(r.value, qPrintable(r.error));
        QCOMPARE(r.value->platform, QStringLiteral("windows"));
        QCOMPARE(r.value->deviceName, kHost);
        QString secret;
        switch (expected) {
        case Secret::FromCredential:
            secret = credential;
            // A usable credential means no writes at all: the fallback is neither filled, nor
            // updated, nor cleared, even when it holds another secret as in the "credential wins"
            // row.
            QCOMPARE(cred->entries, credBefore);
            QCOMPARE(secure->entries, secureBefore);
            break;
        case Secret::FromFallback:
            secret = fallback;
            QCOMPARE(secure->entries, secureBefore);
            // A fallback secret is copied into the credential store when that can be written. With
            // "cred-write" failing the copy is lost without harm and the start still succeeds from
            // the fallback, which stays in place either way.
            if (!cred->writeFails)
                QCOMPARE(cred->entries.value(ck), fallback);
            break;
        case Secret::NewInCredential:
            // A new secret is random, so it is read back from the store it should be in. The
            // device id comparison after the switch then proves that this stored value is the one
            // that was used.
            secret = cred->entries.value(ck);
            QVERIFY(isSecret(secret));
            QCOMPARE(secure->entries, secureBefore);
            break;
        case Secret::NewInFallback:
            secret = secure->entries.value(sk);
            QVERIFY(isSecret(secret));
            QCOMPARE(cred->entries, credBefore);
            break;
        case Secret::Fails:
            break;
        }
        // Ties the id to the secret at rest. An id built from a value that was not saved would
        // differ on the next start.
        QCOMPARE(r.value->deviceId, Native::_hash(QStringLiteral("windows"), secret));

        // The next start finds the same secret and builds the same id.
        cred->readFails = cred->writeFails = secure->readFails = secure->writeFails = false;
        // The faults are cleared by now, so a secret that went to the fallback meets an empty or
        // short credential that can be written. It must be found again and not be replaced by a
        // new one.
        Outcome<DeviceIdentity> again = run(Native::buildIdentity({cred, secure, QString(), kHost}));
        QVERIFY(again.value);
        QCOMPARE(again.value->deviceId, r.value->deviceId);
    }

    void testIdentity_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("used");
        QTest::newRow("unset") << QString() << false;
        // Empty counts as unset, like the values shorter than eight units.
        QTest::newRow("empty") << QStringLiteral("") << false;
        QTest::newRow("7 characters") << QStringLiteral("1234567") << false;
        QTest::newRow("8 characters") << QStringLiteral("12345678") << true;
        QTest::newRow("8 Cyrillic") << QStringLiteral("тестовый") << true;
        // Counted in UTF-16 units: four emoji are eight.
        QTest::newRow("4 emoji") << QStringLiteral("😀😀😀😀") << true;
        // Three emoji are 6 UTF-16 units but 12 bytes in UTF-8, so counting bytes would wrongly
        // accept them; counting whole characters would wrongly refuse the four in the row above.
        QTest::newRow("3 emoji") << QStringLiteral("😀😀😀") << false;
    }
    void testIdentity()
    {
        QFETCH(QString, value);
        QFETCH(bool, used);
        auto cred = std::make_shared<FakeStore>();
        auto secure = std::make_shared<FakeStore>();
        const QString secret(64, u'c');
        // 64 characters are enough for a stored secret, so the rows that refuse the test value
        // fall back to this one.
        cred->entries.insert(Native::credentialKey(), secret);

        Outcome<DeviceIdentity> r = run(Native::buildIdentity({cred, secure, value, kHost}));
        QVERIFY(r.value);
        QCOMPARE(r.value->platform, QStringLiteral("windows"));
        if (used) {
            QCOMPARE(r.value->deviceId, Native::_hash(QStringLiteral("dev"), value));
            // The "dev" prefix keeps a test identity apart from a real device whose secret happens
            // to be the same text.
            QVERIFY(r.value->deviceId != Native::_hash(QStringLiteral("windows"), value));
            QCOMPARE(r.value->deviceName, QStringLiteral("Тест ") + value);
            // A test identity leaves the stored secret alone.
            QVERIFY(cred->calls.isEmpty());
            QVERIFY(secure->calls.isEmpty());
        } else {
            QCOMPARE(r.value->deviceId, Native::_hash(QStringLiteral("windows"), secret));
            QCOMPARE(r.value->deviceName, kHost);
        }
    }

    void identityReadsTheEnvironment()
    {
        auto store = std::make_shared<FakeStore>();
        // One store plays both roles, so its call list covers every access to a secret.
        Native::setStores(store, store);
        qputenv("QUORVEL_DEVICE_ID", "ci-device-7");
        Outcome<DeviceIdentity> r = run(Native::identity());
        // Unset before the first check: a failing QVERIFY returns at once and would leave the
        // variable set for the tests that follow.
        qunsetenv("QUORVEL_DEVICE_ID");
        QVERIFY(r.value);
        QCOMPARE(r.value->deviceName, QStringLiteral("Тест ci-device-7"));
        QVERIFY(store->calls.isEmpty());

        // The same call without the variable: the environment is read anew, and the empty store
        // now receives a fresh secret.
        r = run(Native::identity());
        QVERIFY(r.value);
        QVERIFY(isSecret(store->entries.value(Native::credentialKey())));
        QCOMPARE(r.value->deviceName, QSysInfo::machineHostName());
    }

    void tokenKeys_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("key");
        QTest::newRow("unset") << QString() << "token";
        // Null and empty both give the bare key, without a hash.
        QTest::newRow("empty") << QStringLiteral("") << "token";
        QTest::newRow("value") << QStringLiteral("C:\\Data") << "token_b12a34368ba2";
        // Same key as the row above, so the text is lower-cased before it is hashed. The values
        // are fixed because a changed key would no longer find a token that is already stored.
        QTest::newRow("letter case alone differs") << QStringLiteral("c:\\data") << "token_b12a34368ba2";
        QTest::newRow("Cyrillic is lower-cased too") << QStringLiteral("/home/ИРИНА/qv") << "token_73ea9532cad5";
    }
    void tokenKeys()
    {
        QFETCH(QString, raw);
        QFETCH(QString, key);
        QCOMPARE(Native::tokenKeyFor(raw), key);
        Native::useDataDir(raw);
        // The second way to the key: from the data directory in force instead of an argument.
        QCOMPARE(Native::tokenKey(), key);
    }

    void tokenKeysHashTheRawText()
    {
        // The same directory spelt another way is another key.
        const QString a = Native::tokenKeyFor(QStringLiteral("C:\\Data")),
                      b = Native::tokenKeyFor(QStringLiteral("C:\\Data\\"));
        QVERIFY(a != b);
        // "token_" is 6 characters and the hash part 12, together 18.
        QCOMPARE(b.size(), 18);
        QVERIFY(b.startsWith(QStringLiteral("token_")));
    }

    void tokenStorage()
    {
        auto secure = std::make_shared<FakeStore>();
        // The credential store is a separate object, so comparing the whole map of `secure` below
        // proves that the token goes there, under a single key.
        Native::setStores(std::make_shared<FakeStore>(), secure);
        Native::useDataDir(QStringLiteral("/srv/two"));
        const QString key = Native::tokenKeyFor(QStringLiteral("/srv/two"));

        QCOMPARE(get(Native::readToken()), std::nullopt);
        get(Native::writeToken(QStringLiteral("tok-1")));
        QCOMPARE(secure->entries, (QMap<QString, QString>{{key, QStringLiteral("tok-1")}}));
        QCOMPARE(get(Native::readToken()), std::optional<QString>(QStringLiteral("tok-1")));

        // Empty and none both delete.
        get(Native::writeToken(QString()));
        QVERIFY(secure->entries.isEmpty());
        get(Native::writeToken(QStringLiteral("tok-2")));
        get(Native::writeToken(std::nullopt));
        QVERIFY(secure->entries.isEmpty());

        // A failing store reads as no token and swallows writes.
        secure->entries.insert(key, QStringLiteral("tok-3"));
        secure->readFails = secure->writeFails = secure->removeFails = true;
        QCOMPARE(get(Native::readToken()), std::nullopt);
        get(Native::writeToken(QStringLiteral("tok-4")));
        get(Native::writeToken(std::nullopt));
        // Neither the failed write nor the failed removal touched the entry. get() catches
        // nothing, so the calls above also show that token storage does not throw when its store
        // fails.
        QCOMPARE(secure->entries.value(key), QStringLiteral("tok-3"));
    }

    void bridgeDoesNothing()
    {
        // The one call here with an answer to check; the others just have to finish. The host name
        // in the service settings ends in the reserved "invalid" domain, which never resolves.
        QVERIFY(get(Native::notificationsAllowed()));
        get(Native::setOpenChat(5));
        get(Native::setAppVisible(false));
        get(Native::configureService({true, false, QStringLiteral("https://x.invalid"), true, QStringLiteral("t"), 9}));
    }

    // The keyring and the private files are the Linux stores; Windows has the Credential Manager.
#ifndef Q_OS_WIN
    void fileStore()
    {
        QTemporaryDir tmp;
        // Neither "cfg" nor the directory below it exists yet, so the first write has to create
        // both.
        const QString dir = tmp.path() + QStringLiteral("/cfg/quorvel-secrets");
        FileSecretStore store(dir);
        using S = SecretStore::Status;
        // Before the first write the directory itself is missing. That reads as a missing entry
        // and not as a failure, and removing from it succeeds.
        QCOMPARE(store.readNow(QStringLiteral("token")).status, S::NotFound);
        QCOMPARE(store.removeNow(QStringLiteral("token")).status, S::Ok);

        // With no mask the modes checked below come from the store alone; a strict mask of the
        // user would hide a file created too open. The old mask is put back before any check can
        // return early.
        const mode_t oldMask = ::umask(0);
        const SecretStore::Result w = store.writeNow(QStringLiteral("token"), QStringLiteral("тайна\nline 2"));
        ::umask(oldMask);
        QVERIFY2(w.ok(), qPrintable(w.error));
        QCOMPARE(modeOf(dir), mode_t(0700));
        QCOMPARE(modeOf(dir + QStringLiteral("/token")), mode_t(0600));
        // The line break and the Cyrillic text come back unchanged, so a value is not cut at its
        // first line.
        QCOMPARE(store.readNow(QStringLiteral("token")).value, QStringLiteral("тайна\nline 2"));
        QVERIFY(store.writeNow(QStringLiteral("token"), QStringLiteral("second")).ok());
        QCOMPARE(store.readNow(QStringLiteral("token")).value, QStringLiteral("second"));
        // Only the entry is left: no temporary files.
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("token")});

        QVERIFY(store.removeNow(QStringLiteral("token")).ok());
        QCOMPARE(store.readNow(QStringLiteral("token")).status, S::NotFound);

        // A key cannot reach outside the directory.
        QVERIFY(store.writeNow(QStringLiteral("../escape"), QStringLiteral("v")).ok());
        // Joined plainly to the store's directory, "../escape" would land here, one level up.
        QVERIFY(!QFile::exists(tmp.path() + QStringLiteral("/cfg/escape")));
        // The odd key is still usable: it is mapped to some name inside the directory, and reading
        // maps it the same way.
        QCOMPARE(store.readNow(QStringLiteral("../escape")).value, QStringLiteral("v"));
    }

    void fileStoreDirectory()
    {
        QTemporaryDir tmp;
        using S = SecretStore::Status;
        // A directory left open to others is closed again before anything is written.
        const QString open = tmp.path() + QStringLiteral("/open");
        // mkdir applies the process mask, so the open mode is set by a separate chmod.
        QVERIFY(QDir().mkdir(open));
        ::chmod(QFile::encodeName(open).constData(), 0755);
        QVERIFY(FileSecretStore(open).writeNow(QStringLiteral("k"), QStringLiteral("v")).ok());
        QCOMPARE(modeOf(open), mode_t(0700));

        // Not a directory, or a link to one: every call fails, none reports "missing".
        const QString file = tmp.path() + QStringLiteral("/plain");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const QString link = tmp.path() + QStringLiteral("/link");
        // The target is a proper directory by now, mode 0700 and holding "k". The store must
        // therefore refuse because the path is a link, not because of what it leads to.
        QVERIFY(QFile::link(open, link));
        for (const QString &bad : {file, link}) {
            FileSecretStore store(bad);
            // NotFound would be harmful here: buildIdentity() answers a missing secret by making a
            // new one.
            QCOMPARE(store.readNow(QStringLiteral("k")).status, S::Failed);
            QCOMPARE(store.writeNow(QStringLiteral("k"), QStringLiteral("v")).status, S::Failed);
            QCOMPARE(store.removeNow(QStringLiteral("k")).status, S::Failed);
        }
    }

    void fallbackStore()
    {
        using S = SecretStore::Status;
        QTemporaryDir tmp;
        auto ring = std::make_shared<FakeStore>();
        auto file = std::make_shared<FileSecretStore>(tmp.path() + QStringLiteral("/s"));
        FallbackSecretStore store(ring, file);
        const QString k = QStringLiteral("token");

        // No keyring service: the file holds the entry.
        ring->readFails = ring->writeFails = ring->removeFails = true;
        // The keyring has not held anything for this store yet, so its failure together with an
        // empty file counts as a missing entry. After "v3" has gone into the keyring, the same
        // outage reads as Failed.
        QCOMPARE(get(store.read(k)).status, S::NotFound);
        QVERIFY(get(store.write(k, QStringLiteral("v1"))).ok());
        QCOMPARE(file->readNow(k).value, QStringLiteral("v1"));
        QCOMPARE(get(store.read(k)).value, QStringLiteral("v1"));
        QVERIFY(get(store.remove(k)).ok());
        QCOMPARE(get(store.read(k)).status, S::NotFound);

        // The keyring answers: it holds the entry, and a file entry from the outage goes.
        QVERIFY(get(store.write(k, QStringLiteral("v2"))).ok());
        ring->readFails = ring->writeFails = ring->removeFails = false;
        QVERIFY(get(store.write(k, QStringLiteral("v3"))).ok());
        QCOMPARE(ring->entries.value(k), QStringLiteral("v3"));
        // The file is read before the keyring, so a "v2" left behind would hide the newer "v3".
        QCOMPARE(file->readNow(k).status, S::NotFound);
        QCOMPARE(get(store.read(k)).value, QStringLiteral("v3"));

        // The keyring that held it stops answering: a passing fault, not a missing entry.
        ring->readFails = ring->writeFails = ring->removeFails = true;
        QCOMPARE(get(store.read(k)).status, S::Failed);
        // The keyring still holds "v3" and cannot delete it; answering ok would let the entry
        // reappear later.
        QCOMPARE(get(store.remove(k)).status, S::Failed);
        // Written meanwhile, the file copy is the newest and is read first.
        QVERIFY(get(store.write(k, QStringLiteral("v4"))).ok());
        QCOMPARE(get(store.read(k)).value, QStringLiteral("v4"));
        ring->readFails = ring->writeFails = ring->removeFails = false;
        // The keyring answers again with its old "v3", yet the file's "v4" wins because it was
        // written later.
        QCOMPARE(get(store.read(k)).value, QStringLiteral("v4"));

        // Removal with the keyring back clears both.
        QVERIFY(get(store.remove(k)).ok());
        // Clearing the file alone would bring "v3" back from the keyring.
        QCOMPARE(get(store.read(k)).status, S::NotFound);
        QVERIFY(ring->entries.isEmpty());
    }

    void transientKeyringFailureKeepsTheDevice()
    {
        // The device secret sits in the keyring; one start later the keyring fails.
        QTemporaryDir tmp;
        auto ring = std::make_shared<FakeStore>();
        auto store = std::make_shared<FallbackSecretStore>(
                ring, std::make_shared<FileSecretStore>(tmp.path() + QStringLiteral("/s")));
        // One store serves both as credential store and as fallback, so both secrets depend on the
        // same keyring.
        Outcome<DeviceIdentity> first = run(Native::buildIdentity({store, store, QString(), kHost}));
        QVERIFY(first.value);
        const auto kept = ring->entries;

        // Only reads fail. Writes would still succeed, so a build that took the failure for a
        // missing secret would overwrite the entry, and the comparison with `kept` would show it.
        ring->readFails = true;
        Outcome<DeviceIdentity> failed = run(Native::buildIdentity({store, store, QString(), kHost}));
        QVERIFY(!failed.value);
        QVERIFY(!failed.error.isEmpty());
        QCOMPARE(ring->entries, kept);
        // Nothing went to the file either; an entry there would be read ahead of the keyring from
        // then on.
        QVERIFY(!QFile::exists(tmp.path() + QStringLiteral("/s/Quorvel:DeviceId")));

        // The retry, with the keyring back, gives the same device.
        ring->readFails = false;
        Outcome<DeviceIdentity> retry = run(Native::buildIdentity({store, store, QString(), kHost}));
        QVERIFY(retry.value);
        QCOMPARE(retry.value->deviceId, first.value->deviceId);
    }

    void keychainWithoutServiceFallsBack()
    {
        // No session bus to talk to: the keyring fails fast and the file takes over.
        const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        const QByteArray display = qgetenv("DISPLAY");
        // Points at a socket that does not exist instead of being unset, since D-Bus clients may
        // look for a default bus when no address is given. DISPLAY goes too, as a bus can also be
        // found or launched through the X display.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvel-test-bus");
        qunsetenv("DISPLAY");
        QTemporaryDir tmp;
        auto ring = std::make_shared<KeychainSecretStore>(QStringLiteral("QuorvelTest"));
        auto file = std::make_shared<FileSecretStore>(tmp.path() + QStringLiteral("/s"));
        FallbackSecretStore store(ring, file);
        // Asks the keyring directly, to learn whether it really is out of reach. All three results
        // are gathered before the environment is restored, and the checks come after that, so an
        // early return cannot leave it changed.
        const SecretStore::Result direct = get(ring->write(QStringLiteral("probe"), QStringLiteral("v")));
        const SecretStore::Result w = get(store.write(QStringLiteral("k"), QStringLiteral("value")));
        const SecretStore::Result r = get(store.read(QStringLiteral("k")));
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
        if (!display.isEmpty())
            qputenv("DISPLAY", display);
        if (direct.ok())
            QSKIP("a keyring answered without a session bus");
        QCOMPARE(direct.status, SecretStore::Status::Failed);
        QVERIFY(w.ok());
        QCOMPARE(r.value, QStringLiteral("value"));
        QCOMPARE(file->readNow(QStringLiteral("k")).value, QStringLiteral("value"));
    }

    void realSecretService()
    {
        // The round trip against gnome-keyring on a private session bus. This process
        // keeps its own environment: the checks run in a child under dbus-run-session.
        if (qEnvironmentVariableIsSet("QUORVEL_KEYRING_CHILD")) {
            secretServiceChecks();
            return;
        }
        const QString runner = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (runner.isEmpty() || daemon.isEmpty())
            QSKIP("dbus-run-session or gnome-keyring-daemon is not installed");
        QTemporaryDir home;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Sends the child into secretServiceChecks() and keeps it from starting a child of its
        // own.
        env.insert(QStringLiteral("QUORVEL_KEYRING_CHILD"), QStringLiteral("1"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/run"));
        // The inherited address would point at the user's real session; dbus-run-session sets one
        // for its private bus.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The daemon takes the password from standard input, and eval adopts the variables it
        // prints. In `sh -c` the first argument after the script is $0, here this test program.
        // exec puts it in the shell's place, so its exit code is the one reported, and the last
        // word makes it run this test alone.
        const QString script = QStringLiteral(
                "mkdir -p -m700 \"$XDG_RUNTIME_DIR\" && "
                "eval \"$(printf test-password | gnome-keyring-daemon --unlock --components=secrets)\" && "
                "exec \"$0\" realSecretService");
        child.start(runner,
                    {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                     QCoreApplication::applicationFilePath()});
        if (!child.waitForFinished(testwait::ceiling(60000))) {
            child.kill();
            child.waitForFinished();
            QSKIP("the keyring service did not come up");
        }
        const QString out = QString::fromUtf8(child.readAll());
        // Qt Test exits with 0 for a skipped test too, so the exit code cannot tell. The child's
        // skip line is looked for and up to 200 characters of its reason are passed on.
        if (out.contains(QStringLiteral("SKIP   : TestNative::realSecretService")))
            QSKIP(qPrintable(QStringLiteral("keyring unavailable: ")
                             + out.section(QStringLiteral("SKIP   :"), 1).left(200)));
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(out));
        // Exit code 0 alone does not prove that the checks ran; the PASS line does.
        QVERIFY2(out.contains(QStringLiteral("PASS   : TestNative::realSecretService()")), qPrintable(out));
    }

private:
    // Run in the child, where the session bus and the keyring are our own.
    void secretServiceChecks()
    {
        using S = SecretStore::Status;
        auto ring = std::make_shared<KeychainSecretStore>(QStringLiteral("QuorvelTest"));
        // A first write that fails means that no usable keyring came up, so the test is skipped.
        // From here on a failure counts as an error.
        const SecretStore::Result w = get(ring->write(QStringLiteral("token"), QStringLiteral("тайна-1")));
        if (!w.ok())
            QSKIP(qPrintable(w.error));
        QCOMPARE(get(ring->read(QStringLiteral("token"))).value, QStringLiteral("тайна-1"));
        QVERIFY(get(ring->remove(QStringLiteral("token"))).ok());
        QCOMPARE(get(ring->read(QStringLiteral("token"))).status, S::NotFound);
        // Removing an entry that is already gone succeeds, as with the file store.
        QVERIFY(get(ring->remove(QStringLiteral("token"))).ok());

        // With a keyring that answers, no secret lands in the file.
        QTemporaryDir tmp;
        auto file = std::make_shared<FileSecretStore>(tmp.path() + QStringLiteral("/s"));
        auto store = std::make_shared<FallbackSecretStore>(ring, file);
        Outcome<DeviceIdentity> first = run(Native::buildIdentity({store, store, QString(), kHost}));
        QVERIFY2(first.value, qPrintable(first.error));
        QCOMPARE(file->readNow(Native::credentialKey()).status, S::NotFound);
        // The secret is read through the keyring itself, past the fallback store, to show where it
        // really is.
        QVERIFY(isSecret(get(ring->read(Native::credentialKey())).value));
        Outcome<DeviceIdentity> second = run(Native::buildIdentity({store, store, QString(), kHost}));
        QVERIFY(second.value);
        QCOMPARE(second.value->deviceId, first.value->deviceId);
    }
#endif
};

// A QCoreApplication is enough for the awaited tasks and needs no display, so the child can start
// on the private bus without one.
QTEST_GUILESS_MAIN(TestNative)
#include "tst_native.moc"
