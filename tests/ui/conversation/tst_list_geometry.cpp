// The conversation list's geometry on its own: extents, the bottom test, the scroll bar's
// form, and the promise that rows in view stay put while rows come and go around them.

#include "ui/screens/conversation/list_geometry.h"

#include <QTest>

using conversation::AnchoredListGeometry;
using Heights = std::vector<double>;
Q_DECLARE_METATYPE(Heights)

namespace {

AnchoredListGeometry make(const Heights &h, int split, double view, std::optional<double> pixels = {})
{
    AnchoredListGeometry g;
    g.setViewport(view);
    g.reset(h, split);
    if (pixels)
        g.setPixels(*pixels);
    return g;
}

// The view-y of every row in view, by row.
QMap<int, double> inView(const AnchoredListGeometry &g, int shift = 0)
{
    QMap<int, double> out;
    const auto [from, to] = g.rowsInView();
    for (int i = from; i < to; ++i)
        out.insert(i - shift, g.viewY(i));
    return out;
}

} // namespace

class TestListGeometry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void extents_data()
    {
        QTest::addColumn<Heights>("heights");
        QTest::addColumn<int>("split");
        QTest::addColumn<double>("view");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<int>("barMax");
        QTest::newRow("all above the line") << Heights{100, 100, 100} << 3 << 200.0 << -6.0 << 144.0 << 150;
        // The upper part is shorter than the view: the oldest row's slot meets the view's top.
        QTest::newRow("split in the middle") << Heights{100, 100, 100} << 1 << 200.0 << -206.0 << -56.0 << 150;
        QTest::newRow("upper shorter than view") << Heights{50, 50} << 2 << 600.0 << -6.0 << -6.0 << 0;
        QTest::newRow("all shorter than view") << Heights{50, 50} << 1 << 600.0 << -56.0 << -56.0 << 0;
        QTest::newRow("empty") << Heights{} << 0 << 400.0 << -6.0 << -6.0 << 0;
        QTest::newRow("view of no height") << Heights{100, 100, 100} << 3 << 0.0 << -6.0 << 344.0 << 350;
        QTest::newRow("split clamped") << Heights{10, 20} << 9 << 10.0 << -6.0 << 64.0 << 70;
    }
    void extents()
    {
        QFETCH(Heights, heights);
        QFETCH(int, split);
        QFETCH(double, view);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(int, barMax);
        AnchoredListGeometry g = make(heights, split, view, 0.0);
        QCOMPARE(g.minExtent(), min);
        QCOMPARE(g.maxExtent(), max);
        QCOMPARE(g.barMaximum(), barMax);
        // value = max − pixels: the oldest end is 0, the newest the bar's maximum.
        g.setPixels(max);
        QCOMPARE(g.barValue(), 0);
        g.setPixels(min);
        QCOMPARE(g.barValue(), barMax);
        QCOMPARE(g.extentBefore(), 0.0);
        QCOMPARE(g.extentAfter(), max - min);
        g.setBarValue(barMax / 2);
        QCOMPARE(g.pixels(), max - barMax / 2);
    }

    // At the start of a short upper part the history starts at the view's top (its slot
    // above it), and pages arriving above or messages below move no row in view.
    void shortUpperPartStartsAtTheTop()
    {
        AnchoredListGeometry g = make(Heights{100, 100, 100, 100}, 1, 300, 0.0);
        g.setPixels(g.maxExtent());
        QCOMPARE(g.viewY(0), AnchoredListGeometry::kTopSlot);
        const double first = g.viewY(0), second = g.viewY(1);
        g.prepend({50, 50});
        QCOMPARE(g.viewY(2), first);
        QCOMPARE(g.viewY(3), second);
        g.append({80});
        QCOMPARE(g.viewY(2), first);
        QVERIFY(g.maxExtent() > g.pixels()); // the new page above can be reached
    }

    void atBottom_data()
    {
        QTest::addColumn<double>("above");
        QTest::addColumn<bool>("bottom");
        QTest::newRow("at min") << 0.0 << true;
        QTest::newRow("6 above") << 6.0 << true;
        QTest::newRow("6.5 above") << 6.5 << false;
        QTest::newRow("far") << 300.0 << false;
    }
    void atBottom()
    {
        QFETCH(double, above);
        QFETCH(bool, bottom);
        AnchoredListGeometry g = make(Heights(20, 80.0), 10, 300);
        QVERIFY(g.atBottom()); // no position yet
        g.setPixels(g.minExtent() + above);
        QCOMPARE(g.atBottom(), bottom);
    }

    void rowsInViewAndPositions()
    {
        // Rows 0..4 of 100 px, split 5, view 250 at the bottom (pixels −6).
        AnchoredListGeometry g = make(Heights(5, 100.0), 5, 250, -6.0);
        QCOMPARE(g.viewY(4), 250 - 6 - 100.0); // the newest row sits on the 6-px gap
        QCOMPARE(g.rowsInView(), std::make_pair(2, 5));
        // A view of no height meets no row; of one pixel, the row at the bottom.
        g.setViewport(0);
        QCOMPARE(g.rowsInView(), std::make_pair(0, 0));
        g.setViewport(1);
        g.setPixels(g.minExtent());
        QCOMPARE(g.rowsBetween(0, 1), std::make_pair(0, 0)); // the gap itself
        g.setPixels(0);
        QCOMPARE(g.rowsInView(), std::make_pair(4, 5));
        // A row touching the band's edge does not meet it.
        AnchoredListGeometry h = make(Heights(5, 100.0), 5, 200, 0.0);
        QCOMPARE(h.rowsInView(), std::make_pair(3, 5));
    }

    void changesKeepRowsInView_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("split");
        QTest::addColumn<double>("pixels");
        QTest::addColumn<int>("shift"); // how far the rows' indexes move
        // 40 rows of 60 px; the view (300) in the upper part, far from both ends.
        QTest::newRow("prepend") << "prepend" << 40 << 1000.0 << 3;
        QTest::newRow("append below") << "append" << 40 << 1000.0 << 0;
        QTest::newRow("append with lower part") << "append" << 30 << 300.0 << 0;
        QTest::newRow("taller row between view and anchor") << "grow 35" << 40 << 1000.0 << 0;
        QTest::newRow("taller row above the view") << "grow 2" << 40 << 1000.0 << 0;
        QTest::newRow("taller row between line and view, view below line") << "grow 30" << 30 << -400.0 << 0;
        QTest::newRow("taller row below the view, view below line") << "grow 38" << 30 << -400.0 << 0;
        QTest::newRow("shorter row between view and anchor") << "shrink 38" << 40 << 1000.0 << 0;
        QTest::newRow("removal between view and anchor") << "remove 36" << 40 << 1000.0 << -1;
        QTest::newRow("removal above the view") << "remove 3" << 40 << 1000.0 << -1;
    }
    void changesKeepRowsInView()
    {
        QFETCH(QString, change);
        QFETCH(int, split);
        QFETCH(double, pixels);
        QFETCH(int, shift);
        AnchoredListGeometry g = make(Heights(40, 60.0), split, 300, pixels);
        const auto [from, to] = g.rowsInView();
        QVERIFY(to > from);
        QMap<int, double> before = inView(g);
        const QStringList parts = change.split(u' ');
        const int at = parts.value(1).toInt();
        if (parts[0] == u"prepend")
            g.prepend(Heights{70, 80, 90});
        else if (parts[0] == u"append")
            g.append(Heights{50, 50});
        else if (parts[0] == u"grow")
            g.setHeight(at, 200);
        else if (parts[0] == u"shrink")
            g.setHeight(at, 10);
        else
            g.removeAt(at);
        QMap<int, double> after;
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            const int index = shift < 0 ? (it.key() > at ? it.key() - 1 : it.key()) : it.key() + shift;
            after.insert(it.key(), g.viewY(index));
        }
        QCOMPARE(after, before);
        QCOMPARE(g.split(),
                 parts[0] == u"prepend" ? split + 3 : (parts[0] == u"remove" && at < split ? split - 1 : split));
    }

    void rowInViewGrowsAwayFromAnchor()
    {
        // The view above the line; row 36 in view grows: rows 37.. (towards the line) stay.
        AnchoredListGeometry g = make(Heights(40, 60.0), 40, 100, 0.0);
        g.setPixels(200);
        const auto [from, to] = g.rowsInView();
        QVERIFY(from <= 36 && 36 < to);
        const double y37 = g.viewY(37), y35 = g.viewY(35);
        g.setHeight(36, 100);
        QCOMPARE(g.viewY(37), y37);
        QCOMPARE(g.viewY(35), y35 - 40);
    }

    void bottomFollowsNewRowsWithEmptyLowerPart()
    {
        // At the bottom, new rows joining the upper part (split = count) show at once.
        AnchoredListGeometry g = make(Heights(10, 50.0), 10, 300);
        g.setPixels(g.minExtent());
        g.append(Heights{40});
        g.setSplit(g.count());
        QVERIFY(g.atBottom());
        QCOMPARE(g.viewY(10), 300 - 6 - 40.0);
        QCOMPARE(g.lowerHeight(), 0.0);
    }
};

QTEST_GUILESS_MAIN(TestListGeometry)
#include "tst_list_geometry.moc"
