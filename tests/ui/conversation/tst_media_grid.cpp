// The size of a single picture and the album layouts, from media sizes and widths.
#include "ui/widgets/media_grid.h"

#include <QTest>

using namespace media_grid;

namespace {

// Sets kind and pixel size and leaves the other fields at their defaults, so a result that changes
// between rows can come from these three values alone.
Media picture(MediaKind kind, qint64 w, qint64 h)
{
    Media m;
    m.kind = kind;
    m.w = w;
    m.h = h;
    return m;
}

// The tables hold rounded figures, such as 133.333 for 200 / 1.5. QCOMPARE on doubles allows a far
// smaller relative error and would reject them, so sizes are compared to within 0.01.
bool near(qreal a, qreal b) { return std::abs(a - b) < 0.01; }

} // namespace

class TstMediaGrid : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void singleSize_data()
    {
        QTest::addColumn<MediaKind>("kind");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<qreal>("maxW");
        QTest::addColumn<qreal>("ew");
        QTest::addColumn<qreal>("eh");
        // A ratio of 1000 / 4000 = 0.25 is raised to 0.6. The portrait width 0.62 * 420 = 260.4
        // would then give a height of 434, so the height stops at 380 and the width follows as 380
        // * 0.6 = 228.
        QTest::newRow("tall: ratio clamped, height capped")
                << MediaKind::photo << 1000 << 4000 << 420.0 << 228.0 << 380.0;
        QTest::newRow("no size: 4/3") << MediaKind::photo << 0 << 0 << 420.0 << 420.0 << 315.0;
        QTest::newRow("small photo: its width, at least 200")
                << MediaKind::photo << 150 << 100 << 420.0 << 200.0 << 133.333;
        // The same 150 x 100 as the photo above, but a video is not held to its own width: it
        // takes all 420, and 420 / 1.5 = 280.
        QTest::newRow("small video: full width") << MediaKind::video << 150 << 100 << 420.0 << 420.0 << 280.0;
        // A portrait gets 0.62 of the room: 420 * 0.62 = 260.4, and at ratio 0.8 the height is
        // 325.5, below the cap.
        QTest::newRow("portrait") << MediaKind::photo << 800 << 1000 << 420.0 << 260.4 << 325.5;
        // Here 0.62 * 250 = 155 falls under the portrait floor, so the width is 190 and the height
        // 190 / 0.6 = 316.667.
        QTest::newRow("narrow portrait floor 190") << MediaKind::photo << 100 << 1000 << 250.0 << 190.0 << 316.667;
        QTest::newRow("wide: ratio 2.4") << MediaKind::photo << 4000 << 100 << 420.0 << 420.0 << 175.0;
        QTest::newRow("tiny gif: portrait floor 190") << MediaKind::gif << 10 << 1000 << 420.0 << 190.0 << 316.667;
        // The minimum widths must not push a picture out of its room: with 100 to give, the width
        // is 100 and the 4/3 default makes the height 75.
        QTest::newRow("room below 120 stays the room") << MediaKind::photo << 0 << 0 << 100.0 << 100.0 << 75.0;
    }
    void singleSize()
    {
        QFETCH(MediaKind, kind);
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(qreal, maxW);
        QFETCH(qreal, ew);
        QFETCH(qreal, eh);
        // Qualified because inside the class the plain name finds the test slot of the same name.
        const QSizeF s = media_grid::singleSize(picture(kind, w, h), maxW);
        QVERIFY2(near(s.width(), ew) && near(s.height(), eh),
                 qPrintable(QStringLiteral("%1 x %2").arg(s.width()).arg(s.height())));
    }

    // No row is left with a single tile: 7 becomes 3, 2, 2 and not 3, 3, 1, and 10 ends in two
    // pairs.
    void rows_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QList<int>>("rows");
        QTest::newRow("4") << 4 << QList<int>{2, 2};
        QTest::newRow("5") << 5 << QList<int>{3, 2};
        QTest::newRow("6") << 6 << QList<int>{3, 3};
        QTest::newRow("7") << 7 << QList<int>{3, 2, 2};
        QTest::newRow("8") << 8 << QList<int>{3, 3, 2};
        QTest::newRow("9") << 9 << QList<int>{3, 3, 3};
        QTest::newRow("10") << 10 << QList<int>{3, 3, 2, 2};
    }
    void rows()
    {
        QFETCH(int, n);
        QFETCH(QList<int>, rows);
        QCOMPARE(rowSplit(n), rows);
    }

    // All heights follow from a width of 400 with gaps of 2. Two in a row are (400 - 2) / 2 = 199
    // wide, three are (400 - 4) / 3 = 132. A pair in the rows of a larger album is 0.9 of its
    // width high, 179.1, while an album of just two uses 1.1, 218.9. With three pictures the first
    // takes 3/5 of 398, which is 238.8.
    void albums_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<qreal>("height");
        QTest::addColumn<qreal>("firstW");
        QTest::addColumn<qreal>("firstH");
        QTest::newRow("2: side by side") << 2 << 218.9 << 199.0 << 218.9;
        QTest::newRow("3: 3 to 2") << 3 << 288.0 << 238.8 << 288.0;
        QTest::newRow("4: rows of two") << 4 << 179.1 * 2 + 2 << 199.0 << 179.1;
        QTest::newRow("5: three square then two") << 5 << 132.0 + 2 + 179.1 << 132.0 << 132.0;
        // Ten tiles make four rows, hence three gaps of 2: the 6 at the end of the sum.
        QTest::newRow("10") << 10 << 132.0 * 2 + 179.1 * 2 + 6 << 132.0 << 132.0;
    }
    void albums()
    {
        QFETCH(int, n);
        QFETCH(qreal, height);
        QFETCH(qreal, firstW);
        QFETCH(qreal, firstH);
        const Album a = layout(QList<Media>(n, picture(MediaKind::photo, 800, 600)), 400, {});
        QCOMPARE(a.tiles.size(), n);
        QVERIFY2(near(a.size.width(), 400) && near(a.size.height(), height),
                 qPrintable(QString::number(a.size.height())));
        QVERIFY(near(a.tiles[0].rect.width(), firstW) && near(a.tiles[0].rect.height(), firstH));
        // Every tile inside the album, no two overlapping.
        for (int i = 0; i < n; ++i) {
            // The bounds are widened by 0.01 because sums of fractional widths may pass the
            // album's edge by a rounding error.
            QVERIFY(QRectF(QPointF(), a.size).adjusted(-0.01, -0.01, 0.01, 0.01).contains(a.tiles[i].rect));
            for (int j = i + 1; j < n; ++j)
                QVERIFY(!a.tiles[i].rect.intersects(a.tiles[j].rect));
        }
    }

    // The four outer radii differ, so a corner handed to the wrong tile or the wrong side shows in
    // the text. With three pictures the first fills the left side and owns both left corners; with
    // five, the corners belong to tiles 0, 2, 4 and 3, going clockwise from the top left.
    void radii_data()
    {
        // "TL TR BR BL" per tile, the outer corners 10 and 11 ... , inner 3.
        QTest::addColumn<int>("n");
        QTest::addColumn<QStringList>("corners");
        QTest::newRow("1") << 1 << QStringList{"10 11 12 13"};
        QTest::newRow("2") << 2 << QStringList{"10 3 3 13", "3 11 12 3"};
        QTest::newRow("3") << 3 << QStringList{"10 3 3 13", "3 11 3 3", "3 3 12 3"};
        QTest::newRow("5") << 5 << QStringList{"10 3 3 3", "3 3 3 3", "3 11 3 3", "3 3 3 13", "3 3 12 3"};
    }
    void radii()
    {
        QFETCH(int, n);
        QFETCH(QStringList, corners);
        const Album a = layout(QList<Media>(n, picture(MediaKind::photo, 800, 600)), 400, {10, 11, 12, 13});
        QStringList got;
        for (const Tile &t : a.tiles)
            got << QStringLiteral("%1 %2 %3 %4")
                            .arg(t.radius.topLeft)
                            .arg(t.radius.topRight)
                            .arg(t.radius.bottomRight)
                            .arg(t.radius.bottomLeft);
        QCOMPARE(got, corners);
    }
};

// No application object is created, so what is tested here has to stay plain geometry, without
// widgets, fonts or an event loop.
QTEST_APPLESS_MAIN(TstMediaGrid)
#include "tst_media_grid.moc"
