// The conversation screen's rules from tables: the read mark's id and its conditions, the
// to-bottom button and badge, the reset offsets and dropped files.

#include "ui/screens/conversation/chat_screen_rules.h"

#include "core/format.h"

#include <QTemporaryDir>
#include <QTest>

using namespace conversation;

namespace {

MessagePtr msg(qint64 id)
{
    auto m = std::make_shared<Message>();
    m->id = id;
    return m;
}

} // namespace

class TestChatScreenRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { L::setLanguage(QStringLiteral("en")); }

    void readMarkId_data()
    {
        QTest::addColumn<bool>("atBottom");
        QTest::addColumn<bool>("hasNewer");
        QTest::addColumn<QList<qint64>>("window");
        QTest::addColumn<QList<qint64>>("inView");
        QTest::addColumn<qint64>("id");
        const QList<qint64> window{10, 11, 12, 13, 0, 0};
        QTest::newRow("bottom: newest confirmed, pending after it")
                << true << false << window << QList<qint64>{13, 0} << qint64(13);
        QTest::newRow("bottom of a detached window: rows in view")
                << true << true << window << QList<qint64>{11, 12} << qint64(12);
        QTest::newRow("scrolled up: highest in view")
                << false << false << window << QList<qint64>{10, 12, 11} << qint64(12);
        QTest::newRow("scrolled up, nothing in view") << false << false << window << QList<qint64>{} << qint64(0);
        QTest::newRow("bottom, only pending") << true << false << QList<qint64>{0, 0} << QList<qint64>{0} << qint64(0);
    }
    void readMarkId()
    {
        QFETCH(bool, atBottom);
        QFETCH(bool, hasNewer);
        QFETCH(QList<qint64>, window);
        QFETCH(QList<qint64>, inView);
        QFETCH(qint64, id);
        QList<MessagePtr> ms;
        for (qint64 i : window)
            ms.append(msg(i));
        QCOMPARE(conversation::readMarkId(atBottom, hasNewer, ms, inView), id);
    }

    void readGate_data()
    {
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("member");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("foreground");
        QTest::addColumn<bool>("covered");
        QTest::addColumn<bool>("embedded");
        QTest::addColumn<bool>("may");
        QTest::addColumn<int>("asked"); // how often the foreground test ran
        QTest::newRow("all met") << true << true << true << true << false << false << true << 1;
        QTest::newRow("chat not held") << false << true << true << true << false << false << false << 0;
        QTest::newRow("not a member") << true << false << true << true << false << false << false << 0;
        QTest::newRow("window not visible: foreground not asked")
                << true << true << false << true << false << false << false << 0;
        QTest::newRow("another app in front") << true << true << true << false << false << false << false << 1;
        QTest::newRow("narrow, page over the chat") << true << true << true << true << true << false << false << 1;
        QTest::newRow("embedded, card over the chat") << true << true << true << true << true << true << true << 1;
    }
    void readGate()
    {
        QFETCH(bool, held);
        QFETCH(bool, member);
        QFETCH(bool, visible);
        QFETCH(bool, foreground);
        QFETCH(bool, covered);
        QFETCH(bool, embedded);
        QFETCH(bool, may);
        QFETCH(int, asked);
        int calls = 0;
        ReadGate g{held,
                   member,
                   visible,
                   [&] {
                       ++calls;
                       return foreground;
                   },
                   covered,
                   embedded};
        QCOMPARE(mayMarkRead(g), may);
        QCOMPARE(calls, asked);
    }

    void downButtonAndBadge_data()
    {
        QTest::addColumn<double>("above");
        QTest::addColumn<bool>("hasNewer");
        QTest::addColumn<bool>("shown");
        QTest::newRow("at 280") << 280.0 << false << false;
        QTest::newRow("just above 280") << 280.5 << false << true;
        QTest::newRow("at the bottom, detached window") << 0.0 << true << true;
    }
    void downButtonAndBadge()
    {
        QFETCH(double, above);
        QFETCH(bool, hasNewer);
        QFETCH(bool, shown);
        QCOMPARE(showDownButton(above, hasNewer), shown);
        QCOMPARE(badgeCount(7, 3), qint64(7)); // the chat's unread count first
        QCOMPARE(badgeCount(0, 3), qint64(3));
        QCOMPARE(badgeCount(0, 0), qint64(0));
    }

    void offsets()
    {
        // The anchor line 55 % or 40 % above the bottom, but never below the bottom.
        QCOMPARE(anchorPixels(true, 600, -2000), -330.0);
        QCOMPARE(anchorPixels(false, 600, -2000), -240.0);
        QCOMPARE(anchorPixels(false, 600, -100), -100.0);
        QCOMPARE(anchorPixels(true, 0, -100), 0.0);
        // The way down: a jump to 1200 above the bottom only beyond 3000.
        QCOMPARE(toBottomJump(5000, -6), std::optional<double>(1194));
        QCOMPARE(toBottomJump(2994, -6), std::nullopt);
    }

    void droppedFilesKeepOrder()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("b.txt")), b = dir.filePath(QStringLiteral("a.png"));
        for (const QString &p : {a, b}) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        const QList<QUrl> urls{QUrl::fromLocalFile(a), QUrl::fromLocalFile(dir.filePath(QStringLiteral("folder"))),
                               QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.txt"))),
                               QUrl(QStringLiteral("https://example.com/x.png")), QUrl::fromLocalFile(b)};
        QCOMPARE(droppedFiles(urls), (QStringList{a, b}));
    }

    void sameDayIsLocal()
    {
        // Moscow time in tests: 20:58 and 21:01 UTC fall on two local days.
        const QDateTime a = QDateTime(QDate(2024, 3, 5), QTime(20, 58), Qt::UTC).toLocalTime();
        const QDateTime b = QDateTime(QDate(2024, 3, 5), QTime(21, 1), Qt::UTC).toLocalTime();
        QVERIFY(!sameDay(a, b));
        QVERIFY(sameDay(a, a.addSecs(60)));
    }
};

QTEST_GUILESS_MAIN(TestChatScreenRules)
#include "tst_chat_screen_rules.moc"
