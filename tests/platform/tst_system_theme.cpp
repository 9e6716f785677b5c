// The system's dark preference as the GTK setting gives it: the GTK_THEME value first,
// then the settings file, silence when neither names one.
#include "platform/system_theme.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The rows of gtk() hand GTK_THEME and the config folder to the function as arguments; only
// paletteFallback() touches the process environment.
class TstSystemTheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void gtk_data();
    void gtk();
    void paletteFallback();
};

void TstSystemTheme::gtk_data()
{
    QTest::addColumn<QByteArray>("env");
    QTest::addColumn<QString>("ini"); // settings.ini text; empty for no file
    QTest::addColumn<int>("want");    // -1 silent, 0 light, 1 dark
    QTest::newRow("variant in GTK_THEME") << QByteArray("Adwaita:dark") << QString() << 1;
    QTest::newRow("dark theme name in GTK_THEME") << QByteArray("Arc-Dark") << QString() << 1;
    // The environment names a light theme and the file asks for dark. The answer is 0, so a light
    // GTK_THEME settles the matter and does not count as silence.
    QTest::newRow("GTK_THEME wins over the file")
            << QByteArray("Adwaita") << QStringLiteral("[Settings]\ngtk-application-prefer-dark-theme=1\n") << 0;
    QTest::newRow("prefer-dark in the file")
            << QByteArray() << QStringLiteral("[Settings]\ngtk-application-prefer-dark-theme=true\n") << 1;
    QTest::newRow("theme name in the file")
            << QByteArray() << QStringLiteral("[Settings]\ngtk-theme-name=Yaru-dark\n") << 1;
    QTest::newRow("light theme name") << QByteArray() << QStringLiteral("[Settings]\ngtk-theme-name=Adwaita\n") << 0;
    QTest::newRow("file names nothing") << QByteArray() << QStringLiteral("[Settings]\ngtk-font-name=Sans 10\n") << -1;
    QTest::newRow("no file") << QByteArray() << QString() << -1;
}

void TstSystemTheme::gtk()
{
    QFETCH(QByteArray, env);
    QFETCH(QString, ini);
    QFETCH(int, want);
    // A new folder for each row, so the row without a file cannot find an earlier row's settings.
    QTemporaryDir config;
    if (!ini.isEmpty()) {
        QDir(config.path()).mkpath(QStringLiteral("gtk-3.0"));
        // The file object ends with this block, which flushes and closes it before the settings
        // are read below.
        QFile f(config.filePath(QStringLiteral("gtk-3.0/settings.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini.toUtf8());
    }
    const std::optional<bool> got = platform::gtkPrefersDark(env, config.path());
    // Folds the optional into one number: nothing gives -1, false 0, true 1, so silence cannot
    // pass for light.
    QCOMPARE(got ? int(*got) : -1, want);
}

void TstSystemTheme::paletteFallback()
{
#ifndef Q_OS_WIN
    // Nothing set: the window colour's lightness decides.
    QTemporaryDir config;
    // An empty config folder and no GTK_THEME keep the tester's own desktop settings out of the
    // answer.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qunsetenv("GTK_THEME");
    QVERIFY(platform::systemPrefersDark(0.1));
    QVERIFY(!platform::systemPrefersDark(0.9));
#endif
}

QTEST_MAIN(TstSystemTheme)
#include "tst_system_theme.moc"
