/*
 * Checks how untrusted names become single path segments and how the file manager builds cache
 * paths from them. Segment cleaning is tested first on short names, then on names over the length
 * limits, where the end is kept so that the extension survives. The path tests then run the file
 * id and the name through pathFor and compare the whole result, so they depend on the same
 * cleaning rules. Paths are only computed and compared here; the tests open no files.
 */
#include "core/files.h"
#include "core/safe_name.h"

#include <QTest>

class TestSafeName : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void segment_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("photo.jpg") << QStringLiteral("photo.jpg");
        // Each forbidden character becomes one underscore, so the length is kept and neighbouring
        // ones are not merged.
        QTest::newRow("separators and colon") << QStringLiteral("a/b\\c:d.txt") << QStringLiteral("a_b_c_d.txt");
        QTest::newRow("windows specials") << QStringLiteral("*?\"<>|.txt") << QStringLiteral("______.txt");
        QTest::newRow("control chars") << QStringLiteral("a\tb\nc\x01.txt") << QStringLiteral("a_b_c_.txt");
        QTest::newRow("trimmed") << QStringLiteral("  name.txt  ") << QStringLiteral("name.txt");
        // When nothing usable is left after trimming, the name falls back to "file", so the result
        // is never empty.
        QTest::newRow("only spaces") << QStringLiteral("   ") << QStringLiteral("file");
        QTest::newRow("empty") << QString() << QStringLiteral("file");
        QTest::newRow("dot") << QStringLiteral(".") << QStringLiteral("file");
        QTest::newRow("dot dot") << QStringLiteral("..") << QStringLiteral("file");
        // The dots may stay: once the slashes are replaced, this is one ordinary name and no
        // longer steps up a directory.
        QTest::newRow("climbing") << QStringLiteral("../../x") << QStringLiteral(".._.._x");
        // Dots and blanks are stripped from the end in any mix. Windows drops them itself, so the
        // stored name would otherwise differ from the requested one.
        QTest::newRow("trailing dots and blanks") << QStringLiteral("report.pdf. . ") << QStringLiteral("report.pdf");
        QTest::newRow("leading dot kept") << QStringLiteral(".profile") << QStringLiteral(".profile");
        QTest::newRow("device name") << QStringLiteral("CON") << QStringLiteral("_CON");
        // Windows reserves device names whatever the extension, so the part before the first dot
        // decides. The underscore goes in front and leaves the extension alone.
        QTest::newRow("device name with extension") << QStringLiteral("CON.txt") << QStringLiteral("_CON.txt");
        QTest::newRow("device name lower case") << QStringLiteral("nul.tar.gz") << QStringLiteral("_nul.tar.gz");
        // The blank before the dot is ignored when matching the device name, yet it stays in the
        // result.
        QTest::newRow("device name blank before dot") << QStringLiteral("aux .log") << QStringLiteral("_aux .log");
        QTest::newRow("port") << QStringLiteral("COM1.txt") << QStringLiteral("_COM1.txt");
        QTest::newRow("printer port") << QStringLiteral("lpt9") << QStringLiteral("_lpt9");
        // Only a single digit after COM makes a reserved port name here, so COM10 passes
        // unchanged.
        QTest::newRow("not a port") << QStringLiteral("COM10.txt") << QStringLiteral("COM10.txt");
        QTest::newRow("device prefix only") << QStringLiteral("CONTRACT.doc") << QStringLiteral("CONTRACT.doc");
        // A right-to-left override can make a name display with a different extension than it has,
        // so it is replaced like a forbidden character.
        QTest::newRow("bidi override") << QStringLiteral("a\u202Eexe.txt") << QStringLiteral("a_exe.txt");
        QTest::newRow("bidi isolate and mark") << QStringLiteral("a\u2067b\u200Fc") << QStringLiteral("a_b_c");
        QTest::newRow("zero width") << QStringLiteral("in\u200Bvoice.pdf") << QStringLiteral("in_voice.pdf");
        QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + QStringLiteral("x") << QStringLiteral("_x");
        QTest::newRow("emoji kept") << QStringLiteral("😀.png") << QStringLiteral("😀.png");
        QTest::newRow("cyrillic kept") << QStringLiteral("Отчёт.docx") << QStringLiteral("Отчёт.docx");
    }
    void segment()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(safename::segment(input), expected);
        // The file manager's own helper must give the same result, so names do not differ between
        // the two entry points.
        QCOMPARE(FileManager::_safe(input), expected);
    }

    void longNamesKeepTheirEnd_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        const QString a130 = QString(126, QLatin1Char('a')) + QStringLiteral(".txt");
        // The result is 116 letters plus the four units of ".txt": the cut comes off the front.
        QTest::newRow("130 units keep the last 120") << a130 << a130.right(120);
        const QString a300 = QString(296, QLatin1Char('b')) + QStringLiteral(".pdf");
        QTest::newRow("300 units") << a300 << a300.right(120);
        // Blanks around the name are no part of it: they go before the cut, not out of the kept end.
        QTest::newRow("trailing blanks trimmed before the cut")
                << a130 + QString(10, QLatin1Char(' ')) << a130.right(120);
        // 119 units after the emoji's low surrogate would be cut off: no half pair stays.
        const QString pairAtCut = QStringLiteral("x😀") + QString(119, QLatin1Char('c'));
        // The input has 1 + 2 + 119 = 122 units, so the last 120 start at the low surrogate.
        // Dropping that half leaves 119.
        QTest::newRow("no split surrogate pair") << pairAtCut << QString(119, QLatin1Char('c'));
        // 120 Cyrillic letters are 240 UTF-8 bytes, more than a file system allows with a suffix.
        const QString cyr = QString(150, QChar(0x0436)) + QStringLiteral(".txt");
        // The last 120 units would be 116 letters and the suffix, 236 bytes. The expected 98
        // letters take 196 bytes and the suffix 4, which makes 200; one more letter would make
        // 202.
        QTest::newRow("byte bound") << cyr << QString(98, QChar(0x0436)) + QStringLiteral(".txt");
    }
    void longNamesKeepTheirEnd()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        const QString out = safename::segment(input);
        QCOMPARE(out, expected);
        // Checked apart from the expected text, so a new row with a wrong expectation cannot hide
        // a result over either limit. Units and bytes are separate bounds, and a name has to meet
        // both.
        QVERIFY(out.size() <= safename::kMaxUnits);
        QVERIFY(out.toUtf8().size() <= safename::kMaxBytes);
    }

    // Whatever the server gives, the cache path stays one level under its slot in "media".
    void cachePathsStayInside_data()
    {
        QTest::addColumn<QString>("fileId");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("thumb");
        QTest::addColumn<QString>("expected"); // relative to media
        QTest::newRow("plain") << "f1"
                               << "a.jpg" << 0 << "files/f1/a.jpg";
        QTest::newRow("empty name") << "f1"
                                    << "" << 0 << "files/f1/file";
        QTest::newRow("dot dot name") << "f1"
                                      << ".." << 0 << "files/f1/file";
        QTest::newRow("climbing name") << "f1"
                                       << "../../x" << 0 << "files/f1/.._.._x";
        // An id of dots becomes "_", while a name of dots becomes "file" in the row above.
        QTest::newRow("dot dot id") << ".."
                                    << "a.jpg" << 0 << "files/_/a.jpg";
        QTest::newRow("climbing id") << "../../x"
                                     << "a.jpg" << 0 << "files/.._.._x/a.jpg";
        QTest::newRow("device id") << "CON"
                                   << "CON.txt" << 0 << "files/_CON/_CON.txt";
        // A nonzero thumb selects the other layout: the size goes into the file name after the id,
        // and the original name is not part of the path, as the next row shows with an empty one.
        QTest::newRow("thumb") << "f1"
                               << "a.jpg" << 320 << "thumbs/f1_320.jpg";
        QTest::newRow("thumb of climbing id") << "../x"
                                              << "" << 160 << "thumbs/.._x_160.jpg";
    }
    void cachePathsStayInside()
    {
        QFETCH(QString, fileId);
        QFETCH(QString, name);
        QFETCH(int, thumb);
        QFETCH(QString, expected);
        FileManager fm(nullptr, QStringLiteral("/tmp/quorvel-media"));
        // Compares the full path, so an extra or missing directory level fails as well as a wrong
        // name.
        QCOMPARE(fm.pathFor(fileId, name, thumb), QStringLiteral("/tmp/quorvel-media/") + expected);
    }

    void emptyIdHasNoPlace()
    {
        FileManager fm(nullptr, QStringLiteral("/tmp/quorvel-media"));
        // An empty name gets a fallback, but an empty id gives an empty path, so callers have to
        // check for that before using the result.
        QCOMPARE(fm.pathFor(QString(), QStringLiteral("a.jpg"), 0), QString());
    }
};

QTEST_GUILESS_MAIN(TestSafeName)
#include "tst_safe_name.moc"
