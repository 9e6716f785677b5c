// A voice note from end to end against the local test server: recorded in the composer
// through the real encoder from a generated input, sent with its reply target, wave and
// duration while peers see "voice", and played on the other side's voice row. Discarding
// and leaving the chat while recording tell the peers "cancel" and leave no file.
#include "../gallery.h"
#include "composer_rig.h"

#include "platform/audio_recorder.h"
#include "ui/screens/conversation/voice_recording.h"
#include "ui/widgets/file_access.h"
#include "ui/widgets/voice_player.h"
#include "ui/widgets/voice_tile.h"

#include <QDir>
#include <QFileInfo>
#include <QTest>

#include <cmath>
#include <numbers>

namespace {

// A microphone that hears a steady 440 Hz tone of amplitude 8000 (-12.25 dBFS).
class ToneCapture : public AudioCapture {
    Q_OBJECT
public:
    ToneCapture()
    {
        connect(&_timer, &QTimer::timeout, this, [this] {
            QByteArray pcm(kChunk * 2, Qt::Uninitialized);
            for (int i = 0; i < kChunk; ++i, ++_n) {
                const qint16 s = qint16(std::lround(8000 * std::sin(2 * std::numbers::pi * 440 * _n / 44100.0)));
                memcpy(pcm.data() + i * 2, &s, 2);
            }
            Q_EMIT data(pcm);
        });
    }
    voice::PcmFormat start(int, int) override
    {
        _timer.start(40);
        return {};
    }
    void stop() override { _timer.stop(); }

private:
    static constexpr int kChunk = 1764; // 40 ms
    QTimer _timer;
    qint64 _n = 0;
};

QStringList outgoingFiles(QClient *c)
{
    return QDir(c->dataDir() + QStringLiteral("/outgoing")).entryList(QDir::Files);
}

} // namespace

class TstVoiceNote : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { fixUiForTests(); }
    void init()
    {
        r = std::make_unique<ComposerRig>();
        QVERIFY(r->ready);
        connect(&r->server, &testserver::TestServer::frameReceived, this, [this](qint64 user, const QJsonObject &f) {
            if (user == r->me() && f.value(QStringLiteral("t")).toString() == QLatin1String("typing"))
                actions.append(f.value(QStringLiteral("action")).toString());
        });
    }
    void cleanup()
    {
        r.reset();
        actions.clear();
    }

    void recordedNoteReachesThePeerAndPlays();
    void discardAndLeavingTellThePeer();

private:
    Composer *makeComposer()
    {
        Composer *c = r->make();
        c->setRecorderFactory([] { return std::make_unique<VoiceRecorder>(std::make_unique<ToneCapture>()); });
        return c;
    }
    QWidget *part(const char *name) const { return r->composer->findChild<QWidget *>(QString::fromLatin1(name)); }

    std::unique_ptr<ComposerRig> r;
    QStringList actions;
};

void TstVoiceNote::recordedNoteReachesThePeerAndPlays()
{
    Composer *c = makeComposer();
    const MessagePtr hello = r->ctl->messages().last();
    r->ctl->setReply(hello);
    QCOMPARE(c->actionKind(), QStringLiteral("mic"));
    QTest::mouseClick(part("qvComposerAction"), Qt::LeftButton);

    // The recording row takes the input row's place; the reply bar stays.
    QTRY_VERIFY(c->state().recording);
    QVERIFY(part("voiceRecordingRow")->isVisible());
    QVERIFY(!part("qvComposerInputRow")->isVisible());
    QVERIFY(part("qvComposerBar")->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(actions, QStringList{QStringLiteral("voice")}, 5000);

    // About a second and a half of tone, with its level in the bars.
    VoiceRecording *rec = c->voiceRecording();
    QTRY_VERIFY_WITH_TIMEOUT(rec->elapsedMs() >= 1400, 10000);
    QVERIFY(!rec->levels().isEmpty());
    QVERIFY(std::any_of(rec->levels().begin(), rec->levels().end(), [](double l) { return qAbs(l + 12.25) < 0.1; }));
    QVERIFY(c->grab().save(galleryDir() + QStringLiteral("/composer_recording.png")));
    QTest::mouseClick(part("voiceSend"), Qt::LeftButton);
    QTRY_VERIFY(!c->state().recording);
    const int elapsed = rec->elapsedMs();
    QTRY_VERIFY(part("qvComposerInputRow")->isVisible());
    QVERIFY(!r->ctl->replyTo());

    // On the server: one voice message answering "hello".
    QJsonObject sent;
    QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QList<QJsonObject> all = r->serverMessages();
                if (all.isEmpty() || all.last().value(QStringLiteral("type")).toString() != QLatin1String("voice"))
                    return false;
                sent = all.last();
                return true;
            }(),
            10000);
    const QJsonObject media = sent.value(QStringLiteral("media")).toArray().first().toObject();
    QCOMPARE(media.value(QStringLiteral("kind")).toString(), QStringLiteral("voice"));
    QCOMPARE(media.value(QStringLiteral("name")).toString(), QStringLiteral("voice.m4a"));
    QCOMPARE(media.value(QStringLiteral("mime")).toString(), QStringLiteral("audio/mp4"));
    QCOMPARE(media.value(QStringLiteral("dur")).toDouble(), elapsed / 1000.0);
    QCOMPARE(QByteArray::fromBase64(media.value(QStringLiteral("wave")).toString().toLatin1()).size(), 48);
    QCOMPARE(sent.value(QStringLiteral("text")).toString(), QString());
    QCOMPARE(sent.value(QStringLiteral("reply_to")).toObject().value(QStringLiteral("id")).toInteger(), hello->id);
    const QByteArray file = r->server.fileBytes(media.value(QStringLiteral("file_id")).toString());
    QVERIFY(file.size() >= 200);
    QCOMPARE(file.mid(4, 4), QByteArray("ftyp"));
    // Sending sends no further typing action: none can be awaited, so a span longer than
    // the action's repeat (the client's typing throttle) passes.
    QTest::qWait(300);
    QCOMPARE(actions, QStringList{QStringLiteral("voice")});

    // The other side: Anna's own device receives it and plays it on its voice row.
    ClientRig anna(&r->server);
    anna.device.ident.deviceId = r->server.addDevice(r->peer, QStringLiteral("anna's")).deviceId;
    QClient *peer = anna.startOnline();
    QVERIFY(peer);
    auto ctl = peer->controller(r->chatId);
    ctl->open();
    MessagePtr note;
    QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const MessagePtr &m : ctl->messages())
                    if (m->type == MessageType::voice)
                        note = m;
                return bool(note);
            }(),
            10000);
    UiContext ui;
    ui.client = peer;
    ui.files = peer->files();
    VoicePlayer player;
    auto *tile = new VoiceTile(ui, note, note->media.first(), false, 0, media_tiles::defaultFileServices(ui, r->home),
                               &player, {}, r->home);
    r->home->layout()->addWidget(tile);
    tile->show();
    // The wave drawn is the one recorded: a steady tone gives the same bar all along.
    const QByteArray wave = QByteArray::fromBase64(note->media.first().wave.toLatin1());
    QList<int> expected;
    for (char b : wave)
        expected.append(quint8(b));
    QCOMPARE(tile->samples(), expected);
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->buttonRect().center().toPoint());
    QTRY_VERIFY_WITH_TIMEOUT(player.playing() && player.duration() > 0, 10000);
    QVERIFY2(qAbs(player.duration() - elapsed) < 400, qPrintable(QString::number(player.duration())));
    QVERIFY(tile->isCurrent());
    player.stop();
}

void TstVoiceNote::discardAndLeavingTellThePeer()
{
    Composer *c = makeComposer();
    QTest::mouseClick(part("qvComposerAction"), Qt::LeftButton);
    QTRY_VERIFY(c->state().recording);
    QTRY_VERIFY_WITH_TIMEOUT(c->voiceRecording()->elapsedMs() >= 400, 5000);
    QCOMPARE(outgoingFiles(r->client()).size(), 1);
    QTest::mouseClick(part("voiceDiscard"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(actions, (QStringList{QStringLiteral("voice"), QStringLiteral("cancel")}), 5000);
    QTRY_VERIFY(outgoingFiles(r->client()).isEmpty());
    QTRY_VERIFY(part("qvComposerInputRow")->isVisible());

    // Leaving the chat while recording: the composer goes, the file with it.
    actions.clear();
    QTest::mouseClick(part("qvComposerAction"), Qt::LeftButton);
    QTRY_VERIFY(c->state().recording);
    QTRY_COMPARE_WITH_TIMEOUT(actions, QStringList{QStringLiteral("voice")}, 5000);
    delete r->composer;
    QTRY_COMPARE_WITH_TIMEOUT(actions, (QStringList{QStringLiteral("voice"), QStringLiteral("cancel")}), 5000);
    QTRY_VERIFY(outgoingFiles(r->client()).isEmpty());
    QVERIFY(r->serverMessages().size() == 1); // only "hello"
}

QTEST_MAIN(TstVoiceNote)
#include "tst_voice_note.moc"
