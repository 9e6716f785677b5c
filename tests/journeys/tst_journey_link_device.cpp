// A second device, two processes of the program: the first shows a link code on its
// devices page, the second enters it on its welcome page and shows the same chats; the
// first then disconnects it, and the second explains that and ends on the welcome page of
// a new, empty account.
#include "journey_rig.h"

#include <QJsonArray>

#include <algorithm>

using namespace journey;

namespace {

// Drives two Device objects against one TestServer and judges them by the JSON state each reports.
// The chats are made directly on the server. Their ids, reduced by chatIds, are recorded once from
// the first device and serve as the yardstick for both devices afterwards. The order is strict:
// the code read from the first device is typed into the second, and the second must show the
// shared account before the first can list and disconnect it.
const QString kJourney = QStringLiteral("link_device");

// Sorting makes two lists comparable whatever order the chats are shown in: ids 7, 3 and 3, 7 both
// give 3, 7. A state without "chats" gives an empty list, not an error.
QList<qint64> chatIds(const QJsonObject &state)
{
    QList<qint64> out;
    for (const QJsonValue &v : state.value(QStringLiteral("chats")).toArray())
        out << v.toObject().value(QStringLiteral("id")).toInteger();
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

class TstJourneyLinkDevice : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void linkThenDisconnect();
};

// A failed QVERIFY or QCOMPARE returns from this slot, so each step can rely on those before it.
// The server is declared before the devices and is therefore destroyed after them.
void TstJourneyLinkDevice::linkThenDisconnect()
{
    testserver::TestServer server;
    QVERIFY(server.start());
    const qint64 vera = server.createUser(QStringLiteral("Vera Lind"), QStringLiteral("vera_lind")).userId;

    Device first(kJourney, QStringLiteral("first"), server.baseUrlText());
    const qint64 account = first.signUp(QStringLiteral("Mira"));
    QVERIFY2(account, qPrintable(first.lastError()));
    const qint64 direct = server.privateChat(vera, account);
    server.sendMessage(vera, direct, QStringLiteral("Did you get the new laptop?"));
    const qint64 group = server.createGroup(vera, QStringLiteral("Hiking club"), {account});
    server.sendMessage(vera, group, QStringLiteral("Route for Sunday is up"));
    // Both chats must have arrived before the ids are recorded, or every later comparison would be
    // made against a short list.
    QVERIFY(first.waitState([&](const QJsonObject &s) { return chatIds(s).size() == 2; }));
    const QList<qint64> chats = chatIds(first.lastState());

    // The main menu, the settings, the devices, "Link a device": a code.
    QCOMPARE(first.run(QStringLiteral("click"), {{QStringLiteral("name"), QStringLiteral("menuWide")}}), QString());
    // An empty string from run means success, so the menu command is repeated until it reports no
    // error.
    QVERIFY(testwait::until(
            [&] {
                return first.run(QStringLiteral("menu"), {{QStringLiteral("label"), QStringLiteral("Settings")}})
                        .isEmpty();
            },
            5000));
    QVERIFY(first.waitWidget(QStringLiteral("row.devices")));
    QCOMPARE(first.run(QStringLiteral("click"), {{QStringLiteral("name"), QStringLiteral("row.devices")}}), QString());
    QVERIFY(first.waitWidget(QStringLiteral("linkDevice")));
    QCOMPARE(first.run(QStringLiteral("click"), {{QStringLiteral("name"), QStringLiteral("linkDevice")}}), QString());
    QString code;
    QVERIFY(testwait::until(
            [&] {
                const QJsonObject r
                        = first.call(QStringLiteral("find"), {{QStringLiteral("name"), QStringLiteral("code")}});
                // remove() edits the string in place, so code leaves the loop without spaces:
                // "ABCD EFGH" becomes "ABCDEFGH", size 8. While the text is still missing the size
                // is 0 and polling goes on.
                code = r.value(QStringLiteral("text")).toString();
                return code.remove(u' ').size() == 8;
            },
            10000));
    QCOMPARE(first.shot(QStringLiteral("link-code")), QString());

    // The second device: "I already have an account", the code, Enter.
    Device second(kJourney, QStringLiteral("second"), server.baseUrlText());
    QVERIFY(second.start());
    QVERIFY(second.waitPage(QStringLiteral("welcome")));
    // The second device already has an account of its own before linking. Its id is kept to show
    // later that disconnecting does not bring that account back.
    const qint64 ownAccount = meOf(second.lastState());
    QVERIFY(ownAccount != 0 && ownAccount != account);
    QVERIFY(second.waitWidget(QStringLiteral("haveAccount")));
    QCOMPARE(second.run(QStringLiteral("click"), {{QStringLiteral("name"), QStringLiteral("haveAccount")}}), QString());
    QVERIFY(second.waitWidget(QStringLiteral("code")));
    // The code is typed differently from how it was read, with a dash and a lower-case second
    // half: "ABCDEFGH" goes in as "ABCD-efgh". Linking succeeds only if the entry accepts that
    // form.
    QCOMPARE(second.run(QStringLiteral("type"),
                        {{QStringLiteral("name"), QStringLiteral("code")},
                         {QStringLiteral("text"), code.left(4) + u'-' + code.mid(4).toLower()}}),
             QString());
    QCOMPARE(second.shot(QStringLiteral("code-entry")), QString());
    QCOMPARE(second.run(QStringLiteral("key"),
                        {{QStringLiteral("name"), QStringLiteral("code")},
                         {QStringLiteral("key"), QStringLiteral("Return")}}),
             QString());
    // Page, account and chats must all match in one and the same state, so a half-finished switch
    // of accounts does not pass.
    QVERIFY2(second.waitState(
                     [&](const QJsonObject &s) {
                         return s.value(QStringLiteral("page")).toString() == u"chats" && meOf(s) == account
                                 && chatIds(s) == chats;
                     },
                     20000),
             qPrintable(QJsonDocument(second.lastState()).toJson()));
    QCOMPARE(second.shot(QStringLiteral("same-chats")), QString());

    // The first lists it and disconnects it.
    // Its link page closed itself once the code was used; the devices page is under it.
    QVERIFY(first.waitWidget(QStringLiteral("devices"), false, 10000));
    QStringList rows;
    QVERIFY(testwait::until(
            [&] {
                // Each poll starts from an empty list and skips repeated names, so the size counts
                // distinct rows of that moment only.
                rows.clear();
                for (const QJsonValue &v :
                     first.call(QStringLiteral("names"), {{QStringLiteral("prefix"), QStringLiteral("device.")}})
                             .value(QStringLiteral("names"))
                             .toArray())
                    if (!rows.contains(v.toString()))
                        rows << v.toString();
                return rows.size() == 2;
            },
            10000));
    QCOMPARE(first.shot(QStringLiteral("devices")), QString());
    // Counted before the click, since disconnecting may close sockets.
    const auto socketsBefore = server.socketCount(account);
    // Relies on the second device being the last row; disconnecting the other one would leave the
    // waits below without their dialog.
    QCOMPARE(first.run(QStringLiteral("click"), {{QStringLiteral("name"), rows.last()}}), QString());
    QVERIFY(first.waitWidget(QStringLiteral("qvConfirmAction")));
    QCOMPARE(first.shot(QStringLiteral("disconnect-confirm")), QString());
    QCOMPARE(first.run(QStringLiteral("click"), {{QStringLiteral("name"), QStringLiteral("qvConfirmAction")}}),
             QString());
    QVERIFY(socketsBefore >= 2);

    // The second explains, then starts over in a new, empty account.
    QVERIFY2(second.waitWidget(QStringLiteral("disconnectDialog"), false, 20000),
             qPrintable(QJsonDocument(second.state()).toJson()));
    QCOMPARE(second.shot(QStringLiteral("disconnected-dialog")), QString());
    // The new account appears while the dialog is still open, as "ok" is clicked only afterwards.
    // Its id must differ from both the shared account and the second device's earlier one, and 0
    // does not count as an account.
    QVERIFY(second.waitState(
            [&](const QJsonObject &s) {
                const qint64 now = meOf(s);
                return s.value(QStringLiteral("page")).toString() == u"welcome" && now != 0 && now != account
                        && now != ownAccount && chatIds(s).isEmpty();
            },
            20000));
    QCOMPARE(second.run(QStringLiteral("click"), {{QStringLiteral("name"), QStringLiteral("ok")}}), QString());
    QVERIFY(second.waitGone(QStringLiteral("disconnectDialog")));
    QCOMPARE(second.shot(QStringLiteral("welcome-again")), QString());
    // The first is still signed in with its chats.
    QVERIFY(first.waitState([&](const QJsonObject &s) { return meOf(s) == account && chatIds(s) == chats; }));

    QVERIFY(second.quit());
    QVERIFY(first.quit());
    // Read after both programs have quit, so errors reported while closing count too.
    QCOMPARE(first.unexpectedErrors(), QString());
    QCOMPARE(second.unexpectedErrors(), QString());
}

// The test process needs no GUI application of its own, because the windows belong to the programs
// it drives.
QTEST_GUILESS_MAIN(TstJourneyLinkDevice)
#include "tst_journey_link_device.moc"
