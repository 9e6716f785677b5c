// The recording row: its parts by name and place, the time and the bars following the
// recording, the buttons ending it, the texts in both languages, and a picture of it.
#include "../../task_wait.h"
#include "ui/screens/conversation/voice_recording_row.h"

#include "core/format.h"
#include "ui/screens/conversation/voice_recording.h"
#include "ui/widgets/timings.h"

#include "../gallery.h"
#include "voice_rig.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

using namespace voice_recording;

// Puts the recording row on a rig with a fake recorder and clock, then checks it from outside: by
// the geometry and tooltips of its named parts, by the text and bars it reports, and by clicks on
// its buttons. Ticks and levels go into the recording, and the row is expected to follow its
// changes without being told directly. In each test the rig is declared before the row, so the
// recording outlives the widget that points to it. Animations stay off except while the blinking
// dot is created.
class TstVoiceRecordingRow : public QObject {
    Q_OBJECT

    template<typename T>
    static T *part(QWidget &row, const char *name)
    {
        // A part that is missing or of another type ends the run with its name, so callers can use
        // the result without a null check.
        auto *w = row.findChild<T *>(QString::fromLatin1(name));
        if (!w)
            qFatal("no %s", name);
        return w;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // One fixed font keeps text widths, and so the positions after the time, from following
        // the system's settings.
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));
        common::setAnimationsEnabled(false);
    }
    // Set again before each test, because russianTexts leaves the language switched.
    void init() { L::setLanguage(QStringLiteral("en")); }

    void layoutFollowsTheSizes()
    {
        VoiceRig rig;
        VoiceRecordingRow row(rig.recording.get());
        row.resize(520, row.sizeHint().height());
        row.show();
        // The geometries below are final only after the shown window has been laid out.
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QCOMPARE(row.height(), 46);
        const QRect discard = part<QWidget>(row, "voiceDiscard")->geometry();
        const QRect send = part<QWidget>(row, "voiceSend")->geometry();
        const QRect dot = part<QWidget>(row, "voiceBlink")->geometry();
        const QRect time = part<QWidget>(row, "voiceTime")->geometry();
        const QRect bars = part<QWidget>(row, "voiceLevels")->geometry();
        QCOMPARE(discard, QRect(0, 0, 46, 46));
        QCOMPARE(send, QRect(520 - 46, 0, 46, 46));
        // Area from 46 + 8; the dot 14 px in, the time 9 px after it, the bars 12 px after
        // that up to 14 px before the area's end, 7 px before send.
        QCOMPARE(dot.size(), QSize(9, 9));
        QCOMPARE(dot.left(), 46 + 8 + 14);
        // A 9 px dot cannot sit exactly in the middle of 46 px: with its top at 18 the centre is
        // 22.5, hence the half pixel allowed.
        QVERIFY(qAbs((dot.top() + dot.bottom() + 1) / 2.0 - 23) <= 0.5);
        // QRect::right() is the last pixel inside, so 1 is added to get the edge.
        QCOMPARE(time.left(), dot.right() + 1 + 9);
        QCOMPARE(bars.left(), time.right() + 1 + 12);
        QCOMPARE(bars.right() + 1, 520 - 46 - 7 - 14);
        QCOMPARE(part<QWidget>(row, "voiceDiscard")->toolTip(), QStringLiteral("Discard"));
        QCOMPARE(part<QWidget>(row, "voiceSend")->toolTip(), QStringLiteral("Send"));
    }

    void showsTheTimeAndTheNewestBars()
    {
        VoiceRig rig;
        VoiceRecordingRow row(rig.recording.get());
        row.resize(520, 46);
        row.show();
        testwait::finish(rig.recording->startRecording());
        QCOMPARE(row.timeText(), QStringLiteral("0:00"));
        rig.ticks(7);
        // 7 * 200 = 1400 ms, rounded down to whole seconds. With 300 more ticks it is 61400 ms,
        // shown as 1:01.
        QCOMPARE(row.timeText(), QStringLiteral("0:01"));
        rig.ticks(300);
        QCOMPARE(row.timeText(), QStringLiteral("1:01"));

        // 45 reports: the 5 oldest are off the row; -50 and below give 4 px, 0 and above 26.
        for (int i = 0; i < 45; ++i)
            rig.recorder->emitLevel(i < 5 ? 0.0 : (i % 2 ? -std::numeric_limits<double>::infinity() : 3.0));
        const QList<QRectF> bars = row.bars()->barRects();
        QCOMPARE(bars.size(), 40);
        const int w = row.bars()->width();
        // The bars are laid out from the right, so the newest keeps its place at the end while
        // older ones move left in steps of 5 px.
        QCOMPARE(bars.last().right(), w - 1.0);
        QCOMPARE(bars.last().width(), 3.0);
        QCOMPARE(bars.at(1).left() - bars.at(0).left(), 5.0);
        // The five dropped reports were at full level, so a row that kept the oldest would show 26
        // here.
        QCOMPARE(bars.first().height(), 4.0); // report 5: silence
        QCOMPARE(bars.at(1).height(), 26.0);
        for (const QRectF &b : bars)
            QCOMPARE(b.center().y(), row.bars()->height() / 2.0);
    }

    void buttonsSendAndDiscard()
    {
        VoiceRig rig;
        VoiceRecordingRow row(rig.recording.get());
        row.resize(520, 46);
        row.show();
        testwait::finish(rig.recording->startRecording());
        // 800 ms, the shortest time that is sent.
        rig.ticks(4);
        QTest::mouseClick(part<QWidget>(row, "voiceSend"), Qt::LeftButton);
        // The click only starts the sending, so the result is awaited.
        QTRY_COMPARE(rig.sent.size(), 1);
        QVERIFY(!rig.recording->recording());

        testwait::finish(rig.recording->startRecording());
        rig.ticks(4);
        QTest::mouseClick(part<QWidget>(row, "voiceDiscard"), Qt::LeftButton);
        // Until the discard has run, the last notice is the "voice" of this second recording.
        QTRY_COMPARE(rig.typing.last(), QStringLiteral("cancel"));
        QCOMPARE(rig.sent.size(), 1);
        // The row starts from zero for the next note.
        testwait::finish(rig.recording->startRecording());
        QCOMPARE(row.timeText(), QStringLiteral("0:00"));
        QVERIFY(row.bars()->barRects().isEmpty());
    }

    void russianTexts()
    {
        // Switched before the row is built, so that its tooltips are created in Russian.
        L::setLanguage(QStringLiteral("ru"));
        VoiceRig rig;
        VoiceRecordingRow row(rig.recording.get());
        QCOMPARE(part<QWidget>(row, "voiceDiscard")->toolTip(), QStringLiteral("Удалить запись"));
        QCOMPARE(part<QWidget>(row, "voiceSend")->toolTip(), QStringLiteral("Отправить"));
        QCOMPARE(tooShortText(), QStringLiteral("Запись слишком короткая"));
        QCOMPARE(startFailedText(), QStringLiteral("Не удалось начать запись"));
        QCOMPARE(permissionText(),
                 QStringLiteral("Разрешите доступ к микрофону, чтобы записывать голосовые сообщения"));
    }

    void dotBlinks()
    {
        common::setAnimationsEnabled(true);
        Blink blink;
        // Back off before the first check, since a failed check leaves the function and would keep
        // animations on for the tests after it. The dot already created must go on blinking.
        common::setAnimationsEnabled(false);
        QVERIFY(blink.running());
        // Up from 0.25 to full, then down again: 700 ms each way.
        bool peaked = false, fell = false, inRange = true;
        const bool blinked = testwait::until([&] {
            const qreal o = blink.opacity();
            inRange = inRange && o >= kBlinkLow - 1e-9 && o <= 1.0;
            peaked = peaked || o > 0.9;
            // Counts only after the peak, because the dot also passes the low values on its way
            // up.
            fell = peaked && o < 0.6;
            return fell || !inRange;
        });
        // Checked first: leaving the range ends the wait early, and this tells it apart from a dot
        // that never fell.
        QVERIFY(inRange);
        QVERIFY(fell && blinked);
    }

    void picture()
    {
        VoiceRig rig;
        QWidget frame;
        QPalette pal = frame.palette();
        pal.setColor(QPalette::Window, Qt::white);
        frame.setPalette(pal);
        frame.setAutoFillBackground(true);
        frame.resize(560, 60);
        // Owned by the frame, which is destroyed before the rig, so the row never outlives its
        // recording.
        auto *row = new VoiceRecordingRow(rig.recording.get(), &frame);
        row->setGeometry(8, 7, 544, 46);
        frame.show();
        testwait::finish(rig.recording->startRecording());
        // 63 * 200 = 12600 ms, so the picture shows 0:12.
        rig.ticks(63);
        // The levels swing between -45 and -5, inside the range where bar heights vary, and 60 of
        // them fill the row's 40 bars.
        for (int i = 0; i < 60; ++i)
            rig.recorder->emitLevel(-45 + 40 * std::abs(std::sin(i / 4.0)));
        QVERIFY(frame.grab().save(galleryDir() + QStringLiteral("/voice_recording_row.png")));
    }
};

QTEST_MAIN(TstVoiceRecordingRow)
#include "tst_voice_recording_row.moc"
// The fakes of the rig are QObjects too.
#include "moc_voice_rig.cpp"
