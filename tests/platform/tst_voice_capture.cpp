// The recorder on a real audio input: a private PulseAudio server whose only source hears
// what the test plays into a null sink. Skipped where PulseAudio is not installed.
#include "../task_wait.h"
#include "platform/audio_recorder.h"

#include "m4a_probe.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMediaDevices>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <numbers>

namespace {

// The private server's folder; fixed before anything of Qt Multimedia looks for a server.
QTemporaryDir &runtimeDir()
{
    static QTemporaryDir dir;
    return dir;
}

QByteArray tone(double seconds, double amplitude)
{
    const int n = int(seconds * 44100);
    QByteArray pcm(n * 2, Qt::Uninitialized);
    for (int i = 0; i < n; ++i) {
        const qint16 s = qint16(std::lround(amplitude * std::sin(2 * std::numbers::pi * 440 * i / 44100.0)));
        memcpy(pcm.data() + i * 2, &s, 2);
    }
    return pcm;
}

} // namespace

class TstVoiceCapture : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void recordsWhatTheInputHears();

private:
    bool pactl(const QStringList &args)
    {
        QProcess p;
        p.setProcessEnvironment(_env);
        p.start(_pactl, args);
        return p.waitForFinished(testwait::ceiling(10000)) && p.exitCode() == 0;
    }

    QString _pactl;
    QProcessEnvironment _env;
    QProcess _server;
    QProcess _player;
    QProcess _listener;
};

void TstVoiceCapture::initTestCase()
{
    const QString server = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    _pactl = QStandardPaths::findExecutable(QStringLiteral("pactl"));
    if (server.isEmpty() || _pactl.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("pacat")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("parec")).isEmpty())
        QSKIP("PulseAudio is not installed");
    _env = QProcessEnvironment::systemEnvironment();
    const QString dir = runtimeDir().path();
    // The server keeps its cookie and state in the private folder, not the user's home.
    for (const char *name : {"XDG_RUNTIME_DIR", "HOME", "XDG_CONFIG_HOME"})
        _env.insert(QString::fromLatin1(name), dir);
    _server.setProcessEnvironment(_env);
    _server.setProcessChannelMode(QProcess::MergedChannels);
    _server.start(server,
                  {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                   QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"), QStringLiteral("-L"),
                   QStringLiteral("module-native-protocol-unix auth-anonymous=1"), QStringLiteral("-L"),
                   QStringLiteral("module-null-sink sink_name=vsink")});
    if (!_server.waitForStarted(testwait::ceiling(5000)))
        QSKIP("PulseAudio did not start");
    const QString socket = dir + QStringLiteral("/pulse/native");
    if (!testwait::until([&] { return QFileInfo::exists(socket); }, 10000))
        QSKIP(qPrintable(QStringLiteral("PulseAudio did not come up: ") + QString::fromLocal8Bit(_server.readAll())));
    // The monitor of a sink is no input to Qt; a source remapped from it is.
    QVERIFY(pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                   QStringLiteral("master=vsink.monitor"), QStringLiteral("source_name=vmic")}));
    QVERIFY(pactl({QStringLiteral("set-default-source"), QStringLiteral("vmic")}));
    // A null sink starts with a latency of seconds: the first stream that records from it
    // waits that long for data. A listener kept open meanwhile sets a short one for all.
    _listener.setProcessEnvironment(_env);
    _listener.start(QStringLiteral("parec"),
                    {QStringLiteral("--device=vmic"), QStringLiteral("--latency-msec=20"), QStringLiteral("--raw")});
    QVERIFY(_listener.waitForStarted(testwait::ceiling(5000)));
    QVERIFY(testwait::until([&] { return _listener.readAll().size() > 0; }, 10000));
    connect(&_listener, &QProcess::readyRead, this, [this] { _listener.readAll(); });
}

void TstVoiceCapture::cleanupTestCase()
{
    for (QProcess *p : {&_player, &_listener, &_server}) {
        if (p->state() != QProcess::NotRunning) {
            p->terminate();
            if (!p->waitForFinished(3000))
                p->kill();
            p->waitForFinished(3000);
        }
    }
}

void TstVoiceCapture::recordsWhatTheInputHears()
{
    QTRY_VERIFY_WITH_TIMEOUT(!QMediaDevices::defaultAudioInput().isNull(), 5000);

    // A tone of amplitude 8000 (-12.25 dBFS) into the sink for longer than the recording.
    _player.setProcessEnvironment(_env);
    _player.start(QStringLiteral("pacat"),
                  {QStringLiteral("--playback"), QStringLiteral("--device=vsink"), QStringLiteral("--format=s16le"),
                   QStringLiteral("--rate=44100"), QStringLiteral("--channels=1"), QStringLiteral("--raw"),
                   QStringLiteral("--latency-msec=20")});
    QVERIFY(_player.waitForStarted(testwait::ceiling(5000)));
    _player.write(tone(6.0, 8000));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("heard.m4a"));
    VoiceRecorder rec;
    QSignalSpy levels(&rec, &AudioRecorder::level);
    testwait::finish(rec.start(path, {}));
    QElapsedTimer span;
    span.start();
    // Real input runs on the clock: a span of it has to pass, and the file holds that span.
    QTest::qWait(1500);
    QVERIFY(testwait::until([&] { return levels.size() >= 10; }));
    const double recordedS = span.elapsed() / 1000.0;
    const std::optional<QString> done = testwait::finish(rec.stop());
    QCOMPARE(done, std::optional<QString>(path));

    double loudest = -1000;
    for (const auto &l : levels)
        loudest = std::max(loudest, l.first().toDouble());
    QVERIFY2(levels.size() >= 10, qPrintable(QString::number(levels.size())));
    QVERIFY2(loudest > -15 && loudest < -9, qPrintable(QString::number(loudest)));
    const M4aProbe p = probeM4a(path);
    QCOMPARE(p.profile, FF_PROFILE_AAC_LOW);
    QCOMPARE(p.channels, 1);
    QCOMPARE(p.sampleRate, 44100);
    QVERIFY2(qAbs(p.durationS - recordedS) < 0.3, qPrintable(QString::number(p.durationS)));
    QVERIFY2(p.decodedRms > 0.05, qPrintable(QString::number(p.decodedRms)));
}

int main(int argc, char **argv)
{
    // Qt Multimedia finds its sound server here, and only here.
    qputenv("XDG_RUNTIME_DIR", runtimeDir().path().toLocal8Bit());
    qputenv("PULSE_SERVER", ("unix:" + runtimeDir().path() + QStringLiteral("/pulse/native")).toLocal8Bit());
    QCoreApplication app(argc, argv);
    TstVoiceCapture test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_voice_capture.moc"
