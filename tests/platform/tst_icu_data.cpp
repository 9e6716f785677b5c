// Handing ICU its data file: what is refused, and that nothing is taken from a refused file.

#include "platform/icu_data.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unicode/uloc.h>

namespace {

QString languageName(const char *locale)
{
    UChar out[64] = {};
    UErrorCode status = U_ZERO_ERROR;
    const int n = uloc_getDisplayLanguage(locale, "en", out, 64, &status);
    return U_SUCCESS(status) ? QString::fromUtf16(reinterpret_cast<const char16_t *>(out), n) : QString();
}

} // namespace

class TestIcuData : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void refused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("create");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QByteArray() << false << QString();
        QTest::newRow("empty") << QByteArray() << true << QStringLiteral("empty or too short");
        QTest::newRow("short") << QByteArray("\x20\x00\xda\x27", 4) << true << QStringLiteral("empty or too short");
        QTest::newRow("not ICU data") << QByteArray(4096, 'x') << true << QStringLiteral("U_INVALID_FORMAT_ERROR");
        // An ICU header of another kind of data (a resource bundle, not a common data package).
        QByteArray header(64, '\0');
        header[0] = 0x20;
        header[2] = char(0xda);
        header[3] = 0x27;
        header[8] = 0;  // little-endian
        header[9] = 0;  // charset family ASCII
        header[10] = 2; // sizeof(UChar)
        header.replace(12, 4, "ResB");
        QTest::newRow("other ICU data") << header + QByteArray(4096, '\0') << true
                                        << QStringLiteral("U_INVALID_FORMAT_ERROR");
    }

    void refused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, create);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("icudtl.dat"));
        if (create) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        const QString error = icudata::use(path);
        QVERIFY2(error.startsWith(QStringLiteral("ICU data ") + path + u':'), qPrintable(error));
        if (!reason.isEmpty())
            QVERIFY2(error.contains(reason), qPrintable(error));
        // ICU still answers from the data it had.
        QCOMPARE(languageName("ru"), QStringLiteral("Russian"));
    }

#ifdef QUORVEL_ICU_DATA_FILE
    // The file the Windows layout ships is accepted, and ICU then names languages from it.
    void shippedFile()
    {
        QCOMPARE(icudata::use(QStringLiteral(QUORVEL_ICU_DATA_FILE)), QString());
        QCOMPARE(languageName("ru"), QStringLiteral("Russian"));
    }
#endif
};

QTEST_GUILESS_MAIN(TestIcuData)
#include "tst_icu_data.moc"
