/*
 * Checks the day, list, full-date and "last seen" texts of the format functions in English and
 * Russian. The larger tests are tables: a _data function lists a moment, in some tables with its
 * own "now", beside both expected texts, and the test of the same name sets the language, formats
 * and compares. Clock, time zone and language are global settings and not arguments, so init()
 * puts the first two back before each row, while tests that expect wording choose the language
 * themselves.
 */
#include "core/format.h"

#include <QTest>

// Date texts in both languages against a fixed "now": Tuesday 5 March 2024, 14:07:00
// in Moscow (UTC+3, no daylight saving), unless a row says otherwise.
namespace {

// moscow() and kNow use this zone during start-up, and the globals of one file are initialised
// from top to bottom, so it has to stay above them.
const QTimeZone kMoscow("Europe/Moscow");
const QString kNarrowNbsp = QString(QChar(0x202F)); // ICU 72 puts it before «г.»

QDateTime moscow(int y, int mo, int d, int h = 12, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), kMoscow);
}

const QDateTime kNow = moscow(2024, 3, 5, 14, 7);

void setNow(const QDateTime &now)
{
    const qint64 ms = now.toMSecsSinceEpoch();
    // The clock is called long after setNow() has returned, so the lambda keeps its own copy of
    // the value, in milliseconds.
    format::setClock([ms] { return ms; });
}

// lastSeen is in seconds, unlike the clock. The age is counted from kNow, so it is right just
// while the clock stands there; a negative age gives a moment in the future.
User seenAgo(qint64 seconds)
{
    User u;
    u.lastSeen = kNow.toSecsSinceEpoch() - seconds;
    return u;
}

} // namespace

class TestFormatDates : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, so a clock or zone set by one
    // cannot reach the next. The invalid QTimeZone drops a zone set earlier, and the rows then
    // expect Moscow time.
    void init()
    {
        setNow(kNow);
        format::setTimeZone(QTimeZone());
    }
    void cleanupTestCase()
    {
        format::setClock({});
        format::setTimeZone(QTimeZone());
        L::setLanguage(QStringLiteral("en"));
    }

    // A skeleton names the wanted fields, and the language decides their order and punctuation:
    // "MMMMd" gives "March 5" in English but "5 марта" in Russian.
    void skeletons_data()
    {
        QTest::addColumn<QString>("skeleton");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("ru");
        QTest::newRow("Hm") << "Hm"
                            << "14:05"
                            << "14:05";
        QTest::newRow("MMMMd") << "MMMMd"
                               << "March 5"
                               << "5 марта";
        QTest::newRow("yMMMMd") << "yMMMMd"
                                << "March 5, 2024"
                                << "5 марта 2024" + kNarrowNbsp + "г.";
        QTest::newRow("MMMd") << "MMMd"
                              << "Mar 5"
                              << "5 мар.";
        QTest::newRow("yMMMd") << "yMMMd"
                               << "Mar 5, 2024"
                               << "5 мар. 2024" + kNarrowNbsp + "г.";
        QTest::newRow("E") << "E"
                           << "Tue"
                           << "вт";
    }
    void skeletons()
    {
        QFETCH(QString, skeleton);
        QFETCH(QString, en);
        QFETCH(QString, ru);
        const QDateTime t = moscow(2024, 3, 5, 14, 5);
        L::setLanguage(QStringLiteral("en"));
        QCOMPARE(format::formatSkeleton(t, skeleton), en);
        L::setLanguage(QStringLiteral("ru"));
        QCOMPARE(format::formatSkeleton(t, skeleton), ru);
    }

    // The wall-clock time of the date zone, whatever zone the value was built in.
    void localTimeOfOtherZones()
    {
        L::setLanguage(QStringLiteral("en"));
        // 23:30 UTC is 02:30 in Moscow, past midnight, so the date below moves on to 6 March
        // together with the hour.
        const QDateTime utc(QDate(2024, 3, 5), QTime(23, 30), Qt::UTC);
        QCOMPARE(format::formatTime(utc), QStringLiteral("02:30"));
        QCOMPARE(format::formatFullDate(utc), QStringLiteral("Mar 6, 2024, 02:30"));
        // On 5 March New York is still on winter time, five hours behind UTC, so 23:30 becomes
        // 18:30.
        format::setTimeZone(QTimeZone("America/New_York"));
        QCOMPARE(format::formatTime(utc), QStringLiteral("18:30"));
    }

    // The distance is counted in calendar days: 0 gives "Today", 1 back gives "Yesterday", and the
    // other rows, tomorrow included, give the date, with the year added when it is not the current
    // one.
    void dayLabel_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("t");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("ru");
        QTest::newRow("today") << kNow << moscow(2024, 3, 5, 0, 0) << "Today"
                               << "Сегодня";
        QTest::newRow("today later") << kNow << moscow(2024, 3, 5, 23, 59) << "Today"
                                     << "Сегодня";
        QTest::newRow("23 hours ago on the previous day")
                << moscow(2024, 3, 5, 10, 0) << moscow(2024, 3, 4, 11, 0) << "Yesterday"
                << "Вчера";
        QTest::newRow("yesterday midnight") << kNow << moscow(2024, 3, 4, 0, 0) << "Yesterday"
                                            << "Вчера";
        // This is 38 hours and 8 minutes ago, just one minute more than the row above, yet the
        // midnight between them turns "Yesterday" into a date.
        QTest::newRow("two days ago") << kNow << moscow(2024, 3, 3, 23, 59) << "March 3"
                                      << "3 марта";
        QTest::newRow("tomorrow") << kNow << moscow(2024, 3, 6, 9, 0) << "March 6"
                                  << "6 марта";
        QTest::newRow("previous year") << kNow << moscow(2023, 12, 31) << "December 31, 2023"
                                       << "31 декабря 2023" + kNarrowNbsp + "г.";
        // "Yesterday" has to be decided before the years are compared, or this row would give a
        // date with the year 2023.
        QTest::newRow("new year's eve seen on 1 January")
                << moscow(2024, 1, 1, 0, 5) << moscow(2023, 12, 31, 23, 0) << "Yesterday"
                << "Вчера";
    }
    void dayLabel()
    {
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, t);
        QFETCH(QString, en);
        QFETCH(QString, ru);
        setNow(now);
        L::setLanguage(QStringLiteral("en"));
        QCOMPARE(format::formatDay(t), en);
        L::setLanguage(QStringLiteral("ru"));
        QCOMPARE(format::formatDay(t), ru);
    }

    // The calendar distance picks the form: the time for the same day, the weekday below seven
    // days, day and month within the same year, and otherwise dd.MM.yy, which reads alike in both
    // languages.
    void listDate_data()
    {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("t");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("ru");
        QTest::newRow("today gives the time") << kNow << moscow(2024, 3, 5, 9, 5) << "09:05"
                                              << "09:05";
        QTest::newRow("yesterday gives the weekday") << kNow << moscow(2024, 3, 4, 23, 0) << "Mon"
                                                     << "пн";
        QTest::newRow("six days ago") << kNow << moscow(2024, 2, 28, 0, 0) << "Wed"
                                      << "ср";
        // One minute earlier than the row above and little more than six and a half days back, but
        // seven by the calendar. A weekday here would be "Tue", the same as today's, so the date
        // takes over.
        QTest::newRow("seven days ago") << kNow << moscow(2024, 2, 27, 23, 59) << "Feb 27"
                                        << "27 февр.";
        QTest::newRow("earlier in the year") << kNow << moscow(2024, 1, 11) << "Jan 11"
                                             << "11 янв.";
        QTest::newRow("another year") << kNow << moscow(2023, 3, 5) << "05.03.23"
                                      << "05.03.23";
        QTest::newRow("year 2000") << kNow << moscow(2000, 1, 9) << "09.01.00"
                                   << "09.01.00";
        QTest::newRow("31 December seen on 2 January")
                << moscow(2024, 1, 2, 8, 0) << moscow(2023, 12, 31, 22, 0) << "Sun"
                << "вс";
        // Fifteen days ahead is a distance of -15, which also lies below seven, so the weekday
        // form applies to the future without a limit in this row.
        QTest::newRow("future gives the weekday") << kNow << moscow(2024, 3, 20) << "Wed"
                                                  << "ср";
    }
    void listDate()
    {
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, t);
        QFETCH(QString, en);
        QFETCH(QString, ru);
        setNow(now);
        L::setLanguage(QStringLiteral("en"));
        QCOMPARE(format::formatListDate(t), en);
        L::setLanguage(QStringLiteral("ru"));
        QCOMPARE(format::formatListDate(t), ru);
    }

    // Across the spring-forward night a day has 23 hours; days are counted on the
    // calendar, not as 24-hour spans.
    void daylightSavingCountsCalendarDays()
    {
        const QTimeZone berlin("Europe/Berlin");
        format::setTimeZone(berlin);
        // Berlin put its clocks forward on 31 March 2024, so this "now" lies half an hour after
        // the end of the 23-hour day.
        setNow(QDateTime(QDate(2024, 4, 1), QTime(0, 30), berlin));
        L::setLanguage(QStringLiteral("en"));
        QCOMPARE(format::formatDay(QDateTime(QDate(2024, 3, 31), QTime(12, 0), berlin)), QStringLiteral("Yesterday"));
        // From 25 March 00:30 to "now" is 167 hours, one short of seven full days. Dividing by 24
        // would give 6 and the weekday; the calendar gives 7 and the date.
        QCOMPARE(format::formatListDate(QDateTime(QDate(2024, 3, 25), QTime(0, 30), berlin)), QStringLiteral("Mar 25"));
        QCOMPARE(format::formatListDate(QDateTime(QDate(2024, 3, 26), QTime(0, 30), berlin)), QStringLiteral("Tue"));
        User u;
        u.lastSeen = QDateTime(QDate(2024, 3, 31), QTime(12, 0), berlin).toSecsSinceEpoch();
        QCOMPARE(format::formatLastSeen(u), QStringLiteral("last seen yesterday at 12:00"));
    }

    void fullDate()
    {
        const QDateTime t = moscow(2024, 3, 5, 14, 5);
        L::setLanguage(QStringLiteral("en"));
        QCOMPARE(format::formatFullDate(t), QStringLiteral("Mar 5, 2024, 14:05"));
        L::setLanguage(QStringLiteral("ru"));
        QCOMPARE(format::formatFullDate(t), "5 мар. 2024" + kNarrowNbsp + "г., 14:05");
    }

    void invalidDatesGiveEmptyTexts()
    {
        const QDateTime invalid;
        QVERIFY(format::formatTime(invalid).isEmpty());
        QVERIFY(format::formatDay(invalid).isEmpty());
        QVERIFY(format::formatListDate(invalid).isEmpty());
        QVERIFY(format::formatFullDate(invalid).isEmpty());
        // A date far out of range, as a hostile "date" could give.
        const QDateTime far = QDateTime::fromMSecsSinceEpoch(std::numeric_limits<qint64>::max());
        // The results are not compared: the check is that both calls return for a value at the
        // edge of the 64-bit range.
        format::formatDay(far);
        format::formatListDate(far);
    }

    // The rows fix the order of the cases: deleted, online, hidden (-1), no known time (0 and -7),
    // less than a minute ago or in the future, whole minutes up to an hour, and then a clock time,
    // yesterday or a date.
    void lastSeen_data()
    {
        QTest::addColumn<User>("user");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("ru");
        User deletedOnline;
        deletedOnline.deleted = true;
        deletedOnline.online = true;
        User online = seenAgo(3600);
        online.online = true;
        User hidden;
        hidden.lastSeen = -1;
        User never;
        User negative;
        negative.lastSeen = -7;
        // The value is in seconds, and multiplying it by 1000 to get milliseconds would overflow
        // qint64.
        User farFuture;
        farFuture.lastSeen = std::numeric_limits<qint64>::max();

        QTest::newRow("deleted wins over online") << deletedOnline << "deleted account"
                                                  << "удалённый аккаунт";
        QTest::newRow("online") << online << "online"
                                << "в сети";
        QTest::newRow("hidden") << hidden << "last seen recently"
                                << "был(а) недавно";
        QTest::newRow("zero") << never << "last seen a long time ago"
                              << "был(а) давно";
        QTest::newRow("negative") << negative << "last seen a long time ago"
                                  << "был(а) давно";
        QTest::newRow("59 seconds") << seenAgo(59) << "last seen just now"
                                    << "был(а) только что";
        QTest::newRow("future") << seenAgo(-500) << "last seen just now"
                                << "был(а) только что";
        QTest::newRow("far future") << farFuture << "last seen just now"
                                    << "был(а) только что";
        QTest::newRow("60 seconds") << seenAgo(60) << "last seen 1 min ago"
                                    << "был(а) 1 минуту назад";
        QTest::newRow("2 minutes") << seenAgo(150) << "last seen 2 min ago"
                                   << "был(а) 2 минуты назад";
        QTest::newRow("5 minutes") << seenAgo(300) << "last seen 5 min ago"
                                   << "был(а) 5 минут назад";
        // The Russian word follows the number: 1 and 21 take «минуту», 2 takes «минуты», 5 and 11
        // take «минут». So 11 cannot be treated like other numbers that end in 1.
        QTest::newRow("11 minutes") << seenAgo(660) << "last seen 11 min ago"
                                    << "был(а) 11 минут назад";
        QTest::newRow("21 minutes") << seenAgo(1260) << "last seen 21 min ago"
                                    << "был(а) 21 минуту назад";
        QTest::newRow("59 minutes") << seenAgo(3599) << "last seen 59 min ago"
                                    << "был(а) 59 минут назад";
        QTest::newRow("61 minutes same day") << seenAgo(3660) << "last seen at 13:06"
                                             << "был(а) в 13:06";
        QTest::newRow("yesterday") << seenAgo(18 * 3600) << "last seen yesterday at 20:07"
                                   << "был(а) вчера в 20:07";
        // seenAgo() subtracts from kNow, so kNow cancels out and lastSeen is simply noon on 11
        // January.
        QTest::newRow("this year") << seenAgo(kNow.toSecsSinceEpoch() - moscow(2024, 1, 11).toSecsSinceEpoch())
                                   << "last seen Jan 11"
                                   << "был(а) 11 янв.";
        QTest::newRow("another year") << seenAgo(kNow.toSecsSinceEpoch() - moscow(2023, 6, 1).toSecsSinceEpoch())
                                      << "last seen 01.06.23"
                                      << "был(а) 01.06.23";
        // One is the smallest value that counts as a real time; zero, in the row further up, means
        // that none is known.
        QTest::newRow("first second") <<
                [] {
                    User u;
                    u.lastSeen = 1;
                    return u;
                }() << "last seen 01.01.70"
                                      << "был(а) 01.01.70";
    }
    void lastSeen()
    {
        QFETCH(User, user);
        QFETCH(QString, en);
        QFETCH(QString, ru);
        L::setLanguage(QStringLiteral("en"));
        QCOMPARE(format::formatLastSeen(user), en);
        L::setLanguage(QStringLiteral("ru"));
        QCOMPARE(format::formatLastSeen(user), ru);
    }
};

QTEST_GUILESS_MAIN(TestFormatDates)
#include "tst_format_dates.moc"
