// The rules of the account pages without widgets: platform names, the About and device
// lines (server values joined as they are), the privacy labels, and both ends of linking:
// the shown code, its QR payload and countdown, the renewal that gives up on a clock
// running ahead, and what the code field accepts and sends.
#include "core/format.h"
#include "ui/icons.h"
#include "ui/screens/settings/account_rules.h"
#include "ui/screens/settings/link_device_screen.h"
#include "ui/screens/settings/link_rules.h"

#include <QApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QTest>

using namespace settings;

// Calls the rule functions directly with fixed input and compares the exact text or number; no
// server or client takes part. Functions that need the time get it as an argument, except the
// activity line, whose test counts back from the current time. The last parts go a little further,
// to the line edit with its validator and to the icon set.
class TstAccountRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Run before each row, because some tests switch to Russian and would otherwise hand that on
    // to the next one.
    void init() { L::setLanguage(QStringLiteral("en")); }

    void platformNames_data();
    void platformNames();
    void serverValuesStayLiteral();
    void connection();
    void activityLine_data();
    void activityLine();
    void signOutDependsOnCount();
    void privacyLabels_data();
    void privacyLabels();

    void qrPayload_data();
    void qrPayload();
    void codeDisplayAndCountdown();
    void codeCellsAreTabular_data();
    void codeCellsAreTabular();
    void renewalGivesUpOnDeadCodes();
    void codeInput_data();
    void codeInput();
    void fieldFiltersTypingAndPastes();
    void switchQuestion_data();
    void switchQuestion();
    void iconsExist();
};

void TstAccountRules::platformNames_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icon");
    QTest::newRow("android") << "android"
                             << "Android"
                             << "phone_android";
    QTest::newRow("ios") << "ios"
                         << "iPhone"
                         << "phone_iphone";
    QTest::newRow("windows") << "windows"
                             << "Windows"
                             << "laptop_windows";
    QTest::newRow("macos") << "macos"
                           << "macOS"
                           << "laptop_mac";
    // Linux has a name of its own but no icon of its own, so it shares "devices" with unknown
    // platforms.
    QTest::newRow("linux: generic icon") << "linux"
                                         << "Linux"
                                         << "devices";
    // "Windows" with a capital is not a known id. It comes back unchanged as its own name, which
    // only looks like a match; the general icon shows that it was none.
    QTest::newRow("case matters") << "Windows"
                                  << "Windows"
                                  << "devices";
    QTest::newRow("unknown unchanged") << "tizen"
                                       << "tizen"
                                       << "devices";
}

void TstAccountRules::platformNames()
{
    QFETCH(QString, id);
    QFETCH(QString, name);
    QFETCH(QString, icon);
    QCOMPARE(platformName(id), name);
    QCOMPARE(platformIcon(id), icon);
}

void TstAccountRules::serverValuesStayLiteral()
{
    // The values contain "%1" and "%2" to catch chained QString::arg calls. With a pattern "%1
    // (%2)", putting in the name first would leave its own "%1" in the text, and the next call
    // would put the platform there.
    DeviceInfo d;
    d.name = QStringLiteral("PC %1 <b>x</b>");
    d.platform = QStringLiteral("os%2");
    d.appVersion = QStringLiteral("1.%1");
    // Without a device record the host name alone is shown, with no platform in brackets.
    QCOMPARE(aboutDeviceText(std::nullopt, QStringLiteral("host-%1")), QStringLiteral("host-%1"));
    QCOMPARE(aboutDeviceText(d, QStringLiteral("host")), QStringLiteral("PC %1 <b>x</b> (os%2)"));
    // A known platform gets its proper name; the unknown "os%2" above was shown as it came.
    d.platform = QStringLiteral("windows");
    QCOMPARE(aboutDeviceText(d, QStringLiteral("host")), QStringLiteral("PC %1 <b>x</b> (Windows)"));
    QCOMPARE(deviceVersionLine(d), QStringLiteral("Quorvel 1.%1 · Windows"));
    QCOMPARE(disconnectText(d.name), QStringLiteral("“PC %1 <b>x</b>” will be signed out of this account."));
    QCOMPARE(switchText(QStringLiteral("Ann %1")),
             QStringLiteral("This device will leave the current account “Ann %1”. If it has no other devices, you "
                            "will not be able to get back in."));
}

void TstAccountRules::connection()
{
    QCOMPARE(connectionText(ConnState::online), QStringLiteral("connected"));
    QCOMPARE(connectionText(ConnState::updating), QStringLiteral("updating…"));
    // Connecting and offline share one text, so the user sees no difference between trying and
    // having stopped.
    QCOMPARE(connectionText(ConnState::connecting), QStringLiteral("no connection"));
    QCOMPARE(connectionText(ConnState::offline), QStringLiteral("no connection"));
    // The language is looked up at each call, so the switch takes effect on the next text.
    L::setLanguage(QStringLiteral("ru"));
    QCOMPARE(connectionText(ConnState::connecting), QStringLiteral("нет соединения"));
}

void TstAccountRules::activityLine_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<bool>("online");
    QTest::addColumn<bool>("current");
    QTest::addColumn<qint64>("agoOrCode"); // > 0: seconds ago; else the raw value
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("accent");
    // Being online wins over the last activity: 0 alone would read as "a long time ago".
    QTest::newRow("online, long ago") << "en" << true << false << qint64(0) << "online" << true;
    // This device counts as online even though its online flag is false.
    QTest::newRow("this device") << "en" << false << true << qint64(-1) << "online" << true;
    // The raw values are codes here and not times: -1 stands for "recently" and 0 for "a long time
    // ago".
    QTest::newRow("recently") << "en" << false << false << qint64(-1) << "active recently" << false;
    QTest::newRow("long ago") << "en" << false << false << qint64(0) << "active a long time ago" << false;
    QTest::newRow("5 min") << "en" << false << false << qint64(300) << "active 5 min ago" << false;
    QTest::newRow("ru online") << "ru" << true << false << qint64(0) << "в сети" << true;
    QTest::newRow("ru recently") << "ru" << false << false << qint64(-1) << "активность: недавно" << false;
    QTest::newRow("ru long ago") << "ru" << false << false << qint64(0) << "активность: давно" << false;
}

void TstAccountRules::activityLine()
{
    QFETCH(QString, lang);
    QFETCH(bool, online);
    QFETCH(bool, current);
    QFETCH(qint64, agoOrCode);
    QFETCH(QString, line);
    QFETCH(bool, accent);
    L::setLanguage(lang);
    DeviceInfo d;
    d.online = online;
    d.current = current;
    // A positive number is turned into a moment that many seconds before now, so 300 gives "5 min
    // ago"; 0 and -1 go through unchanged.
    d.lastActive = agoOrCode > 0 ? QDateTime::currentSecsSinceEpoch() - agoOrCode : agoOrCode;
    QCOMPARE(deviceActivityLine(d), line);
    // The accent goes with the online text in each row, including the one for this device.
    QCOMPARE(deviceActive(d), accent);
}

void TstAccountRules::signOutDependsOnCount()
{
    // When the list of devices is not known, the text is the one for an only device, so the user
    // gets the stronger warning.
    const QString only = signOutText(std::nullopt);
    QVERIFY(only.startsWith(QStringLiteral("This is the only device in the account.")));
    QCOMPARE(signOutText(QList<DeviceInfo>{DeviceInfo{}}), only);
    // From two devices on, the account lives on elsewhere and the text says so.
    QCOMPARE(signOutText(QList<DeviceInfo>{DeviceInfo{}, DeviceInfo{}}),
             QStringLiteral("The account stays on your other devices; this device gets a new empty account."));
}

void TstAccountRules::privacyLabels_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("audience");
    QTest::addColumn<QString>("audienceText");
    QTest::addColumn<qint64>("months");
    QTest::addColumn<QString>("monthsText");
    QTest::newRow("contacts, 1") << "en"
                                 << "contacts"
                                 << "my contacts" << qint64(1) << "1 month";
    QTest::newRow("nobody, 2") << "en"
                               << "nobody"
                               << "nobody" << qint64(2) << "2 months";
    QTest::newRow("everyone, 24") << "en"
                                  << "everyone"
                                  << "everybody" << qint64(24) << "24 months";
    // An audience the program does not know is shown as "everybody", the widest one, so the label
    // does not promise more privacy than there may be.
    QTest::newRow("unknown value") << "en"
                                   << "friends"
                                   << "everybody" << qint64(12) << "12 months";
    // The Russian rows cover the three plural forms: 1 and 21 take "месяц", 3 and 24 take
    // "месяца", 5 and 11 take "месяцев". 11 is there because going by the last digit alone would
    // give it the form of 1.
    QTest::newRow("ru 1") << "ru"
                          << "contacts"
                          << "мои контакты" << qint64(1) << "1 месяц";
    QTest::newRow("ru 3") << "ru"
                          << "nobody"
                          << "никто" << qint64(3) << "3 месяца";
    QTest::newRow("ru 5") << "ru"
                          << "everyone"
                          << "все" << qint64(5) << "5 месяцев";
    QTest::newRow("ru 11") << "ru"
                           << "x"
                           << "все" << qint64(11) << "11 месяцев";
    QTest::newRow("ru 21") << "ru"
                           << "x"
                           << "все" << qint64(21) << "21 месяц";
    QTest::newRow("ru 24") << "ru"
                           << "x"
                           << "все" << qint64(24) << "24 месяца";
}

void TstAccountRules::privacyLabels()
{
    QFETCH(QString, lang);
    QFETCH(QString, audience);
    QFETCH(QString, audienceText);
    QFETCH(qint64, months);
    QFETCH(QString, monthsText);
    L::setLanguage(lang);
    QCOMPARE(audienceLabel(audience), audienceText);
    QCOMPARE(monthsLabel(months), monthsText);
}

void TstAccountRules::qrPayload_data()
{
    QTest::addColumn<bool>("hasUri");
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("payload");
    // The link built on the page: the server address is percent-encoded whole, so ":" becomes %3A,
    // "/" becomes %2F and the space in it %20.
    const QString own = QStringLiteral("qvrl://link?c=ABCD2345&s=http%3A%2F%2F127.0.0.1%3A8080%2Fx%20y");
    // A link that already names an http or https server is kept as it came, even when that server
    // is not the client's own.
    QTest::newRow("names a server") << true << "qvrl://link?c=ABCD2345&s=https%3A%2F%2Fother"
                                    << "qvrl://link?c=ABCD2345&s=https%3A%2F%2Fother";
    QTest::newRow("names none") << true << "qvrl://link?c=ABCD2345" << own;
    // "s=ftp" does not count as a server, so this link is replaced just like the one without any
    // "s".
    QTest::newRow("encoded, not http") << true << "qvrl://link?c=ABCD2345&s=ftp" << own;
    // With no link at all, the bare code is the payload and the client's server is not added.
    QTest::newRow("no uri") << false << ""
                            << "ABCD2345";
}

void TstAccountRules::qrPayload()
{
    QFETCH(bool, hasUri);
    QFETCH(QString, uri);
    QFETCH(QString, payload);
    // An absent link is passed as nullopt, which is a different case from an empty string.
    QCOMPARE(settings::qrPayload(QStringLiteral("ABCD2345"), hasUri ? std::optional<QString>(uri) : std::nullopt,
                                 QStringLiteral("http://127.0.0.1:8080/x y")),
             payload);
}

void TstAccountRules::codeDisplayAndCountdown()
{
    QCOMPARE(groupedCode(QStringLiteral("ABCD2345")), QStringLiteral("ABCD 2345"));
    // A code too short for a second group gets no space at its end.
    QCOMPARE(groupedCode(QStringLiteral("ABC")), QStringLiteral("ABC"));
    // These marks stay as they are in the link. QUrl::toPercentEncoding encodes some of them by
    // default, such as "!" and "*", so the link's encoding has to leave them out.
    QCOMPARE(ownLink(QStringLiteral("C"), QStringLiteral("a!~*'()-_.b")),
             QStringLiteral("qvrl://link?c=C&s=a!~*'()-_.b"));
    const qint64 now = 1'700'000'000;
    // The time left is kept between 0 and 600 seconds: 700 becomes 600, 125 stays, and a code that
    // ended 5 seconds ago gives 0 and not -5.
    QCOMPARE(countdownSeconds(now + 700, now), qint64(600));
    QCOMPARE(countdownSeconds(now + 125, now), qint64(125));
    QCOMPARE(countdownSeconds(now - 5, now), qint64(0));
    // The capped 600 seconds read as 10:00. Seconds have two digits, minutes as many as they need.
    QCOMPARE(countdownText(now + 700, now), QStringLiteral("The code is valid for 10:00"));
    QCOMPARE(countdownText(now - 5, now), QStringLiteral("The code is valid for 0:00"));
}

// Every character of the code plate has the same advance: whatever the code holds, its
// characters stand in the same cells, so a new code neither shifts nor changes length,
// and no glyph is wider than its cell.
void TstAccountRules::codeCellsAreTabular_data()
{
    // Rows of equal length but very different natural width, so each can be compared with the
    // cells of one reference code.
    QTest::addColumn<QString>("code");
    QTest::newRow("letters and digits") << QStringLiteral("ABCD 2345");
    QTest::newRow("narrow digits") << QStringLiteral("1111 1111");
    QTest::newRow("wide letters") << QStringLiteral("WWWW MMMM");
    QTest::newRow("mixed") << QStringLiteral("7L1J 4WQ0");
}

void TstAccountRules::codeCellsAreTabular()
{
    QFETCH(QString, code);
    const QFont font = codeFont();
    const QFontMetricsF fm(font);
    // In the face itself the codes differ in width: the cells are what evens them.
    QVERIFY(fm.horizontalAdvance(QStringLiteral("1111 1111")) < fm.horizontalAdvance(QStringLiteral("WWWW MMMM")));
    const QRectF plate(0, 0, 380, 64);
    const QList<QRectF> cells = codeCells(code, font, kCodeSpacing, plate);
    // The same cells as for another code of nine characters, the space included: the layout
    // depends on the length and not on the letters.
    QCOMPARE(cells, codeCells(QStringLiteral("ABCD 2345"), font, kCodeSpacing, plate));
    QCOMPARE(cells.size(), code.size());
    for (int i = 0; i < cells.size(); ++i) {
        // The tiny allowance is for rounding in floating point, since the widest glyph may fill
        // its cell exactly.
        QVERIFY(fm.horizontalAdvance(code[i]) <= cells[i].width() + 1e-9);
        QCOMPARE(cells[i].width(), cells[0].width());
        QCOMPARE(cells[i].height(), plate.height());
        if (i > 0)
            QCOMPARE(cells[i].left() - cells[i - 1].right(), kCodeSpacing);
    }
    // The row is centred on the plate.
    QVERIFY(qAbs(cells.first().left() - (plate.right() - cells.last().right())) < 1e-6);
}

void TstAccountRules::renewalGivesUpOnDeadCodes()
{
    CodeRenewal r(10000);
    // Nothing has been fetched yet, so there is no gap to wait for, even at time 0.
    QVERIFY(r.mayRenew(0));
    // A fetch at 1000 with a gap of 10000 allows the next one from 11000 on: 10999 is still too
    // early and 11000 itself is allowed.
    r.fetchStarted(1000);
    QVERIFY(!r.mayRenew(5000));
    QVERIFY(!r.mayRenew(10999));
    QVERIFY(r.mayRenew(11000));
    // Two dead codes, a live one resets the count, then three in a row give up.
    QVERIFY(!r.arrived(0));
    QVERIFY(!r.arrived(-700));
    QVERIFY(!r.arrived(300));
    // Without this reset the two earlier dead codes would count, and the first of the next three
    // would already end the renewal.
    QCOMPARE(r.deadInARow(), 0);
    QVERIFY(!r.arrived(-1));
    QVERIFY(!r.arrived(-1));
    QVERIFY(r.arrived(-1));
    QCOMPARE(clockAheadText(), QStringLiteral("Could not get a link code. Check the date and time on this device."));
    L::setLanguage(QStringLiteral("ru"));
    QCOMPARE(clockAheadText(), QStringLiteral("Не удалось получить код. Проверьте дату и время на этом устройстве."));
}

void TstAccountRules::codeInput_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("sent");
    QTest::newRow("hyphen") << "abcd-2345"
                            << "ABCD-2345"
                            << "ABCD2345";
    // Seven characters pass the filter unchanged; it does not judge the length, which is checked
    // when the code is submitted.
    QTest::newRow("too short") << "ABCD 234"
                               << "ABCD 234"
                               << "ABCD234";
    // Nine characters fit because the field has room for eight and a separator. Without a
    // separator all nine are sent on, and the code is not cut to a valid length behind the user's
    // back.
    QTest::newRow("nine, no separator") << "abcdefghj"
                                        << "ABCDEFGHJ"
                                        << "ABCDEFGHJ";
    // Dropping "!", "_" and "#" leaves "abcdef ghjk", and the first nine of that give "ABCDEF GH".
    // Cutting to nine first would keep "ab!cd_ef " and lose the "gh".
    QTest::newRow("filter before the limit") << "ab!cd_ef gh#jk"
                                             << "ABCDEF GH"
                                             << "ABCDEFGH";
    // An emoji takes two units in a QString and both have to go; half of one left behind would be
    // a broken character.
    QTest::newRow("emoji and Cyrillic dropped") << "ab😀цcd"
                                                << "ABCD"
                                                << "ABCD";
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void TstAccountRules::codeInput()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, sent);
    QCOMPARE(filterCodeInput(typed), shown);
    // What is sent is made from the filtered text, as in the field, and then loses its hyphen or
    // space.
    QCOMPARE(submittedCode(filterCodeInput(typed)), sent);
}

void TstAccountRules::fieldFiltersTypingAndPastes()
{
    QLineEdit field;
    // The validator changes the text and does not refuse it, so a paste with one bad character
    // still goes in without that character. The field is its parent and deletes it.
    field.setValidator(new CodeValidator(&field));
    QTest::keyClicks(&field, QStringLiteral("ab!cd-23"));
    QCOMPARE(field.text(), QStringLiteral("ABCD-23"));
    // Put after "ABCD-23", this gives "ABCD-234_5 678 9". Without the "_" the first nine
    // characters are "ABCD-2345", and the rest is cut off.
    field.insert(QStringLiteral("4_5 678 9"));
    QCOMPARE(field.text(), QStringLiteral("ABCD-2345"));
    field.clear();
    field.insert(QStringLiteral("ab!cd_ef gh#jk"));
    QCOMPARE(field.text(), QStringLiteral("ABCDEF GH"));
    // In the middle: the cursor stays after what was put in.
    field.setText(QStringLiteral("AB"));
    // From here "x!y" makes "Ax!yB" with the cursor at 4. Dropping the "!" before the cursor moves
    // it back to 3, right after the "Y".
    field.setCursorPosition(1);
    field.insert(QStringLiteral("x!y"));
    QCOMPARE(field.text(), QStringLiteral("AXYB"));
    QCOMPARE(field.cursorPosition(), 3);
}

void TstAccountRules::switchQuestion_data()
{
    QTest::addColumn<bool>("hasChats");
    QTest::addColumn<bool>("hasUser");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("asks");
    // The question comes only when there is something to lose: chats, a user and a name together.
    // Each row below takes one of the three away.
    QTest::newRow("named with chats") << true << true << "Ann" << true;
    QTest::newRow("no chats") << false << true << "Ann" << false;
    QTest::newRow("no name yet") << true << true << "" << false;
    QTest::newRow("no user") << true << false << "" << false;
}

void TstAccountRules::switchQuestion()
{
    QFETCH(bool, hasChats);
    QFETCH(bool, hasUser);
    QFETCH(QString, name);
    QFETCH(bool, asks);
    // Stays empty for the row without a user, which is a different case from a user whose name is
    // empty.
    std::optional<User> me;
    if (hasUser) {
        me = User{};
        me->name = name;
    }
    QCOMPARE(asksBeforeSwitch(hasChats, me), asks);
}

void TstAccountRules::iconsExist()
{
    // The icon set has to be loaded before names can be looked up in it.
    QVERIFY(icons::ensureLoaded());
    // Icons are asked for by name, so a wrong or missing one would not stop the build. The list
    // includes the platform icons from the table above, and a failure prints the name.
    for (const char *name : {"phone_android", "phone_iphone", "laptop_windows", "laptop_mac", "devices", "link",
                             "login", "logout", "schedule", "group_add", "block", "auto_delete", "delete_forever",
                             "public", "group", "visibility_off", "timer", "close"})
        QVERIFY2(icons::has(QString::fromLatin1(name)), name);
}

QTEST_MAIN(TstAccountRules)
#include "tst_account_rules.moc"
