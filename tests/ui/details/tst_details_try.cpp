// Not a check: a window to use the chat details pages by hand before the details page
// that leads to them exists. Skipped unless QUORVEL_TRY is set; then it starts the local
// test server and a client, fills a group with shared items, and shows a home page whose
// buttons open the shared media page, the editor and the invite link page, with the
// group's photo as the client holds it. It ends when the window is closed.
//   QUORVEL_TRY=1 QT_QPA_PLATFORM=xcb build/tests/tst_details_try
#include "details_rig.h"

#include "ui/widgets/avatar.h"
#include "ui/widgets/filled_button.h"

#include <QVBoxLayout>

class TstDetailsTry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void run();
};

void TstDetailsTry::run()
{
    if (qEnvironmentVariableIsEmpty("QUORVEL_TRY"))
        QSKIP("a window for trying the pages by hand; set QUORVEL_TRY to open it");
    fixUiForTests();
    DetailsRig p;
    p.server().updateProfile(p.me(), QJsonObject{{QStringLiteral("name"), QStringLiteral("Mila Sokolova")}});
    const SharedSeed seed = seedShared(p, 130);
    p.server().setRole(seed.anna, seed.chat, p.me(), QStringLiteral("admin"));
    QVERIFY(p.r->waitChat(seed.chat, [](const Chat &c) { return c.isAdmin(); }));

    auto *col = new QVBoxLayout(p.home);
    col->setContentsMargins(40, 40, 40, 40);
    col->setSpacing(14);
    auto *avatar = new shared::Avatar;
    avatar->setObjectName(QStringLiteral("groupAvatar"));
    avatar->setFileManager(p.client()->files());
    const auto refresh = [&p, avatar, chat = seed.chat] {
        if (const Chat *c = p.client()->chats().find(chat))
            avatar->setSpec(shared::AvatarSpec::forChat(p.context(), *c, 96));
    };
    refresh();
    QObject::connect(p.client(), &QClient::chatChanged, avatar, refresh);
    col->addWidget(avatar, 0, Qt::AlignHCenter);
    const auto button = [&](const QString &name, const QString &label, pages::Page page) {
        auto *b = new common::FilledButton(label);
        b->setObjectName(name);
        QObject::connect(b, &QAbstractButton::clicked, p.home, [&p, page] { pages::show(p.home, p.context(), page); });
        col->addWidget(b);
    };
    button(QStringLiteral("openMedia"), QStringLiteral("Media"), pages::SharedMedia{seed.chat});
    button(QStringLiteral("openEditor"), QStringLiteral("Edit"), pages::ChatEditor{seed.chat});
    button(QStringLiteral("openInvite"), QStringLiteral("Invite link"), pages::InviteLink{seed.chat});
    col->addStretch(1);
    p.root->setWindowTitle(QStringLiteral("Chat details"));
    p.root->resize(1000, 760);
    QVERIFY(testwait::until([&] { return !p.root->isVisible(); }, 3600 * 1000));
}

QTEST_MAIN(TstDetailsTry)
#include "tst_details_try.moc"
