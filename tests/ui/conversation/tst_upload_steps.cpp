// The tiles of a message being uploaded redraw on every upload step of their chat's window.
#include "composer_rig.h"

#include "ui/widgets/file_access.h"

class TstUploadSteps : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { fixUiForTests(); }
    void stepsReachTheTile()
    {
        ComposerRig rig;
        QVERIFY(rig.ready);
        auto pending = std::make_shared<Message>();
        pending->chatId = rig.chatId;
        pending->state = SendState::sending;
        QObject tile;
        int refreshed = 0;
        media_tiles::onUploadSteps(rig.context, pending, &tile, [&] { ++refreshed; });
        rig.ctl->onUploadProgress(pending);
        QCOMPARE(refreshed, 1);
        rig.ctl->onUploadProgress(pending);
        QCOMPARE(refreshed, 2);
    }
};

QTEST_MAIN(TstUploadSteps)
#include "tst_upload_steps.moc"
