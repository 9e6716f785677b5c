// Upload and download of a 256 MiB file over loopback from the local test server,
// through Api and through bare QNetworkAccessManager requests doing the same work
// (the same resumable pieces up, the same single GET down), in one run.
// Prints MB/s of both, their ratio, and the peak RSS, which stays flat because
// both directions stream from and to disk.

#include "core/api.h"

#include "testserver.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kSize = 256 * kMiB;

double peakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

double mbPerSecond(qint64 bytes, qint64 ms)
{
    return ms > 0 ? double(bytes) / double(kMiB) / (double(ms) / 1000.0) : 0.0;
}

bool writeRandomFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QList<quint32> block(kMiB / 4);
    QRandomGenerator gen(42);
    for (qint64 done = 0; done < kSize; done += kMiB) {
        gen.fillRange(block.data(), block.size());
        if (f.write(reinterpret_cast<const char *>(block.constData()), kMiB) != kMiB)
            return false;
    }
    return true;
}

// Waits for a reply with a nested loop; the bare side has no coroutines.
void waitFinished(QNetworkReply *reply)
{
    if (reply->isFinished())
        return;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
}

// The resumable upload with plain requests: open, then every 2 MiB piece as a PATCH.
QString bareUpload(QNetworkAccessManager &nam, const QString &base, const QString &token, const QString &path)
{
    const QByteArray auth = "Bearer " + token.toUtf8();
    QNetworkRequest open(QUrl(base + QStringLiteral("/api/v1/uploads")));
    open.setRawHeader("Authorization", auth);
    open.setRawHeader("Content-Type", "application/json; charset=utf-8");
    const QByteArray body = QJsonDocument(QJsonObject{{"name", "bare.bin"}, {"size", kSize}, {"mime", ""}}).toJson();
    QNetworkReply *r = nam.sendCustomRequest(open, "POST", body);
    waitFinished(r);
    const QString id = QJsonDocument::fromJson(r->readAll())["upload"]["id"].toString();
    r->deleteLater();
    QFile file(path);
    if (id.isEmpty() || !file.open(QIODevice::ReadOnly))
        return {};
    QString fileId;
    for (qint64 offset = 0; offset < kSize; offset += Api::kPieceSize) {
        const QByteArray piece = file.read(Api::kPieceSize);
        QNetworkRequest req(QUrl(base + QStringLiteral("/api/v1/uploads/") + id + QStringLiteral("?offset=")
                                 + QString::number(offset)));
        req.setRawHeader("Authorization", auth);
        req.setRawHeader("Content-Type", "application/octet-stream");
        QNetworkReply *p = nam.sendCustomRequest(req, "PATCH", piece);
        waitFinished(p);
        const QJsonDocument doc = QJsonDocument::fromJson(p->readAll());
        p->deleteLater();
        if (doc["file"].isObject())
            fileId = doc["file"]["id"].toString();
    }
    return fileId;
}

bool bareDownload(QNetworkAccessManager &nam, const QString &base, const QString &token, const QString &fileId,
                  const QString &target)
{
    QNetworkRequest req(QUrl(base + QStringLiteral("/api/v1/files/") + fileId));
    req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    req.setRawHeader("Accept-Encoding", "identity");
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QNetworkReply *r = nam.get(req);
    r->setReadBufferSize(kMiB);
    QObject::connect(r, &QNetworkReply::readyRead, r, [r, &out] { out.write(r->readAll()); });
    waitFinished(r);
    out.write(r->readAll());
    const bool ok = r->error() == QNetworkReply::NoError;
    r->deleteLater();
    return ok && out.size() == kSize;
}

QCoro::Task<QString> apiUpload(Api *api, QString path)
{
    json::DocPtr file = co_await api->uploadFile(path, makeCancelToken(), QString(), QStringLiteral("api.bin"));
    co_return json::getString(*file, "id");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    testserver::TestServer server;
    if (!dir.isValid() || !server.start()) {
        std::fprintf(stderr, "cannot start the test server\n");
        return 1;
    }
    const testserver::Actor actor = server.createUser(QStringLiteral("bench"));
    const QString base = server.baseUrlText();
    const QString source = dir.filePath(QStringLiteral("source.bin"));
    if (!writeRandomFile(source)) {
        std::fprintf(stderr, "cannot write the source file\n");
        return 1;
    }

    Api api(base);
    api.setToken(actor.token);
    QNetworkAccessManager bare;

    QElapsedTimer clock;
    QString apiFileId;
    QString bareFileId;
    qint64 apiUpMs = 0, bareUpMs = 0, apiDownMs = 0, bareDownMs = 0;
    try {
        clock.start();
        bareFileId = bareUpload(bare, base, actor.token, source);
        bareUpMs = clock.elapsed();

        clock.restart();
        apiFileId = QCoro::waitFor(apiUpload(&api, source));
        apiUpMs = clock.elapsed();

        // Downloads are short and the disk's write-back slows whichever runs second, so
        // they run twice in the order Api, bare, bare, Api and are summed.
        bool bareOk = true;
        bool apiOk = true;
        const QString apiOut = dir.filePath(QStringLiteral("api.out"));
        const QString bareOut = dir.filePath(QStringLiteral("bare.out"));
        auto viaApi = [&] {
            clock.restart();
            QCoro::waitFor(api.download(apiFileId, apiOut, makeCancelToken()));
            apiDownMs += clock.elapsed();
            apiOk = apiOk && QFileInfo(apiOut).size() == kSize;
            QFile::remove(apiOut);
        };
        auto viaBare = [&] {
            clock.restart();
            bareOk = bareDownload(bare, base, actor.token, bareFileId, bareOut) && bareOk;
            bareDownMs += clock.elapsed();
            QFile::remove(bareOut);
        };
        viaApi();
        viaBare();
        viaBare();
        viaApi();

        if (bareFileId.isEmpty() || apiFileId.isEmpty() || !bareOk || !apiOk) {
            std::fprintf(stderr, "a transfer did not complete\n");
            return 1;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "transfer failed: %s\n", e.what());
        return 1;
    }

    const double apiDown = mbPerSecond(2 * kSize, apiDownMs), bareDown = mbPerSecond(2 * kSize, bareDownMs);
    const double apiUp = mbPerSecond(kSize, apiUpMs), bareUp = mbPerSecond(kSize, bareUpMs);
    std::printf("metric download_api_mbps %.1f MB/s\n", apiDown);
    std::printf("metric download_bare_mbps %.1f MB/s\n", bareDown);
    std::printf("metric download_ratio %.2f x\n", bareDown > 0 ? apiDown / bareDown : 0.0);
    std::printf("metric upload_api_mbps %.1f MB/s\n", apiUp);
    std::printf("metric upload_bare_mbps %.1f MB/s\n", bareUp);
    std::printf("metric upload_ratio %.2f x\n", bareUp > 0 ? apiUp / bareUp : 0.0);
    std::printf("metric peak_rss_mb %.1f MB\n", peakRssMb());
    return 0;
}
