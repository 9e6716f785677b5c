// Inputs that the fuzz targets (tests/fuzz) found to break a promise, kept as plain
// tests so that every build checks them, sanitizers or not.

#include "core/format.h"
#include "core/json.h"
#include "core/models.h"

#include <QTest>

namespace {

Entity entity(const char *type, qint64 offset, qint64 length)
{
    Entity e;
    e.type = QString::fromLatin1(type);
    e.offset = offset;
    e.length = length;
    return e;
}

QString describe(QList<Entity> list)
{
    std::sort(list.begin(), list.end(), [](const Entity &a, const Entity &b) {
        if (a.offset != b.offset)
            return a.offset < b.offset;
        return a.length != b.length ? a.length < b.length : a.type < b.type;
    });
    QStringList parts;
    for (const Entity &e : list)
        parts << QStringLiteral("%1 %2 %3").arg(e.type).arg(e.offset).arg(e.length);
    return parts.join(QStringLiteral(", "));
}

} // namespace

class TestSecurityRegressions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A bold (or other) range that starts together with a code span: printed with the
    // code marker first, the bold marker sat inside the code and read back as literal
    // asterisks, so editing the message lost its bold.
    void markupStartingWithCodeSurvivesEditing_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("printed");
        QTest::newRow("bold outlasts the code (fuzz input)") << "**`ab  c` **d"
                                                             << "**`ab  c` **d";
        QTest::newRow("same range") << "**`abc**`"
                                    << "**`abc`**";
        QTest::newRow("pre inside spoiler") << "||```x``` y||"
                                            << "||```x``` y||";
        QTest::newRow("two markers before code") << "~~__`a` b__ c~~"
                                                 << "__~~`a` b__ c~~";
    }
    void markupStartingWithCodeSurvivesEditing()
    {
        QFETCH(QString, input);
        QFETCH(QString, printed);
        const format::ParsedText parsed = format::parseMarkup(input);
        const QString out = format::toMarkup(parsed.text, parsed.entities);
        QCOMPARE(out, printed);
        const format::ParsedText again = format::parseMarkup(out);
        QCOMPARE(again.text, parsed.text);
        QCOMPARE(describe(again.entities), describe(parsed.entities));
    }

    // The opener order of code among other openers does not depend on list order.
    void codeOpensLastAtASharedPosition()
    {
        QCOMPARE(format::toMarkup(QStringLiteral("ab  c d"), {entity("code", 0, 5), entity("bold", 0, 6)}),
                 QStringLiteral("**`ab  c` **d"));
        QCOMPARE(format::toMarkup(QStringLiteral("ab"), {entity("pre", 0, 1), entity("spoiler", 0, 2)}),
                 QStringLiteral("||```a```b||"));
    }

    // A zero significand with a large exponent went through a path of the JSON
    // library with undefined behaviour (__builtin_clzll(0)) and read as an arbitrary
    // value: the fuzz input gave 9223372036854775807 as an integer field.
    void zeroWithAnExponentReadsAsZero_data()
    {
        QTest::addColumn<QByteArray>("number");
        QTest::newRow("fuzz input") << QByteArray("0e134");
        QTest::newRow("negative zero") << QByteArray("-0e5");
        QTest::newRow("fraction") << QByteArray("0.000e-400");
        QTest::newRow("capital") << QByteArray("0E+30");
    }
    void zeroWithAnExponentReadsAsZero()
    {
        QFETCH(QByteArray, number);
        const json::DocPtr doc = json::parse("{\"size\":" + number + ",\"dur\":" + number + "}");
        QVERIFY(doc);
        QCOMPARE(json::getInt(*doc, "size"), qint64(0));
        QCOMPARE(json::getDouble(*doc, "dur"), 0.0);
        const Media m = Media::fromJson(*json::parse("{\"kind\":\"photo\",\"size\":" + number + "}"));
        QCOMPARE(m.size, qint64(0));
    }
};

QTEST_GUILESS_MAIN(TestSecurityRegressions)
#include "tst_security_regressions.moc"
