// The voice player on real short WAV files through the multimedia backend, and the wave's
// levels and bars.
#include "ui/widgets/voice_player.h"
#include "ui/widgets/waveform.h"

#include "wav_fixture.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Plays two generated WAV files and one broken file through a single-slot player, then checks the
// pure functions that turn a stored wave into levels and bars. The player loads and ends notes
// asynchronously, so the steps after a toggle wait with a timeout instead of reading the state at
// once. Within the first test the order matters: each step starts from the note, position and rate
// the previous one left. The wave tests need no player, and the fallback levels they use depend on
// the seed alone.
class TstVoicePlayer : public QObject {
    Q_OBJECT
    QTemporaryDir _dir;

private Q_SLOTS:
    void playPauseSeekRateAndEnd()
    {
        const QString a = wav_fixture::write(_dir.filePath(QStringLiteral("a.wav")), 1500);
        const QString b = wav_fixture::write(_dir.filePath(QStringLiteral("b.wav")), 600);
        VoicePlayer player;
        QCOMPARE(player.fraction(), 0.0);
        player.seek(0.5); // no duration yet: nothing happens
        QCOMPARE(player.position(), 0);

        // The rate chosen while idle applies to the next note.
        player.cycleRate();
        // The rates form a cycle of three: one step gives 1.5 and two more come back to 1.0.
        QCOMPARE(player.rate(), 1.5);
        player.cycleRate();
        player.cycleRate();
        QCOMPARE(player.rate(), 1.0);

        player.toggle(QStringLiteral("a"), a);
        QVERIFY(player.isCurrent(QStringLiteral("a")));
        // The duration is known only once the backend has loaded the file, so it is awaited
        // together with playing.
        QTRY_VERIFY_WITH_TIMEOUT(player.playing() && player.duration() > 0, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 100, 5000);

        // The current note needs no path: toggling its key pauses or resumes what is already
        // loaded.
        player.toggle(QStringLiteral("a"), {});
        QTRY_VERIFY_WITH_TIMEOUT(!player.playing(), 3000);
        const qint64 paused = player.position();
        QTest::qWait(200); // time passing is the subject: a playing player's position moves on
        QCOMPARE(player.position(), paused);
        player.toggle(QStringLiteral("a"), {});
        QTRY_VERIFY_WITH_TIMEOUT(player.playing(), 3000);
        QVERIFY(player.position() >= paused);

        // A tenth of 1500 ms is 150 ms. The note plays on meanwhile, so the bound of 400 leaves
        // room for the time spent polling.
        player.seek(0.1);
        QTRY_VERIFY_WITH_TIMEOUT(player.position() < 400, 3000);

        player.cycleRate();
        QCOMPARE(player.rate(), 1.5);
        // Another note stops the first and starts from the start, at the shared rate.
        player.toggle(QStringLiteral("b"), b);
        QVERIFY(!player.isCurrent(QStringLiteral("a")));
        QVERIFY(player.isCurrent(QStringLiteral("b")));
        // Read before the event loop runs again, so the position of "a" must already be gone when
        // toggle returns.
        QCOMPARE(player.position(), 0);
        QCOMPARE(player.rate(), 1.5);
        QTRY_VERIFY_WITH_TIMEOUT(player.playing(), 5000);

        // The end unloads the note and shows it at the start.
        QTRY_VERIFY_WITH_TIMEOUT(!player.current(), 5000);
        QVERIFY(!player.playing());
        QCOMPARE(player.position(), 0);
        QCOMPARE(player.fraction(), 0.0);

        // Stopping with nothing loaded must stay silent, or listeners would redraw for no change.
        QSignalSpy spy(&player, &VoicePlayer::changed);
        player.stop();
        QCOMPARE(spy.count(), 0);
    }

    void unplayableFileUnloads()
    {
        VoicePlayer player;
        const QString bad = _dir.filePath(QStringLiteral("bad.wav"));
        QFile f(bad);
        f.open(QIODevice::WriteOnly);
        // Plain text under a .wav name: the failure comes from decoding, not from a missing file,
        // and it must clear the current note just as a normal end does.
        f.write("not audio at all");
        f.close();
        player.toggle(QStringLiteral("x"), bad);
        QTRY_VERIFY_WITH_TIMEOUT(!player.current(), 5000);
        QVERIFY(!player.playing());
    }

    void decode_data()
    {
        QTest::addColumn<QString>("wave");
        QTest::addColumn<qint64>("seed");
        QTest::addColumn<QList<int>>("levels");
        QTest::newRow("8 bytes used as they are")
                << QString::fromLatin1(QByteArray("\x00\x01\x7f\x80\xfe\xff\x10\x20", 8).toBase64()) << qint64(1)
                << QList<int>{0, 1, 127, 128, 254, 255, 16, 32};
        // Both unusable waves must fall back to the same levels as an empty wave with this seed.
        // Their exact values are pinned in generatedLevelsAreFixed.
        const QList<int> seeded = waveform::decode({}, 1700000000);
        QTest::newRow("7 bytes: generated")
                << QString::fromLatin1(QByteArray(7, 'a').toBase64()) << qint64(1700000000) << seeded;
        QTest::newRow("invalid base64: generated") << "%%%not base64" << qint64(1700000000) << seeded;
    }
    void decode()
    {
        QFETCH(QString, wave);
        QFETCH(qint64, seed);
        QFETCH(QList<int>, levels);
        QCOMPARE(waveform::decode(wave, seed), levels);
    }

    void generatedLevelsAreFixed()
    {
        // Golden values: the same on every standard library.
        QCOMPARE(waveform::decode({}, 1700000000), (QList<int>{119, 153, 147, 124, 85, 165, 179, 81, 174, 85,
                                                               82,  171, 72,  111, 76, 132, 123, 70, 104, 60}));
        QCOMPARE(waveform::decode({}, 0).size(), 20);
        for (int v : waveform::decode({}, 42))
            QVERIFY(v >= 60 && v <= 189);
        // Neighbouring seeds have to differ, or notes with close seeds would look alike.
        QVERIFY(waveform::decode({}, 42) != waveform::decode({}, 43));
    }

    void bars()
    {
        // A bar takes 5 px, 3 for itself and 2 for the gap, so 176 px hold 35 of them (175 px). A
        // width of zero still gives one bar.
        QCOMPARE(waveform::barCount(176), 35);
        QCOMPARE(waveform::barCount(0), 1);
        QList<int> twenty;
        for (int i = 0; i < 20; ++i)
            twenty << i * 10;
        // 35 bars over 20 levels: neighbours repeat a level.
        QCOMPARE(waveform::barLevel(twenty, 0, 35), 0);
        QCOMPARE(waveform::barLevel(twenty, 1, 35), 0);
        // Bar 2 of 35 falls on level 2 * 20 / 35 = 1.14, rounded down to 1, whose value is 10. Bar
        // 1 falls on 0.57 and so repeats level 0.
        QCOMPARE(waveform::barLevel(twenty, 2, 35), 10);
        QCOMPARE(waveform::barLevel(twenty, 34, 35), 190);
        QList<int> fortyEight;
        for (int i = 0; i < 48; ++i)
            fortyEight << i;
        // 48 levels: the largest of one or two.
        QCOMPARE(waveform::barLevel(fortyEight, 0, 35), 0);
        QCOMPARE(waveform::barLevel(fortyEight, 1, 35), 1);
        // Bar 2 covers the levels from 2 * 48 / 35 = 2.74 up to 3 * 48 / 35 = 4.11, rounded down
        // to 2 and 4 with the end left out: levels 2 and 3, the larger being 3.
        QCOMPARE(waveform::barLevel(fortyEight, 2, 35), 3);
        QCOMPARE(waveform::barLevel(fortyEight, 34, 35), 47);
        // An empty list gives 0 for a bar index that would otherwise lie outside it.
        QCOMPARE(waveform::barLevel({}, 3, 35), 0);
        // Level 0 keeps a visible stub of 3 px, while 255 fills the full 26 px from the top.
        QCOMPARE(waveform::barRect(0, 0).height(), 3.0);
        QCOMPARE(waveform::barRect(2, 255), QRectF(10, 0, 3, 26));
    }
};

QTEST_MAIN(TstVoicePlayer)
#include "tst_voice_player.moc"
