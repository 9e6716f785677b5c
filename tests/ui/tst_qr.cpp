// The QR view: level M exactly, the smallest version, the module and eye geometry, an
// empty square for a text too long, and a round trip through a real decoder.
#include "ui/widgets/qr_view.h"

#include <QApplication>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <qrcodegen.hpp>

namespace {

QImage render(const QrView &v)
{
    QImage img(v.size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    qr::paintView(p, QPointF(0, 0), v.side(), v.symbol(), v.color());
    return img;
}

bool dark(QRgb px) { return qAlpha(px) > 200 && qGray(px) < 80; }
bool white(QRgb px) { return qAlpha(px) > 200 && qGray(px) > 230; }

} // namespace

class TstQr : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"))); }
    void levelAndVersion_data();
    void levelAndVersion();
    void tooLongGivesEmptySquare();
    void modulesFollowTheMatrix();
    void eyesAndGaps();
    void decodesBack_data();
    void decodesBack();
};

void TstQr::levelAndVersion_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("modules");
    QTest::newRow("short text stays at M, version 1") << "hi" << 21;
    QTest::newRow("30 bytes: version 3") << "https://example.test/u/anna_30" << 29;
    // Version 4 at M holds 62 bytes; one more needs version 5.
    const QString base = QStringLiteral("https://chat.example.test/i/");
    QTest::newRow("62 bytes: version 4") << QString(base + QString(34, u'x')) << 33;
    QTest::newRow("63 bytes: version 5") << QString(base + QString(35, u'x')) << 37;
    QTest::newRow("empty text still encodes") << "" << 21;
    // Numeric mode holds 41 digits in version 2; as bytes they would need version 3.
    QTest::newRow("41 digits keep their segment: version 2") << QString(41, u'7') << 25;
    // A NUL: the whole 32 bytes as one byte segment (version 3), not the text before it.
    QTest::newRow("a NUL keeps what follows it") << QString::fromUtf8(QByteArray("a\0", 2) + QByteArray(30, 'x')) << 29;
}

void TstQr::levelAndVersion()
{
    QFETCH(QString, text);
    const QrView v(text);
    QVERIFY(v.symbol());
    // A boosting encoder would raise "hi" to H.
    QCOMPARE(v.symbol()->getErrorCorrectionLevel(), qrcodegen::QrCode::Ecc::MEDIUM);
    QTEST(v.symbol()->getSize(), "modules");
}

void TstQr::tooLongGivesEmptySquare()
{
    // Version 40 at M holds 2331 bytes.
    const QrView v(QString(2332, u'a'), 220);
    QVERIFY(!v.symbol());
    QVERIFY(QrView(QString(2331, u'a')).symbol());
    const QImage img = render(v);
    // White inside, rounded corners (radius 0.09 × 220) left transparent.
    QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
    for (int y = 20; y < 200; y += 7)
        for (int x = 20; x < 200; x += 7)
            QVERIFY(white(img.pixel(x, y)));
}

void TstQr::modulesFollowTheMatrix()
{
    const QrView v(QStringLiteral("https://example.test/u/anna_30"), 220);
    const qrcodegen::QrCode &s = *v.symbol();
    const int n = s.getSize();
    QCOMPARE(n, 29);
    const qreal margin = 0.07 * 220, a = 0.86 * 220 / n;
    QVERIFY(qAbs(margin - 15.4) < 1e-9);
    QVERIFY(qAbs(a - 6.524137931) < 1e-6);
    const QImage img = render(v);
    int checked = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const bool finder = (i < 7 && j < 7) || (i < 7 && j >= n - 7) || (i >= n - 7 && j < 7);
            if (finder)
                continue;
            const QRgb px = img.pixel(int(margin + (j + 0.5) * a), int(margin + (i + 0.5) * a));
            // Module (row i, column j) is getModule(x = j, y = i).
            QCOMPARE(dark(px), s.getModule(j, i));
            QCOMPARE(white(px), !s.getModule(j, i));
            ++checked;
        }
    }
    QCOMPARE(checked, n * n - 3 * 49);
}

void TstQr::eyesAndGaps()
{
    // Drawn large so that fractions of a module are whole pixels.
    const qreal side = 880;
    const QrView v(QStringLiteral("https://example.test/u/anna_30"), side);
    const qrcodegen::QrCode &s = *v.symbol();
    const int n = s.getSize();
    const qreal m = 0.07 * side, a = 0.86 * side / n;
    const QImage img = render(v);
    auto at = [&](qreal col, qreal row) { return img.pixel(int(m + col * a), int(m + row * a)); };
    // Eyes at the three finder corners: ring, gap, centre.
    for (const QPointF &e : {QPointF(0, 0), QPointF(n - 7, 0), QPointF(0, n - 7)}) {
        QVERIFY(dark(at(e.x() + 0.5, e.y() + 3.5)));  // the ring's left side
        QVERIFY(white(at(e.x() + 1.5, e.y() + 3.5))); // between ring and centre
        QVERIFY(dark(at(e.x() + 3.5, e.y() + 3.5)));  // the centre square
        QVERIFY(dark(at(e.x() + 3.5, e.y() + 0.5)));  // the ring's top
        // Rounded: the ring's outer corner (radius 2 a) is cut off.
        QVERIFY(white(at(e.x() + 0.15, e.y() + 0.15)));
    }
    // A gap of 0.12 a between two dark neighbours in a row.
    bool foundPair = false;
    for (int i = 8; i < n - 8 && !foundPair; ++i) {
        for (int j = 8; j < n - 9 && !foundPair; ++j) {
            if (s.getModule(j, i) && s.getModule(j + 1, i)) {
                foundPair = true;
                QVERIFY(dark(at(j + 0.5, i + 0.5)));
                QVERIFY(white(at(j + 1.0, i + 0.5)));
                QVERIFY(dark(at(j + 1.5, i + 0.5)));
            }
        }
    }
    QVERIFY(foundPair);
}

void TstQr::decodesBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("personal link") << "https://chat.example.test/u/anna";
    QTest::newRow("device link with an encoded server") << "qvrl://link?c=AB12CD34&s=https%3A%2F%2Fchat.example.test";
    QTest::newRow("non-ASCII") << "Привет, мир";
    QTest::newRow("a NUL inside") << QString::fromUtf8(QByteArray("code\0AB12CD34", 13));
}

void TstQr::decodesBack()
{
    const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbar.isEmpty())
        QSKIP("zbarimg (zbar-tools) is not installed");
    QFETCH(QString, text);
    const QrView v(text, 220);
    QImage img(300, 300, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        qr::paintView(p, QPointF(40, 40), v.side(), v.symbol(), v.color());
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qr.png"));
    QVERIFY(img.save(path));
    QProcess proc;
    proc.start(zbar, {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("-Sbinary"), path});
    QVERIFY(proc.waitForFinished(testwait::ceiling(20000)));
    QCOMPARE(proc.exitCode(), 0);
    QByteArray out = proc.readAllStandardOutput();
    if (out.endsWith('\n'))
        out.chop(1);
    QCOMPARE(QString::fromUtf8(out), text);
}

QTEST_MAIN(TstQr)
#include "tst_qr.moc"
