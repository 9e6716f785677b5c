// The voice row: its key, loading and cancelling a note, and two rows of one note
// sharing the player's state.
#include "ui/widgets/voice_tile.h"

#include "core/errors.h"
#include "core/format.h"
#include "ui/theme.h"
#include "ui/widgets/media_tiles.h"
#include "ui/widgets/timings.h"
#include "ui/widgets/voice_player.h"
#include "ui/widgets/waveform.h"

#include "toast_rig.h"
#include "wav_fixture.h"

#include <QApplication>
#include <QCoroSignal>
#include <QTemporaryDir>
#include <QMouseEvent>
#include <QTest>

using namespace media_tiles;

namespace {

// Holds a load open for as long as the test needs: the cache answers empty and no transfer is
// reported, so a tile has to await fetch(), which stays suspended until release() fires. cancel()
// is what ends it here, by making that fetch throw.
class PendingFiles : public FileAccess {
    Q_OBJECT
public:
    bool cancelled = false;
    QString path;
    QString cached(const QString &, const QString &) const override { return {}; }
    TransferPtr transferOf(const QString &) const override { return nullptr; }
    QCoro::Task<QString> fetch(QString, QString) override
    {
        co_await qCoro(this, &PendingFiles::release);
        if (cancelled)
            throw CancelledException();
        co_return path;
    }
    void cancel(const QString &) override
    {
        // The flag goes first because the suspended fetch reads it once release() resumes it;
        // emitted earlier, the signal could let the fetch return `path` as if it had finished.
        cancelled = true;
        Q_EMIT release();
    }
Q_SIGNALS:
    void release();
};

// Leaves localPath unset, so a tile given this media alone has no file on disk. An empty id gives
// a note that only its message can identify.
Media voice(const char *fileId, double dur = 0)
{
    Media m;
    m.kind = MediaKind::voice;
    m.fileId = QString::fromLatin1(fileId);
    m.dur = dur;
    return m;
}

// Stands in for the message row: takes the presses the tile leaves and notes releases.
class RowCatcher : public QWidget {
public:
    // Releases only, so one full click adds one entry.
    QList<Qt::MouseButton> released;

protected:
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override { released.append(e->button()); }
};

} // namespace

class TstVoiceTile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
        // The expected toast text below is English.
        L::setLanguage(QStringLiteral("en"));
        common::setAnimationsEnabled(false);
    }

    void keyAndRate()
    {
        Message m;
        m.clientId = QStringLiteral("c1");
        // The file id wins over the client id; with an empty file id the key falls back to "c1".
        QCOMPARE(voiceKey(m, voice("f9")), QStringLiteral("f9"));
        QCOMPARE(voiceKey(m, voice("")), QStringLiteral("c1"));
        QCOMPARE(rateText(1), QStringLiteral("1×"));
        QCOMPARE(rateText(1.5), QStringLiteral("1.5×"));
        QCOMPARE(rateText(2), QStringLiteral("2×"));
    }

    void sameSecondSameBars()
    {
        auto a = std::make_shared<Message>();
        // The dates are 876 apart, yet both give 1700000000 when divided by 1000. The file ids
        // differ as well, so equal bars mean that neither the last three digits nor the id shapes
        // them.
        a->date = 1700000000123;
        auto b = std::make_shared<Message>();
        b->date = 1700000000999;
        VoicePlayer player;
        VoiceTile ta({}, a, voice("x"), false, 0, {}, &player);
        VoiceTile tb({}, b, voice("y"), false, 0, {}, &player);
        QCOMPARE(ta.samples(), tb.samples());
        QCOMPARE(ta.samples().size(), 20);
        QCOMPARE(ta.wave()->width(), 176);
    }

    void cancelWhileLoading()
    {
        ToastRig rig;
        PendingFiles files;
        FileServices services;
        services.files = &files;
        VoicePlayer player;
        auto message = std::make_shared<Message>();
        message->id = 5;
        auto *tile = new VoiceTile({}, message, voice("f1", 7), false, 0, services, &player, {}, rig.home);
        tile->resize(tile->sizeHint());
        tile->show();
        // Nothing is loaded yet, so the time comes from the 7 in the media itself.
        QCOMPARE(tile->timeText(), QStringLiteral("0:07"));
        QTest::mouseClick(tile, Qt::LeftButton, {}, tile->buttonRect().center().toPoint());
        // Checked without waiting: the click starts the load at once, and the fetch cannot end
        // before release().
        QVERIFY(tile->loading());
        QVERIFY(tile->ring());
        QVERIFY(tile->ring()->spinning());
        QTest::mouseClick(tile->ring(), Qt::LeftButton);
        QVERIFY(files.cancelled);
        // The exception reaches the tile through the coroutine, possibly a turn of the event loop
        // later, hence the retry here and not on the flag above.
        QTRY_VERIFY(!tile->loading());
        QVERIFY(!tile->ring());
        QCOMPARE(rig.toast(), QStringLiteral("Could not load the recording"));
        QVERIFY(!player.current());
    }

    // The wave follows a theme switch with the tile's next paint.
    void waveFollowsTheTheme_data()
    {
        QTest::addColumn<bool>("out");
        QTest::newRow("outgoing") << true;
        QTest::newRow("incoming") << false;
    }
    void waveFollowsTheTheme()
    {
        QFETCH(bool, out);
        VoicePlayer player;
        auto message = std::make_shared<Message>();
        message->id = 3;
        VoiceTile tile({}, message, voice("t1", 2), out, 0, {}, &player);
        tile.resize(tile.sizeHint());
        const QColors light = QColors::light(QColor(0xFF3390EC)), dark = QColors::darkTheme(QColor(0xFF3390EC));
        // Coming back to light at the end catches a wave that keeps the dark colours once it has
        // taken them.
        for (const QColors &c : {light, dark, light}) {
            theme::setPaletteOverride(&tile, c);
            // grab() paints synchronously, so the colours can be compared without running the
            // event loop.
            tile.grab();
            QCOMPARE(tile.wave()->restColor(), voiceColors(c, out).rest);
            QCOMPARE(tile.wave()->playedColor(), voiceColors(c, out).played);
        }
    }

    // A right click on the wave is the message's (its menu), never a seek.
    void rightClickOnTheWaveIsTheRows()
    {
        QTemporaryDir dir;
        VoicePlayer player;
        auto message = std::make_shared<Message>();
        message->id = 4;
        Media note = voice("r1", 1);
        // One second of silence; with a local path the tile can do without the file services,
        // which are empty here.
        note.localPath = wav_fixture::write(dir.filePath(QStringLiteral("r.wav")), 1000, 0);
        RowCatcher row;
        auto *tile = new VoiceTile({}, message, note, false, 0, {}, &player, {}, &row);
        tile->resize(tile->sizeHint());
        row.resize(tile->size());
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QList<double> seeks;
        // Records the seeks so that both clicks below can be told apart by their effect.
        tile->wave()->setOnSeek([&](double f) { seeks.append(f); });
        QTest::mouseClick(tile->wave(), Qt::RightButton, {}, QPoint(100, 10));
        QVERIFY(seeks.isEmpty());
        QCOMPARE(row.released, QList<Qt::MouseButton>{Qt::RightButton});
        // The same handler must hear a left click, otherwise the empty list above would prove
        // nothing. Press and release together count as one seek.
        QTest::mouseClick(tile->wave(), Qt::LeftButton, {}, QPoint(88, 10));
        QCOMPARE(seeks.size(), 1);
    }

    void rowsOfOneNoteShareState()
    {
        QTemporaryDir dir;
        const QString path = wav_fixture::write(dir.filePath(QStringLiteral("n.wav")), 1000, 0);
        VoicePlayer player;
        auto message = std::make_shared<Message>();
        message->id = 8;
        Media note = voice("n1", 1);
        note.localPath = path;
        // These two differ in direction but share the file id "n1", and so the key; the third row
        // has "n2" and must stay unaffected.
        VoiceTile one({}, message, note, true, 0, {}, &player);
        VoiceTile two({}, message, note, false, 0, {}, &player);
        VoiceTile other({}, message, voice("n2", 3), false, 0, {}, &player);
        for (VoiceTile *t : {&one, &two, &other}) {
            t->resize(t->sizeHint());
            t->show();
        }
        QVERIFY(one.rateChipRect().isEmpty());
        QTest::mouseClick(&one, Qt::LeftButton, {}, one.buttonRect().center().toPoint());
        QVERIFY(one.isCurrent() && two.isCurrent() && !other.isCurrent());
        QVERIFY(!two.rateChipRect().isEmpty());
        QVERIFY(other.rateChipRect().isEmpty());
        QCOMPARE(other.timeText(), QStringLiteral("0:03"));

        // The chip on either row steps the shared rate.
        QTest::mouseClick(&two, Qt::LeftButton, {}, two.rateChipRect().center().toPoint());
        // Playback was started from the first row and the chip pressed on the second, so 1.5 shows
        // one step from 1 on common state.
        QCOMPARE(player.rate(), 1.5);
        QTRY_VERIFY_WITH_TIMEOUT(player.duration() > 0, 5000);
        // The note lasts a second and may end between two polls, so a player that has already let
        // go of it passes too.
        QTRY_VERIFY_WITH_TIMEOUT(two.wave()->fraction() > 0 || !player.current(), 5000);
        // A press on a row that is not loaded seeks nothing.
        QTest::mousePress(other.wave(), Qt::LeftButton, {}, QPoint(150, 10));
        // The press at x = 150 lies far to the right, so an accepted seek would leave a fraction
        // well above zero.
        QCOMPARE(other.wave()->fraction(), 0.0);
    }
};

QTEST_MAIN(TstVoiceTile)
#include "tst_voice_tile.moc"
