/*
 * Checks how replies, errors, headers, URLs and shared results are built, all in memory, with no
 * request sent. Most tests are table-driven: a slot ending in _data fills rows, and Qt Test runs
 * its partner once per row, fetching columns by name. Error rows pass through a helper that turns
 * a throw into comparable strings, while success rows call the decoder directly, so a throw there
 * fails the test. Each test makes its own objects, so their order does not matter.
 */
#include "core/api.h"

#include <QTest>
#include <QUrlQuery>

namespace {

// Returns the code of the thrown exception and writes its text to message, which must not be null
// and stays untouched when nothing is thrown. The results in angle brackets match no expected
// code, so a wrong status or a missing throw shows up in the caller's comparison.
QString codeOf(int status, const QByteArray &body, QString *message)
{
    try {
        Api::_decode(status, body);
    } catch (const ApiException &e) {
        *message = e.text();
        return e.status == status ? e.code : QStringLiteral("<wrong status>");
    }
    return QStringLiteral("<no throw>");
}

} // namespace

class TestApi : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void errorReplies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        // When the body holds both strings they win over the built-in code and text.
        QTest::newRow("server text and code") << 404 << QByteArray(R"({"error":"x","code":"y"})") << "y"
                                              << "x";
        QTest::newRow("503 empty") << 503 << QByteArray() << "http_503"
                                   << QStringLiteral("Сервер временно недоступен. Попробуйте позже.");
        QTest::newRow("418 empty") << 418 << QByteArray() << "http_418" << QStringLiteral("Ошибка 418");
        // This row and the next pin the edge between the two fallback texts: 500 gets the
        // "unavailable" one, 499 the one that shows the number.
        QTest::newRow("500 boundary") << 500 << QByteArray("{}") << "http_500"
                                      << QStringLiteral("Сервер временно недоступен. Попробуйте позже.");
        QTest::newRow("499 boundary") << 499 << QByteArray("{}") << "http_499" << QStringLiteral("Ошибка 499");
        // Fields of the wrong type count as absent, so both values fall back to those derived from
        // the status.
        QTest::newRow("numeric error and object code ignored")
                << 400 << QByteArray(R"({"error":5,"code":{"a":1}})") << "http_400" << QStringLiteral("Ошибка 400");
        QTest::newRow("html error page") << 502 << QByteArray("<html>Bad gateway</html>") << "http_502"
                                         << QStringLiteral("Сервер временно недоступен. Попробуйте позже.");
        QTest::newRow("array body") << 403 << QByteArray(R"([{"error":"x"}])") << "http_403"
                                    << QStringLiteral("Ошибка 403");
    }
    void errorReplies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QString got;
        // The code must be compared first, because this call is what fills got.
        QCOMPARE(codeOf(status, body, &got), code);
        QCOMPARE(got, message);
    }

    // A 2xx body that is not a JSON object reads as an empty map and never throws.
    void successBodies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("expected");
        // The comparison is by bytes, so "b" before "a" also checks that key order survives
        // decoding and serializing.
        QTest::newRow("object") << 200 << QByteArray(R"({"b":1,"a":[2]})") << QByteArray(R"({"b":1,"a":[2]})");
        QTest::newRow("empty") << 204 << QByteArray() << QByteArray("{}");
        QTest::newRow("not json") << 200 << QByteArray("<html>portal</html>") << QByteArray("{}");
        // The byte 0xff cannot occur in UTF-8; the whole body is dropped rather than the one
        // character replaced.
        QTest::newRow("invalid utf-8") << 200 << QByteArray("{\"a\":\"\xff\"}") << QByteArray("{}");
        QTest::newRow("array") << 201 << QByteArray("[1,2]") << QByteArray("{}");
        QTest::newRow("string") << 299 << QByteArray("\"x\"") << QByteArray("{}");
    }
    void successBodies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, expected);
        json::DocPtr doc = Api::_decode(status, body);
        QVERIFY(doc && doc->IsObject());
        QCOMPARE(json::serialize(*doc), expected);
    }

    void texts()
    {
        const ApiException net = Api::_netError();
        // No HTTP reply exists here, so the status is 0.
        QCOMPARE(net.status, 0);
        QCOMPARE(net.code, QStringLiteral("network"));
        QCOMPARE(net.text(), QStringLiteral("Нет соединения с сервером"));
        QCOMPARE(QString::fromUtf8(net.what()), net.message);
        QCOMPARE(CancelledException().text(), QStringLiteral("Отменено"));
        QCOMPARE(QString::fromUtf8(CancelledException().what()), QStringLiteral("Отменено"));
    }

    void headers()
    {
        Api api(QStringLiteral("http://h"));
        // Asking for authorization while no token is held gives no header at all, not an empty
        // Bearer.
        QCOMPARE(api._headers(true, false), Api::Headers{});
        api.setToken(QStringLiteral("t0k"));
        const Api::Headers both = api._headers(true, true);
        QCOMPARE(both.size(), 2);
        QCOMPARE(both[0], qMakePair(QByteArray("Authorization"), QByteArray("Bearer t0k")));
        QCOMPARE(both[1], qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
        // Unauthenticated calls never carry the token, even when one is held.
        QCOMPARE(api._headers(false, false), Api::Headers{});
    }

    void urls_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("path");
        QTest::addColumn<Api::Query>("query");
        QTest::addColumn<QString>("expectedPath");
        QTest::addColumn<QList<QPair<QString, QString>>>("expectedItems");
        using Items = QList<QPair<QString, QString>>;
        QTest::newRow("plain") << "http://h:8080"
                               << "/api/v1/me" << Api::Query{} << "/api/v1/me" << Items{};
        // The path of the base stays in front, even though the request path starts with a slash.
        QTest::newRow("base with a path") << "http://h/x"
                                          << "/api/v1/me" << Api::Query{} << "/x/api/v1/me" << Items{};
        QTest::newRow("query added") << "http://h"
                                     << "/api/v1/search" << Api::Query{{"q", "abc"}} << "/api/v1/search"
                                     << Items{{"q", "abc"}};
        // limit=5 stays, q=old becomes q=new in its place, and z=1 is added at the end.
        QTest::newRow("present query kept, same key replaced")
                << "http://h"
                << "/api/v1/m?limit=5&q=old" << Api::Query{{"q", "new"}, {"z", "1"}} << "/api/v1/m"
                << Items{{"limit", "5"}, {"q", "new"}, {"z", "1"}};
        QTest::newRow("reserved characters intact")
                << "http://h"
                << "/api/v1/s" << Api::Query{{"q", "a+b&c=d#é ?"}} << "/api/v1/s" << Items{{"q", "a+b&c=d#é ?"}};
    }
    void urls()
    {
        QFETCH(QString, base);
        QFETCH(QString, path);
        QFETCH(Api::Query, query);
        QFETCH(QString, expectedPath);
        using Items = QList<QPair<QString, QString>>;
        // The alias is needed because the comma inside the full type would split the macro's
        // arguments.
        QFETCH(Items, expectedItems);
        Api api(base);
        const QUrl url = api._uri(path, query);
        QCOMPARE(url.path(), expectedPath);
        // Decoded as a form decoder would: '+' must arrive as a plus, not a blank.
        Items items;
        // Splitting happens on the encoded text, so an escaped '&' stays inside its value.
        for (const QString &part : url.query(QUrl::FullyEncoded).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
            const QString k = part.section(QLatin1Char('='), 0, 0);
            const QString v = part.section(QLatin1Char('='), 1);
            auto formDecode = [](QString s) {
                // Plus signs are replaced before percent decoding: "a%2Bb" gives "a+b", while a
                // bare "a+b" would give "a b" and fail the row. The reverse order would blank
                // both.
                return QUrl::fromPercentEncoding(s.replace(QLatin1Char('+'), QLatin1Char(' ')).toUtf8());
            };
            items.append({formDecode(k), formDecode(v)});
        }
        QCOMPARE(items, expectedItems);
    }

    void segments()
    {
        Api api(QStringLiteral("http://h"));
        const QUrl url = api._uri(QStringLiteral("/api/v1/files/") + Api::segment(QStringLiteral("a/../b?x#y")));
        // The encoded form is compared because a decoded path would show "%2F" as a plain slash
        // and hide whether the name stayed one segment.
        QCOMPARE(url.path(QUrl::FullyEncoded), QStringLiteral("/api/v1/files/a%2F..%2Fb%3Fx%23y"));
        QVERIFY(url.query().isEmpty());
        QVERIFY(url.fragment().isEmpty());
    }

    // Every waiter of one shared result gets the value, or the same exception.
    void sharedResults()
    {
        auto p = async::makePromise<int>();
        int got = 0;
        // Captures nothing: a coroutine keeps copies of its parameters, but captures would live in
        // the lambda object. The right side of += is evaluated first, so *out is read only after
        // resuming and two waiters do not overwrite each other's sum.
        auto waiter = [](async::PromisePtr<int> p, int *out) -> QCoro::Task<void> { *out += co_await *p; };
        waiter(p, &got);
        waiter(p, &got);
        QCOMPARE(got, 0);
        // Resumes both waiters before returning, with no event loop: 0 + 21 + 21 = 42.
        p->set(21);
        QCOMPARE(got, 42);
        waiter(p, &got); // already done: no suspension
        QCOMPARE(got, 63);

        auto e = async::makePromise<int>();
        int failures = 0;
        auto failing = [](async::PromisePtr<int> p, int *n) -> QCoro::Task<void> {
            try {
                co_await *p;
            } catch (const ApiException &ex) {
                *n += ex.status;
            }
        };
        failing(e, &failures);
        failing(e, &failures);
        // Both waiters must catch it: 401 + 401 = 802, whereas a single delivery would leave 401.
        e->fail(std::make_exception_ptr(ApiException(401, "x", "y")));
        QCOMPARE(failures, 802);
    }
};

QTEST_GUILESS_MAIN(TestApi)
#include "tst_api.moc"
