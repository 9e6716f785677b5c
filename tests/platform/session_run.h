#pragma once
// Tests that need an environment of their own from the first moment of the process (a
// display with a tray, a private session bus) run this executable again inside it.
// The outer run is one case; every other case runs only in the inner process, which the
// environment variable `marker` set to "1" tells apart.
#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

namespace session_run {

inline bool inside(const char *marker) { return qEnvironmentVariable(marker) == QLatin1String("1"); }

// Call from init(): outside, only the outer case runs.
inline bool outsideOnly(const char *marker, const char *outerCase)
{
    return !inside(marker) && QString::fromLatin1(QTest::currentTestFunction()) != QLatin1String(outerCase);
}

struct Result {
    bool finished = false;
    bool passed = false; // ended normally with exit code 0
    QByteArray output;
};

// Runs `program` with `arguments` (this executable somewhere among them) in `env` with
// the marker set, and reports the inner run's PASS, SKIP and Totals lines.
inline Result run(const char *marker, const QString &program, const QStringList &arguments, QProcessEnvironment env)
{
    env.insert(QString::fromLatin1(marker), QStringLiteral("1"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Result result;
    result.finished
            = process.waitForStarted(testwait::ceiling(10000)) && process.waitForFinished(testwait::ceiling(120000));
    result.output = process.readAll();
    if (!result.finished) {
        process.kill();
        process.waitForFinished(testwait::ceiling(5000));
        return result;
    }
    result.passed = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    for (const QByteArray &line : result.output.split('\n'))
        if (line.startsWith("PASS") || line.startsWith("SKIP") || line.startsWith("Totals"))
            qInfo("session: %s", line.constData());
    return result;
}

} // namespace session_run
