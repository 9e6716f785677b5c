// The look of the built program changed from its settings while a conversation stays open
// beside them: the theme, the accent, the text size and the language, each followed at once
// by the conversation, as its pictures and texts show: an outgoing bubble is read from the
// row's own picture (its fill colour and its height), the header's status line from its text.
#include "journey_rig.h"

#include <QHash>
#include <QJsonArray>

using namespace journey;

namespace {

const QString kJourney = QStringLiteral("settings");
const QString kMine = QStringLiteral("I finished the third chapter last night");

struct Bubble {
    QColor background; // the row around the bubble
    QColor fill;       // the bubble's own colour
    int height = 0;    // of the row
};

// An outgoing row stands at the right: its left corner shows the row's background, and the
// commonest colour unlike it is the bubble's fill (its text and time cover far less).
Bubble readBubble(const QImage &row)
{
    Bubble b;
    b.height = row.height();
    b.background = row.pixelColor(2, 2);
    QHash<QRgb, int> counts;
    for (int y = 0; y < row.height(); ++y)
        for (int x = row.width() / 2; x < row.width(); ++x) {
            const QColor c = row.pixelColor(x, y);
            const int d = std::abs(c.red() - b.background.red()) + std::abs(c.green() - b.background.green())
                    + std::abs(c.blue() - b.background.blue());
            if (d > 24)
                ++counts[c.rgb()];
        }
    int best = 0;
    for (auto i = counts.cbegin(); i != counts.cend(); ++i)
        if (i.value() > best) {
            best = i.value();
            b.fill = QColor::fromRgb(i.key());
        }
    return b;
}

// Hue distance in degrees, around the circle.
int hueGap(const QColor &a, const QColor &b)
{
    const int d = std::abs(a.hslHue() - b.hslHue()) % 360;
    return std::min(d, 360 - d);
}

QString describe(const Bubble &b)
{
    return QStringLiteral("fill %1 (hue %2, lightness %3), background %4, height %5")
            .arg(b.fill.name())
            .arg(b.fill.hslHue())
            .arg(b.fill.lightnessF(), 0, 'f', 2)
            .arg(b.background.name())
            .arg(b.height);
}

} // namespace

class TstJourneySettings : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void conversationFollowsTheSettings();
};

void TstJourneySettings::conversationFollowsTheSettings()
{
    testserver::TestServer server;
    QVERIFY(server.start());
    const qint64 vera = server.createUser(QStringLiteral("Vera Lind"), QStringLiteral("vera_lind")).userId;
    const qint64 oleg = server.createUser(QStringLiteral("Oleg Marsh"), QStringLiteral("oleg_marsh")).userId;

    Device me(kJourney, QStringLiteral("reader"), server.baseUrlText());
    const qint64 myId = me.signUp(QStringLiteral("Mira Stone"));
    QVERIFY2(myId, qPrintable(me.lastError()));

    const qint64 club = server.createGroup(vera, QStringLiteral("Book club"), {myId, oleg});
    server.sendMessage(vera, club, QStringLiteral("Who has read the third chapter?"));
    server.sendMessage(myId, club, kMine);
    QVERIFY(me.waitState([&](const QJsonObject &s) { return !chatIn(s, club).isEmpty(); }));
    QCOMPARE(me.run(QStringLiteral("open"), {{QStringLiteral("chat"), club}}), QString());
    QVERIFY(me.waitState([&](const QJsonObject &s) {
        const QList<QJsonObject> out = outgoing(s);
        return s.value(QStringLiteral("openChat")).toInteger() == club && out.size() == 1
                && out.first().value(QStringLiteral("text")).toString() == kMine;
    }));

    QTemporaryDir pictures;
    int taken = 0;
    const auto bubble = [&] {
        const QString path = pictures.filePath(QStringLiteral("row-%1.png").arg(++taken));
        const QString e
                = me.run(QStringLiteral("shot"), {{QStringLiteral("path"), path}, {QStringLiteral("message"), kMine}});
        return e.isEmpty() ? readBubble(QImage(path)) : Bubble{};
    };
    QVERIFY(testwait::until([&] { return me.text(QStringLiteral("chatStatus")) == u"3 members"; }, 10000));
    // Drawn on request: each look is polled until it shows.
    Bubble first;
    QVERIFY2(testwait::until([&] { return (first = bubble()).height > 0; }), qPrintable(me.lastError()));
    QVERIFY2(first.height > 0, qPrintable(me.lastError()));
    // The system theme of an offscreen run is light; the first accent is orange.
    QVERIFY2(first.fill.lightnessF() > 0.8, qPrintable(describe(first)));
    QVERIFY2(hueGap(first.fill, QColor(0xF2, 0x54, 0x1B)) < 15, qPrintable(describe(first)));
    QCOMPARE(me.shot(QStringLiteral("conversation")), QString());

    // ---- the appearance page, with the conversation still open beside it ----
    server.clearRequests();
    QCOMPARE(me.click(QStringLiteral("menuWide")), QString());
    QCOMPARE(me.retry([&] {
        return me.run(QStringLiteral("menu"), {{QStringLiteral("label"), QStringLiteral("Settings")}});
    }),
             QString());
    QVERIFY(me.waitWidget(QStringLiteral("row.appearance")));
    QCOMPARE(me.click(QStringLiteral("row.appearance")), QString());
    QVERIFY(me.waitWidget(QStringLiteral("themeSegments")));
    QCOMPARE(me.state().value(QStringLiteral("openChat")).toInteger(), club);
    QVERIFY(me.find(QStringLiteral("chatTitle")).value(QStringLiteral("found")).toBool());

    // Dark: the last of the three segments (system, light, dark).
    {
        const QJsonObject seg = me.find(QStringLiteral("themeSegments"));
        const int w = seg.value(QStringLiteral("width")).toInt();
        const int h = seg.value(QStringLiteral("height")).toInt();
        QVERIFY(w > 0 && h > 0);
        QCOMPARE(me.run(QStringLiteral("click"),
                        {{QStringLiteral("name"), QStringLiteral("themeSegments")},
                         {QStringLiteral("x"), w * 5 / 6},
                         {QStringLiteral("y"), h / 2}}),
                 QString());
    }
    Bubble dark;
    QVERIFY2(testwait::until(
                     [&] {
                         dark = bubble();
                         return dark.fill.lightnessF() < 0.45;
                     },
                     10000),
             qPrintable(describe(dark)));
    QVERIFY2(hueGap(dark.fill, QColor(0xFF, 0x7A, 0x45)) < 15, qPrintable(describe(dark)));
    QCOMPARE(me.shot(QStringLiteral("dark")), QString());

    // Blue, the second accent: the bubble takes its hue, still dark.
    QCOMPARE(me.click(QStringLiteral("accent.1")), QString());
    Bubble blue;
    QVERIFY2(testwait::until(
                     [&] {
                         blue = bubble();
                         return hueGap(blue.fill, QColor(0x5C, 0x9D, 0xFF)) < 15;
                     },
                     10000),
             qPrintable(describe(blue)));
    QVERIFY2(blue.fill.lightnessF() < 0.45, qPrintable(describe(blue)));
    QCOMPARE(blue.height, dark.height);
    QCOMPARE(me.shot(QStringLiteral("accent")), QString());

    // Larger text: three steps of the slider, and the bubble grows with its line.
    const QString sizeBefore = me.text(QStringLiteral("textSizeValue"));
    for (int i = 0; i < 3; ++i)
        QCOMPARE(me.run(QStringLiteral("key"),
                        {{QStringLiteral("name"), QStringLiteral("textSize")},
                         {QStringLiteral("key"), QStringLiteral("Right")}}),
                 QString());
    QVERIFY(me.text(QStringLiteral("textSizeValue")) != sizeBefore);
    Bubble large;
    QVERIFY2(testwait::until(
                     [&] {
                         large = bubble();
                         return large.height > blue.height;
                     },
                     10000),
             qPrintable(describe(large) + QStringLiteral(" after ") + describe(blue)));
    QVERIFY2(hueGap(large.fill, blue.fill) < 15, qPrintable(describe(large)));
    QCOMPARE(me.shot(QStringLiteral("text-size")), QString());

    // ---- Russian, from the hub's language row ----
    {
        const int bars = me.find(QStringLiteral("qvPageBarLeading")).value(QStringLiteral("count")).toInt();
        QVERIFY(bars > 0);
        QCOMPARE(me.click(QStringLiteral("qvPageBarLeading"), bars - 1), QString());
    }
    QVERIFY(me.waitGone(QStringLiteral("themeSegments")));
    QVERIFY(me.waitWidget(QStringLiteral("row.language")));
    QCOMPARE(me.click(QStringLiteral("row.language")), QString());
    QVERIFY(me.waitWidget(QStringLiteral("qvChoice1")));
    QCOMPARE(me.shot(QStringLiteral("language-choice")), QString());
    QCOMPARE(me.click(QStringLiteral("qvChoice1")), QString());
    QVERIFY2(testwait::until([&] { return me.text(QStringLiteral("chatStatus")) == u"3 участника"; }, 10000),
             qPrintable(me.text(QStringLiteral("chatStatus"))));
    QCOMPARE(me.state().value(QStringLiteral("openChat")).toInteger(), club);
    // The look chosen before stays.
    Bubble russian;
    QVERIFY2(testwait::until(
                     [&] {
                         russian = bubble();
                         return russian.height == large.height;
                     },
                     10000),
             qPrintable(describe(russian)));
    QVERIFY2(hueGap(russian.fill, blue.fill) < 15, qPrintable(describe(russian)));
    QCOMPARE(me.shot(QStringLiteral("russian")), QString());

    // Closed, the settings leave the conversation as they made it.
    QCOMPARE(me.click(QStringLiteral("qvPageBarLeading"),
                      me.find(QStringLiteral("qvPageBarLeading")).value(QStringLiteral("count")).toInt() - 1),
             QString());
    QVERIFY(me.waitGone(QStringLiteral("row.language")));
    QCOMPARE(me.text(QStringLiteral("chatTitle")), QStringLiteral("Book club"));
    QCOMPARE(me.shot(QStringLiteral("conversation-after")), QString());
    // The look is this device's own: nothing of it went to the account.
    for (const testserver::LoggedRequest &req : server.requests())
        if (req.path == u"/api/v1/me" || req.path.startsWith(u"/api/v1/me/"))
            QVERIFY2(req.method == u"GET", qPrintable(req.method + u' ' + req.path));

    // Started again, the program keeps all four.
    QVERIFY(me.quit());
    QCOMPARE(me.unexpectedErrors(), QString());
    QVERIFY(me.start());
    QVERIFY(me.waitPage(QStringLiteral("chats")));
    QVERIFY(me.waitState([&](const QJsonObject &s) { return !chatIn(s, club).isEmpty(); }));
    QCOMPARE(me.run(QStringLiteral("open"), {{QStringLiteral("chat"), club}}), QString());
    QVERIFY(me.waitState([&](const QJsonObject &s) { return outgoing(s).size() == 1; }));
    QVERIFY(testwait::until([&] { return me.text(QStringLiteral("chatStatus")) == u"3 участника"; }, 10000));
    Bubble again;
    QVERIFY2(testwait::until(
                     [&] {
                         again = bubble();
                         return again.height == large.height;
                     },
                     10000),
             qPrintable(describe(again)));
    QVERIFY2(hueGap(again.fill, blue.fill) < 15 && again.fill.lightnessF() < 0.45, qPrintable(describe(again)));
    QCOMPARE(me.shot(QStringLiteral("restarted")), QString());

    QVERIFY(me.quit());
    QCOMPARE(me.unexpectedErrors(), QString());
}

QTEST_GUILESS_MAIN(TstJourneySettings)
#include "tst_journey_settings.moc"
