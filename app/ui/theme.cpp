/*
 * Turns an accent index and a light or dark choice into a full set of colours, text styles,
 * palette and style sheet, and puts it on the application. Preferences reach
 * ThemeService::apply(), which rebuilds both themes when the accent changes; recompute() then
 * decides between light and dark, signals before and after the switch, and has pushToApplication()
 * install the result. Widgets that paint themselves ask QColors::of(), which prefers an override
 * on the widget or a parent to the service's colours. One global service is shared by all views
 * and is made on demand. The rest is colour arithmetic, font selection and emoji sizing.
 */
#include "theme.h"

#include "core/prefs.h"
#include "platform/system_theme.h"
#include "ui/app_style.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Standard HSL on 0..1 channels, in double precision: the integer HSL of QColor rounds
// lightness to 1/255 and would shift the derived colours.
struct Hsl {
    double h = 0; // degrees, 0..360
    double s = 0;
    double l = 0;
};

// Splits a colour into hue, saturation and lightness; alpha is dropped, so callers carry it over
// themselves. For 0xFFF2541B the channels are 242, 84 and 27: lightness is (242 + 27) / 2 / 255 =
// 0.527, saturation 215 / 241 = 0.892 and hue (84 - 27) / 215 * 60 = 15.9 degrees.
Hsl toHsl(const QColor &c)
{
    const double r = c.red() / 255.0, g = c.green() / 255.0, b = c.blue() / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    Hsl out;
    out.l = (mx + mn) / 2;
    const double d = mx - mn;
    // Equal channels must leave here, as both the saturation of black or white and the hue would
    // divide by zero.
    if (d <= 0)
        return out; // grey: hue and saturation 0
    out.s = out.l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    double h;
    // The largest channel picks the sector of the colour circle. With red on top and green below
    // blue the difference is negative, and adding 6 keeps the hue in 0..360: 0xFFE23E7C gives (62
    // - 124) / 164 + 6 = 5.622, which is 337 degrees.
    if (mx == r)
        h = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g)
        h = (b - r) / d + 2;
    else
        h = (r - g) / d + 4;
    out.h = h * 60;
    return out;
}

// Gives one channel from its position t on the colour circle, counted in turns. The channel climbs
// from p to q in the first sixth, stays at q until one half, falls back to p by two thirds and
// rests there.
double hueToRgb(double p, double q, double t)
{
    // Callers shift the hue by a third of a turn either way, so t can leave 0..1 by less than one
    // turn and a single correction is enough.
    if (t < 0)
        t += 1;
    if (t > 1)
        t -= 1;
    if (t < 1.0 / 6)
        return p + (q - p) * 6 * t;
    if (t < 1.0 / 2)
        return q;
    if (t < 2.0 / 3)
        return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

// Rounds to the nearest step instead of cutting off, and clamps so that small floating-point
// overshoots still give a valid channel: 0.28 becomes 71.
int channel(double v) { return std::clamp(int(std::lround(v * 255.0)), 0, 255); }

// The inverse of toHsl(), with the alpha passed in because Hsl has none.
QColor fromHsl(const Hsl &hsl, int alpha)
{
    double r, g, b;
    if (hsl.s <= 0) {
        r = g = b = hsl.l;
    } else {
        // q is the highest and p the lowest channel value, placed evenly around the lightness. For
        // lightness 0.915 and saturation 0.85, q is 0.987 and p is 0.843, so the channels run from
        // 215 to 252.
        const double q = hsl.l < 0.5 ? hsl.l * (1 + hsl.s) : hsl.l + hsl.s - hsl.l * hsl.s;
        const double p = 2 * hsl.l - q;
        const double h = hsl.h / 360.0;
        r = hueToRgb(p, q, h + 1.0 / 3);
        g = hueToRgb(p, q, h);
        b = hueToRgb(p, q, h - 1.0 / 3);
    }
    return QColor(channel(r), channel(g), channel(b), alpha);
}

QColor argb(QRgb v) { return QColor::fromRgba(v); }

const QColor kWhite = argb(0xFFFFFFFF);
const QColor kBlack = argb(0xFF000000);

// Writes alpha as 0..255, the same scale as the other three channels, which Qt style sheets
// accept.
QString css(const QColor &c)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

// Qt style sheets take whole pixels for sizes in px, so fractional sizes go in points.
QString fontSize(qreal px)
{
    // The points assume 96 dots per inch, where one pixel is 0.75 pt: 12.5 gives 9.375pt, while 16
    // stays 16px.
    if (px == std::floor(px))
        return QStringLiteral("%1px").arg(int(px));
    return QStringLiteral("%1pt").arg(px * 0.75, 0, 'f', 3);
}

// Fills the colours into one sheet for the stock widgets. General rules come first and state or
// property rules after them, so a special case only has to name what differs from the general one.
QString buildStyleSheet(const QColors &c, const QColor &snack)
{
    QString s;
    auto add = [&s](const QString &rule) {
        s += rule;
        s += u'\n';
    };
    add(QStringLiteral("QWidget#qvPage, QStackedWidget#qvPageHost { background: %1; }").arg(css(c.background)));
    // Text fields.
    add(QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit { background: %1; color: %2; border: none;"
                       " border-radius: 14px; padding: 13px 16px; font-size: 16px;"
                       " selection-background-color: %3; selection-color: %4; }")
                .arg(css(c.inputFill), css(c.text), css(c.accent), css(c.onAccent)));
    // Border plus padding must add up to the 13 and 16 of the plain field, or the text would jump
    // on focus: 2 + 11 = 13 and 2 + 14 = 16.
    add(QStringLiteral("QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 2px solid %1;"
                       " padding: 11px 14px; }")
                .arg(css(c.accent)));
    // The same sum holds for the error border: 1 + 12 = 13 and 1 + 15 = 16, and with focus 2 + 11
    // and 2 + 14.
    add(QStringLiteral("QLineEdit[error=\"true\"] { border: 1px solid %1; padding: 12px 15px; }"
                       " QLineEdit[error=\"true\"]:focus { border: 2px solid %1; padding: 11px 14px; }")
                .arg(css(c.danger)));
    // Buttons: filled (the default), text and outlined by the "kind" property.
    add(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 14px;"
                       " min-width: 64px; min-height: 50px; padding: 0 22px; font-size: 16px; font-weight: 600; }")
                .arg(css(c.accent), css(c.onAccent)));
    add(QStringLiteral("QPushButton:disabled { background: %1; color: %2; }").arg(css(c.raised), css(c.textHint)));
    // The minimum sizes are reset to 0 because the general button rule also matches here and would
    // force 64 by 50.
    add(QStringLiteral("QPushButton[kind=\"text\"] { background: transparent; color: %1; border-radius: 12px;"
                       " min-width: 0; min-height: 0; padding: 10px 14px; font-size: 15px; }"
                       " QPushButton[kind=\"text\"]:hover { background: %2; }")
                .arg(css(c.accent), css(c.hover)));
    add(QStringLiteral("QPushButton[kind=\"outlined\"] { background: transparent; color: %1;"
                       " border: 1px solid %2; border-radius: 14px; }"
                       " QPushButton[kind=\"outlined\"]:hover { background: %3; }")
                .arg(css(c.text), css(c.divider), css(c.hover)));
    // Check boxes and radio buttons.
    add(QStringLiteral("QCheckBox, QRadioButton { color: %1; font-size: 15px; spacing: 10px; }").arg(css(c.text)));
    // Check box indicators are drawn by the application style (a 1.6 border and a mark
    // in onAccent, which a style sheet cannot give).
    add(QStringLiteral("QRadioButton::indicator { width: 16px; height: 16px; border-radius: 10px;"
                       " border: 2px solid %1; } QRadioButton::indicator:checked { border: 6px solid %2; }")
                .arg(css(c.textHint), css(c.accent)));
    // Sliders and progress.
    add(QStringLiteral(
                "QSlider::groove:horizontal { height: 4px; background: %1; border-radius: 2px; }"
                " QSlider::sub-page:horizontal { background: %2; border-radius: 2px; }"
                " QSlider::handle:horizontal { background: %2; width: 20px; margin: -8px 0; border-radius: 10px; }")
                .arg(css(c.raised), css(c.accent)));
    add(QStringLiteral("QProgressBar { background: transparent; border: none; max-height: 4px; }"
                       " QProgressBar::chunk { background: %1; }")
                .arg(css(c.accent)));
    // Scroll bars: thin, no arrows.
    add(QStringLiteral("QScrollBar:vertical { background: transparent; width: 5px; margin: 0; }"
                       " QScrollBar:horizontal { background: transparent; height: 5px; margin: 0; }"
                       " QScrollBar::handle { background: %1; border-radius: 3px; min-height: 24px; min-width: 24px; }"
                       " QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
                       " QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
                .arg(css(theme::withOpacity(c.textHint, 0.45))));
    add(QStringLiteral("QToolTip { background: rgba(34,34,38,230); color: white; border: none;"
                       " border-radius: 8px; padding: 4px 8px; font-size: %1; }")
                .arg(fontSize(12.5)));
    add(QStringLiteral("QTabBar::tab { color: %1; font-size: %3; font-weight: 500; padding: 10px 16px;"
                       " border-bottom: 2px solid transparent; background: transparent; }"
                       " QTabBar::tab:selected { color: %2; font-weight: 600; border-bottom: 2px solid %2; }")
                .arg(css(c.textSecondary), css(c.accent), fontSize(14.5)));
    add(QStringLiteral("QMenu { background: %1; color: %2; border-radius: 14px; font-size: 15px; padding: 6px 0; }"
                       " QMenu::item { padding: 8px 16px; } QMenu::item:selected { background: %3; }")
                .arg(css(c.raised), css(c.text), css(c.hover)));
    Q_UNUSED(snack);
    return s;
}

// Gives the palette the same colours as the style sheet, for whatever is drawn from the palette
// instead.
QPalette buildPalette(const QColors &c)
{
    QPalette p;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, c.background);
        p.setColor(group, QPalette::WindowText, c.text);
        p.setColor(group, QPalette::Base, c.inputFill);
        p.setColor(group, QPalette::AlternateBase, c.raised);
        p.setColor(group, QPalette::Text, c.text);
        p.setColor(group, QPalette::Button, c.raised);
        p.setColor(group, QPalette::ButtonText, c.text);
        p.setColor(group, QPalette::Highlight, c.accent);
        p.setColor(group, QPalette::HighlightedText, c.onAccent);
        // Matches the tooltip rule of the style sheet: 0xE6 is alpha 230 and 0x222226 is 34, 34,
        // 38.
        p.setColor(group, QPalette::ToolTipBase, argb(0xE6222226));
        p.setColor(group, QPalette::ToolTipText, kWhite);
        p.setColor(group, QPalette::PlaceholderText, c.textHint);
        p.setColor(group, QPalette::Link, c.accent);
        p.setColor(group, QPalette::Mid, c.divider);
        p.setColor(group, QPalette::Light, c.surface);
        p.setColor(group, QPalette::Dark, c.divider);
        p.setColor(group, QPalette::BrightText, c.danger);
    }
    // Must follow the loop, which has just given the disabled group the normal text colour.
    p.setColor(QPalette::Disabled, QPalette::Text, c.textHint);
    p.setColor(QPalette::Disabled, QPalette::WindowText, c.textHint);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, c.textHint);
    return p;
}

const char *kOverrideProperty = "_qv_palette";

// A palette set on one widget, held by that widget: what QColors::of gives for it stays
// valid while the widget lives, and a later override changes the value in place.
class PaletteOverride : public QObject {
public:
    PaletteOverride(QWidget *owner, const QColors &colors) : QObject(owner), colors(colors) {}
    QColors colors;
};

// Returns null for a widget without its own palette. The static cast relies on
// setPaletteOverride() being what writes this property.
PaletteOverride *overrideOf(const QWidget *w)
{
    const QVariant v = w->property(kOverrideProperty);
    return v.isValid() ? static_cast<PaletteOverride *>(v.value<QObject *>()) : nullptr;
}

// The service that instance() and QColors::of() use. The first one made explicitly keeps the place
// until it is destroyed; a further one works on its own without replacing it.
theme::ThemeService *g_service = nullptr;
// The service made on demand for views built without a root view; a service made
// explicitly later takes its place.
bool g_serviceIsDefault = false;

// The palette lightness as the platform gave it, before this service set its own.
bool g_initialPaletteKnown = false;
double g_initialWindowLightness = 1.0;

// Has to run before pushToApplication() first replaces the palette, or the system's look would be
// judged by our own window colour. Without an application it does nothing and leaves the flag
// unset, so a later call can still take the reading.
void captureInitialPalette()
{
    if (g_initialPaletteKnown || !qGuiApp)
        return;
    g_initialPaletteKnown = true;
    g_initialWindowLightness = QGuiApplication::palette().color(QPalette::Window).lightnessF();
}

bool defaultSystemProbe()
{
    captureInitialPalette();
    return platform::systemPrefersDark(g_initialWindowLightness);
}

} // namespace

// ---- palettes ----

QColors QColors::light(const QColor &accent)
{
    QColors c;
    c.dark = false;
    c.background = argb(0xFFFFFFFF);
    c.surface = argb(0xFFFFFFFF);
    c.raised = argb(0xFFF4F4F6);
    c.hover = argb(0xFFF2F2F4);
    c.divider = argb(0xFFE8E8EC);
    c.text = argb(0xFF111113);
    c.textSecondary = argb(0xFF6E6E78);
    c.textHint = argb(0xFFA2A2AC);
    c.accent = accent;
    c.onAccent = kWhite;
    // Tints keep the accent's hue and take a fixed lightness, so each preset gives an equally pale
    // one. The last argument caps the saturation, which would look harsh in a large area.
    c.accentSoft = theme::atLightness(accent, 0.95, 0.9);
    c.danger = argb(0xFFE5383B);
    c.success = argb(0xFF1E9E57);
    c.chatBackground = theme::blend(argb(0xFFEDEEF1), accent, 0.03);
    c.bubbleIn = argb(0xFFFFFFFF);
    c.bubbleOut = theme::atLightness(accent, 0.915, 0.85);
    c.bubbleOutText = argb(0xFF111113);
    c.metaIn = argb(0xFF9A9AA5);
    c.metaOut = theme::atLightness(accent, 0.42, 0.5);
    c.readTicks = accent;
    c.linkIn = accent;
    c.linkOut = theme::atLightness(accent, 0.36);
    c.accentOut = theme::atLightness(accent, 0.45);
    c.pill = theme::withOpacity(kBlack, 0.28);
    c.pillText = argb(0xFFFFFFFF);
    c.badgeMuted = argb(0xFFB9B9C2);
    c.online = argb(0xFF2FBF62);
    c.inputFill = argb(0xFFF2F2F5);
    return c;
}

QColors QColors::darkTheme(const QColor &accent)
{
    QColors c;
    c.dark = true;
    c.background = argb(0xFF111113);
    c.surface = argb(0xFF18181B);
    c.raised = argb(0xFF232327);
    c.hover = argb(0xFF202024);
    c.divider = argb(0xFF26262B);
    c.text = argb(0xFFF3F3F5);
    c.textSecondary = argb(0xFF9B9BA6);
    c.textHint = argb(0xFF6C6C77);
    c.accent = accent;
    // The accent's own lightness decides, not a derived one.
    c.onAccent = toHsl(accent).l > 0.7 ? argb(0xFF111113) : kWhite;
    c.accentSoft = theme::atLightness(accent, 0.17, 0.42);
    c.danger = argb(0xFFFF5A5F);
    c.success = argb(0xFF3CC77A);
    c.chatBackground = argb(0xFF0B0B0D);
    c.bubbleIn = argb(0xFF1F1F23);
    c.bubbleOut = theme::atLightness(accent, 0.34, 0.72);
    c.bubbleOutText = argb(0xFFFFFFFF);
    c.metaIn = argb(0xFF85858F);
    c.metaOut = theme::withOpacity(kWhite, 0.62);
    c.readTicks = theme::atLightness(accent, 0.78);
    c.linkIn = accent;
    c.linkOut = theme::atLightness(accent, 0.82);
    c.accentOut = theme::withOpacity(kWhite, 0.80);
    c.pill = theme::withOpacity(kWhite, 0.09);
    c.pillText = argb(0xFFD9D9DE);
    c.badgeMuted = argb(0xFF4A4A52);
    c.online = argb(0xFF3CC77A);
    c.inputFill = argb(0xFF202024);
    return c;
}

// The nearest override wins, from the widget itself up through its parents. A null context or a
// chain without overrides gives the service's colours. The result is a reference into its holder,
// so its values can change with the theme; copy it to keep the old ones.
const QColors &QColors::of(const QWidget *context)
{
    for (const QWidget *w = context; w; w = w->parentWidget()) {
        if (const PaletteOverride *o = overrideOf(w))
            return o->colors;
    }
    return theme::ThemeService::instance()->colors();
}

namespace theme {

// Keeps hue and alpha, replaces the lightness and only ever lowers the saturation. With
// 0xFFF2541B, lightness 0.915 and cap 0.85, the saturation 0.892 drops to 0.85 and the result is
// 252, 225, 215.
QColor atLightness(const QColor &c, double l, double satCap)
{
    Hsl hsl = toHsl(c);
    hsl.l = l;
    hsl.s = std::min(hsl.s, satCap);
    return fromHsl(hsl, c.alpha());
}

// Moves each channel, alpha included, by the share t from base to the other colour. Blending
// 0xFFEDEEF1 with 0xFFF2541B at 0.03 gives 237, 233, 235: a hint of the accent.
QColor blend(const QColor &base, const QColor &to, double t)
{
    auto mix = [t](int a, int b) { return std::clamp(int(std::lround(a + (b - a) * t)), 0, 255); };
    return QColor(mix(base.red(), to.red()), mix(base.green(), to.green()), mix(base.blue(), to.blue()),
                  mix(base.alpha(), to.alpha()));
}

// Replaces the alpha and does not multiply it, so a colour that was already translucent takes
// exactly the given opacity.
QColor withOpacity(const QColor &c, double opacity)
{
    QColor out = c;
    out.setAlpha(channel(opacity));
    return out;
}

// An accent is passed around as its index in this table, so changing the order would change what
// an index means. The first colour serves the light theme, the second the dark one.
const std::array<AccentPreset, 7> &accentPresets()
{
    static const std::array<AccentPreset, 7> presets = {{
            {QStringLiteral("Оранжевый"), 0xFFF2541B, 0xFFFF7A45},
            {QStringLiteral("Синий"), 0xFF2B7BF5, 0xFF5C9DFF},
            {QStringLiteral("Зелёный"), 0xFF1E9E57, 0xFF3CC77A},
            {QStringLiteral("Фиолетовый"), 0xFF7550EE, 0xFF9B82FF},
            {QStringLiteral("Розовый"), 0xFFE23E7C, 0xFFFF6FA3},
            {QStringLiteral("Бирюзовый"), 0xFF0D9A9A, 0xFF2CC7C7},
            {QStringLiteral("Графит"), 0xFF3F4552, 0xFFAEB5C4},
    }};
    return presets;
}

// The order matters here too, as wallpapers are chosen by index. The first entry has no gradient
// colours, which makes paintWallpaper() stop at the plain chat background.
const std::array<WallpaperPreset, 6> &wallpaperPresets()
{
    static const std::array<WallpaperPreset, 6> presets = {{
            {QStringLiteral("Стандартный"), QStringLiteral("Default"), {}, {}},
            {QStringLiteral("Песок"), QStringLiteral("Sand"), {0xFFF3E9DC, 0xFFE9DCC9}, {0xFF17130F, 0xFF100D0A}},
            {QStringLiteral("Море"), QStringLiteral("Sea"), {0xFFDDEBF7, 0xFFCFE0F1}, {0xFF0D141C, 0xFF090E14}},
            {QStringLiteral("Луг"), QStringLiteral("Meadow"), {0xFFE2F0DD, 0xFFD3E6CE}, {0xFF0E1610, 0xFF0A100B}},
            {QStringLiteral("Сирень"), QStringLiteral("Lilac"), {0xFFEAE4F7, 0xFFDDD5F0}, {0xFF13101B, 0xFF0D0B13}},
            {QStringLiteral("Закат"), QStringLiteral("Sunset"), {0xFFFBE4D8, 0xFFF4D3DC}, {0xFF1B110E, 0xFF150D12}},
    }};
    return presets;
}

// An index from outside may be out of range; it moves to the nearest end, so with seven accents 9
// becomes 6 and -1 becomes 0.
int clampAccent(int index) { return std::clamp(index, 0, int(accentPresets().size()) - 1); }
int clampWallpaper(int index) { return std::clamp(index, 0, int(wallpaperPresets().size()) - 1); }

// Lays down the plain background first, so an entry with fewer than two colours still leaves the
// area painted. The gradient runs from the top left to the bottom right corner of the given
// rectangle, so drawing in parts needs the full rectangle each time, or each part would get its
// own gradient.
void paintWallpaper(QPainter &p, const QRectF &rect, const QColors &c, int wallpaperIndex)
{
    p.fillRect(rect, c.chatBackground);
    const auto &preset = wallpaperPresets()[size_t(clampWallpaper(wallpaperIndex))];
    const auto &colors = c.dark ? preset.dark : preset.light;
    if (colors.size() < 2)
        return;
    QLinearGradient g(rect.topLeft(), rect.bottomRight());
    g.setColorAt(0, argb(colors[0]));
    g.setColorAt(1, argb(colors[1]));
    p.fillRect(rect, g);
}

// The qualifier is needed: inside this method the bare name would find the method itself.
QFont TextStyle::font() const { return theme::font(size, weight, letterSpacing); }

// Builds everything that depends on accent and mode in one go, so a switch between light and dark
// only picks a finished theme. The stored index is the clamped one.
Theme buildTheme(int accentIndex, bool dark)
{
    Theme t;
    t.accentIndex = clampAccent(accentIndex);
    t.dark = dark;
    const auto &preset = accentPresets()[size_t(t.accentIndex)];
    t.c = dark ? QColors::darkTheme(argb(preset.dark)) : QColors::light(argb(preset.light));
    const QColor text = t.c.text;
    t.titleLarge = {20, 600, -0.2, text};
    t.titleMedium = {16.5, 600, -0.1, text};
    t.bodyLarge = {16, 400, 0, text};
    t.bodyMedium = {14.5, 400, 0, text};
    t.bodySmall = {13, 400, 0, t.c.textSecondary};
    t.labelLarge = {15, 600, 0, text};
    t.snackBar = dark ? argb(0xFF2C2C31) : argb(0xFF26262B);
    t.palette = buildPalette(t.c);
    t.styleSheet = buildStyleSheet(t.c, t.snackBar);
    return t;
}

// Starts from the application font, so the family set by useUiFamily() carries over. A size of 16
// px is 12 pt at 96 dpi and 9.6 pt at 120 dpi; both come out 16 logical pixels high. The weight is
// clamped to the range QFont accepts.
QFont font(qreal px, int weight, qreal letterSpacing)
{
    QFont f = QGuiApplication::font();
    // Point sizes carry fractions; the conversion uses the screen's logical DPI so the
    // font comes out at `px` logical pixels on widgets.
    qreal dpi = 96;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        dpi = screen->logicalDotsPerInchY();
    f.setPointSizeF(px * 72.0 / dpi);
    f.setWeight(QFont::Weight(std::clamp(weight, 1, 1000)));
    f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

// The emoji families come first so that they are asked before the text face, which stays last as
// the fallback.
QFont emojiFont(qreal px)
{
    QFont f = font(px);
    f.setFamilies(emojiFamilies() + QStringList{QGuiApplication::font().family()});
    return f;
}

// Keeps the order of the wanted list, which is its order of preference, but returns the installed
// spelling: a wish for "tahoma" gives "Tahoma". Names that differ only in case are matched, empty
// ones are skipped and duplicates appear once.
QStringList installedFamilies(const QStringList &wanted, const QStringList &installed)
{
    QStringList out;
    for (const QString &family : wanted) {
        if (family.isEmpty())
            continue;
        for (const QString &have : installed)
            if (have.compare(family, Qt::CaseInsensitive) == 0 && !out.contains(have))
                out << have;
    }
    return out;
}

// Takes the system's family if it is installed, else the first installed one of the fixed list. An
// alias is turned into an empty name, which installedFamilies() skips. With no match the result is
// an empty string, and useUiFamily() then keeps the current family.
QString pickUiFamily(const QString &systemFamily, const QStringList &installed)
{
    // "MS Shell Dlg" and "MS Shell Dlg 2" are the dialogs' logical names, which the font
    // mapper resolves to a face of its own choosing (a serif one under wine), not faces.
    const bool alias = systemFamily.startsWith(QLatin1String("MS Shell Dlg"), Qt::CaseInsensitive);
    return installedFamilies({alias ? QString() : systemFamily, QStringLiteral("Segoe UI"), QStringLiteral("Tahoma"),
                              QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                              QStringLiteral("DejaVu Sans")},
                             installed)
            .value(0);
}

// Belongs early in the start: font() copies the application font at each call, so fonts made
// before this keep the old family.
void useUiFamily(const QString &systemFamily)
{
    QFont f = QGuiApplication::font();
    const QString family = pickUiFamily(systemFamily, QFontDatabase::families());
    if (!family.isEmpty())
        f.setFamilies({family});
    // Whatever the family, a face the font matcher has to find by itself is a sans-serif one.
    f.setStyleHint(QFont::SansSerif);
    QGuiApplication::setFont(f);
}

// The list is read once and kept, so the first call needs a running application and later font
// changes are not seen.
QStringList emojiFamilies()
{
    // Only installed ones: the Windows font mapper answers a family it lacks with a face of
    // its own choosing (a serif one under wine), which would then draw the text's letters.
    static const QStringList families = installedFamilies(
            {QStringLiteral("Segoe UI Emoji"), QStringLiteral("Noto Color Emoji")}, QFontDatabase::families());
    return families;
}

// Measures how tall the emoji face really draws and returns the factor that brings its ink up to
// the nominal size. The measurement runs once, with the families known at the first call.
qreal emojiScale()
{
    static const qreal scale = [] {
        // The ink of a face drawn at a nominal 100 px.
        constexpr int kPx = 100;
        QImage img(2 * kPx, 2 * kPx, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixels are read below.
            QPainter p(&img);
            QFont f = QGuiApplication::font();
            f.setFamilies(emojiFamilies() + QStringList{QGuiApplication::font().family()});
            f.setPixelSize(kPx);
            p.setFont(f);
            p.setPen(Qt::black);
            p.drawText(QPointF(kPx / 4.0, kPx * 1.5), QString::fromUtf8("\xF0\x9F\x98\x80"));
        }
        int top = img.height(), bottom = -1;
        for (int y = 0; y < img.height(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(img.constScanLine(y));
            // One sufficiently opaque pixel is enough to count the row, so the scan leaves it at
            // once; the threshold of 48 ignores faint edges.
            for (int x = 0; x < img.width(); ++x)
                if (qAlpha(line[x]) >= 48) {
                    top = std::min(top, y);
                    bottom = y;
                    break;
                }
        }
        // No row had ink, as when nothing could be drawn: the size stays unscaled.
        if (bottom < top)
            return qreal(1);
        // Ink of 80 rows gives 1.25. A face taller than nominal is never shrunk, so 110 rows give
        // 1, and 60 rows would give 1.67 but stop at 1.4 to keep lines from growing too far.
        return std::clamp(qreal(kPx) / (bottom - top + 1), qreal(1), qreal(1.4));
    }();
    return scale;
}

// Returns the text font with the emoji families in front and the size scaled to match the letters.
QFont emojiInText(const QFont &font)
{
    QFont f = font;
    f.setFamilies(emojiFamilies() + font.families() + QStringList{font.family()});
    // A font sized in points reports a pixel size of -1, so the size is scaled in the unit it was
    // set in. At a scale of 1.25, 20 px becomes 25 px; pixel sizes have to be whole, point sizes
    // keep their fraction.
    if (font.pixelSize() > 0)
        f.setPixelSize(int(std::lround(font.pixelSize() * emojiScale())));
    else
        f.setPointSizeF(font.pointSizeF() * emojiScale());
    return f;
}

// Gives the height in logical pixels whichever unit the font uses, undoing the conversion in
// font(): 12 pt at 96 dpi is 16 px, and a factor of 1.3 makes 20.8.
qreal lineHeight(const QFont &f, qreal factor)
{
    if (f.pixelSize() > 0)
        return f.pixelSize() * factor;
    qreal dpi = 96;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        dpi = screen->logicalDotsPerInchY();
    return f.pointSizeF() * dpi / 72.0 * factor;
}

// Gives a widget, and the children that look colours up through it, their own palette. A repeated
// call writes into the existing holder, so references handed out by QColors::of() stay valid and
// show the new colours. The new holder is a child of the widget and is deleted with it.
void setPaletteOverride(QWidget *w, const QColors &c)
{
    if (PaletteOverride *o = overrideOf(w))
        o->colors = c;
    else
        w->setProperty(kOverrideProperty, QVariant::fromValue<QObject *>(new PaletteOverride(w, c)));
    w->update();
}

// ---- the service ----

ThemeService::ThemeService(QObject *parent) : QObject(parent)
{
    // Comes before recompute(), which may overwrite the palette being read.
    captureInitialPalette();
    _probe = defaultSystemProbe;
    if (!g_service || g_serviceIsDefault) {
        // Deleted later, not at once, because code further up the call may still hold a reference
        // to its colours.
        if (g_service)
            g_service->deleteLater();
        // Set before recompute(), so that anything it calls finds this service through instance()
        // and does not start another.
        g_service = this;
        g_serviceIsDefault = false;
    }
    if (qApp)
        qApp->installEventFilter(this);
    // Forced, so the first theme is built and announced even if the mode gives the value _dark
    // already has.
    recompute(true);
}

// Clears the global only if it points here, so the end of a replaced service leaves its successor
// in place. After that instance() makes a new one when asked.
ThemeService::~ThemeService()
{
    if (g_service == this)
        g_service = nullptr;
}

ThemeService *ThemeService::instance()
{
    if (!g_service) {
        // Views built without a root view (tools, tests) still get a palette.
        auto *s = new ThemeService(qApp);
        s->setApplyToApplication(false);
        // Set after construction, because the constructor clears the flag.
        g_serviceIsDefault = true;
    }
    return g_service;
}

// Any other value, an empty or unknown one included, follows the system.
ThemeService::Mode ThemeService::parseMode(const QString &v)
{
    if (v == u"light")
        return Mode::light;
    if (v == u"dark")
        return Mode::dark;
    return Mode::system;
}

// Follows one set of preferences at a time: the old connection is dropped first, or both would
// keep steering the theme. Null only detaches and leaves the current look. Otherwise the stored
// values are applied at once, before any change arrives.
void ThemeService::bindPrefs(Prefs *prefs)
{
    if (_prefs)
        disconnect(_prefs, nullptr, this, nullptr);
    _prefs = prefs;
    if (!prefs)
        return;
    auto sync = [this] {
        if (_prefs)
            apply(parseMode(_prefs->theme()), _prefs->accent(), _prefs->textSize());
    };
    // Only the three keys of the theme: other writes (a switch, the recent emoji) must not
    // cost a look at the palette.
    connect(prefs, &Prefs::keyChanged, this, [sync](const QString &key) {
        if (key == u"theme" || key == u"accent" || key == u"text_size")
            sync();
    });
    sync();
}

// Sorts a request into three cases: nothing new returns silently, a new text size alone only emits
// changed(), and a new mode or accent goes through recompute(). When size and colours change
// together, recompute() announces both with one changed().
void ThemeService::apply(Mode mode, int accentIndex, double textSize)
{
    // The index is clamped before comparing, so an out-of-range 9 while 6 is active counts as no
    // change.
    const bool colours = mode != _mode || clampAccent(accentIndex) != _accent;
    const bool sizeOnly = !colours && textSize != _textSize;
    _mode = mode;
    // Stored before any signal goes out, so listeners to changed() already read the new size.
    _textSize = textSize;
    if (sizeOnly) {
        // The palette and the style sheet stay: a slider drag restyles nothing, and the
        // views that draw message text lay it out again from changed().
        Q_EMIT changed();
        return;
    }
    if (!colours)
        return;
    const int accent = clampAccent(accentIndex);
    if (accent != _accent) {
        _accent = accent;
        // Both themes follow the accent at once; the mode only picks one of them.
        _lightTheme = buildTheme(_accent, false);
        _darkTheme = buildTheme(_accent, true);
    }
    // Forced, because a new accent needs a repaint even when light or dark stays the same.
    recompute(true);
}

// Replaces the question "does the system prefer dark", and an empty function brings back the
// built-in one. The repaint happens only if the new answer changes the outcome.
void ThemeService::setSystemProbe(std::function<bool()> prefersDark)
{
    _probe = prefersDark ? std::move(prefersDark) : std::function<bool()>(defaultSystemProbe);
    recompute(false);
}

// Switching on installs the current theme at once. Switching off only stops later pushes; what is
// already installed stays.
void ThemeService::setApplyToApplication(bool on)
{
    _applyToApp = on;
    if (on)
        pushToApplication();
}

void ThemeService::recompute(bool force)
{
    // Builds the themes if they do not fit the current accent, or if the background is still the
    // invalid colour of a default QColor, meaning nothing was built yet.
    if (_lightTheme.c.accent != argb(accentPresets()[size_t(_accent)].light) || _lightTheme.c.background == QColor()) {
        _lightTheme = buildTheme(_accent, false);
        _darkTheme = buildTheme(_accent, true);
    }
    bool dark = false;
    switch (_mode) {
    case Mode::light:
        dark = false;
        break;
    case Mode::dark:
        dark = true;
        break;
    case Mode::system:
        dark = _probe ? _probe() : false;
        break;
    }
    // Without force, an unchanged answer ends here and no listener or widget is disturbed.
    if (!force && dark == _dark)
        return;
    // Goes out while _dark and the installed palette are still the old ones, the last moment to
    // take a picture of the old look. changed() follows once everything is in place.
    Q_EMIT aboutToRepaint();
    _dark = dark;
    pushToApplication();
    Q_EMIT changed();
    // Custom-painted views read the palette at paint time; one repaint of everything
    // shows the new colours.
    if (qApp) {
        const auto widgets = QApplication::allWidgets();
        for (QWidget *w : widgets)
            w->update();
    }
}

void ThemeService::pushToApplication()
{
    if (!_applyToApp || !qApp || _pushing)
        return;
    // Setting the palette and style sheet sends events that come back through eventFilter(). The
    // flag keeps them from starting another recompute() or push inside this one.
    _pushing = true;
    installApplicationStyle();
    QApplication::setPalette(current().palette);
    // The style sheet is the application's own look: owned by a widget (the root view),
    // it reaches that widget's tree only, so stock dialogs opened over the window (the
    // file dialog) keep their own buttons and fields. A service without a widget styles
    // everything, as views built without a root view expect.
    if (auto *scope = qobject_cast<QWidget *>(parent())) {
        scope->setStyleSheet(current().styleSheet);
        // Removes a sheet left on the whole application, for example by a service without a
        // widget. The check avoids restyling every widget when there is none.
        if (!qApp->styleSheet().isEmpty())
            qApp->setStyleSheet(QString());
    } else {
        qApp->setStyleSheet(current().styleSheet);
    }
    _pushing = false;
}

// Sits on the application and so sees the events of all its objects, but acts only on windows and
// only in system mode. If several windows report the same change, the first one updates _dark and
// the others end early in recompute(). The event is always passed on.
bool ThemeService::eventFilter(QObject *watched, QEvent *event)
{
    // The system colour scheme changed (Windows sends this when the setting flips).
    if (event->type() == QEvent::ThemeChange && !_pushing && _mode == Mode::system && watched->isWindowType())
        recompute(false);
    return QObject::eventFilter(watched, event);
}

} // namespace theme

namespace ContextX {

const QColors &c(const QWidget *context) { return QColors::of(context); }

// The limit itself already counts as wide.
bool wideWidthTest(qreal width) { return width >= wideWidth; }

// Measures the whole window and not the widget, so a narrow pane in a wide window still gets the
// wide layout. No widget counts as narrow.
bool wide(const QWidget *context)
{
    if (!context)
        return false;
    return wideWidthTest(context->window()->width());
}

} // namespace ContextX
