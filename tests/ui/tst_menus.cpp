// The context menu's placement rule, its layout, reactions and close-before-acting; the
// choice list as a dialog and as a sheet.
#include "../task_wait.h"
#include "ui/widgets/menus.h"

#include "core/format.h"

#include <QApplication>
#include <QTest>

using namespace menus;
using common::RouteStack;

namespace {

// A shown root view with an empty home page, the starting point of the route tests. The size
// decides between the wide and the narrow form, and the home page counts as one entry of the
// stack.
struct Window {
    explicit Window(QSize size)
    {
        root.resize(size);
        home = new QWidget;
        root.setHome(home);
        root.show();
    }
    RouteStack *stack() const { return root.stack(); }
    common::RootView root;
    QWidget *home;
};

// Two rounds, because what runs in the first may leave more for the event loop: a menu's action
// runs after the menu has closed, and can itself open a dialog.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Null when something other than a menu is on top. closesBeforeActing() relies on that to see that
// the menu has gone.
MenuRoute *topMenu(const Window &w) { return qobject_cast<MenuRoute *>(w.stack()->top()); }

bool near(QRgb a, QRgb b, int tol = 3)
{
    return std::abs(qRed(a) - qRed(b)) <= tol && std::abs(qGreen(a) - qGreen(b)) <= tol
            && std::abs(qBlue(a) - qBlue(b)) <= tol;
}

} // namespace

class TstMenus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // With animations off, routes open and close at once, and the tests can read rectangles and
    // the stack's count right after the call.
    void initTestCase()
    {
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
        L::setLanguage(QStringLiteral("en"));
        common::setAnimationsEnabled(false);
    }

    void placement_data();
    void placement();
    void cardWidthAndEmptyMenu();
    void reactionBarMatrix_data();
    void reactionBarMatrix();
    void currentReactionMatchesExactly();
    void closesBeforeActing();
    void reactionsAndBarrier();
    void placedInTheWindow();
    void choiceListWideAndNarrow_data();
    void choiceListWideAndNarrow();
    void choiceListCurrent();
    void choiceSheetDragDown();
};

void TstMenus::placement_data()
{
    QTest::addColumn<QPointF>("pos");
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<QSizeF>("window");
    QTest::addColumn<QPointF>("expected");
    // With a margin of 8 the menu has to end by x 992 and y 792 in this window.
    const QSizeF win(1000, 800);
    // 900 + 220 = 1120 passes 992, so the right edge goes to the pointer instead: 900 - 220 = 680.
    QTest::newRow("near the right edge opens left")
            << QPointF(900, 100) << QSizeF(220, 100) << win << QPointF(680, 100);
    QTest::newRow("room on the right stays") << QPointF(150, 100) << QSizeF(220, 100) << win << QPointF(150, 100);
    // Opened to the left it would span 775 to 995, still past 992, so the left edge becomes 992 -
    // 220 = 772.
    QTest::newRow("left still too far: pinned to W-8")
            << QPointF(995, 100) << QSizeF(220, 100) << win << QPointF(772, 100);
    // The limit is 292 here. 100 + 260 passes it, and opening to the left gives -160, so the left
    // margin wins.
    QTest::newRow("narrow window: pushed back to 8")
            << QPointF(100, 100) << QSizeF(260, 100) << QSizeF(300, 800) << QPointF(8, 100);
    // 750 + 200 = 950 passes 792, so the bottom edge goes to the pointer: 750 - 200 = 550.
    QTest::newRow("bottom overflow opens upwards") << QPointF(100, 750) << QSizeF(220, 200) << win << QPointF(100, 550);
    // Upwards passes the top too: as low as it fits, its bottom on L = 792.
    QTest::newRow("both ends: bottom on L") << QPointF(100, 500) << QSizeF(220, 600) << win << QPointF(100, 192);
    // Taller than the space between U and L: at U.
    QTest::newRow("taller than U..L: at U") << QPointF(100, 500) << QSizeF(220, 900) << win << QPointF(100, 8);
    // Near the top edge without passing the bottom: moved down to L − h.
    QTest::newRow("near the top: bottom on L") << QPointF(100, 4) << QSizeF(220, 100) << win << QPointF(100, 692);
}

// placeMenu() needs no window or widget, so the rule is checked on plain numbers;
// placedInTheWindow() covers its use by a real menu.
void TstMenus::placement()
{
    QFETCH(QPointF, pos);
    QFETCH(QSizeF, size);
    QFETCH(QSizeF, window);
    QTEST(placeMenu(pos, size, window), "expected");
}

void TstMenus::cardWidthAndEmptyMenu()
{
    Window w(QSize(1000, 800));
    showContextMenuThen(w.home, QPointF(100, 100), {}, {}, {});
    MenuRoute *m = topMenu(w);
    QVERIFY(m);
    // With no rows the card falls back to its least width, 200, and its height is just the
    // padding, 6 above and 6 below.
    QCOMPARE(m->cardRect().size(), QSizeF(200, 12));
    QVERIFY(!m->hasBar());
    m->close();

    const QList<MenuAction> actions = {
            {QStringLiteral("reply"), QStringLiteral("Reply"), {}, false},
            {QStringLiteral("delete"),
             QStringLiteral("Delete for everyone in this very long named group chat with friends"),
             {},
             true},
    };
    showContextMenuThen(w.home, QPointF(100, 100), actions, {}, {});
    m = topMenu(w);
    QVERIFY(m);
    QCOMPARE(m->cardRect().width(), 280.0); // the widest row, capped
    // The long label wraps: its row is taller than the one-line row.
    QVERIFY(m->rowRect(1).height() > m->rowRect(0).height());
    // A row is 21 of padding plus the line height rounded up, but at least 21: a line of 18.3
    // gives 42, one of 23.4 gives 45.
    QCOMPARE(m->rowRect(0).height(), 21.0 + std::max(21.0, std::ceil(QFontMetricsF(theme::font(15.5)).height())));
    QCOMPARE(m->rowRect(0).top(), m->cardRect().top() + 6);
}

void TstMenus::reactionBarMatrix_data()
{
    QTest::addColumn<bool>("withReaction");
    QTest::addColumn<bool>("withMore");
    QTest::addColumn<bool>("bar");
    QTest::addColumn<bool>("more");
    QTest::newRow("neither") << false << false << false << false;
    QTest::newRow("more alone: no bar") << false << true << false << false;
    QTest::newRow("reactions only") << true << false << true << false;
    QTest::newRow("both") << true << true << true << true;
}

// Whether a callback is set is what switches the bar and its extra circle on; the callbacks are
// not called here. The circle needs the bar, so onMoreReactions alone shows neither.
void TstMenus::reactionBarMatrix()
{
    QFETCH(bool, withReaction);
    QFETCH(bool, withMore);
    Window w(QSize(1000, 800));
    ReactionOptions r;
    if (withReaction)
        r.onReaction = [](const QString &) {};
    if (withMore)
        r.onMoreReactions = [] {};
    showContextMenuThen(w.home, QPointF(100, 100), {{QStringLiteral("reply"), QStringLiteral("Reply"), {}, false}}, r,
                        {});
    MenuRoute *m = topMenu(w);
    QVERIFY(m);
    QTEST(m->hasBar(), "bar");
    QTEST(m->hasMore(), "more");
    // The widths add up as 7 * 40 + 2 * 6 = 292, and 292 + 2 + 36 = 330 with the circle.
    if (m->hasBar()) {
        // 7 emoji of 40 with 6 either side, plus 2 and the 36 circle; 8 above the card.
        QCOMPARE(m->barRect().width(), m->hasMore() ? 330.0 : 292.0);
        QCOMPARE(m->barRect().height(), 50.0);
        QCOMPARE(m->cardRect().top(), m->barRect().bottom() + 8);
        QCOMPARE(m->barRect().left(), m->cardRect().left());
    }
}

// The two hearts differ in the variation selector U+FE0F, which asks for the emoji form. The bar's
// own entry has it, so the bare U+2764 must not light up.
void TstMenus::currentReactionMatchesExactly()
{
    const QColors c = theme::buildTheme(0, false).c;
    // Opens a fresh window for each call, so no highlight is left over from the one before. The
    // palette goes on the root before the menu opens, and the grab paints the menu without waiting
    // for events.
    auto highlighted = [&](const QString &current) {
        Window w(QSize(1000, 800));
        theme::setPaletteOverride(&w.root, c);
        ReactionOptions r;
        r.onReaction = [](const QString &) {};
        r.currentReaction = current;
        showContextMenuThen(w.home, QPointF(100, 100), {}, r, {});
        MenuRoute *m = topMenu(w);
        const QImage img = m->grab().toImage();
        const QRectF heart = m->emojiRect(1);
        // Inside the circle, clear of the glyph.
        const QRgb px = img.pixel(int(heart.left() + 4), int(heart.center().y()));
        return near(px, c.accentSoft.rgb());
    };
    QVERIFY(highlighted(QStringLiteral("\u2764\uFE0F")));
    QVERIFY(!highlighted(QStringLiteral("\u2764")));
    QCOMPARE(quickReactions().size(), 7);
    // Pins the heart to index 1, the index that the pixel check above and the click in
    // reactionsAndBarrier() use.
    QCOMPARE(quickReactions()[1], QStringLiteral("\u2764\uFE0F"));
}

void TstMenus::closesBeforeActing()
{
    Window w(QSize(1000, 800));
    // -1 means that the action has not run; a real count is at least 1, for the home page.
    int stackAtAction = -1;
    bool menuGone = false;
    bool closedAfter = false;
    QList<MenuAction> actions
            = {{QStringLiteral("delete"), QStringLiteral("Delete"),
                [&] {
                    stackAtAction = w.stack()->count();
                    menuGone = !topMenu(w);
                    common::confirmThen(w.home, QStringLiteral("Delete"), QStringLiteral("Sure?"), {}, [](bool) {});
                },
                true}};
    // The closing callback records whether the action had already run, so closedAfter is true only
    // if the action came first.
    showContextMenuThen(w.home, QPointF(100, 100), actions, {}, [&] { closedAfter = stackAtAction >= 0; });
    MenuRoute *m = topMenu(w);
    QVERIFY(m);
    // The click goes to the route itself, because rowRect() is in the route's coordinates and the
    // rows are not looked up as widgets.
    QTest::mouseClick(m, Qt::LeftButton, {}, m->rowRect(0).center().toPoint());
    QCOMPARE(w.stack()->count(), 1); // closed at once
    settle();
    QCOMPARE(stackAtAction, 1);
    QVERIFY(menuGone);
    QVERIFY(closedAfter);
    // The dialog the action opened sits above the page, not above the menu.
    QCOMPARE(w.stack()->count(), 2);
    QVERIFY(qobject_cast<common::DialogRoute *>(w.stack()->top()));
}

// The menus opened here share one set of callbacks, so the counters carry over from step to step:
// more is still 1 at the end because the barrier added nothing.
void TstMenus::reactionsAndBarrier()
{
    Window w(QSize(1000, 800));
    QString chosen;
    int more = 0, tapped = 0;
    ReactionOptions r;
    r.onReaction = [&](const QString &e) { chosen = e; };
    r.onMoreReactions = [&] { ++more; };
    const QList<MenuAction> actions = {{QStringLiteral("reply"), QStringLiteral("Reply"), [&] { ++tapped; }, false}};

    showContextMenuThen(w.home, QPointF(100, 100), actions, r, {});
    MenuRoute *m = topMenu(w);
    QTest::mouseClick(m, Qt::LeftButton, {}, m->emojiRect(1).center().toPoint());
    settle();
    QCOMPARE(chosen, QStringLiteral("\u2764\uFE0F"));

    showContextMenuThen(w.home, QPointF(100, 100), actions, r, {});
    m = topMenu(w);
    QTest::mouseClick(m, Qt::LeftButton, {}, m->moreRect().center().toPoint());
    settle();
    QCOMPARE(more, 1);

    // The barrier closes without acting; the task completes.
    auto task = showContextMenu(w.home, QPointF(100, 100), actions, r);
    m = topMenu(w);
    // Well away from the card, which opens at (100, 100), so the click lands on the barrier.
    QTest::mouseClick(m, Qt::LeftButton, {}, QPoint(900, 700));
    testwait::finish(task);
    QCOMPARE(w.stack()->count(), 1);
    QCOMPARE(tapped, 0);
    QCOMPARE(more, 1);
}

void TstMenus::placedInTheWindow()
{
    Window w(QSize(1000, 800));
    showContextMenuThen(w.home, QPointF(900, 100), {{QStringLiteral("reply"), QStringLiteral("Reply"), {}, false}}, {},
                        {});
    MenuRoute *m = topMenu(w);
    // 900 + 200 passes the limit of 992, so the left edge is 900 - 200 = 700.
    QCOMPARE(m->cardRect().topLeft(), QPointF(700, 100)); // 200 wide, opened to the left
    QCOMPARE(m->accessibleName(), QStringLiteral("menu"));
    // 31 of 255 is a barrier of about 12 %.
    QCOMPARE(m->barrierColor().alpha(), 31);
}

void TstMenus::choiceListWideAndNarrow_data()
{
    QTest::addColumn<QSize>("window");
    QTest::addColumn<bool>("dialog");
    QTest::newRow("wide: dialog") << QSize(1000, 800) << true;
    QTest::newRow("narrow: sheet") << QSize(500, 800) << false;
}

void TstMenus::choiceListWideAndNarrow()
{
    QFETCH(QSize, window);
    QFETCH(bool, dialog);
    Window w(window);
    const QList<ChoiceOption<QString>> options = {
            {QStringLiteral("ru"), QStringLiteral("language"), QStringLiteral("Русский")},
            {QStringLiteral("en"), QStringLiteral("language"), QStringLiteral("English")},
    };
    // The list is already open when the call returns, so the route can be inspected before the
    // task is waited for.
    auto task = showChoiceSheet<QString>(w.home, options, QStringLiteral("Language"), QStringLiteral("ru"));
    common::Route *route = w.stack()->top();
    QCOMPARE(qobject_cast<common::DialogRoute *>(route) != nullptr, dialog);
    QCOMPARE(qobject_cast<common::SheetRoute *>(route) != nullptr, !dialog);
    if (dialog)
        QVERIFY(route->contentRect().width() <= 380);
    // The number in the name is the zero-based place in the list, so this is the English row, not
    // the current one.
    auto *row = route->findChild<QAbstractButton *>(QStringLiteral("qvChoice1"));
    QVERIFY(row);
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    QCOMPARE(testwait::finish(task), std::optional<QString>(QStringLiteral("en")));
    QCOMPARE(w.stack()->count(), 1);

    // Dismissed by the barrier: nothing.
    auto again = showChoiceSheet<QString>(w.home, options, QStringLiteral("Language"));
    // The corner (2, 2) is outside both the centred dialog and the sheet at the bottom, so one
    // point serves both rows.
    QTest::mouseClick(w.stack()->top(), Qt::LeftButton, {}, QPoint(2, 2));
    QCOMPARE(testwait::finish(again), std::nullopt);
}

void TstMenus::choiceListCurrent()
{
    const QColors c = theme::buildTheme(1, false).c;
    // Returns the number of accent pixels in the first row, not a yes or no. That row has the
    // value 1, so current 1 marks it and 3 matches no option.
    auto iconIsAccent = [&](std::optional<int> current) {
        Window w(QSize(1000, 800));
        theme::setPaletteOverride(&w.root, c);
        const QList<ChoiceOption<int>> options = {{1, QStringLiteral("visibility"), QStringLiteral("Everybody")},
                                                  {2, QStringLiteral("visibility_off"), QStringLiteral("Nobody")}};
        showChoiceSheetThen<int>(w.home, options, QStringLiteral("Who sees it"), current, {});
        auto *row = w.stack()->top()->findChild<QAbstractButton *>(QStringLiteral("qvChoice0"));
        const QImage img = row->grab().toImage();
        int accent = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                accent += near(img.pixel(x, y), c.accent.rgb(), 10) ? 1 : 0;
        return accent;
    };
    QVERIFY(iconIsAccent(1) > 20); // icon and check mark in the accent
    QCOMPARE(iconIsAccent(3), 0);  // matches nothing: no check, icons secondary
    QCOMPARE(iconIsAccent(std::nullopt), 0);
}

void TstMenus::choiceSheetDragDown()
{
    Window w(QSize(500, 800));
    const QList<ChoiceOption<int>> options = {{1, QStringLiteral("light_mode"), QStringLiteral("Light")},
                                              {2, QStringLiteral("dark_mode"), QStringLiteral("Dark")}};
    auto task = showChoiceSheet<int>(w.home, options, QStringLiteral("Theme"), 1);
    auto *sheet = w.stack()->top();
    const QRect r = sheet->contentRect();
    // Centred, 24 below the sheet's top edge, where the drag takes hold.
    const QPoint handle(r.center().x(), r.top() + 24);
    QTest::mousePress(sheet, Qt::LeftButton, {}, handle);
    // A move names no button of its own, but the left one is given as held, which makes it part of
    // the drag. It goes down by the sheet's full height.
    QMouseEvent move(QEvent::MouseMove, QPointF(handle + QPoint(0, r.height())), sheet->mapToGlobal(QPointF(handle)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(sheet, &move);
    QTest::mouseRelease(sheet, Qt::LeftButton, {}, handle + QPoint(0, r.height()));
    // Dragging the sheet away gives no value, even though a current one was passed in.
    QCOMPARE(testwait::finish(task), std::nullopt);
    QCOMPARE(w.stack()->count(), 1);
}

QTEST_MAIN(TstMenus)
#include "tst_menus.moc"
