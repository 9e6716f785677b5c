/*
 * Feeds small JSON texts through the json helpers and checks what comes back, from parsing and
 * integer lookup to writing and raw objects. Most cases come in pairs: a _data slot fills a table,
 * and Qt Test runs the slot of the same name once per row with the values fetched by column name.
 * Reading tests start from bytes and look at the parsed value; writing tests drive a json::Writer
 * between its begin and end calls and compare the exact bytes. The cases share no state, so each
 * one builds its own documents and writers.
 */
#include "core/json.h"

#include <QTest>

#include <limits>

class TestJson : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The lookup is made with -1 as the fallback, so a row expecting -1 means the value was
    // refused: a boolean, a missing key, or a string that is no whole number in the 64-bit range.
    void integers_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("integer") << QByteArray(R"({"v":42})") << qint64(42);
        QTest::newRow("negative") << QByteArray(R"({"v":-7})") << qint64(-7);
        // 9007199254740993 is 2^53 + 1, which a double cannot hold. A detour through double would
        // give 9007199254740992 and fail the row.
        QTest::newRow("beyond double") << QByteArray(R"({"v":9007199254740993})") << qint64(9007199254740993LL);
        QTest::newRow("fraction truncates") << QByteArray(R"({"v":-4.9})") << qint64(-4);
        // A string counts as a number after its outer spaces are dropped, and a leading plus sign
        // is accepted.
        QTest::newRow("numeric string") << QByteArray(R"({"v":" +15 "})") << qint64(15);
        QTest::newRow("fraction string") << QByteArray(R"({"v":"4.5"})") << qint64(-1);
        QTest::newRow("overflowing string") << QByteArray(R"({"v":"99999999999999999999"})") << qint64(-1);
        QTest::newRow("minimum string") << QByteArray(R"({"v":"-9223372036854775808"})")
                                        << std::numeric_limits<qint64>::min();
        QTest::newRow("bool") << QByteArray(R"({"v":true})") << qint64(-1);
        QTest::newRow("absent") << QByteArray(R"({})") << qint64(-1);
        // A number too large for qint64 is clamped to the largest value, unlike an overflowing
        // string, which gives the fallback.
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

    // Every row must fail in json::parse, whatever the reason: bad encoding, bad grammar, too much
    // nesting or no text.
    void rejectsBrokenText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("invalid utf-8") << QByteArray("{\"v\":\"\xff\xfe\"}");
        QTest::newRow("truncated") << QByteArray("{\"v\":");
        QTest::newRow("trailing") << QByteArray("{} x");
        // A hundred thousand open brackets would exhaust the stack of a recursive parser that had
        // no depth limit.
        QTest::newRow("deep") << QByteArray(100000, '[');
        QTest::newRow("deep objects") << QByteArray("{\"a\":").repeated(300) + "1" + QByteArray(300, '}');
        QTest::newRow("overlong utf-8") << QByteArray("{\"v\":\"\xc0\xaf\"}");
        // The three bytes are the UTF-8 pattern for U+D800, half of a surrogate pair, which valid
        // UTF-8 must not contain.
        QTest::newRow("encoded surrogate") << QByteArray("{\"v\":\"\xed\xa0\x80\"}");
        QTest::newRow("lone surrogate escape") << QByteArray(R"({"v":"\ud800"})");
        // The explicit length of 3 keeps the two braces and the NUL byte; without it the array
        // would end at the NUL and hold a valid object.
        QTest::newRow("nul byte after the object") << QByteArray("{}\0{", 3);
        QTest::newRow("empty") << QByteArray();
    }
    void rejectsBrokenText()
    {
        QFETCH(QByteArray, text);
        QVERIFY(!json::parse(text));
        // The object-returning entry points do not report failure. They hand out an empty object
        // instead, so callers can look up members without a check first.
        QVERIFY(json::parseObject(text)->IsObject());
        const int members = json::withObject(text, [](const json::Value &v) { return int(v.MemberCount()); });
        QCOMPARE(members, 0);
    }

    // The deepest accepted nesting is 256 levels, and one more is refused. The limit counts open
    // containers, not bracket characters.
    void nestingLimit()
    {
        auto nested = [](int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
        QVERIFY(json::parse(nested(256)));
        QVERIFY(!json::parse(nested(257)));
        // Brackets inside strings are text.
        QVERIFY(json::parse("[\"" + QByteArray(1000, '[') + "\"]"));
    }

    // Parsed in place over a stack copy, or a heap copy when the text is large;
    // strings are taken out before either goes away.
    void withObject_data()
    {
        QTest::addColumn<int>("length");
        QTest::newRow("small") << 10;
        QTest::newRow("just below scratch") << 16 * 1024 - 20;
        QTest::newRow("large") << 100000;
    }
    // The lambda returns a QString, which owns its characters, so the result stays valid after the
    // parsed text is gone. The second member proves that an escaped NUL does not cut a string
    // short.
    void withObject()
    {
        QFETCH(int, length);
        const QByteArray text = "{\"s\":\"" + QByteArray(length, 'x') + "\",\"n\":\"\\u0000ё\"}";
        const QString s = json::withObject(text, [](const json::Value &v) { return json::getString(v, "s"); });
        const QString n = json::withObject(text, [](const json::Value &v) { return json::getString(v, "n"); });
        QCOMPARE(s.size(), length);
        // The length 2 is given because fromUtf16 would otherwise stop at the leading NUL.
        QCOMPARE(n, QString::fromUtf16(u"\0ё", 2));
    }

    // Members appear in call order, not sorted. The opt calls leave out an empty string and a
    // false flag altogether, while member always writes its key in these cases.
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
    void rawObject_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("kept");
        QTest::newRow("object kept in order") << QByteArray(R"( {"z":[1.0,{"b":2,"a":1}],"a":null} )")
                                              << QByteArray(R"({"z":[1.0,{"b":2,"a":1}],"a":null})");
        QTest::newRow("escapes normalised") << QByteArray(R"({"s":"\/\u00e9"})") << QByteArray(R"({"s":"/é"})");
        QTest::newRow("array") << QByteArray("[1]") << QByteArray();
        QTest::newRow("string") << QByteArray(R"("{}")") << QByteArray();
        QTest::newRow("broken") << QByteArray(R"({"a":)") << QByteArray();
    }
    // A RawObject holds either compact object text or nothing. An array, a string or broken text
    // gives the empty state, which converts to false and is written as null, so the surrounding
    // array remains valid JSON.
    void rawObject()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, kept);
        const json::RawObject o = json::RawObject::fromText(text);
        QCOMPARE(o.text(), kept);
        QCOMPARE(bool(o), !kept.isEmpty());
        QCOMPARE(bool(o.parsed()), !kept.isEmpty());
        json::Writer w;
        w.beginArray();
        w.raw(o);
        w.endArray();
        QCOMPARE(w.bytes(), '[' + (kept.isEmpty() ? QByteArray("null") : kept) + ']');
    }

    // Values that never went through the validating parser.
    void rawObjectRefusesWhatItCannotWrite()
    {
        json::Document d;
        d.SetObject();
        d.AddMember("s", json::Value("\xff", d.GetAllocator()), d.GetAllocator());
        QVERIFY(!json::RawObject::of(d));
        json::Document n;
        n.SetObject();
        n.AddMember("d", json::Value(std::numeric_limits<double>::quiet_NaN()), n.GetAllocator());
        QVERIFY(!json::RawObject::of(n));
    }

    // NaN and infinity have no JSON form. A required member keeps its key with null, and an
    // optional one is dropped with its key.
    void writerNonFinite()
    {
        json::Writer w;
        w.beginObject();
        w.member("nan", std::numeric_limits<double>::quiet_NaN());
        w.optDouble("inf", std::numeric_limits<double>::infinity());
        w.optDouble("half", 0.5);
        w.endObject();
        QVERIFY(w.complete());
        QCOMPARE(w.bytes(), QByteArray(R"({"nan":null,"half":0.5})"));
    }

    // A double written back reads as the same double.
    void doublesRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("long mantissa") << QByteArray("9.007199254749007e27");
        QTest::newRow("tiny") << QByteArray("4.9406564584124654e-324");
        QTest::newRow("many digits") << QByteArray("0.30000000000000004");
        QTest::newRow("duration") << QByteArray("12.345");
    }
    // The number is wrapped in an array, parsed, written and parsed again. QCOMPARE allows doubles
    // a small relative difference, so the last check also compares the two written texts byte for
    // byte.
    void doublesRoundTrip()
    {
        QFETCH(QByteArray, text);
        json::DocPtr d = json::parse("[" + text + "]");
        QVERIFY(d);
        const double v = (*d)[0].GetDouble();
        json::DocPtr again = json::parse(json::serialize(*d));
        QVERIFY(again);
        QCOMPARE((*again)[0].GetDouble(), v);
        QCOMPARE(json::serialize(*again), json::serialize(*d));
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
