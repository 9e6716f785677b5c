#pragma once
// A voice recording over a recorder, a timer and a clock that the test drives, with
// everything it asks of the chat written down.

#include "platform/audio_recorder.h"
#include "ui/screens/conversation/voice_recording.h"

#include <QCoro/QCoroSignal>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class FakeRecorder : public AudioRecorder {
    Q_OBJECT
public:
    bool allow = true;
    bool throwOnStart = false;
    bool throwOnStop = false;
    bool gateStart = false;  // start waits for release()
    qint64 fileBytes = 1000; // what stop leaves in the file; -1: no file
    int starts = 0;
    int stops = 0;
    QString path;
    RecordSettings settings;
    QStringList *log = nullptr;

    QCoro::Task<bool> hasPermission() override { co_return allow; }
    QCoro::Task<> start(QString p, RecordSettings s) override
    {
        ++starts;
        if (log)
            log->append(QStringLiteral("record"));
        if (gateStart)
            co_await qCoro(this, &FakeRecorder::release);
        if (throwOnStart) {
            QFile(p).open(QIODevice::WriteOnly); // a half-made file is left behind
            throw RecorderError(QStringLiteral("no audio input"));
        }
        path = p;
        settings = s;
        QFile(p).open(QIODevice::WriteOnly);
    }
    QCoro::Task<std::optional<QString>> stop() override
    {
        ++stops;
        if (path.isEmpty())
            co_return std::nullopt;
        QFile f(path);
        if (fileBytes < 0)
            f.remove();
        else if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray(fileBytes, 'a'));
        if (throwOnStop)
            throw RecorderError(QStringLiteral("stop failed"));
        co_return path;
    }
    void emitLevel(double db) { Q_EMIT level(db); }
    void emitFailed() { Q_EMIT failed(QStringLiteral("input failed")); }

Q_SIGNALS:
    void release();
};

class FakeTicker : public Ticker {
public:
    std::function<void()> tick;
    int interval = 0;
    FakeTicker **slot = nullptr; // cleared when this ticker goes

    ~FakeTicker() override
    {
        if (slot && *slot == this)
            *slot = nullptr;
    }
    void start(int ms, std::function<void()> onTick) override
    {
        interval = ms;
        tick = std::move(onTick);
    }
    void stop() override { tick = nullptr; }
};

struct VoiceRig {
    QTemporaryDir dir;
    QStringList typing;
    QStringList toasts;
    QStringList log; // the order of playback stop and recorder start
    QList<OutgoingMedia> sent;
    qint64 now = 0;
    int files = 0;
    FakeRecorder *recorder = nullptr; // owned by the recording
    FakeTicker *ticker = nullptr;     // the running one, owned by the recording
    std::unique_ptr<VoiceRecording> recording;

    // Settings of the recorder the first start makes.
    std::function<void(FakeRecorder &)> configure;

    VoiceRig() { recording = std::make_unique<VoiceRecording>(services()); }

    VoiceRecording::Services services()
    {
        VoiceRecording::Services s;
        s.makeRecorder = [this] {
            auto r = std::make_unique<FakeRecorder>();
            r->log = &log;
            if (configure)
                configure(*r);
            recorder = r.get();
            return r;
        };
        s.stopPlayback = [this] { log.append(QStringLiteral("stop playback")); };
        s.newVoiceFile
                = [this]() -> QCoro::Task<QString> { co_return dir.filePath(QStringLiteral("%1.m4a").arg(++files)); };
        s.sendTyping = [this](const QString &a) { typing.append(a); };
        s.send = [this](const OutgoingMedia &m) { sent.append(m); };
        s.toast = [this](const QString &t) { toasts.append(t); };
        s.makeTicker = [this] {
            auto t = std::make_unique<FakeTicker>();
            ticker = t.get();
            t->slot = &ticker;
            return t;
        };
        s.now = [this] { return now; };
        return s;
    }

    void ticks(int n)
    {
        for (int i = 0; i < n; ++i)
            if (ticker && ticker->tick)
                ticker->tick();
    }
};
