// Palette values per accent preset, index clamping, the wallpaper rule and the theme
// service's switching.
#include "ui/theme.h"

#include "core/prefs.h"
#include "ui/widgets/filled_button.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Alpha comes first and the number is padded to eight digits, so a translucent colour such as
// "47000000" cannot be mistaken for an opaque one.
QString hex(const QColor &c) { return QString::asprintf("%08X", c.rgba()); }
} // namespace

class TstTheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Pins the font for the whole run, so that text sizes do not depend on the desktop's setting.
    // The font has to be installed: fractionalFonts checks that this family is the one really
    // used.
    void initTestCase() { QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"))); }

    void derivedColours_data();
    void derivedColours();
    void fixedColoursOfBothPalettes();
    void clamping();
    void greyAccentStaysGrey();
    void buildThemeIsPure();
    void wallpaper_data();
    void wallpaper();
    void serviceSwitching();
    void serviceFollowsPrefs();
    void paletteOverride();
    void fractionalFonts();
    void uiFamily_data();
    void uiFamily();
    void wideThreshold();
    void checkBoxes_data();
    void checkBoxes();
    void styleStaysInTheApplication();
    void filledButtonsAreFifty();
};

// Expected values computed independently with the standard HSL model (Python colorsys),
// channels rounded to nearest.
void TstTheme::derivedColours_data()
{
    QTest::addColumn<int>("preset");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("accentSoft");
    QTest::addColumn<QString>("bubbleOut");
    QTest::addColumn<QString>("third"); // light: metaOut, dark: readTicks
    QTest::addColumn<QString>("linkOut");
    QTest::addColumn<QString>("fourth"); // light: accentOut, dark: onAccent
    QTest::addColumn<QString>("chatBackground");

    // The dark rows share one chat background, night, whatever the accent. In the light rows it
    // changes with the preset.
    const QString white = QStringLiteral("FFFFFFFF"), ink = QStringLiteral("FF111113"),
                  night = QStringLiteral("FF0B0B0D");
    // In the light rows each role keeps its lightness across the presets and takes the hue from
    // the accent. HSL lightness is the largest plus the smallest channel over 510: accentSoft
    // FEEDE7 gives (254 + 231) / 510, about 0.95. The same sum puts bubbleOut near 0.92, metaOut
    // near 0.42, linkOut near 0.36 and accentOut near 0.45, which is a quick check for a new row.
    QTest::newRow("0 light") << 0 << false << "FFFEEDE7"
                             << "FFFCE1D7"
                             << "FFA15236"
                             << "FFAE350A"
                             << "FFD9430C"
                             << "FFEDE9EB";
    QTest::newRow("1 light") << 1 << false << "FFE7F0FE"
                             << "FFD7E5FC"
                             << "FF3660A1"
                             << "FF084AAF"
                             << "FF0A5DDB"
                             << "FFE7EBF1";
    QTest::newRow("2 light") << 2 << false << "FFEAFBF1"
                             << "FFDBF8E8"
                             << "FF36A165"
                             << "FF1D9A55"
                             << "FF25C16A"
                             << "FFE7ECEC";
    QTest::newRow("3 light") << 3 << false << "FFEDE8FD"
                             << "FFE0D7FB"
                             << "FF4F36A1"
                             << "FF3410A7"
                             << "FF4114D1"
                             << "FFE9E9F1";
    QTest::newRow("4 light") << 4 << false << "FFFCE9F0"
                             << "FFF9D9E5"
                             << "FFA1365E"
                             << "FFA0184B"
                             << "FFC81E5E"
                             << "FFEDE9ED";
    QTest::newRow("5 light") << 5 << false << "FFE7FDFD"
                             << "FFD7FCFC"
                             << "FF36A1A1"
                             << "FF0EA9A9"
                             << "FF12D4D4"
                             << "FFE6EBEE";
    // The graphite preset is weakly saturated and stays so: the channels of its metaOut, 5D6679,
    // lie 28 apart, while those of violet's 4F36A1 lie 107 apart at about the same lightness.
    QTest::newRow("6 light") << 6 << false << "FFF1F2F4"
                             << "FFE6E8EC"
                             << "FF5D6679"
                             << "FF505768"
                             << "FF646D82"
                             << "FFE8E9EC";
    // Dark onAccent: ink for violet, pink and graphite (lightness 0.755, 0.718, 0.725), white otherwise.
    QTest::newRow("0 dark") << 0 << true << "FF3E2419"
                            << "FF953C18"
                            << "FFFFAF8F"
                            << "FFFFBDA3" << white << night;
    // The dark rows follow the same pattern with other levels: accentSoft near 0.17, bubbleOut
    // near 0.34, readTicks near 0.78 and linkOut near 0.82. Here readTicks 8FBCFF gives (255 +
    // 143) / 510 = 0.78.
    QTest::newRow("1 dark") << 1 << true << "FF19283E"
                            << "FF184A95"
                            << "FF8FBCFF"
                            << "FFA3C8FF" << white << night;
    QTest::newRow("2 dark") << 2 << true << "FF193E29"
                            << "FF278752"
                            << "FFA8E6C4"
                            << "FFB8EBCE" << white << night;
    QTest::newRow("3 dark") << 3 << true << "FF20193E"
                            << "FF311895"
                            << "FFA58FFF"
                            << "FFB6A3FF" << ink << night;
    QTest::newRow("4 dark") << 4 << true << "FF3E1926"
                            << "FF951845"
                            << "FFFF8FB7"
                            << "FFFFA3C4" << ink << night;
    QTest::newRow("5 dark") << 5 << true << "FF193E3E"
                            << "FF1F8E8E"
                            << "FFA3EBEB"
                            << "FFB4EEEE" << white << night;
    QTest::newRow("6 dark") << 6 << true << "FF252932"
                            << "FF495264"
                            << "FFBEC4D0"
                            << "FFCACED8" << ink << night;
}

void TstTheme::derivedColours()
{
    QFETCH(int, preset);
    QFETCH(bool, dark);
    const QColors c = theme::buildTheme(preset, dark).c;
    const auto &p = theme::accentPresets()[size_t(preset)];
    QCOMPARE(c.dark, dark);
    // The base accent is taken from the preset table and not derived, so it must match to the last
    // bit.
    QCOMPARE(c.accent.rgba(), dark ? p.dark : p.light);
    // QTEST compares with the named column of the current row, which saves a QFETCH for each
    // colour.
    QTEST(hex(c.accentSoft), "accentSoft");
    QTEST(hex(c.bubbleOut), "bubbleOut");
    QTEST(hex(dark ? c.readTicks : c.metaOut), "third");
    QTEST(hex(c.linkOut), "linkOut");
    QTEST(hex(dark ? c.onAccent : c.accentOut), "fourth");
    QTEST(hex(c.chatBackground), "chatBackground");
    QCOMPARE(c.linkIn, c.accent);
    // In the light theme these two are plain rules, white on the accent and ticks in the accent
    // itself. In the dark theme both vary, so the row's columns check them instead.
    if (!dark) {
        QCOMPARE(hex(c.onAccent), QStringLiteral("FFFFFFFF"));
        QCOMPARE(c.readTicks, c.accent);
    }
}

void TstTheme::fixedColoursOfBothPalettes()
{
    // The accents are passed in directly and not by preset index, so this test stays valid when
    // the preset table changes.
    const QColors l = QColors::light(QColor::fromRgba(0xFFF2541B));
    const QColors d = QColors::darkTheme(QColor::fromRgba(0xFFFF7A45));
    QCOMPARE(hex(l.surface), QStringLiteral("FFFFFFFF"));
    QCOMPARE(hex(d.surface), QStringLiteral("FF18181B"));
    // The alpha byte is the rounded share of 255: 0.28 * 255 = 71.4 gives 71, which is 47 in hex.
    QCOMPARE(hex(l.pill), QStringLiteral("47000000"));      // black at 28 %
    // 0.09 * 255 = 22.95 must round up to 23, hex 17. Cutting the fraction off would give 16 and
    // fail here.
    QCOMPARE(hex(d.pill), QStringLiteral("17FFFFFF"));      // white at 9 %
    QCOMPARE(hex(d.metaOut), QStringLiteral("9EFFFFFF"));   // white at 62 %
    QCOMPARE(hex(d.accentOut), QStringLiteral("CCFFFFFF")); // white at 80 %
    QCOMPARE(hex(l.inputFill), QStringLiteral("FFF2F2F5"));
    QCOMPARE(hex(d.badgeMuted), QStringLiteral("FF4A4A52"));
    QCOMPARE(hex(l.danger), QStringLiteral("FFE5383B"));
    QCOMPARE(hex(d.online), QStringLiteral("FF3CC77A"));
}

void TstTheme::clamping()
{
    // Accent indexes run from 0 to 6. One outside is moved to the nearest end, so a bad stored
    // value still yields a usable theme.
    QCOMPARE(theme::buildTheme(-1, false), theme::buildTheme(0, false));
    QCOMPARE(theme::buildTheme(9, true), theme::buildTheme(6, true));
    // The theme stores the clamped index and not the one asked for, which is also why the two
    // themes above compare equal.
    QCOMPARE(theme::buildTheme(9, true).accentIndex, 6);
    // Wallpapers have their own range, 0 to 5.
    QCOMPARE(theme::clampWallpaper(7), 5);
    QCOMPARE(theme::clampWallpaper(-3), 0);
    // Guards the comparisons above: an equality operator that said yes to anything would pass them
    // all.
    QVERIFY(!(theme::buildTheme(1, false) == theme::buildTheme(2, false)));
}

void TstTheme::greyAccentStaysGrey()
{
    // A grey has no hue and no saturation. If a derivation forced some saturation in, it would
    // have to invent a hue, and the three channels would drift apart.
    const QColor grey = QColor::fromRgba(0xFF808080);
    for (const QColors &c : {QColors::light(grey), QColors::darkTheme(grey)}) {
        for (const QColor &d : {c.accentSoft, c.bubbleOut, c.metaOut, c.linkOut, c.readTicks}) {
            QCOMPARE(d.red(), d.green());
            QCOMPARE(d.green(), d.blue());
        }
    }
    // Caps only lower the saturation: a weakly saturated accent keeps its own.
    const QColor pale = QColor::fromHslF(0.5, 0.2, 0.5);
    // The accent's saturation of 0.2 lies below the cap of 0.9, so the capped call must equal the
    // one without a cap.
    QCOMPARE(theme::atLightness(pale, 0.5, 0.9), theme::atLightness(pale, 0.5));
}

void TstTheme::buildThemeIsPure()
{
    for (int i = 0; i < 7; ++i) {
        // Two separate calls with the same arguments must agree, so nothing may be carried over
        // from one call to the next.
        QVERIFY(theme::buildTheme(i, false) == theme::buildTheme(i, false));
        QVERIFY(theme::buildTheme(i, true) == theme::buildTheme(i, true));
    }
    const theme::Theme t = theme::buildTheme(0, false);
    QCOMPARE(t.titleMedium.size, 16.5);
    QCOMPARE(t.bodySmall.color, t.c.textSecondary);
    // Stock Qt widgets read their colours from this palette, so the accent has to reach it as well
    // as the theme's own colours.
    QCOMPARE(t.palette.color(QPalette::Highlight), t.c.accent);
}

void TstTheme::wallpaper_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("topLeft");
    QTest::addColumn<QString>("bottomRight");
    // Wallpaper 0 is no gradient: both corners carry the chat background that derivedColours_data
    // lists for preset 0.
    QTest::newRow("default light: plain background") << 0 << false << "FFEDE9EB"
                                                     << "FFEDE9EB";
    QTest::newRow("default dark: plain background") << 0 << true << "FF0B0B0D"
                                                    << "FF0B0B0D";
    QTest::newRow("sand light") << 1 << false << "FFF3E9DC"
                                << "FFE9DCC9";
    QTest::newRow("sea dark") << 2 << true << "FF0D141C"
                              << "FF090E14";
    // The index is past the last wallpaper and is clamped to 5 in the painting too, not just in
    // clampWallpaper.
    QTest::newRow("index 7 is sunset") << 7 << false << "FFFBE4D8"
                                       << "FFF4D3DC";
}

void TstTheme::wallpaper()
{
    QFETCH(int, index);
    QFETCH(bool, dark);
    QImage img(100, 100, QImage::Format_ARGB32);
    // Magenta is far from the expected colours, so a corner that was left unpainted fails the
    // test.
    img.fill(Qt::magenta);
    {
        // The painter lives in its own block, so it has finished with the image before the pixels
        // are read.
        QPainter p(&img);
        theme::paintWallpaper(p, QRectF(0, 0, 100, 100), theme::buildTheme(0, dark).c, index);
    }
    // Compares the three colour channels and ignores alpha. A pixel's centre lies slightly inside
    // the gradient's corner, so its colour can differ a little from the end colour; 2 steps are
    // allowed for that.
    auto near = [](QRgb a, const QString &want) {
        const QRgb b = want.toUInt(nullptr, 16);
        return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2
                && std::abs(qBlue(a) - qBlue(b)) <= 2;
    };
    QFETCH(QString, topLeft);
    QFETCH(QString, bottomRight);
    QVERIFY2(near(img.pixel(0, 0), topLeft), qPrintable(hex(img.pixel(0, 0))));
    QVERIFY2(near(img.pixel(99, 99), bottomRight), qPrintable(hex(img.pixel(99, 99))));
}

void TstTheme::serviceSwitching()
{
    theme::ThemeService s;
    // Keeps this service away from the application's own style, which the other tests share.
    s.setApplyToApplication(false);
    bool systemDark = false;
    // The probe replaces the desktop's setting and reads the variable by reference, so the test
    // can switch the system to dark later on.
    s.setSystemProbe([&] { return systemDark; });
    // The starting state is set before the spy exists, so this call does not count in the numbers
    // below.
    s.apply(theme::ThemeService::Mode::system, 1, 15);
    QVERIFY(!s.isDark());
    QSignalSpy spy(&s, &theme::ThemeService::changed);

    // The accent changes both themes at once.
    s.apply(theme::ThemeService::Mode::system, 3, 15);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(s.lightTheme().c.accent.rgba(), theme::accentPresets()[3].light);
    QCOMPARE(s.darkTheme().c.accent.rgba(), theme::accentPresets()[3].dark);

    // The mode only picks the other one.
    const theme::Theme darkBefore = s.darkTheme();
    s.apply(theme::ThemeService::Mode::dark, 3, 15);
    QCOMPARE(spy.count(), 2);
    QVERIFY(s.isDark());
    QVERIFY(s.current() == darkBefore);

    // Nothing differs: no notification. Text size alone notifies.
    s.apply(theme::ThemeService::Mode::dark, 3, 15);
    QCOMPARE(spy.count(), 2);
    s.apply(theme::ThemeService::Mode::dark, 3, 17.5);
    QCOMPARE(spy.count(), 3);
    QCOMPARE(s.textSize(), 17.5);

    // System mode follows the probe.
    systemDark = true;
    // Up to here the mode was dark, so the probe had no say. Back in system mode its answer of
    // true must keep the service dark.
    s.apply(theme::ThemeService::Mode::system, 3, 17.5);
    QVERIFY(s.isDark());
    QCOMPARE(theme::ThemeService::parseMode(QStringLiteral("light")), theme::ThemeService::Mode::light);
    // Text that names no mode falls back to system, so a damaged setting does not stop the
    // program.
    QCOMPARE(theme::ThemeService::parseMode(QStringLiteral("whatever")), theme::ThemeService::Mode::system);
}

void TstTheme::serviceFollowsPrefs()
{
    QTemporaryDir dir;
    // The folder is new and empty, so the preferences start from their defaults: accent 0 and,
    // with the probe answering false, a light theme.
    auto prefs = Prefs::loadFile(dir.filePath(QStringLiteral("prefs.ini")));
    theme::ThemeService s;
    s.setApplyToApplication(false);
    s.setSystemProbe([] { return false; });
    // From here on the service is not called directly: each setter on the preferences has to reach
    // it through this binding.
    s.bindPrefs(prefs.get());
    QCOMPARE(s.accentIndex(), 0);
    QVERIFY(!s.isDark());
    prefs->setTheme(QStringLiteral("dark"));
    QVERIFY(s.isDark());
    prefs->setAccent(42);
    // The preferences accept 42 as it is given, and the service ends up with the clamped index 6.
    QCOMPARE(s.accentIndex(), 6);
    prefs->setTextSize(19);
    QCOMPARE(s.textSize(), 19.0);
}

void TstTheme::paletteOverride()
{
    QWidget outer;
    auto *inner = new QWidget(&outer);
    const QColors dark = theme::buildTheme(2, true).c;
    // The override is set on the outer widget and read from the inner one, so the lookup must
    // climb through the parents.
    theme::setPaletteOverride(&outer, dark);
    QVERIFY(QColors::of(inner) == dark);
    QVERIFY(ContextX::c(inner) == dark);
    QWidget loose;
    // This widget has no parent and no override, so its colours come from the current service
    // instance.
    QVERIFY(QColors::of(&loose) == theme::ThemeService::instance()->colors());

    // The root view's own service takes the place of the one made on demand.
    theme::ThemeService *fallback = theme::ThemeService::instance();
    QVERIFY(fallback);
    theme::ThemeService explicitService;
    explicitService.setApplyToApplication(false);
    QCOMPARE(theme::ThemeService::instance(), &explicitService);
    explicitService.apply(theme::ThemeService::Mode::dark, 4, 15);
    // The widget was made before the change and is not told about it. Its colours are looked up on
    // each call, so it gets those of the new instance.
    QVERIFY(QColors::of(&loose) == theme::buildTheme(4, true).c);
}

void TstTheme::fractionalFonts()
{
    const QFont f = theme::font(16.5, 600, -0.2);
    // QFontInfo reports the face that was really found, while QFont would merely repeat the name
    // asked for.
    QCOMPARE(QFontInfo(f).family(), QStringLiteral("DejaVu Sans"));
    QCOMPARE(f.weight(), QFont::DemiBold);
    // A spacing of -0.2 is 12.8 steps of 1/64, so it is stored as a neighbouring whole step. The
    // error stays below one step, about 0.0156.
    QVERIFY(std::abs(f.letterSpacing() + 0.2) <= 1.0 / 64); // Qt keeps 1/64 pixel steps
    QCOMPARE(f.letterSpacingType(), QFont::AbsoluteSpacing);
    // 16.5 and 17 differ: the fraction is kept, not rounded away.
    QVERIFY(theme::font(16.5).pointSizeF() < theme::font(17).pointSizeF());
    QVERIFY(theme::font(16.5).pointSizeF() > theme::font(16).pointSizeF());
    // The line height is the font size times the factor, 16.5 * 2 = 33. A size rounded to 16 or 17
    // would give 32 or 34.
    QCOMPARE(theme::lineHeight(theme::font(16.5), 2.0), 33.0);
}

void TstTheme::uiFamily_data()
{
    QTest::addColumn<QString>("system");
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("want");
    const QStringList windows{QStringLiteral("Arial"), QStringLiteral("Segoe UI"), QStringLiteral("Tahoma"),
                              QStringLiteral("Times New Roman")};
    QTest::newRow("the system's message font") << QStringLiteral("Segoe UI") << windows << QStringLiteral("Segoe UI");
    QTest::newRow("a message font of the user's own")
            << QStringLiteral("Verdana") << (windows + QStringList{QStringLiteral("Verdana")})
            << QStringLiteral("Verdana");
    // The reported font is missing from the list, so a preferred face is picked. Arial stands
    // first in the list and still loses to Segoe UI, so the order of preference counts and not the
    // order of the list.
    QTest::newRow("a message font that is not installed")
            << QStringLiteral("MS Shell Dlg 2") << windows << QStringLiteral("Segoe UI");
    QTest::newRow("no message font named") << QString() << windows << QStringLiteral("Segoe UI");
    // Being listed is not enough: this name is passed over even so. The serif face is passed over
    // as well, although it comes first.
    QTest::newRow("the dialogs' logical name is no face, though listed")
            << QStringLiteral("MS Shell Dlg")
            << QStringList{QStringLiteral("DejaVu Serif"), QStringLiteral("MS Shell Dlg"),
                           QStringLiteral("DejaVu Sans")}
            << QStringLiteral("DejaVu Sans");
    QTest::newRow("without Segoe UI: a sans-serif face, never the serif one")
            << QStringLiteral("MS Shell Dlg 2")
            << QStringList{QStringLiteral("Times New Roman"), QStringLiteral("Tahoma"), QStringLiteral("Arial")}
            << QStringLiteral("Tahoma");
    // The result is the spelling from the installed list, not the one that was asked for.
    QTest::newRow("names compare without case, the installed spelling wins")
            << QStringLiteral("segoe ui") << QStringList{QStringLiteral("SEGOE UI")} << QStringLiteral("SEGOE UI");
    // An empty string tells the caller that no suitable face was found, rather than naming one
    // that does not fit.
    QTest::newRow("nothing known installed")
            << QStringLiteral("Foo") << QStringList{QStringLiteral("Times New Roman")} << QString();
}

void TstTheme::uiFamily()
{
    QFETCH(QString, system);
    QFETCH(QStringList, installed);
    QFETCH(QString, want);
    QCOMPARE(theme::pickUiFamily(system, installed), want);
}

void TstTheme::wideThreshold()
{
    QVERIFY(ContextX::wideWidthTest(760));
    // The width is tested with its fraction. Rounding 759.5 to 760 first would switch the layout
    // half a pixel too early.
    QVERIFY(!ContextX::wideWidthTest(759.5));
    QWidget w;
    w.resize(760, 400);
    auto *child = new QWidget(&w);
    // The child is asked, but the width that counts is its window's: the child itself is not
    // resized, and the answer changes when the window does.
    QVERIFY(ContextX::wide(child));
    w.resize(759, 400);
    QVERIFY(!ContextX::wide(child));
}

void TstTheme::checkBoxes_data()
{
    QTest::addColumn<int>("accent");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("checked");
    QTest::newRow("light, off") << 0 << false << false;
    QTest::newRow("light, on: white mark") << 0 << false << true;
    // The violet accent of the dark theme is light enough to need the dark mark, so this row
    // catches a mark that is white in all themes.
    QTest::newRow("dark violet, on: the mark in the dark onAccent") << 3 << true << true;
    QTest::newRow("dark, off") << 1 << true << false;
}

// A check box as the application shows it: through the application's style and style
// sheet, in the palette of the theme in use.
void TstTheme::checkBoxes()
{
    QFETCH(int, accent);
    QFETCH(bool, dark);
    QFETCH(bool, checked);
    theme::ThemeService s;
    s.setApplyToApplication(true);
    s.apply(dark ? theme::ThemeService::Mode::dark : theme::ThemeService::Mode::light, accent, 15);
    const QColors &c = s.colors();
    QCheckBox box(QStringLiteral("Also delete for the other side"));
    box.setChecked(checked);
    // The box is not shown and has no layout, so it needs a size of its own before it can be drawn
    // into the image.
    box.resize(box.sizeHint());
    QImage img(box.size(), QImage::Format_ARGB32);
    // The flags passed to render leave out the window background. Pixels the box does not paint
    // keep this fill, which is what the unchecked case counts.
    img.fill(c.background);
    box.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);

    QStyleOptionButton opt;
    opt.initFrom(&box);
    // initFrom copies the general widget state but knows nothing of the check mark, so that part
    // is added by hand.
    opt.state |= checked ? QStyle::State_On : QStyle::State_Off;
    const QRect ind = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &opt, &box);
    // The pixel counts below rest on this size: leaving 3 pixels out on each side of 18 gives a 12
    // by 12 field of 144 pixels.
    QCOMPARE(ind.size(), QSize(18, 18));

    auto near = [](QRgb a, const QColor &b, int tol) {
        return std::abs(qRed(a) - b.red()) <= tol && std::abs(qGreen(a) - b.green()) <= tol
                && std::abs(qBlue(a) - b.blue()) <= tol;
    };
    int fill = 0, mark = 0;
    // Starts 3 pixels in to keep clear of the border and its smoothed edge, which would match
    // neither colour.
    for (int y = ind.top() + 3; y <= ind.bottom() - 3; ++y)
        for (int x = ind.left() + 3; x <= ind.right() - 3; ++x) {
            fill += near(img.pixel(x, y), checked ? c.accent : c.background, 2) ? 1 : 0;
            // The mark is made of thin, smoothed strokes, so few of its pixels have the pure
            // colour. The tolerance is 16 here against 2 for the flat fill.
            mark += near(img.pixel(x, y), c.onAccent, 16) ? 1 : 0;
        }
    if (checked) {
        // The mark and its soft edges take a part of the 144 pixels, so well under half of the
        // field is asked for as accent.
        QVERIFY2(fill > 60, qPrintable(QString::number(fill)));
        QVERIFY2(mark >= 8, qPrintable(QStringLiteral("mark pixels: %1").arg(mark))); // the check mark
    } else {
        QCOMPARE(fill, 12 * 12); // an empty box: nothing inside
    }
    if (!checked) {
        // The border is 1.6 wide: the share of the hint colour summed across the left
        // edge at mid-height.
        const int y = ind.center().y();
        double coverage = 0;
        // Starts a little outside the box, so that a border spilling over its edge is counted, but
        // not left of the image. The pixels further in show the plain background and add about 0.
        for (int x = std::max(0, ind.left() - 2); x <= ind.left() + 4; ++x) {
            const QRgb px = img.pixel(x, y);
            // A pixel counts 1 in the full hint colour, 0 in the background and a fraction between
            // them, so a border of one full pixel and one at 60 percent sums to 1.6. Both
            // differences change sign together when the hint is the brighter colour, so the
            // formula suits light and dark themes.
            coverage += double(c.background.green() - qGreen(px)) / (c.background.green() - c.textHint.green());
        }
        QVERIFY2(std::abs(coverage - 1.6) < 0.2, qPrintable(QString::number(coverage)));
    }
}

// The style sheet belongs to the application's own widgets: Qt's file dialog, opened over
// the window that holds them, keeps its own buttons and fields.
void TstTheme::styleStaysInTheApplication()
{
    QWidget window;
    // The root holds the application's widgets. The dialog below is a child of the window instead,
    // and so a sibling of the root and outside its style sheet.
    auto *root = new QWidget(&window);
    theme::ThemeService s(root);
    s.apply(theme::ThemeService::Mode::light, 0, 15);
    auto *field = new QLineEdit(root);
    auto *button = new QPushButton(QStringLiteral("Save"), root);
    auto *dialog = new QFileDialog(&window, QStringLiteral("Open"));
    // A native dialog would have no Qt buttons or fields to look at.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    window.show();
    dialog->show();
    // Style sheets are applied when widgets are polished for showing, so the checks have to wait
    // until the dialog is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // The service was given a root, so the sheet must sit there and not on the application, from
    // where it would reach the dialog too.
    QVERIFY(qApp->styleSheet().isEmpty());
    // Qt sets this attribute on widgets that a style sheet applies to. It is checked here first,
    // so that its absence in the dialog below means something.
    QVERIFY(field->testAttribute(Qt::WA_StyleSheetTarget));
    QVERIFY(button->testAttribute(Qt::WA_StyleSheetTarget));
    QVERIFY(button->sizeHint().height() >= 50);
    const QList<QWidget *> stock = dialog->findChildren<QWidget *>();
    int checked = 0;
    for (QWidget *w : stock) {
        if (!qobject_cast<QPushButton *>(w) && !qobject_cast<QLineEdit *>(w))
            continue;
        ++checked;
        QVERIFY2(!w->testAttribute(Qt::WA_StyleSheetTarget), w->metaObject()->className());
    }
    // Without this the loop would pass even if it found no button or field at all.
    QVERIFY(checked >= 3); // the two buttons and the name field at least
    delete dialog;
}

void TstTheme::filledButtonsAreFifty()
{
    common::FilledButton short_(QStringLiteral("·"));
    // One narrow character needs less than 64 pixels, so the minimum width decides. The minimum
    // size is checked as well, so a layout cannot squeeze the button below it.
    QCOMPARE(short_.sizeHint(), QSize(64, 50));
    QCOMPARE(short_.minimumSize(), QSize(64, 50));
    common::FilledButton long_(QStringLiteral("Create the group now"));
    // A longer text widens the button and leaves the height at 50.
    QCOMPARE(long_.sizeHint().height(), 50);
    QVERIFY(long_.sizeHint().width() > 64);
}

QTEST_MAIN(TstTheme)
#include "tst_theme.moc"
