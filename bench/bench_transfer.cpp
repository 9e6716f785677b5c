// Upload and download of a 64 MiB file over loopback from the local test server,
// through Api and through bare QNetworkAccessManager requests doing the same work
// (the same resumable pieces up, the same single GET down), in one run.
// The server runs in a child process (this program with --serve), so that the figures
// and the memory are the client's alone. Each direction runs in alternated pairs of
// Api and bare; printed are the medians in MiB/s, the median of the per-pair ratios
// with its spread, and the client's peak RSS, which stays flat because both directions
// stream from and to disk.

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
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "bench_pairs.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <csignal>

#include <cstdio>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kSize = 64 * kMiB;
constexpr int kPairs = 10;

double peakRssMib()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

// The child's side: the test server with one user, its address and token on the first
// line, until the benchmark ends (or dies).
int serve(int argc, char **argv)
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    QCoreApplication app(argc, argv);
    testserver::TestServer server;
    if (!server.start())
        return 1;
    const testserver::Actor actor = server.createUser(QStringLiteral("bench"));
    std::printf("%s %s\n", qPrintable(server.baseUrlText()), qPrintable(actor.token));
    std::fflush(stdout);
    return app.exec();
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
    delete r;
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
        delete p;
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
    delete r;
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
    if (argc > 1 && qstrcmp(argv[1], "--serve") == 0)
        return serve(argc, argv);
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve")});
    if (!dir.isValid() || !server.waitForStarted() || !server.waitForReadyRead(30000)) {
        std::fprintf(stderr, "cannot start the test server\n");
        return 1;
    }
    const QStringList line = QString::fromUtf8(server.readLine().trimmed()).split(u' ');
    if (line.size() != 2) {
        std::fprintf(stderr, "the test server did not say where it listens\n");
        return 1;
    }
    const QString base = line[0], token = line[1];
    const QString source = dir.filePath(QStringLiteral("source.bin"));
    if (!writeRandomFile(source)) {
        std::fprintf(stderr, "cannot write the source file\n");
        return 1;
    }

    Api api(base);
    api.setToken(token);
    QNetworkAccessManager bare;

    QString apiFileId;
    QString bareFileId;
    bool ok = true;
    bench::Pairs up, down;
    try {
        auto apiUp = [&] {
            return bench::seconds([&] {
                apiFileId = QCoro::waitFor(apiUpload(&api, source));
                ok = ok && !apiFileId.isEmpty();
            });
        };
        auto bareUp = [&] {
            return bench::seconds([&] {
                bareFileId = bareUpload(bare, base, token, source);
                ok = ok && !bareFileId.isEmpty();
            });
        };
        up = bench::alternate(kPairs, apiUp, bareUp);

        const QString apiOut = dir.filePath(QStringLiteral("api.out"));
        const QString bareOut = dir.filePath(QStringLiteral("bare.out"));
        auto apiDown = [&] {
            const double s = bench::seconds([&] {
                QCoro::waitFor(api.download(apiFileId, apiOut, makeCancelToken()));
                ok = ok && QFileInfo(apiOut).size() == kSize;
            });
            QFile::remove(apiOut);
            return s;
        };
        auto bareDown = [&] {
            const double s = bench::seconds([&] { ok = bareDownload(bare, base, token, bareFileId, bareOut) && ok; });
            QFile::remove(bareOut);
            return s;
        };
        down = bench::alternate(kPairs, apiDown, bareDown);
        if (!ok) {
            std::fprintf(stderr, "a transfer did not complete\n");
            return 1;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "transfer failed: %s\n", e.what());
        return 1;
    }
    server.kill();
    server.waitForFinished();

    const double mib = double(kSize) / double(kMiB);
    std::printf("%d MiB each way, %d alternated pairs per direction, server in a child process\n", int(mib), kPairs);
    // The sides return times: Api's throughput over bare's is bare time over Api time.
    bench::printRatio("download_ratio", down, true);
    bench::printRatio("upload_ratio", up, true);
    std::printf("metric download_api_mibps %.1f MiB/s\n", mib / down.medianA());
    std::printf("metric download_bare_mibps %.1f MiB/s\n", mib / down.medianB());
    std::printf("metric upload_api_mibps %.1f MiB/s\n", mib / up.medianA());
    std::printf("metric upload_bare_mibps %.1f MiB/s\n", mib / up.medianB());
    std::printf("metric client_peak_rss_mib %.1f MiB\n", peakRssMib());
    return 0;
}
