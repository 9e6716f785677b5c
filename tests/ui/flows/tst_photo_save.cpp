// An editor's "Done" against the photos still on their way, as a run of events and the
// steps the editor is told to take.
#include "ui/screens/flows/photo_save.h"

#include <QTest>

using flows::PhotoSave;
using Step = PhotoSave::Step;

namespace {

// Events: "p" a photo chosen, "d" Done, "D" Done with a save already running, "y" a
// photo that came with its id, "n" one that did not come. Steps: "-" none, "s" send,
// "w" wait, "x" stop; a photo chosen answers nothing.
QString run(const QString &events, PhotoSave &save)
{
    QString steps;
    for (QChar e : events) {
        Step step = Step::none;
        switch (e.toLatin1()) {
        case 'p':
            save.photoChosen();
            continue;
        case 'd':
            step = save.done(false);
            break;
        case 'D':
            step = save.done(true);
            break;
        case 'y':
            step = save.photoCame(true);
            break;
        case 'n':
            step = save.photoCame(false);
            break;
        default:
            Q_ASSERT(false);
        }
        steps += step == Step::send ? u's' : step == Step::wait ? u'w' : step == Step::stop ? u'x' : u'-';
    }
    return steps;
}

} // namespace

class TstPhotoSave : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void steps_data()
    {
        QTest::addColumn<QString>("events");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("onTheWay");
        QTest::newRow("no photo: sent at once") << "d"
                                                << "s" << false;
        QTest::newRow("photo already here: sent at once") << "pyd"
                                                          << "-s" << false;
        QTest::newRow("photo on its way: waits, then sends") << "pdy"
                                                             << "ws" << false;
        QTest::newRow("photo that fails: the wait ends, nothing sent") << "pdn"
                                                                       << "wx" << false;
        QTest::newRow("after a failed photo Done sends again") << "pdnd"
                                                               << "wxs" << false;
        QTest::newRow("second Done while waiting does nothing") << "pddy"
                                                                << "w-s" << false;
        QTest::newRow("Done while a save runs does nothing") << "D"
                                                             << "-" << false;
        QTest::newRow("two photos: sends after the last") << "ppdyy"
                                                          << "w-s" << false;
        QTest::newRow("two photos, the first fails: the last decides") << "ppdny"
                                                                       << "w-s" << false;
        QTest::newRow("two photos, the last fails: stops") << "ppdyn"
                                                           << "w-x" << false;
        QTest::newRow("a photo that comes with no save waiting") << "py"
                                                                 << "-" << false;
        QTest::newRow("still on its way") << "ppy"
                                          << "-" << true;
        QTest::newRow("a stray answer does not go below none") << "ypd"
                                                               << "-w" << true;
    }
    void steps()
    {
        QFETCH(QString, events);
        QFETCH(QString, steps);
        QFETCH(bool, onTheWay);
        PhotoSave save;
        QCOMPARE(run(events, save), steps);
        QCOMPARE(save.photoOnTheWay(), onTheWay);
    }
};

QTEST_GUILESS_MAIN(TstPhotoSave)
#include "tst_photo_save.moc"
