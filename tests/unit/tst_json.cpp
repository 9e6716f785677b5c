#include "core/json.h"

#include <QTest>

class TestJson : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void integers_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("integer") << QByteArray(R"({"v":42})") << qint64(42);
        QTest::newRow("negative") << QByteArray(R"({"v":-7})") << qint64(-7);
        QTest::newRow("beyond double") << QByteArray(R"({"v":9007199254740993})") << qint64(9007199254740993LL);
        QTest::newRow("fraction truncates") << QByteArray(R"({"v":-4.9})") << qint64(-4);
        QTest::newRow("numeric string") << QByteArray(R"({"v":" +15 "})") << qint64(15);
        QTest::newRow("fraction string") << QByteArray(R"({"v":"4.5"})") << qint64(-1);
        QTest::newRow("overflowing string") << QByteArray(R"({"v":"99999999999999999999"})") << qint64(-1);
        QTest::newRow("minimum string") << QByteArray(R"({"v":"-9223372036854775808"})")
                                        << std::numeric_limits<qint64>::min();
        QTest::newRow("bool") << QByteArray(R"({"v":true})") << qint64(-1);
        QTest::newRow("absent") << QByteArray(R"({})") << qint64(-1);
        QTest::newRow("huge double") << QByteArray(R"({"v":1e300})") << std::numeric_limits<qint64>::max();
    }
    void integers()
    {
        QFETCH(QByteArray, text);
        QFETCH(qint64, expected);
        json::DocPtr doc = json::parse(text);
        QVERIFY(doc);
        QCOMPARE(json::getInt(*doc, "v", -1), expected);
    }

    void rejectsBrokenText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("invalid utf-8") << QByteArray("{\"v\":\"\xff\xfe\"}");
        QTest::newRow("truncated") << QByteArray("{\"v\":");
        QTest::newRow("trailing") << QByteArray("{} x");
        QTest::newRow("deep") << QByteArray(100000, '[');
    }
    void rejectsBrokenText()
    {
        QFETCH(QByteArray, text);
        QVERIFY(!json::parse(text));
        QVERIFY(json::parseObject(text)->IsObject());
    }

    void writerKeepsOrder()
    {
        json::Writer w;
        w.beginObject();
        w.member("z", 1);
        w.optString("empty", QString());
        w.member("a", QStringLiteral("ё😀"));
        w.optBool("no", false);
        w.endObject();
        QCOMPARE(w.bytes(), QByteArray(R"({"z":1,"a":"ё😀"})"));
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
