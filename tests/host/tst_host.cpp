// One table of start-up cases, run against the Linux host and, where it can run, against
// the Windows host under wine. Each case lays out a host with a stub library in a fresh
// folder, starts it and reads back what the stub received.
#include "../build_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// An empty path stays empty here; initTestCase and windowsResources take that as a sign that the
// tool or the Windows host isn't there.
QString built(const char *path) { return QString::fromUtf8(path); }

// What run() puts at data/app.so beside the host: the working stub, the stub build without the
// entry, or nothing at all.
enum class Library { Stub, NoEntry, Missing };

struct Flavour {
    QString host, stub, stubNoEntry, hostName;
    bool wine = false;
};

Flavour native()
{
    return {built(buildpaths::hostNative), built(buildpaths::stubNative), built(buildpaths::stubNativeNoEntry),
            QStringLiteral("Quorvel"), false};
}
Flavour windows()
{
    return {built(buildpaths::hostWin), built(buildpaths::stubWin), built(buildpaths::stubWinNoEntry),
            QStringLiteral("Quorvel.exe"), true};
}

// A run that could not be set up, or that had to be killed, keeps the -1, which no row expects.
// `recorded` tells a stub that wrote its output file from a host that exited without one.
struct Result {
    int exitCode = -1;
    QStringList args; // decoded from the stub's hex lines
    QMap<QString, QString> fields;
    bool recorded = false;
};

// Wine maps drive Z: to the root of the Unix file system, so /tmp/a/out.txt becomes
// Z:\tmp\a\out.txt. On Linux toNativeSeparators leaves the slashes as they are, and the replace is
// what turns them.
QString windowsPath(const QString &unixPath)
{
    return QStringLiteral("Z:") + QDir::toNativeSeparators(unixPath).replace(u'/', u'\\');
}

} // namespace

// initTestCase prepares one wine prefix that all wine runs share, or records why there is none.
// The native rows don't depend on it and run either way.
class TestHost : public QObject {
    Q_OBJECT

    QTemporaryDir _wineHome;
    QString _winePrefix;
    // Empty while wine is usable; otherwise the reason shown when a test that needs wine is
    // skipped.
    QString _wineSkip;

    // Reads _winePrefix, so it is of use only after initTestCase has set it.
    QProcessEnvironment wineEnv() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("WINEPREFIX"), _winePrefix);
        env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
        // An empty value disables both libraries, which keeps wine from offering to install Mono
        // and Gecko while it sets up the prefix.
        env.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
        env.remove(QStringLiteral("DISPLAY"));
        return env;
    }

    // Builds a throwaway folder, runs the host in it and parses what the stub wrote. The folder
    // goes when the function returns, so everything a caller needs has to be in the Result.
    Result run(const Flavour &f, Library lib, const QStringList &args, const QString &workDir = {}, int rc = 0)
    {
        Result r;
        QTemporaryDir dir;
        // The space and the Cyrillic letters are part of the test: start() looks for this folder
        // name in the path the stub reports.
        const QString root = dir.path() + QStringLiteral("/Квартира host");
        QDir().mkpath(root + QStringLiteral("/data"));
        const QString hostPath = root + u'/' + f.hostName;
        if (!QFile::copy(f.host, hostPath))
            return r;
        QFile::setPermissions(hostPath, QFile::permissions(f.host));
        // The library has the same name for both flavours, app.so, also where the file is a
        // Windows one. For Missing the data folder exists but stays empty.
        if (lib != Library::Missing)
            QFile::copy(lib == Library::Stub ? f.stub : f.stubNoEntry, root + QStringLiteral("/data/app.so"));
        const QString out = dir.path() + QStringLiteral("/out.txt");

        QProcess p;
        QProcessEnvironment env = f.wine ? wineEnv() : QProcessEnvironment::systemEnvironment();
        // The stub under wine opens this path as a Windows program, so it needs the drive form;
        // the test itself reads the file by its Unix path.
        env.insert(QStringLiteral("QUORVEL_STUB_OUT"), f.wine ? windowsPath(out) : out);
        env.insert(QStringLiteral("QUORVEL_STUB_RC"), QString::number(rc));
        p.setProcessEnvironment(env);
        // Even the default is the parent of the host's folder, not the folder itself, so a host
        // that looked for data/ relative to the working directory would fail in each row.
        p.setWorkingDirectory(workDir.isEmpty() ? dir.path() : workDir);
        if (f.wine)
            p.start(built(buildpaths::wine), QStringList{hostPath} + args);
        else
            p.start(hostPath, args);
        if (!p.waitForFinished(testwait::ceiling(120000))) {
            p.kill();
            return r;
        }
        r.exitCode = p.exitCode();
        QFile file(out);
        // Only a stub that ran leaves this file, so failing to open it is a normal outcome here
        // and not an error.
        if (file.open(QIODevice::ReadOnly)) {
            r.recorded = true;
            // Each line is a key, a space and a value. The empty piece after the last newline has
            // no space and is skipped.
            for (const QByteArray &line : file.readAll().split('\n')) {
                const int sp = line.indexOf(' ');
                if (sp < 0)
                    continue;
                const QString key = QString::fromUtf8(line.left(sp));
                const QByteArray value = line.mid(sp + 1);
                // Arguments repeat and their order matters, so they go to a list; hex keeps spaces
                // and newlines in them from breaking the line format. "arg 6f6e65" gives "one",
                // and "arg " with nothing after it gives an empty string that still takes its
                // place.
                if (key == QLatin1String("arg"))
                    r.args << QString::fromUtf8(QByteArray::fromHex(value));
                else
                    r.fields.insert(key, QString::fromUtf8(value));
            }
        }
        return r;
    }

    // Each row must stream its values in the order of these columns, with the types start()
    // fetches. The library travels as an int, which spares registering the enum as a meta type.
    void cases()
    {
        QTest::addColumn<bool>("wine");
        QTest::addColumn<int>("library");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("fromRoot");
        QTest::addColumn<int>("rc");
        QTest::addColumn<int>("expectedExit");
        QTest::addColumn<QStringList>("expectedArgs");
        const QString cyr = QStringLiteral("Привет, мир");
        for (bool wine : {false, true}) {
            const char *w = wine ? "wine: " : "native: ";
            // newRow keeps its own copy of the name, so the joined temporary may die at the end of
            // the call.
            auto row = [&](const char *name) { return &QTest::newRow((QByteArray(w) + name).constData()); };
            *row("hidden alone") << wine << int(Library::Stub) << QStringList{"--hidden"} << false << 0 << 0
                                 << QStringList{"--hidden"};
            *row("no arguments") << wine << int(Library::Stub) << QStringList{} << false << 0 << 0 << QStringList{};
            *row("empty argument kept in place") << wine << int(Library::Stub) << QStringList{"a", "", "b"} << false
                                                 << 0 << 0 << QStringList{"a", "", "b"};
            *row("cyrillic and spaces") << wine << int(Library::Stub) << QStringList{cyr, "x y"} << false << 0 << 0
                                        << QStringList{cyr, "x y"};
            *row("started from another directory") << wine << int(Library::Stub) << QStringList{"--hidden"} << true << 0
                                                   << 0 << QStringList{"--hidden"};
            *row("library missing") << wine << int(Library::Missing) << QStringList{} << false << 0 << 1
                                    << QStringList{};
            *row("entry missing") << wine << int(Library::NoEntry) << QStringList{} << false << 0 << 1 << QStringList{};
            *row("return code passed through")
                    << wine << int(Library::Stub) << QStringList{} << false << 42 << 42 << QStringList{};
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (built(buildpaths::hostWin).isEmpty() || built(buildpaths::wine).isEmpty()) {
            _wineSkip = QStringLiteral("mingw-w64 or wine not installed");
            return;
        }
        _winePrefix = _wineHome.path() + QStringLiteral("/prefix");
        QProcess boot;
        boot.setProcessEnvironment(wineEnv());
        boot.start(built(buildpaths::wine), {QStringLiteral("wineboot"), QStringLiteral("-i")});
        // A failure is noted rather than asserted, so the native rows still run on a machine where
        // wine is broken.
        if (!boot.waitForFinished(testwait::ceiling(180000)) || boot.exitCode() != 0)
            _wineSkip = QStringLiteral("wine could not prepare a prefix");
        QProcess wait; // let the prefix's server settle before the first real run
        wait.setProcessEnvironment(wineEnv());
        wait.start(QStringLiteral("wineserver"), {QStringLiteral("-w")});
        // The result is ignored: -w returns when the prefix's server has ended, and the tests go
        // on after the bound in any case.
        wait.waitForFinished(testwait::ceiling(60000));
    }

    void start_data() { cases(); }
    void start()
    {
        QFETCH(bool, wine);
        QFETCH(int, library);
        QFETCH(QStringList, args);
        QFETCH(bool, fromRoot);
        QFETCH(int, rc);
        QFETCH(int, expectedExit);
        QFETCH(QStringList, expectedArgs);
        // Skips this row only; the native rows of the same table are unaffected.
        if (wine && !_wineSkip.isEmpty())
            QSKIP(qPrintable(_wineSkip));
        const Result r = run(wine ? windows() : native(), Library(library), args,
                             fromRoot ? QStringLiteral("/") : QString(), rc);
        QCOMPARE(r.exitCode, expectedExit);
        // Without a usable entry the host has to exit with the row's code and leave no output
        // file, so there are no fields to compare.
        if (Library(library) != Library::Stub) {
            QVERIFY(!r.recorded);
            return;
        }
        QVERIFY(r.recorded);
        QCOMPARE(r.args, expectedArgs);
        QCOMPARE(r.fields.value(QStringLiteral("terminated")), QStringLiteral("1"));
        // The folder name ends in "host", so this checks the tail "host/data", or "host\data"
        // under wine, without knowing the temporary path before it.
        QVERIFY(r.fields.value(QStringLiteral("data"))
                        .endsWith(QStringLiteral("host")
                                  + (wine ? QStringLiteral("\\data") : QStringLiteral("/data"))));
        QVERIFY(r.fields.value(QStringLiteral("exe")).contains(QStringLiteral("Квартира host")));
        QCOMPARE(r.fields.value(QStringLiteral("theme")), wine ? QStringLiteral("1") : QStringLiteral("0"));
    }

    void invalidUtf8ArgumentArrivesEmpty()
    {
        // Only the Linux host sees raw bytes; on Windows the command line is UTF-16.
        const Result r = run(native(), Library::Stub, {QString::fromLatin1("a"), QString::fromLatin1("ok")});
        QCOMPARE(r.args, (QStringList{"a", "ok"}));
        QProcess p;
        QTemporaryDir dir;
        QDir().mkpath(dir.path() + QStringLiteral("/data"));
        QFile::copy(built(buildpaths::hostNative), dir.path() + QStringLiteral("/Quorvel"));
        QFile::setPermissions(dir.path() + QStringLiteral("/Quorvel"),
                              QFile::permissions(built(buildpaths::hostNative)));
        QFile::copy(built(buildpaths::stubNative), dir.path() + QStringLiteral("/data/app.so"));
        // A shell passes the bytes through untouched, which QProcess (UTF-16 arguments) cannot.
        const QString out = dir.path() + QStringLiteral("/out.txt");
        // printf turns the octal escapes into the bytes FF and FE, which never occur in valid
        // UTF-8. The double quotes keep them a single argument between "one" and "three".
        p.start(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("QUORVEL_STUB_OUT='%1' '%2/Quorvel' one \"$(printf '\\377\\376')\" three")
                         .arg(out, dir.path())});
        QVERIFY(p.waitForFinished(testwait::ceiling(30000)));
        QCOMPARE(p.exitCode(), 0);
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(text.contains("argc 3"));
        // The hex spells "one" and "three". The empty line between them shows that the undecodable
        // argument is emptied but not dropped, so those after it don't shift.
        QVERIFY(text.contains("arg 6f6e65\narg \narg 7468726565"));
    }

    // Runs a separate Windows test program under wine and wants both a zero exit code and its
    // summary line; its whole output is shown if either is wrong.
    void windowsUnits()
    {
        if (!_wineSkip.isEmpty())
            QSKIP(qPrintable(_wineSkip));
        QProcess p;
        p.setProcessEnvironment(wineEnv());
        p.start(built(buildpaths::wine), {built(buildpaths::unitsWin)});
        QVERIFY(p.waitForFinished(testwait::ceiling(120000)));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(p.exitCode() == 0, qPrintable(out));
        QVERIFY2(out.contains(QStringLiteral(" passed, 0 failed")), qPrintable(out));
    }

    // Reads the resources straight from the host's file without starting it, so it needs wrestool
    // but not a working wine prefix.
    void windowsResources()
    {
        const QString wrestool = QStandardPaths::findExecutable(QStringLiteral("wrestool"));
        if (built(buildpaths::hostWin).isEmpty() || wrestool.isEmpty())
            QSKIP("mingw-w64 or icoutils not installed");
        QProcess list;
        list.start(wrestool, {QStringLiteral("-l"), built(buildpaths::hostWin)});
        QVERIFY(list.waitForFinished(testwait::ceiling(30000)));
        const QString table = QString::fromUtf8(list.readAllStandardOutput());
        // The bracket and the trailing space keep the group_icon entry out of the count.
        QCOMPARE(table.count(QStringLiteral("[type=icon ")), 9);
        QVERIFY(table.contains(QStringLiteral("--name=101 --language=1033 [type=group_icon")));
        QVERIFY(table.contains(QStringLiteral("[type=version")));
        QProcess manifest;
        // 24 is the resource type of a manifest, and 16 below that of the version block.
        manifest.start(wrestool,
                       {QStringLiteral("-x"), QStringLiteral("--raw"), QStringLiteral("-t"), QStringLiteral("24"),
                        built(buildpaths::hostWin)});
        QVERIFY(manifest.waitForFinished(testwait::ceiling(30000)));
        const QByteArray xml = manifest.readAllStandardOutput();
        QVERIFY(xml.contains("PerMonitorV2"));
        QVERIFY(xml.contains("level=\"asInvoker\""));
        QVERIFY(xml.contains("{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"));
        QProcess version;
        version.start(wrestool,
                      {QStringLiteral("-x"), QStringLiteral("--raw"), QStringLiteral("-t"), QStringLiteral("16"),
                       built(buildpaths::hostWin)});
        QVERIFY(version.waitForFinished(testwait::ceiling(30000)));
        const QByteArray block = version.readAllStandardOutput();
        // The string table is UTF-16: look for "Quorvel.exe" spelled that way.
        QVERIFY(block.contains(QByteArray::fromRawData("Q\0u\0o\0r\0v\0e\0l\0.\0e\0x\0e\0", 22)));
        // "1.0.0" in UTF-16, five characters in ten bytes. The zeros are written \x30 because a
        // plain 0 after \0 would be read as part of the octal escape. The length is given since
        // the text holds null bytes.
        QVERIFY(block.contains(QByteArray::fromRawData("1\0.\0\x30\0.\0\x30\0", 10)));
    }
};

// The guiless main creates a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestHost)
#include "tst_host.moc"
