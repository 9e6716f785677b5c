/*
 * Checks how the interface language is chosen and how texts, plurals, counters, sizes and
 * durations come out for it. Most of the slots are table-driven: a _data slot lists inputs and
 * expected strings, and its partner runs once per row. Language is global state, so a test that
 * depends on it calls L::setLanguage first, and cleanup() returns to English before the next one.
 * Much of the table is about rounding, where ties go away from zero and the unit is picked before
 * the number is rounded.
 */
#include "core/format.h"

#include <QTest>

// Language choice, pairs, plurals, counters, sizes and durations.
class TestFormatText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this after every row as well as after every plain test, so a failed comparison
    // that leaves a slot early cannot leak Russian into the next one.
    void cleanup() { L::setLanguage(QStringLiteral("en")); }

    // An explicit "ru" or "en" wins over the system language. With anything else the system
    // decides: ru, uk, be and kk lead to Russian, the other codes tried here to English.
    void chooseLanguage_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ru ignores system") << "ru"
                                           << "de"
                                           << "ru";
        QTest::newRow("en ignores system") << "en"
                                           << "uk"
                                           << "en";
        QTest::newRow("empty on Ukrainian") << ""
                                            << "uk"
                                            << "ru";
        QTest::newRow("empty on Kazakh") << ""
                                         << "kk"
                                         << "ru";
        QTest::newRow("empty on Belarusian") << ""
                                             << "be"
                                             << "ru";
        QTest::newRow("empty on Russian") << ""
                                          << "ru"
                                          << "ru";
        QTest::newRow("empty on German") << ""
                                         << "de"
                                         << "en";
        QTest::newRow("empty on Chinese") << ""
                                          << "zh"
                                          << "en";
        QTest::newRow("empty on C locale") << ""
                                           << "C"
                                           << "en";
        QTest::newRow("other value follows system") << "fr"
                                                    << "be"
                                                    << "ru";
        // The match is case-sensitive: "RU" is not taken as Russian, so the German system decides
        // and the result is English.
        QTest::newRow("other value on German") << "RU"
                                               << "de"
                                               << "en";
    }
    void chooseLanguage()
    {
        QFETCH(QString, code);
        QFETCH(QString, system);
        QFETCH(QString, expected);
        L::setLanguage(code, system);
        QCOMPARE(L::lang(), expected);
        // Dates have to follow the chosen language, not the system one, so a Ukrainian system with
        // "en" still gets "en" here.
        QCOMPARE(L::dateLocale(), expected);
    }

    // The Russian text is the first argument and the English one the second; swapping them would
    // compile without complaint.
    void trPicksByLanguage()
    {
        L::setLanguage(QStringLiteral("ru"));
        QCOMPARE(format::tr(QStringLiteral("да"), QStringLiteral("yes")), QStringLiteral("да"));
        L::setLanguage(QStringLiteral("en"));
        QCOMPARE(format::tr(QStringLiteral("да"), QStringLiteral("yes")), QStringLiteral("yes"));
        // The English text is taken even when it is empty.
        QCOMPARE(format::tr(QStringLiteral("да"), QString()), QString());
    }

    void russianPlural_data()
    {
        QTest::addColumn<QList<qint64>>("counts");
        QTest::addColumn<QString>("expected");
        // Numbers ending in 11 to 14 belong here despite their last digit: 111 and 211 both leave
        // 11 when divided by 100, so they are not "one".
        QTest::newRow("many") << QList<qint64>{0,  5,  6,  7,  8,  9,  10, 11, 12, 13,  14,  15,  16,  17,
                                               18, 19, 20, 25, 26, 27, 28, 29, 30, 111, 112, 113, 114, 211}
                              << "many";
        QTest::newRow("one") << QList<qint64>{1, 21, 31, 101, 121, 1001} << "one";
        // Remainders are taken non-negative, so -1 ends in 9.
        QTest::newRow("negative") << QList<qint64>{-1, -2, -21} << "many";
        // A last digit of 2 to 4 gives this form unless the last two digits are 12 to 14: 102
        // qualifies, while 112 is listed under "many".
        QTest::newRow("few") << QList<qint64>{2, 3, 4, 22, 23, 24, 102, 1004} << "few";
    }
    void russianPlural()
    {
        QFETCH(QList<qint64>, counts);
        QFETCH(QString, expected);
        L::setLanguage(QStringLiteral("ru"));
        // The first wrong number ends the row, and its value is printed as the failure message,
        // since the row name alone would not tell which count it was.
        for (qint64 n : counts)
            QVERIFY2(format::plural(n, "one", "few", "many") == expected, qPrintable(QString::number(n)));
    }

    // English looks at the whole number, not its last digit: 1 alone is singular, while 21, 101, 0
    // and -1 take the plural.
    void englishPlural()
    {
        L::setLanguage(QStringLiteral("en"));
        QCOMPARE(format::plural(1, "ru1", "ru2", "ru5", "item", "items"), QStringLiteral("item"));
        for (qint64 n : {0, 2, 21, 101, -1})
            QCOMPARE(format::plural(n, "ru1", "ru2", "ru5", "item", "items"), QStringLiteral("items"));
        // Without English forms the Russian one and many forms stand in.
        QCOMPARE(format::plural(1, "ru1", "ru2", "ru5"), QStringLiteral("ru1"));
        // In Russian 3 would pick ru2; English has no such form, so the fallback goes straight to
        // ru5.
        QCOMPARE(format::plural(3, "ru1", "ru2", "ru5"), QStringLiteral("ru5"));
    }

    void counts_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<bool>("subscribers");
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("expected");
        // The column is declared as qint64 and Qt Test insists on matching types, so a plain int
        // literal has to be cast.
        QTest::newRow("en 1 member") << "en" << false << qint64(1) << "1 member";
        QTest::newRow("ru 1 member") << "ru" << false << qint64(1) << "1 участник";
        QTest::newRow("en 22 members") << "en" << false << qint64(22) << "22 members";
        QTest::newRow("ru 22 members") << "ru" << false << qint64(22) << "22 участника";
        // 11 takes the "many" form although it ends in 1, whereas 21 subscribers below returns to
        // the singular.
        QTest::newRow("ru 11 members") << "ru" << false << qint64(11) << "11 участников";
        QTest::newRow("ru 5 subscribers") << "ru" << true << qint64(5) << "5 подписчиков";
        QTest::newRow("ru 21 subscribers") << "ru" << true << qint64(21) << "21 подписчик";
        QTest::newRow("en 1 subscriber") << "en" << true << qint64(1) << "1 subscriber";
        QTest::newRow("en 0 subscribers") << "en" << true << qint64(0) << "0 subscribers";
    }
    void counts()
    {
        QFETCH(QString, lang);
        QFETCH(bool, subscribers);
        QFETCH(qint64, n);
        QFETCH(QString, expected);
        L::setLanguage(lang);
        QCOMPARE(subscribers ? format::countSubscribers(n) : format::countMembers(n), expected);
    }

    // Below 1000 the number is printed as is. Above that one decimal is kept for small K values
    // and for M, and a decimal of zero is dropped, so 1000 gives 1K and not 1.0K.
    void formatCount_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << qint64(0) << "0";
        QTest::newRow("999") << qint64(999) << "999";
        QTest::newRow("1000") << qint64(1000) << "1K";
        QTest::newRow("1200") << qint64(1200) << "1.2K";
        QTest::newRow("tie 1250 away from zero") << qint64(1250) << "1.3K";
        // As a double, 1.45 lies slightly under the tie and would round to 1.4, and 1.15 in the
        // 1150000 row would likewise give 1.1. The expected results need the tie judged on the
        // exact decimal value.
        QTest::newRow("tie 1450 away from zero") << qint64(1450) << "1.5K";
        QTest::newRow("1449") << qint64(1449) << "1.4K";
        QTest::newRow("tie 1050 gives 1.1K") << qint64(1050) << "1.1K";
        QTest::newRow("tie 1150000") << qint64(1150000) << "1.2M";
        QTest::newRow("9949") << qint64(9949) << "9.9K";
        // 9.999 rounds to 10.0 and loses its zero. From 10000 on, K values have no decimal, so
        // 12345 gives 12K rather than 12.3K.
        QTest::newRow("9999") << qint64(9999) << "10K";
        QTest::newRow("10000") << qint64(10000) << "10K";
        QTest::newRow("12345") << qint64(12345) << "12K";
        QTest::newRow("tie 12500") << qint64(12500) << "13K";
        // The unit is chosen from the count before rounding: 999.999 becomes 1000 but stays in K
        // instead of moving up to 1M.
        QTest::newRow("999999") << qint64(999999) << "1000K";
        QTest::newRow("1000000") << qint64(1000000) << "1M";
        QTest::newRow("2500000") << qint64(2500000) << "2.5M";
        QTest::newRow("10000000") << qint64(10000000) << "10M";
        // M is the largest unit and keeps its decimal at any size: 9223372036854775807 divided by
        // a million ends in .7758, which rounds to .8.
        QTest::newRow("huge") << std::numeric_limits<qint64>::max() << "9223372036854.8M";
    }
    void formatCount()
    {
        QFETCH(qint64, n);
        QFETCH(QString, expected);
        // Point and Latin suffixes in both languages.
        for (const char *lang : {"en", "ru"}) {
            L::setLanguage(QString::fromLatin1(lang));
            QCOMPARE(format::formatCount(n), expected);
        }
    }

    // Rounds the value the double really holds, and keeps every requested decimal, so the carry
    // row yields 10.0 where formatCount would drop the zero.
    void fixedHalfAway_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exact tie up") << 1.25 << 1 << "1.3";
        QTest::newRow("exact tie negative") << -1.25 << 1 << "-1.3";
        QTest::newRow("exact tie to integer") << 2.5 << 0 << "3";
        QTest::newRow("0.5") << 0.5 << 0 << "1";
        // The nearest double to 0.15 is a little smaller than 0.15, so this is no tie and it
        // rounds down.
        QTest::newRow("binary below tie") << 0.15 << 1 << "0.1";
        QTest::newRow("carry") << 9.96 << 1 << "10.0";
        QTest::newRow("carry to new digit") << 99.5 << 0 << "100";
        // A negative value that rounds to zero must lose its minus sign.
        QTest::newRow("small negative") << -0.04 << 1 << "0.0";
        // The smallest positive double, which must still come out as plain zeros.
        QTest::newRow("tiny") << 5e-324 << 2 << "0.00";
        QTest::newRow("large tie") << 123456789.25 << 1 << "123456789.3";
    }
    void fixedHalfAway()
    {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, expected);
        QCOMPARE(format::fixedHalfAway(value, decimals), expected);
    }

    // Units step by 1024, a decimal of zero is dropped, and Russian uses a decimal comma along
    // with its own unit names.
    void formatSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("en");
        QTest::addColumn<QString>("ru");
        QTest::newRow("0") << qint64(0) << "0 B"
                           << "0 Б";
        QTest::newRow("1023") << qint64(1023) << "1023 B"
                              << "1023 Б";
        QTest::newRow("1024") << qint64(1024) << "1 KB"
                              << "1 КБ";
        QTest::newRow("1280 tie") << qint64(1280) << "1.3 KB"
                                  << "1,3 КБ";
        QTest::newRow("1536") << qint64(1536) << "1.5 KB"
                              << "1,5 КБ";
        QTest::newRow("102400") << qint64(102400) << "100 KB"
                                << "100 КБ";
        // 1048524 / 1024 is about 1023.95, shown as a whole number at this size. It is still below
        // 1048576 bytes, so it reads 1024 KB and not 1 MB.
        QTest::newRow("1048524 stays KB") << qint64(1048524) << "1024 KB"
                                          << "1024 КБ";
        QTest::newRow("1048576") << qint64(1048576) << "1 MB"
                                 << "1 МБ";
        QTest::newRow("2.5 MB") << qint64(2621440) << "2.5 MB"
                                << "2,5 МБ";
        QTest::newRow("1 GB") << (qint64(1) << 30) << "1 GB"
                              << "1 ГБ";
        // GB is the largest unit, so 5 TB is 5 * 1024 GB. The cast on the first factor makes the
        // product 64-bit, as it would overflow an int.
        QTest::newRow("5 TB in GB") << qint64(5) * 1024 * 1024 * 1024 * 1024 << "5120 GB"
                                    << "5120 ГБ";
        QTest::newRow("max") << std::numeric_limits<qint64>::max() << "8589934592 GB"
                             << "8589934592 ГБ";
    }
    void formatSize()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, en);
        QFETCH(QString, ru);
        L::setLanguage(QStringLiteral("en"));
        QCOMPARE(format::formatSize(bytes), en);
        L::setLanguage(QStringLiteral("ru"));
        QCOMPARE(format::formatSize(bytes), ru);
    }

    void formatDuration_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << 0.0 << "0:00";
        // Halves round up to whole seconds before the split into minutes; that is why 59.5 below
        // turns into 1:00 and not 0:60.
        QTest::newRow("4.5 rounds up") << 4.5 << "0:05";
        QTest::newRow("59.4") << 59.4 << "0:59";
        QTest::newRow("59.5") << 59.5 << "1:00";
        QTest::newRow("60") << 60.0 << "1:00";
        QTest::newRow("754") << 754.0 << "12:34";
        QTest::newRow("3599") << 3599.0 << "59:59";
        // Hours appear from 3600 seconds on, and minutes are then padded to two digits: 3725 is
        // 3600 + 2 * 60 + 5, hence 1:02:05.
        QTest::newRow("3600") << 3600.0 << "1:00:00";
        QTest::newRow("3725") << 3725.0 << "1:02:05";
        QTest::newRow("100 hours") << 360000.0 << "100:00:00";
        QTest::newRow("negative") << -4.0 << "0:00";
        QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << "0:00";
        // Infinity is capped at 1000000000 seconds: 277777 * 3600 + 46 * 60 + 40 adds up to
        // exactly that. NaN and negative values give 0:00 instead.
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << "277777:46:40";
    }
    void formatDuration()
    {
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        QCOMPARE(format::formatDuration(seconds), expected);
    }
};

QTEST_GUILESS_MAIN(TestFormatText)
#include "tst_format_text.moc"
