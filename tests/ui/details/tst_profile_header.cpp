// The details header's title: at most two lines for the width it has, the second cut with
// an ellipsis, cut again as the page narrows or widens; and the one-line titles of the
// groups in common, cut to the row's width.

#include "details_rig.h"

#include "ui/screens/details/profile_header.h"
#include "ui/screens/details/user_profile_screen.h"
#include "ui/theme.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/controls.h"

#include <QFontMetricsF>
#include <QTest>

using details::ProfileHeader;
using details::twoLineTitle;

namespace {

QFont titleFont() { return theme::font(22, 700, -0.3); }

// The shown lines fit `width`, there are at most two, and read as the title's start (all
// of it unless cut with an ellipsis).
QString checkLines(const QString &title, const QString &shown, const QFont &font, int width)
{
    const QStringList lines = shown.split(u'\n');
    if (lines.size() > 2)
        return QStringLiteral("%1 lines").arg(lines.size());
    for (const QString &l : lines)
        if (QFontMetricsF(font).horizontalAdvance(l) > width + 0.5)
            return QStringLiteral("\"%1\" is wider than %2").arg(l).arg(width);
    QString joined = lines.join(QString());
    const bool cut = joined.endsWith(u'…');
    if (cut)
        joined.chop(1);
    QString plain = title;
    plain.remove(u' ');
    joined.remove(u' ');
    if (cut ? !plain.startsWith(joined) || joined.size() >= plain.size() : plain != joined)
        return QStringLiteral("\"%1\" does not read as \"%2\"").arg(shown, title);
    return {};
}

} // namespace

class TstProfileHeader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A page still open when a test's rig goes is told so from the event loop: that turn
    // runs here, so that the page's opener ends before the next test instead of never.
    void cleanup() { QVERIFY(testwait::turns(2)); }

    void initTestCase() { fixUiForTests(); }

    void twoLines_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("cut");
        QTest::newRow("short: one line") << QStringLiteral("Anna Peer") << 300 << 1 << false;
        QTest::newRow("two lines, whole") << QStringLiteral("Weekend hiking club of the north") << 300 << 2 << false;
        QTest::newRow("longer: the second cut")
                << QStringLiteral("Weekend hiking club of the northern ridge and the lakes beyond it") << 300 << 2
                << true;
        QTest::newRow("one long word, broken inside")
                << QStringLiteral("Supercalifragilisticexpialidociousandevenlongerthanthat") << 200 << 2 << true;
        QTest::newRow("Cyrillic") << QStringLiteral("Клуб любителей горных походов выходного дня и озёр") << 260 << 2
                                  << true;
        QTest::newRow("line breaks in the title are blanks") << QStringLiteral("Anna\nPeer") << 300 << 1 << false;
        QTest::newRow("empty") << QString() << 300 << 1 << false;
    }
    void twoLines()
    {
        QFETCH(QString, title);
        QFETCH(int, width);
        const QString shown = twoLineTitle(title, titleFont(), width);
        QTEST(int(shown.split(u'\n').size()), "lines");
        QTEST(shown.endsWith(u'…'), "cut");
        QString plain = title;
        plain.replace(u'\n', u' ');
        const QString fault = checkLines(plain, shown, titleFont(), width);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // The header cuts its title for the width it has now: narrowed, the title that fitted
    // is cut; widened again, it shows whole.
    void titleFollowsTheWidth()
    {
        const QString title = QStringLiteral("Weekend hiking club of the northern ridge");
        ProfileHeader header;
        header.resize(700, 260);
        header.show();
        QVERIFY(QTest::qWaitForWindowExposed(&header));
        header.set(shared::AvatarSpec{}, nullptr, title, QStringLiteral("3 members"), false);
        QCOMPARE(header.title(), title);
        QCOMPARE(header.fullTitle(), title);
        const QFont font = theme::font(22, 700, -0.3);
        for (int width : {360, 240}) {
            header.resize(width, 260);
            const int room = width - 40;
            QVERIFY(testwait::until([&] { return header.title() == twoLineTitle(title, font, room); }));
            QVERIFY2(checkLines(title, header.title(), font, room).isEmpty(), qPrintable(header.title()));
        }
        QVERIFY(header.title().endsWith(u'…'));
        QCOMPARE(header.fullTitle(), title);
        header.resize(700, 260);
        QVERIFY(testwait::until([&] { return header.title() == title; }));
    }

    // A group's title in a row of its own: one line, cut with an ellipsis to the width the
    // label has, and cut again as it changes.
    void oneLineFollowsTheWidth_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::newRow("narrowed") << 600 << 180;
        QTest::newRow("widened") << 180 << 600;
    }
    void oneLineFollowsTheWidth()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        const QString title = QStringLiteral("Weekend hiking club of the north");
        common::ElidedLabel label(theme::font(15.5, 500), [](const QColors &c) { return c.text; });
        label.resize(from, 24);
        label.show();
        QVERIFY(QTest::qWaitForWindowExposed(&label));
        label.setFullText(title);
        label.resize(to, 24);
        const QFontMetrics fm(label.font());
        const bool whole = fm.horizontalAdvance(title) <= to;
        QVERIFY(testwait::until([&] { return (label.text() == title) == whole; }));
        QVERIFY(fm.horizontalAdvance(label.text()) <= label.width());
        if (!whole) {
            QVERIFY(label.text().endsWith(u'…'));
            QVERIFY(title.startsWith(label.text().chopped(1)));
        }
        QCOMPARE(label.fullText(), title);
        QCOMPARE(label.minimumSizeHint().width(), 1);
    }

    // On a narrow profile a long group in common reads as one line ending in an ellipsis,
    // not as a title clipped mid-letter; widened, it shows whole.
    void groupsInCommonOnANarrowPage()
    {
        DetailsRig p(320);
        const qint64 anna = p.knownUser(QStringLiteral("Anna Peer"));
        const QString title = QStringLiteral("Hiking club of the northern ridge");
        const qint64 g = p.server().createGroup(anna, title, {p.me()});
        pages::show(p.home, p.context(), pages::UserProfile{anna});
        const auto label = [&]() -> common::ElidedLabel * {
            auto *page = p.shown<details::UserProfileScreen>();
            auto *row = page ? page->findChild<QWidget *>(QStringLiteral("common%1").arg(g)) : nullptr;
            auto *l = row ? row->findChild<common::ElidedLabel *>(QStringLiteral("commonTitle")) : nullptr;
            return l && l->isVisible() ? l : nullptr;
        };
        QVERIFY(testwait::until([&] { return label(); }));
        QCOMPARE(label()->fullText(), title);
        const QFontMetrics fm(label()->font());
        QVERIFY(fm.horizontalAdvance(title) > label()->width());
        QVERIFY(testwait::until([&] { return label()->text().endsWith(u'…'); }));
        QVERIFY(fm.horizontalAdvance(label()->text()) <= label()->width());
        QVERIFY(title.startsWith(label()->text().chopped(1)));
        p.root->resize(1000, 760);
        QVERIFY(testwait::until([&] { return label() && fm.horizontalAdvance(title) <= label()->width(); }));
        QVERIFY(testwait::until([&] { return label()->text() == title; }));
    }
};

QTEST_MAIN(TstProfileHeader)
#include "tst_profile_header.moc"
