#pragma once
// The look of the whole application: the palette every view paints with, the accent and
// wallpaper presets, the theme built from them and the one service that holds the theme
// in use and tells every view when it changes.

#include <QColor>
#include <QFont>
#include <QMetaType>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <vector>

class QPainter;
class QRectF;
class QWidget;
class Prefs;

// The palette. Immutable by convention: built by light() / darkTheme() and compared as a value.
struct QColors {
    bool dark = false;
    QColor background;
    QColor surface;
    QColor raised;
    QColor hover;
    QColor divider;
    QColor text;
    QColor textSecondary;
    QColor textHint;
    QColor accent;
    QColor onAccent;
    QColor accentSoft;
    QColor danger;
    QColor success;
    QColor chatBackground;
    QColor bubbleIn;
    QColor bubbleOut;
    QColor bubbleOutText;
    QColor metaIn;
    QColor metaOut;
    QColor readTicks;
    QColor linkIn;
    QColor linkOut;
    QColor accentOut;
    QColor pill;
    QColor pillText;
    QColor badgeMuted;
    QColor online;
    QColor inputFill;

    static QColors light(const QColor &accent);
    static QColors darkTheme(const QColor &accent);
    // The palette that governs `context`: the nearest override set on it or a parent
    // (theme::setPaletteOverride), else the theme in use.
    static const QColors &of(const QWidget *context);

    bool operator==(const QColors &) const = default;
};
Q_DECLARE_METATYPE(QColors)

namespace theme {

// The accent at HSL lightness `l`, hue and opacity kept; `satCap` below 1 also lowers the
// saturation to at most that value (never raises it).
QColor atLightness(const QColor &c, double l, double satCap = 1.0);
// Each channel moved `t` of the way from `base` toward `to`, rounded to the nearest value.
QColor blend(const QColor &base, const QColor &to, double t);
// `c` with its alpha replaced by `opacity` × 255.
QColor withOpacity(const QColor &c, double opacity);

struct AccentPreset {
    QString name; // Russian only, shown as it stands in both languages
    QRgb light;
    QRgb dark;
};
struct WallpaperPreset {
    QString name;  // Russian
    QString label; // English
    std::vector<QRgb> light;
    std::vector<QRgb> dark;
};

const std::array<AccentPreset, 7> &accentPresets();
const std::array<WallpaperPreset, 6> &wallpaperPresets();
int clampAccent(int index);
int clampWallpaper(int index);

// Fills `rect` with the conversation background: chatBackground, then the preset's
// gradient from the top-left to the bottom-right corner when it has one for this palette.
void paintWallpaper(QPainter &p, const QRectF &rect, const QColors &c, int wallpaperIndex);

struct TextStyle {
    qreal size = 14;
    int weight = 400;
    qreal letterSpacing = 0;
    QColor color;
    QFont font() const;
};

// The complete theme for one accent and brightness. Pure: equal arguments, equal themes.
struct Theme {
    int accentIndex = 0;
    bool dark = false;
    QColors c;
    TextStyle titleLarge, titleMedium, bodyLarge, bodyMedium, bodySmall, labelLarge;
    QColor snackBar;
    QPalette palette;
    QString styleSheet;

    bool operator==(const Theme &o) const
    {
        return accentIndex == o.accentIndex && dark == o.dark && c == o.c && styleSheet == o.styleSheet
                && palette == o.palette;
    }
};
Theme buildTheme(int accentIndex, bool dark);

// The application's text font at a fractional pixel size (Qt takes whole pixel sizes
// only), with a weight (100..900, as CSS) and absolute letter spacing in pixels.
// The family is the application font's, so tests that fix the font get it everywhere.
QFont font(qreal px, int weight = 400, qreal letterSpacing = 0);
// The interface face where the platform's default may not be one (the Windows build): the
// system's message font, then "Segoe UI", then the first sans-serif face of a short list,
// each only when `installed` has it (compared without case); empty when none is.
QString pickUiFamily(const QString &systemFamily, const QStringList &installed);
// Makes pickUiFamily's choice over the installed families the application font.
void useUiFamily(const QString &systemFamily);
// A font for a run of emoji alone: the colour emoji font first (the text font has
// monochrome or no glyphs for many of them), then the application font.
QFont emojiFont(qreal px);
// Of `wanted`, those `installed` has (compared without case, in the installed spelling), in order.
QStringList installedFamilies(const QStringList &wanted, const QStringList &installed);
// The installed colour emoji families: "Segoe UI Emoji", then "Noto Color Emoji".
QStringList emojiFamilies();
// Colour emoji fonts draw their pictures smaller than the nominal size (about 0.88 of it
// with Noto Color Emoji): the factor that brings an emoji to the height of the text
// around it, measured once from the installed font (1 to 1.4).
qreal emojiScale();
// `font` with the emoji families first, enlarged by emojiScale(): an emoji inside text,
// or beside a count, as tall as the letters' size.
QFont emojiInText(const QFont &font);
// The same through a line-height factor: the distance between baselines for `font`.
qreal lineHeight(const QFont &font, qreal factor);

// A widget subtree painted with a fixed palette instead of the theme in use (the gallery
// renders light and dark side by side; tests pin one).
void setPaletteOverride(QWidget *w, const QColors &c);

// Holds the theme in use and repaints every widget when it changes. One per application;
// the root view creates it with the preferences, code without one gets a default.
class ThemeService : public QObject {
    Q_OBJECT
public:
    enum class Mode { system, light, dark };

    explicit ThemeService(QObject *parent = nullptr);
    ~ThemeService() override;

    static ThemeService *instance();

    // Follows "theme", "accent" and "text_size" of `prefs` from now on.
    void bindPrefs(Prefs *prefs);
    // Sets all three at once; emits changed() once when anything differs. A change of the
    // text size alone leaves the palette and the style sheet as they are.
    void apply(Mode mode, int accentIndex, double textSize);
    // The probe used for Mode::system (platform::systemPrefersDark by default); tests
    // replace it.
    void setSystemProbe(std::function<bool()> prefersDark);
    // Whether the theme is also pushed out: the palette to qApp, the style sheet to the
    // widget that owns the service (to qApp when none does); tests that only read
    // palettes turn it off.
    void setApplyToApplication(bool on);

    const Theme &current() const { return _dark ? _darkTheme : _lightTheme; }
    const Theme &lightTheme() const { return _lightTheme; }
    const Theme &darkTheme() const { return _darkTheme; }
    const QColors &colors() const { return current().c; }
    bool isDark() const { return _dark; }
    Mode mode() const { return _mode; }
    int accentIndex() const { return _accent; }
    double textSize() const { return _textSize; }

    static Mode parseMode(const QString &prefValue);

Q_SIGNALS:
    // The colours are about to change: whatever shows now is still in the old ones.
    void aboutToRepaint();
    // The theme in use or the message text size changed.
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void recompute(bool force);
    void pushToApplication();

    Mode _mode = Mode::system;
    int _accent = 0;
    double _textSize = 15;
    bool _dark = false;
    bool _applyToApp = true;
    bool _pushing = false;
    Theme _lightTheme;
    Theme _darkTheme;
    std::function<bool()> _probe;
    QPointer<Prefs> _prefs;
};

} // namespace theme

// The context accessors of the views: the palette and the wide-layout test.
namespace ContextX {
inline constexpr int wideWidth = 760;
const QColors &c(const QWidget *context);
// The window holding `context` is at least 760 logical pixels wide.
bool wide(const QWidget *context);
bool wideWidthTest(qreal width);
} // namespace ContextX
