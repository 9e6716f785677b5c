// Uploads and downloads of Api against the local test server: the single and
// resumable paths, resuming after cuts, retry rules, ranges, stalls and cancel.

#include "../task_wait.h"
#include "core/api.h"

#include "testserver.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using testserver::Match;
using testserver::TestServer;

namespace {

// Moves generated bytes through Api in both directions and compares content, request log and retry
// waits with what each fault should cause. init replaces the pause between attempts by a hook that
// notes the requested milliseconds in waits and sleeps 1 ms, so a test can check the retry
// schedule without living through it. capture sorts a finished call into value, error or
// cancelled, and the two run overloads drive it to its end. A typical test writes a source or
// ".part" file, arms a fault for a number of matching requests, runs the transfer, and then reads
// back the file, the log and waits. The temporary directory is shared by all tests, while server,
// Api and waits start fresh.
constexpr qint64 kMiB = 1024 * 1024;

// The count is the number of matching requests a fault applies to: with 2, two requests fail and
// the third is served normally. Left empty, the method does not narrow the match, so the path
// prefix alone decides.
Match at(const QString &path, const QString &method = {}, int count = 1)
{
    Match m;
    m.pathPrefix = path;
    m.method = method;
    m.count = count;
    return m;
}

// Rounds up to whole 32-bit words and cuts the surplus: 5 bytes need (5 + 3) / 4 = 2 words, of
// which 5 of the 8 bytes are kept. The returned array is a deep copy, so the local list may go.
QByteArray randomBytes(qint64 n)
{
    QList<quint32> words((n + 3) / 4);
    // Seeded with the length, so the same size gives the same bytes. downloadResume relies on
    // this: its data function and its test function each generate the file for themselves and must
    // agree.
    QRandomGenerator gen{quint32(n)};
    gen.fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char *>(words.constData()), n);
}

bool sawMethod(const QList<testserver::LoggedRequest> &log, const char *method)
{
    return std::any_of(log.begin(), log.end(), [method](const auto &q) { return q.method == QLatin1String(method); });
}

// At most one of the three outcomes is set. T cannot be void, because std::optional<void> is not
// allowed; calls without a result go through asDone first.
template<typename T>
struct Result {
    std::optional<T> value;
    std::optional<ApiException> error;
    bool cancelled = false;
};

template<typename T>
QCoro::Task<Result<T>> capture(QCoro::Task<T> task)
{
    Result<T> r;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
        } else {
            r.value = co_await task;
        }
    } catch (const ApiException &e) {
        r.error = e;
    } catch (const CancelledException &) {
        r.cancelled = true;
    }
    co_return r;
}

struct Done {};
QCoro::Task<Done> asDone(QCoro::Task<void> task)
{
    co_await task;
    co_return Done{};
}

Result<json::DocPtr> run(QCoro::Task<json::DocPtr> t) { return testwait::finish(capture(std::move(t))); }
// The void overload wraps twice: asDone gives the task a result type, then capture collects
// exceptions. Those thrown inside pass through asDone unchanged.
Result<Done> run(QCoro::Task<void> t) { return testwait::finish(capture(asDone(std::move(t)))); }

} // namespace

class TestApiTransfer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        QVERIFY(dir.isValid());
        server.reset(new TestServer);
        QVERIFY(server->start());
        actor = server->createUser(QStringLiteral("Борис"));
        waits.clear();
        Api::Timing t;
        // These limits are generous; the short ones further down are those that tests run into on
        // purpose.
        t.headers = t.body = std::chrono::milliseconds(2000);
        t.uploadHeaders = t.bytesHeaders = std::chrono::milliseconds(20000);
        // Ends an upload reply whose body stops after the headers; uploadReplyBodyStalls depends
        // on it.
        t.uploadBody = std::chrono::milliseconds(300);
        t.downloadHeaders = std::chrono::milliseconds(2000);
        // A download that receives nothing for this long counts as failed. The stalling tests hold
        // the server for 5000 ms, so it is this limit that ends the attempt.
        t.downloadStall = std::chrono::milliseconds(150);
        // Upload waits grow by this unit, giving 2, 4, 6 and so on; download waits grow by 1.
        // These are the numbers the tests find in waits.
        t.uploadRetryUnit = std::chrono::milliseconds(2);
        t.downloadRetryUnit = std::chrono::milliseconds(1);
        auto *w = &waits;
        // Records the wait Api asked for and then really suspends, but only for 1 ms. The hook
        // holds a pointer to the member list, which lives as long as the test object and so
        // outlasts each Api.
        t.sleep = [w](std::chrono::milliseconds ms) {
            w->append(int(ms.count()));
            return QCoro::sleepFor(std::chrono::milliseconds(1));
        };
        api.reset(new Api(server->baseUrlText(), t));
        api->setToken(actor.token);
        server->clearRequests();
    }
    void cleanup()
    {
        api.reset();
        server.reset();
    }

    // The 6 MiB boundary: one POST up to it, 2 MiB pieces beyond, each piece as long as announced.
    void uploadSizes_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QList<qint64>>("pieces"); // empty = one whole POST
        QTest::newRow("small") << qint64(1000) << QList<qint64>{};
        QTest::newRow("exactly 6 MiB") << 6 * kMiB << QList<qint64>{};
        // One byte over the limit switches to pieces: three of 2 MiB and a last one of a single
        // byte.
        QTest::newRow("6 MiB + 1") << 6 * kMiB + 1 << QList<qint64>{2 * kMiB, 2 * kMiB, 2 * kMiB, 1};
    }
    void uploadSizes()
    {
        QFETCH(qint64, size);
        QFETCH(QList<qint64>, pieces);
        const QByteArray bytes = randomBytes(size);
        const QString path = writeFile(QStringLiteral("up.bin"), bytes);
        QList<QPair<qint64, qint64>> progress;
        auto r = run(api->uploadFile(path, makeCancelToken(), QStringLiteral("application/pdf"),
                                     QStringLiteral("Отчёт + итог.pdf"), [&progress](qint64 d, qint64 t) {
                                         progress.append({d, t});
                                     }));
        QVERIFY(!r.error);
        // The first asterisk opens the optional, the second the document pointer. This is valid
        // only after the check that there was no error.
        const QString id = json::getString(**r.value, "id");
        QVERIFY(!id.isEmpty());
        QCOMPARE(json::getInt(**r.value, "size"), size);
        QVERIFY(server->fileBytes(id) == bytes);

        QVERIFY(!progress.isEmpty());
        // Progress must end at exactly (size, size), and the loop below requires that it does not
        // step back on the way.
        QCOMPARE(progress.last(), qMakePair(size, size));
        for (int i = 1; i < progress.size(); ++i)
            QVERIFY(progress[i].first >= progress[i - 1].first);

        if (pieces.isEmpty()) {
            const auto posts = server->requests(QStringLiteral("/api/v1/files"));
            QCOMPARE(posts.size(), 1);
            QCOMPARE(posts[0].contentType, QByteArray("application/octet-stream"));
            QCOMPARE(posts[0].contentLength, size);
            // The name holds Cyrillic letters, a space and a '+', so it arrives whole only if the
            // query was escaped properly.
            QCOMPARE(posts[0].query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded),
                     QStringLiteral("Отчёт + итог.pdf"));
            QCOMPARE(posts[0].query.queryItemValue(QStringLiteral("mime"), QUrl::FullyDecoded),
                     QStringLiteral("application/pdf"));
            QVERIFY(server->requests(QStringLiteral("/api/v1/uploads")).isEmpty());
        } else {
            const auto opened = server->requests(QStringLiteral("/api/v1/uploads"));
            QCOMPARE(opened[0].method, QStringLiteral("POST"));
            QCOMPARE(opened[0].json().value(QStringLiteral("size")).toInteger(), size);
            QList<qint64> lengths;
            // Follows where the next piece has to begin. For 6 MiB + 1 the offsets are 0, 2097152,
            // 4194304 and 6291456, without gap or overlap.
            qint64 expectOffset = 0;
            for (const auto &req : opened) {
                // The prefix also matches the POST that opened the upload and other requests that
                // carry no piece.
                if (req.method != QLatin1String("PATCH"))
                    continue;
                QCOMPARE(req.query.queryItemValue(QStringLiteral("offset")).toLongLong(), expectOffset);
                QCOMPARE(req.contentType, QByteArray("application/octet-stream"));
                lengths.append(req.contentLength);
                expectOffset += req.contentLength;
            }
            QCOMPARE(lengths, pieces);
        }
    }

    void uploadRefusals()
    {
        const QString empty = writeFile(QStringLiteral("empty.bin"), QByteArray());
        auto r = run(api->uploadFile(empty, makeCancelToken(), QString(), QStringLiteral("e.bin")));
        QVERIFY(r.error);
        QCOMPARE(r.error->status, 400);
        QCOMPARE(r.error->code, QStringLiteral("empty"));
        QCOMPARE(r.error->text(), QStringLiteral("Пустой файл"));

        auto missing = run(api->uploadFile(dir.filePath(QStringLiteral("nope")), makeCancelToken(), QString(),
                                           QStringLiteral("x")));
        QVERIFY(missing.error);
        QCOMPARE(missing.error->code, QStringLiteral("file_missing"));
        // Both refusals are decided on the client: neither the empty nor the missing file causes a
        // single request, although the first one reports status 400.
        QVERIFY(server->requests().isEmpty());
    }

    void uploadBytes()
    {
        const QByteArray jpeg = randomBytes(5000);
        // Only bytes and a name are passed, yet the type arrives as image/jpeg. The bytes are
        // random and no real picture, so it cannot come from their content.
        auto r = run(api->uploadBytes(jpeg, QStringLiteral("avatar.jpg")));
        QVERIFY(!r.error);
        QVERIFY(server->fileBytes(json::getString(**r.value, "id")) == jpeg);
        const auto log = server->requests(QStringLiteral("/api/v1/files"));
        QCOMPARE(log[0].query.queryItemValue(QStringLiteral("mime"), QUrl::FullyDecoded), QStringLiteral("image/jpeg"));
        QCOMPARE(log[0].contentType, QByteArray("application/octet-stream"));
    }

    // A 2xx without a file object is a failure, not a success with nothing in it.
    void uploadSuccessWithoutFile()
    {
        const QString path = writeFile(QStringLiteral("s.bin"), randomBytes(100));
        // 100 bytes take the path with one POST, so the canned page answers the upload itself.
        server->failRequestsRaw(200, "<html>portal</html>", "text/html", at(QStringLiteral("/api/v1/files")));
        auto r = run(api->uploadFile(path, makeCancelToken(), QString(), QStringLiteral("s.bin")));
        QVERIFY(r.error);
        QCOMPARE(r.error->code, QStringLiteral("bad_reply"));
    }

    // A piece cut part-way is retried after the first wait and resumes at the server's "received".
    void uploadResumesAfterCut()
    {
        const QByteArray bytes = randomBytes(7 * kMiB);
        const QString path = writeFile(QStringLiteral("big.bin"), bytes);
        TestServer *srv = server.get();
        bool armed = false;
        // Once the first piece is handed over, the second one is cut; Qt resends a request by
        // itself once when its connection closes early, so that resend is cut too.
        auto progress = [srv, &armed](qint64 done, qint64) {
            // The flag arms the cut once, however often progress reports the same position. At 2
            // MiB the first of the pieces (2, 2, 2 and 1 MiB) is through and the second is next.
            if (!armed && done == 2 * kMiB) {
                armed = true;
                srv->cutUpload(kMiB / 2, at(QStringLiteral("/api/v1/uploads/"), QStringLiteral("PATCH"), 2));
            }
        };
        auto r = run(api->uploadFile(path, makeCancelToken(), QString(), QStringLiteral("big.bin"), progress));
        QVERIFY(!r.error);
        QVERIFY(server->fileBytes(json::getString(**r.value, "id")) == bytes);
        // Two connections are cut, but Qt's own resend belongs to the same attempt, so there is
        // one wait of one unit.
        QCOMPARE(waits, QList<int>{2});
        QStringList steps;
        for (const auto &q : server->requests(QStringLiteral("/api/v1/uploads/")))
            steps.append(q.method + QLatin1Char(' ') + q.query.queryItemValue(QStringLiteral("offset")));
        // After the wait a GET asks how much the server has; it carries no offset, hence the
        // trailing space. The answer is 2097152, so the interrupted piece is sent again from its
        // start. The cut requests themselves do not appear in this log.
        QCOMPARE(steps, (QStringList{"PATCH 0", "GET ", "PATCH 2097152", "PATCH 4194304", "PATCH 6291456"}));
    }

    // 409 with "received" moves the offset without a wait; one past the end is refused.
    void uploadResync_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("completes");
        // The client has sent from offset 0 and is told 4194304, so its next piece must start
        // there.
        QTest::newRow("409 ahead") << 409 << QByteArray(R"({"upload":{"received":4194304}})") << true;
        QTest::newRow("400 ahead") << 400 << QByteArray(R"({"upload":{"received":2097152}})") << true;
        // The file has 7340032 bytes, so 99999999 lies past its end. Accepting it would leave the
        // client with nothing sensible to send.
        QTest::newRow("409 beyond the file") << 409 << QByteArray(R"({"upload":{"received":99999999}})") << false;
        QTest::newRow("409 negative") << 409 << QByteArray(R"({"upload":{"received":-1}})") << false;
        QTest::newRow("409 not json") << 409 << QByteArray("conflict") << false;
        // The range check applies to successful replies too, and one without "received" is not
        // taken as progress.
        QTest::newRow("2xx beyond the file") << 200 << QByteArray(R"({"upload":{"received":99999999}})") << false;
        QTest::newRow("2xx without received") << 200 << QByteArray(R"({"ok":true})") << false;
    }
    void uploadResync()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, completes);
        const QByteArray bytes = randomBytes(7 * kMiB);
        const QString path = writeFile(QStringLiteral("r.bin"), bytes);
        server->failRequestsRaw(status, body, "application/json",
                                at(QStringLiteral("/api/v1/uploads/"), QStringLiteral("PATCH")));
        auto r = run(api->uploadFile(path, makeCancelToken(), QString(), QStringLiteral("r.bin")));
        // Holds for each row: a correction is followed at once, and a useless answer ends the
        // upload without a retry.
        QVERIFY(waits.isEmpty());
        const auto log = server->requests(QStringLiteral("/api/v1/uploads/"));
        const bool deleted = sawMethod(log, "DELETE");
        if (completes) {
            QVERIFY(!r.error);
            QVERIFY(server->fileBytes(json::getString(**r.value, "id")) == bytes);
            const qint64 jump = QJsonDocument::fromJson(body)["upload"]["received"].toInteger();
            // log[0] is the piece that met the canned reply and log[1] the one after it, which
            // must start at the offset named in that reply. The canned number need not match what
            // the server holds, so the content check above matters as well.
            QCOMPARE(log[1].query.queryItemValue(QStringLiteral("offset")).toLongLong(), jump);
            QVERIFY(!deleted);
        } else {
            QVERIFY(r.error);
            // The clean-up DELETE may arrive only after the call has ended. It is therefore polled
            // for with a fresh log; the earlier snapshot could be too old.
            QTRY_VERIFY(sawMethod(server->requests(QStringLiteral("/api/v1/uploads/")), "DELETE"));
        }
    }

    // Only no connection and 502-504 without a server code are retried, 8 times with growing waits.
    void uploadRetryRules_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("failures");
        QTest::addColumn<QList<int>>("expectedWaits");
        QTest::addColumn<bool>("completes");
        QTest::newRow("503 bare once") << 503 << "" << 1 << QList<int>{2} << true;
        QTest::newRow("504 bare twice") << 504 << "" << 2 << QList<int>{2, 4} << true;
        // With its own code the same 503 is a deliberate answer and ends the upload at once, as
        // does a 500.
        QTest::newRow("503 own code") << 503 << "maintenance" << 1 << QList<int>{} << false;
        QTest::newRow("500 bare") << 500 << "" << 1 << QList<int>{} << false;
        // 100 armed failures outlast the client. The waits run from 1 × 2 to 8 × 2 ms, and the
        // ninth failure in a row is final.
        QTest::newRow("502 for ever") << 502 << "" << 100 << QList<int>{2, 4, 6, 8, 10, 12, 14, 16} << false;
    }
    void uploadRetryRules()
    {
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(int, failures);
        QFETCH(QList<int>, expectedWaits);
        QFETCH(bool, completes);
        const QByteArray bytes = randomBytes(7 * kMiB);
        const QString path = writeFile(QStringLiteral("q.bin"), bytes);
        server->failRequests(status, code, at(QStringLiteral("/api/v1/uploads/"), QStringLiteral("PATCH"), failures));
        auto r = run(api->uploadFile(path, makeCancelToken(), QString(), QStringLiteral("q.bin")));
        QCOMPARE(waits, expectedWaits);
        if (completes) {
            QVERIFY(!r.error);
            QVERIFY(server->fileBytes(json::getString(**r.value, "id")) == bytes);
        } else {
            QVERIFY(r.error);
            QCOMPARE(r.error->status, status);
            // Tests for an empty list first, because last() must not be called on one. An upload
            // that has failed for good is removed from the server by a DELETE as its last request.
            QTRY_VERIFY(!server->requests(QStringLiteral("/api/v1/uploads/")).isEmpty()
                        && server->requests(QStringLiteral("/api/v1/uploads/")).last().method
                                == QLatin1String("DELETE"));
        }
    }

    // A reply whose body stops after its headers must not hold the upload for ever.
    void uploadReplyBodyStalls()
    {
        const QByteArray bytes = randomBytes(7 * kMiB);
        const QString path = writeFile(QStringLiteral("st.bin"), bytes);
        // The server holds the stalled reply for twice as long as the upload may take.
        const int limit = testwait::ceiling(5000);
        // The reply to the first piece stops after 5 bytes of its body. The 300 ms limit for
        // upload bodies ends that attempt, and one retry wait follows.
        server->stallBody(5, at(QStringLiteral("/api/v1/uploads/"), QStringLiteral("PATCH")), 2 * limit);
        QElapsedTimer clock;
        clock.start();
        auto r = run(api->uploadFile(path, makeCancelToken(), QString(), QStringLiteral("st.bin")));
        QVERIFY(!r.error);
        QVERIFY(clock.elapsed() < limit);
        QCOMPARE(waits, QList<int>{2});
        // Equal content shows that the piece whose reply was lost is neither doubled nor left out.
        QVERIFY(server->fileBytes(json::getString(**r.value, "id")) == bytes);
    }

    void uploadCancel()
    {
        const QString path = writeFile(QStringLiteral("c.bin"), randomBytes(9 * kMiB));
        CancelTokenPtr token = makeCancelToken();
        // Fires once more than 3 MiB are reported, so the first 2 MiB piece is already through and
        // the upload is cancelled between its start and its end.
        auto r = run(api->uploadFile(path, token, QString(), QStringLiteral("c.bin"), [token](qint64 done, qint64) {
            if (done > 3 * kMiB)
                token->cancel();
        }));
        QVERIFY(r.cancelled);
        // A clean-up request it would send has been answered by now.
        QVERIFY(testwait::until([&] { return api->findChildren<QNetworkReply *>().isEmpty(); }));
        const auto log = server->requests(QStringLiteral("/api/v1/uploads/"));
        // Unlike a failed upload, a cancelled one is not deleted on the server.
        QVERIFY(!sawMethod(log, "DELETE"));
    }

    // A 401 on a piece re-logs in once and sends the same piece again.
    void uploadPieceMeets401()
    {
        int hookCalls = 0;
        api->onUnauthorized = [&hookCalls]() -> QCoro::Task<Api::Relogin> {
            ++hookCalls;
            // Reports success without setting a new token. That is enough here, because the 401 is
            // armed for one request and does not depend on the token.
            co_return Api::Relogin{true};
        };
        const QByteArray bytes = randomBytes(7 * kMiB);
        const QString path = writeFile(QStringLiteral("a.bin"), bytes);
        server->failRequests(401, QString(), at(QStringLiteral("/api/v1/uploads/"), QStringLiteral("PATCH")));
        auto r = run(api->uploadFile(path, makeCancelToken(), QString(), QStringLiteral("a.bin")));
        QVERIFY(!r.error);
        QCOMPARE(hookCalls, 1);
        QVERIFY(server->fileBytes(json::getString(**r.value, "id")) == bytes);
        const auto log = server->requests(QStringLiteral("/api/v1/uploads/"));
        QCOMPARE(log[0].query.queryItemValue(QStringLiteral("offset")), QStringLiteral("0"));
        // The offset stays at 0 for the second request: the refused piece did not count as sent.
        QCOMPARE(log[1].query.queryItemValue(QStringLiteral("offset")), QStringLiteral("0"));
    }

    void downloadWhole()
    {
        const QByteArray bytes = randomBytes(3 * kMiB + 17);
        const QString id = server->addFile(bytes, QStringLiteral("v.mp4"), QStringLiteral("video/mp4"));
        const QString target = dir.filePath(QStringLiteral("sub/dir/v.mp4"));
        // Creates the folders and an older target, so the test also shows that a finished download
        // replaces an existing file.
        writeFile(QStringLiteral("sub/dir/v.mp4"), "older file");
        QList<QPair<qint64, qint64>> progress;
        auto r = run(api->download(id, target, makeCancelToken(), [&progress](qint64 d, qint64 t) {
            progress.append({d, t});
        }));
        QVERIFY(!r.error);
        QVERIFY(readFile(target) == bytes);
        QVERIFY(!QFileInfo::exists(target + ".part"));
        QCOMPARE(progress.last(), qMakePair(qint64(bytes.size()), qint64(bytes.size())));
        const auto log = server->requests(QStringLiteral("/api/v1/files/"));
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].authorization, QByteArray("Bearer ") + actor.token.toUtf8());
        // No ".part" file was there, so the whole file is requested without a Range header.
        QVERIFY(log[0].range.isEmpty());
    }

    // Resumption from a partial file, and the server's answers that do not fit it.
    void downloadResume_data()
    {
        // 0 arms nothing, 1 cuts the download, 2 ignores the range, 3 sends a wrong Content-Range
        // and 4 stalls the body; the test function maps the numbers in the same way.
        QTest::addColumn<int>("fault");
        QTest::addColumn<QByteArray>("partial"); // what lies in ".part" before
        QTest::addColumn<QList<QByteArray>>("ranges");
        QTest::addColumn<QList<int>>("expectedWaits");
        const QByteArray bytes = fileBytes();
        // The cut comes after 1 MiB, so the second request starts at byte 1048576, after one wait
        // of 1 ms.
        QTest::newRow("cut part-way resumes with Range")
                << 1 << QByteArray() << QList<QByteArray>{"", "bytes=1048576-"} << QList<int>{1};
        QTest::newRow("206 appends") << 0 << bytes.left(1000) << QList<QByteArray>{"bytes=1000-"} << QList<int>{};
        // The partial file holds 'x' and no real data. The final comparison can succeed only if
        // the body of the 200 overwrites it from the start and is not appended.
        QTest::newRow("200 where 206 was asked rewrites")
                << 2 << QByteArray(1000, 'x') << QList<QByteArray>{"bytes=1000-"} << QList<int>{};
        QTest::newRow("wrong Content-Range restarts from zero")
                << 3 << QByteArray(1000, 'x') << QList<QByteArray>{"bytes=1000-", ""} << QList<int>{};
        // The file has 2 × 1048576 + 5 = 2097157 bytes and "extra" adds 5, so the request starts
        // at 2097162, past the end. The restart from zero is immediate and costs no wait.
        QTest::newRow("416 restarts from zero")
                << 0 << bytes + "extra" << QList<QByteArray>{"bytes=2097162-", ""} << QList<int>{};
        QTest::newRow("stall resumes") << 4 << QByteArray() << QList<QByteArray>{"", "bytes=65536-"} << QList<int>{1};
    }
    void downloadResume()
    {
        QFETCH(int, fault);
        QFETCH(QByteArray, partial);
        QFETCH(QList<QByteArray>, ranges);
        QFETCH(QList<int>, expectedWaits);
        const QByteArray bytes = fileBytes();
        const QString id = server->addFile(bytes, QStringLiteral("d.bin"), QStringLiteral("application/octet-stream"));
        const QString target = dir.filePath(QStringLiteral("d.bin"));
        // An empty array means that no partial file is created at all.
        if (!partial.isEmpty())
            writeFile(QStringLiteral("d.bin.part"), partial);
        const Match files = at(QStringLiteral("/api/v1/files/"));
        if (fault == 1)
            server->cutDownload(kMiB, files);
        else if (fault == 2)
            server->ignoreRange(files);
        else if (fault == 3)
            server->wrongContentRange(files);
        else if (fault == 4)
            server->stallBody(65536, files, 5000);
        auto r = run(api->download(id, target, makeCancelToken()));
        QVERIFY(!r.error);
        QVERIFY(readFile(target) == bytes);
        QVERIFY(!QFileInfo::exists(target + ".part"));
        QList<QByteArray> sent;
        for (const auto &q : server->requests(QStringLiteral("/api/v1/files/")))
            sent.append(q.range);
        // Qt may resend the cut GET by itself on a fresh connection (an unranged request
        // right after the first) and append the whole body again; the length check then
        // throws the part away and starts over. Whether and when Qt does so depends on
        // timing, so repeated unranged requests count as one; every way must end with the
        // whole file.
        QList<QByteArray> ours;
        // For the cut row, "", "", "bytes=1048576-" shrinks to "", "bytes=1048576-" and so equals
        // the expected list. The other rows are compared exactly as sent.
        for (const QByteArray &range : sent)
            if (!(fault == 1 && range.isEmpty() && !ours.isEmpty() && ours.last().isEmpty()))
                ours.append(range);
        // Covers the run in which each request went out without a range: the list then shrinks to
        // a single empty entry. The waits are still compared in full.
        const bool resentByQt = fault == 1 && ours == QList<QByteArray>{""};
        QVERIFY2(ours == ranges || resentByQt, sent.join(',').constData());
        QCOMPARE(waits, expectedWaits);
    }

    // The sixth failed attempt in a row ends the download with the network error; the partial file stays.
    void downloadGivesUp()
    {
        const QString id
                = server->addFile(fileBytes(), QStringLiteral("g.bin"), QStringLiteral("application/octet-stream"));
        // Six stalls are armed, one for each attempt, so no attempt can finish. The five waits
        // between them grow by 1 ms each.
        server->stallBody(1000, at(QStringLiteral("/api/v1/files/"), {}, 6), 5000);
        const QString target = dir.filePath(QStringLiteral("g.bin"));
        auto r = run(api->download(id, target, makeCancelToken()));
        QVERIFY(r.error);
        QCOMPARE(r.error->code, QStringLiteral("network"));
        QCOMPARE(waits, (QList<int>{1, 2, 3, 4, 5}));
        // What had arrived is kept for a later download to resume from, while the target name is
        // not created.
        QVERIFY(QFileInfo(target + ".part").size() > 0);
        QVERIFY(!QFileInfo::exists(target));
    }

    // A full disk: the partial file takes no bytes (a link to /dev/full answers every write
    // with ENOSPC). Each attempt fails as a file-system failure, and the older target is
    // neither replaced nor removed.
    void downloadOntoFullDisk_data()
    {
        QTest::addColumn<QByteArray>("older");
        QTest::newRow("no target yet") << QByteArray();
        QTest::newRow("older target") << QByteArray("older file");
    }
    void downloadOntoFullDisk()
    {
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full on this system");
        QFETCH(QByteArray, older);
        // Small and large: a small body fails only when flushed, a large one on a write.
        for (const int size : {100, 3 * int(kMiB)}) {
            waits.clear();
            const QString name = QStringLiteral("full%1.bin").arg(size);
            const QString id = server->addFile(randomBytes(size), name, QStringLiteral("application/octet-stream"));
            const QString target = dir.filePath(name);
            // The directory is shared with the previous row, and creating a link fails if its name
            // is taken. Removing a link leaves /dev/full itself alone.
            QFile::remove(target + QStringLiteral(".part"));
            QFile::remove(target);
            if (!older.isEmpty())
                writeFile(name, older);
            QVERIFY(QFile::link(QStringLiteral("/dev/full"), target + ".part"));
            auto r = run(api->download(id, target, makeCancelToken()));
            QVERIFY(r.error);
            QCOMPARE(r.error->code, QStringLiteral("network"));
            QCOMPARE(waits, (QList<int>{1, 2, 3, 4, 5}));
            // The link must survive all attempts. Had one of them replaced it with an ordinary
            // file, the writes would have succeeded and the test would no longer exercise a full
            // disk.
            QVERIFY(QFileInfo(target + ".part").isSymLink());
            if (older.isEmpty())
                QVERIFY(!QFileInfo::exists(target));
            else
                QCOMPARE(readFile(target), older);
        }
    }

    // The cache can be cleared while a download runs: the next attempt puts the directory back.
    void downloadRecreatesRemovedDirectory()
    {
        const QByteArray bytes = fileBytes();
        const QString id = server->addFile(bytes, QStringLiteral("c.bin"), QStringLiteral("application/octet-stream"));
        const QString folder = dir.filePath(QStringLiteral("cleared"));
        const QString target = folder + QStringLiteral("/c.bin");
        server->cutDownload(kMiB, at(QStringLiteral("/api/v1/files/")));
        // Starts from the limits set in init and swaps only the pause, so waits records nothing in
        // this test.
        Api::Timing t = api->timing();
        // Runs between the cut attempt and the next one, and removes the folder together with the
        // ".part" file in it. The second attempt must recreate the folder and cannot count on the
        // bytes already received.
        t.sleep = [folder](std::chrono::milliseconds) {
            QDir(folder).removeRecursively();
            return QCoro::sleepFor(std::chrono::milliseconds(1));
        };
        Api clearing(server->baseUrlText(), t);
        clearing.setToken(actor.token);
        auto r = run(clearing.download(id, target, makeCancelToken()));
        QVERIFY(!r.error);
        QVERIFY(readFile(target) == bytes);
        QVERIFY(!QFileInfo::exists(target + ".part"));
    }

    void downloadErrorReplyIsFinal()
    {
        auto r = run(api->download(QStringLiteral("no-such-file"), dir.filePath(QStringLiteral("n.bin")),
                                   makeCancelToken()));
        QVERIFY(r.error);
        QCOMPARE(r.error->status, 404);
        // A 404 is an answer and not a lost connection, so there is neither a wait nor a second
        // request.
        QVERIFY(waits.isEmpty());
        QCOMPARE(server->requests(QStringLiteral("/api/v1/files/")).size(), 1);
    }

    void downloadWithoutLength()
    {
        const QByteArray bytes = randomBytes(300000);
        const QString id = server->addFile(bytes, QStringLiteral("l.bin"), QStringLiteral("application/octet-stream"));
        server->omitContentLength(at(QStringLiteral("/api/v1/files/")));
        QList<QPair<qint64, qint64>> progress;
        auto r = run(api->download(id, dir.filePath(QStringLiteral("l.bin")), makeCancelToken(),
                                   [&progress](qint64 d, qint64 t) {
                                       progress.append({d, t});
                                   }));
        QVERIFY(!r.error);
        QVERIFY(readFile(dir.filePath(QStringLiteral("l.bin"))) == bytes);
        // Without a Content-Length the total is unknown, and progress reports the bytes received
        // so far as the total too: 65536 received would be reported as (65536, 65536).
        for (const auto &p : progress)
            QCOMPARE(p.first, p.second);
    }

    // Cancelling keeps the partial file; the next download resumes from its length.
    void downloadCancelKeepsPartial()
    {
        const QByteArray bytes = randomBytes(4 * kMiB);
        const QString id = server->addFile(bytes, QStringLiteral("k.bin"), QStringLiteral("application/octet-stream"));
        const QString target = dir.filePath(QStringLiteral("k.bin"));
        CancelTokenPtr token = makeCancelToken();
        // Cancels at the first report of 1 MiB or more, well before the end of the 4 MiB file.
        auto r = run(api->download(id, target, token, [token](qint64 done, qint64) {
            if (done >= kMiB)
                token->cancel();
        }));
        QVERIFY(r.cancelled);
        const qint64 kept = QFileInfo(target + ".part").size();
        // The lower bound requires that bytes already reported as progress are really in the
        // partial file after the cancel; the upper one shows that the download was stopped early.
        QVERIFY(kept >= kMiB && kept < bytes.size());
        QVERIFY(run(api->download(id, target, makeCancelToken())).value);
        QVERIFY(readFile(target) == bytes);
        // The new request starts at exactly the kept length: with 1048576 bytes kept it asks for
        // "bytes=1048576-".
        QCOMPARE(server->requests(QStringLiteral("/api/v1/files/")).last().range,
                 "bytes=" + QByteArray::number(kept) + "-");
    }

    void thumbnailsNeverResume()
    {
        QImage img(400, 300, QImage::Format_RGB32);
        img.fill(Qt::red);
        QByteArray png;
        {
            // The inner block ends the buffer's life, and so closes it, before the array it writes
            // into is used.
            QBuffer buf(&png);
            buf.open(QIODevice::WriteOnly);
            img.save(&buf, "PNG");
        }
        const QString id = server->addFile(png, QStringLiteral("p.png"), QStringLiteral("image/png"));
        // A leftover partial file under the thumbnail's name. It must be ignored: a Range header
        // or its 50 'x' bytes in the result would fail the checks below.
        writeFile(QStringLiteral("t.jpg.part"), QByteArray(50, 'x'));
        auto r = run(api->download(id, dir.filePath(QStringLiteral("t.jpg")), makeCancelToken(), {}, 160));
        QVERIFY(!r.error);
        const auto log = server->requests(QStringLiteral("/api/v1/files/"));
        QCOMPARE(log.size(), 1);
        QVERIFY(log[0].range.isEmpty());
        QCOMPARE(log[0].query.queryItemValue(QStringLiteral("thumb")), QStringLiteral("160"));
        // The result has to decode as an image, which it could not do with stray bytes in front.
        QVERIFY(!QImage(dir.filePath(QStringLiteral("t.jpg"))).isNull());
    }

private:
    static QByteArray fileBytes() { return randomBytes(2 * kMiB + 5); }

    // Creates missing folders and replaces older content. The file is closed when the function
    // returns, so the caller can use the path at once.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(bytes);
        return path;
    }
    // A file that cannot be opened reads as empty, so comparing it with non-empty expected bytes
    // fails.
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }

    // Created once with the test object and removed with it. Files from earlier tests and rows are
    // still there, so a test that needs a name to be free must use its own or remove the old file.
    QTemporaryDir dir;
    std::unique_ptr<TestServer> server;
    std::unique_ptr<Api> api;
    testserver::Actor actor;
    // The milliseconds of each pause Api asked for, in order. An empty list means that nothing was
    // retried after a wait.
    QList<int> waits;
};

// A QCoreApplication is enough even for the thumbnail test, since QImage needs no GUI application.
QTEST_GUILESS_MAIN(TestApiTransfer)
#include "tst_api_transfer.moc"
