/*
 * Checks that the preference store returns its defaults for absent or unusable values, keeps
 * written values across a reload, and signals its writes. The tests share one INI path in a
 * temporary directory: init() deletes the file before each test or data row, the test then fills
 * it through setters or as raw text, and loadFile() opens it. Raw text has to be written before
 * the store is loaded, and signal spies have to be attached before the first setter call.
 */
#include "core/prefs.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestPrefs : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    QString path() const { return _dir.filePath(QStringLiteral("prefs.ini")); }

    // A failed QVERIFY in a helper returns only from the helper: the calling test is marked as
    // failed but runs on. The file is closed when f goes out of scope, so the text is on disk
    // before the caller loads it.
    void writeIni(const QByteArray &body)
    {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[General]\n" + body);
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so no row sees values left
    // by the one before. Removing a file that does not exist just returns false.
    void init() { QFile::remove(path()); }

    // A missing value must read as true, which a plain QVariant().toBool() would not.
    void freshStoreBooleansAreTrue()
    {
        auto p = Prefs::loadFile(path());
        const bool all = p->notifications() && p->notifyPreview() && p->notifySound() && p->inAppSounds()
                && p->closeToTray() && p->autoPhotos() && p->compressPhotos() && p->enterSends();
        QVERIFY(all);
        QCOMPARE(p->textSize(), 15.0);
        QCOMPARE(p->themeMode(), Prefs::ThemeMode::system);
    }

    // Every kind survives a restart of the store, including false and fractional values,
    // and a value written as false is not confused with an absent one.
    void valuesSurviveRestart()
    {
        {
            // The inner scope destroys the first store before the second one opens the file, so
            // the values read below must have come from disk.
            auto p = Prefs::loadFile(path());
            p->setNotifications(false);
            p->setEnterSends(false);
            p->setAccent(3);
            p->setWallpaper(-2);
            p->setTextSize(17.5);
            p->setTheme(QStringLiteral("dark"));
            p->setLanguage(QStringLiteral("en"));
        }
        auto p = Prefs::loadFile(path());
        QCOMPARE(p->notifications(), false);
        QCOMPARE(p->enterSends(), false);
        // Was not set above, so it must still give its default of true next to the stored false
        // values.
        QCOMPARE(p->notifySound(), true);
        QCOMPARE(p->accent(), 3);
        QCOMPARE(p->wallpaper(), -2);
        QCOMPARE(p->textSize(), 17.5);
        QCOMPARE(p->theme(), QStringLiteral("dark"));
        QCOMPARE(p->language(), QStringLiteral("en"));
    }

    // Hand edits and older builds can leave a value of the wrong kind; it reads as the
    // default instead of as an arbitrary conversion.
    void wrongKindReadsDefault_data()
    {
        // The getter column holds the key as it appears in the file; the test maps it to the
        // matching accessor.
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("getter");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("text as bool") << QByteArray("notifications=yes\n") << "notifications" << QVariant(true);
        // A plain conversion of 0 would give false; the expected true shows that only a real
        // boolean word counts.
        QTest::newRow("number as bool") << QByteArray("enter_sends=0\n") << "enter_sends" << QVariant(true);
        QTest::newRow("false text") << QByteArray("enter_sends=false\n") << "enter_sends" << QVariant(false);
        QTest::newRow("text as int") << QByteArray("accent=blue\n") << "accent" << QVariant(0);
        // The default 0 is expected, not 2 or 3 from truncating or rounding.
        QTest::newRow("fraction as int") << QByteArray("accent=2.5\n") << "accent" << QVariant(0);
        // 99999999999 is above 2147483647, the largest 32-bit int, so it must fall back to the
        // default rather than wrap.
        QTest::newRow("overflowing int") << QByteArray("wallpaper=99999999999\n") << "wallpaper" << QVariant(0);
        QTest::newRow("int") << QByteArray("wallpaper=4\n") << "wallpaper" << QVariant(4);
        // Qt's text-to-double conversion accepts nan and inf, so a successful conversion alone is
        // not enough to accept a size.
        QTest::newRow("nan size") << QByteArray("text_size=nan\n") << "text_size" << QVariant(15.0);
        QTest::newRow("inf size") << QByteArray("text_size=inf\n") << "text_size" << QVariant(15.0);
        QTest::newRow("text size") << QByteArray("text_size=big\n") << "text_size" << QVariant(15.0);
        QTest::newRow("integral size") << QByteArray("text_size=18\n") << "text_size" << QVariant(18.0);
        // In Qt's INI format an unquoted comma splits a value into a string list, so this is no
        // longer a single string.
        QTest::newRow("list as theme") << QByteArray("theme=dark, light\n") << "theme"
                                       << QVariant(QStringLiteral("system"));
        QTest::newRow("server") << QByteArray("server=http://127.0.0.1:8080\n") << "server"
                                << QVariant(QStringLiteral("http://127.0.0.1:8080"));
    }
    void wrongKindReadsDefault()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, getter);
        QFETCH(QVariant, expected);
        writeIni(ini);
        auto p = Prefs::loadFile(path());
        // Stays an invalid QVariant if no branch matches, so a mistyped getter name in a row fails
        // the comparison instead of passing.
        QVariant got;
        if (getter == "notifications")
            got = p->notifications();
        else if (getter == "enter_sends")
            got = p->enterSends();
        else if (getter == "accent")
            got = p->accent();
        else if (getter == "wallpaper")
            got = p->wallpaper();
        else if (getter == "text_size")
            got = p->textSize();
        else if (getter == "theme")
            got = p->theme();
        else if (getter == "server")
            got = p->server();
        QCOMPARE(got, expected);
    }

    void themeMode_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<int>("mode");
        QTest::newRow("dark") << "dark" << int(Prefs::ThemeMode::dark);
        QTest::newRow("light") << "light" << int(Prefs::ThemeMode::light);
        // The match is case sensitive: only the exact lower-case words select a mode, and other
        // text falls back to system.
        QTest::newRow("capitalised") << "Dark" << int(Prefs::ThemeMode::system);
        QTest::newRow("empty") << "" << int(Prefs::ThemeMode::system);
        QTest::newRow("unknown") << "blue" << int(Prefs::ThemeMode::system);
    }
    void themeMode()
    {
        QFETCH(QString, theme);
        QFETCH(int, mode);
        auto p = Prefs::loadFile(path());
        p->setTheme(theme);
        QCOMPARE(int(p->themeMode()), mode);
    }

    // The value is visible at once, before anything is persisted, and each setter
    // notifies exactly once; a kind the store cannot hold is dropped but still notifies.
    void setterNotifiesOnce()
    {
        auto p = Prefs::loadFile(path());
        QSignalSpy spy(p.get(), &Prefs::changed);
        QSignalSpy keys(p.get(), &Prefs::keyChanged);
        p->setTextSize(17.5);
        QCOMPARE(p->textSize(), 17.5);
        QCOMPARE(spy.count(), 1);
        // Writing the value already held still emits, so listeners cannot take the signal as proof
        // of a change.
        p->setTextSize(17.5);
        QCOMPARE(spy.count(), 2);
        // Goes through _set because the typed setter takes a string and could not pass a list. The
        // getter must then give the default, not the dropped value.
        p->_set(QStringLiteral("theme"), QVariant(QStringList{QStringLiteral("dark")}));
        QCOMPARE(spy.count(), 3);
        QCOMPARE(p->theme(), QStringLiteral("system"));
        // Each write names its key once, also a write of the same value or of a dropped kind.
        QCOMPARE(keys.count(), 3);
        QCOMPARE(keys.at(0).at(0).toString(), QStringLiteral("text_size"));
        // The first index selects the emission and the second its argument, so this is the key
        // named by the third write.
        QCOMPARE(keys.at(2).at(0).toString(), QStringLiteral("theme"));
    }
};

QTEST_GUILESS_MAIN(TestPrefs)
#include "tst_prefs.moc"
