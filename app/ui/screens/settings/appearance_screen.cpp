/*
 * Builds the appearance page around one loop: a control writes its choice to Prefs, Prefs::changed
 * runs refresh(), and refresh() sets the controls from what Prefs holds. The preview and the
 * swatches keep the Prefs pointer and read it while painting, so a repaint is enough to show a new
 * accent, mark or background. The constructor creates most texts empty and ends with a first
 * refresh(), which also runs again on a language change. Without a client there are no
 * preferences: the page then shows defaults and its controls write nothing.
 */
#include "appearance_screen.h"

#include "core/client.h"
#include "core/format.h"
#include "core/prefs.h"
#include "settings_rules.h"
#include "ui/icons.h"
#include "ui/language.h"
#include "ui/widgets/common.h"
#include "ui/widgets/section_texts.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSlider>
#include <QTextLayout>
#include <QVBoxLayout>

#include <cmath>

namespace settings {

namespace {

constexpr qreal kPreviewRadius = 18;
constexpr qreal kBubbleRadius = 16;
constexpr qreal kBubblePadH = 12, kBubblePadV = 8;
// The strip is taller than its swatch: an accent with its ring measures 50, which leaves 6 of the
// 56.
constexpr int kAccentStrip = 56, kAccentCircle = 44;
constexpr qreal kRing = 2.5;
constexpr int kCheckSize = 22;
// The strip's 96 hold the top margin of 4, the tile of 64, a gap of 4 and the name, with 24 left
// for the name's line.
constexpr int kWallpaperStrip = 96, kWallpaperTile = 64;
constexpr qreal kTileRadius = 16;
// The ends of the slider, in whole steps of the text size.
constexpr int kSizeMin = 13, kSizeMax = 22;

QString incomingText()
{
    return format::tr(QStringLiteral("Привет! Как тебе новое оформление?"),
                      QStringLiteral("Hi! How do you like the new look?"));
}
QString outgoingText() { return format::tr(QStringLiteral("Очень нравится 👍"), QStringLiteral("Love it 👍")); }

// A strip that scrolls sideways when the card is narrower than its swatches.
QScrollArea *strip(QWidget *content, int height)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The content is stretched to the strip's width, so its trailing stretch can keep the swatches
    // at the left; scrolling starts once its minimum width no longer fits.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setFixedHeight(height);
    scroll->setObjectName(QStringLiteral("qvStrip"));
    // The selectors name this scroll area, its viewport and the content, so the page shows through
    // while widgets inside the content keep their own look.
    scroll->setStyleSheet(QStringLiteral("QScrollArea#qvStrip, QScrollArea#qvStrip > QWidget > QWidget"
                                         " { background: transparent; }"));
    content->setAutoFillBackground(false);
    // The scroll area owns the content from here on.
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

// Measures the text in the width left between the side paddings, then adds the paddings back. With
// a limit of 262.4 the text wraps at 238.4. The height of 10000 is just room enough for the
// wrapped lines.
QSizeF bubbleSize(const QString &text, const QFont &font, qreal maxWidth)
{
    const QFontMetricsF fm(font);
    const QRectF r = fm.boundingRect(QRectF(0, 0, maxWidth - 2 * kBubblePadH, 10000), Qt::TextWordWrap, text);
    return {r.width() + 2 * kBubblePadH, r.height() + 2 * kBubblePadV};
}

} // namespace

// ---- AppearancePreview ----

AppearancePreview::AppearancePreview(Prefs *prefs, QWidget *parent) : QWidget(parent), _prefs(prefs)
{
    setObjectName(QStringLiteral("preview"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The fallback of 15 is the one refresh() uses for the slider, so preview and slider agree without
// preferences.
qreal AppearancePreview::textSize() const { return _prefs ? _prefs->textSize() : 15; }

QSize AppearancePreview::sizeHint() const
{
    // The same font, the same 0.8 share and the same gaps as in paintEvent; a change in one place
    // has to be made in the other, or the bubbles no longer fit the height. At a width of 360 a
    // bubble may take (360 - 32) * 0.8 = 262.4.
    const QFont f = theme::font(textSize());
    // Before the first layout the width may be tiny; the floor of 200 keeps the text from being
    // measured in a sliver.
    const qreal w = std::max(200, width()) - 32;
    const qreal h = 16 + bubbleSize(incomingText(), f, w * 0.8).height() + 8
            + bubbleSize(outgoingText(), f, w * 0.8).height() + 16;
    return {360, int(std::ceil(h))};
}

void AppearancePreview::paintEvent(QPaintEvent *)
{
    const QColors &c = QColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), kPreviewRadius, kPreviewRadius);
    // The rounded clip is for the background alone; restore() lifts it before the bubbles are
    // drawn.
    p.save();
    p.setClipPath(box);
    // The stored number is passed through clampWallpaper before it is used as an index.
    theme::paintWallpaper(p, QRectF(rect()), c, theme::clampWallpaper(_prefs ? _prefs->wallpaper() : 0));
    p.restore();

    const QFont f = theme::font(textSize());
    // The painter needs the font the bubbles were measured with, or the text would wrap
    // differently from its box.
    p.setFont(f);
    const qreal maxW = (width() - 32) * 0.8;
    const QSizeF in = bubbleSize(incomingText(), f, maxW);
    const QRectF inRect(16, 16, in.width(), in.height());
    // The fill is drawn without an outline; the pen is set again afterwards because drawText takes
    // its colour from it.
    p.setPen(Qt::NoPen);
    p.setBrush(c.bubbleIn);
    p.drawRoundedRect(inRect, kBubbleRadius, kBubbleRadius);
    p.setPen(c.text);
    p.drawText(inRect.adjusted(kBubblePadH, kBubblePadV, -kBubblePadH, -kBubblePadV), Qt::TextWordWrap, incomingText());

    const QSizeF out = bubbleSize(outgoingText(), f, maxW);
    // Right-aligned, 16 from the edge and 8 under the incoming bubble: at a width of 360 a bubble
    // 120 wide starts at 224.
    const QRectF outRect(width() - 16 - out.width(), inRect.bottom() + 8, out.width(), out.height());
    p.setPen(Qt::NoPen);
    p.setBrush(c.bubbleOut);
    p.drawRoundedRect(outRect, kBubbleRadius, kBubbleRadius);
    p.setPen(c.bubbleOutText);
    p.drawText(outRect.adjusted(kBubblePadH, kBubblePadV, -kBubblePadH, -kBubblePadV), Qt::TextWordWrap,
               outgoingText());
}

// ---- Swatch ----

Swatch::Swatch(Kind kind, int index, Prefs *prefs, QWidget *parent)
    : QAbstractButton(parent), _kind(kind), _index(index), _prefs(prefs)
{
    // Names such as "accent.0" or "wallpaper.3" tell the swatches apart in lookups.
    setObjectName((kind == Kind::Accent ? QStringLiteral("accent.") : QStringLiteral("wallpaper."))
                  + QString::number(index));
    setCursor(Qt::PointingHandCursor);
    // The index is used unchecked here and in paintEvent, so it has to lie within the preset list.
    if (kind == Kind::Accent)
        setToolTip(theme::accentPresets()[size_t(index)].name);
    setFixedSize(sizeHint());
}

bool Swatch::marked() const
{
    // Without preferences the first swatch of each kind carries the mark.
    if (!_prefs)
        return _index == 0;
    return swatchMarked(_kind == Kind::Accent ? _prefs->accent() : _prefs->wallpaper(), _index);
}

QSize Swatch::sizeHint() const
{
    // The accent's ring goes around its circle; a tile's border is drawn on the tile.
    const int s = _kind == Kind::Accent ? kAccentCircle + 2 * int(std::ceil(kRing)) : kWallpaperTile;
    // An accent is 44 + 2 * 3 = 50 on each side, since the ring of 2.5 is rounded up to 3; a tile
    // is 64.
    return {s, s};
}

void Swatch::paintEvent(QPaintEvent *)
{
    const QColors &c = QColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool on = marked();
    // Takes off what sizeHint() added for the ring, which brings the circle back to 44.
    const qreal inset = _kind == Kind::Accent ? std::ceil(kRing) : 0;
    const QRectF inner = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    if (_kind == Kind::Accent) {
        const auto &preset = theme::accentPresets()[size_t(_index)];
        p.setPen(Qt::NoPen);
        // Each preset has a colour for the dark and one for the light palette.
        p.setBrush(QColor::fromRgba(c.dark ? preset.dark : preset.light));
        p.drawEllipse(inner);
        if (on) {
            p.setPen(QPen(c.text, kRing));
            p.setBrush(Qt::NoBrush);
            // A pen is centred on its path, so moving in by half its width keeps the whole ring
            // inside the widget. The ring covers 0 to 2.5 from the edge and the circle starts at
            // 3, which leaves a gap of 0.5.
            p.drawEllipse(QRectF(rect()).adjusted(kRing / 2, kRing / 2, -kRing / 2, -kRing / 2));
            icons::paint(p, inner, u"check", Qt::white, kCheckSize);
        }
        // The accent is finished; the rest draws a tile.
        return;
    }
    QPainterPath tile;
    tile.addRoundedRect(inner, kTileRadius, kTileRadius);
    p.save();
    // paintWallpaper fills a rectangle, so the clip gives the tile its round corners; it is lifted
    // before the border, which would otherwise be cut at the edge.
    p.setClipPath(tile);
    theme::paintWallpaper(p, inner, c, _index);
    p.restore();
    if (on) {
        p.setPen(QPen(c.accent, kRing));
        p.setBrush(Qt::NoBrush);
        // The radius shrinks with the path: 16 - 1.25 = 14.75, so the border's outer edge follows
        // the tile's own corner of 16.
        p.drawRoundedRect(inner.adjusted(kRing / 2, kRing / 2, -kRing / 2, -kRing / 2), kTileRadius - kRing / 2,
                          kTileRadius - kRing / 2);
    } else {
        p.setPen(QPen(c.divider, 1));
        p.setBrush(Qt::NoBrush);
        // Half a pixel inwards puts the thin line fully inside the tile.
        p.drawRoundedRect(inner.adjusted(0.5, 0.5, -0.5, -0.5), kTileRadius, kTileRadius);
    }
}

// ---- AppearanceScreen ----

AppearanceScreen::AppearanceScreen(const UiContext &ctx, QWidget *parent) : SurfacePage(parent), _ctx(ctx)
{
    setObjectName(QStringLiteral("appearance"));
    PageColumn page = pageColumn(this, {});
    _bar = page.bar;
    QVBoxLayout *col = page.column;
    // May be null. The preview and swatches keep this pointer, while the handlers below call
    // prefs() again when they run.
    Prefs *pr = prefs();

    auto *previewBox = new QWidget;
    auto *pl = new QVBoxLayout(previewBox);
    pl->setContentsMargins(16, 16, 16, 4);
    _preview = new AppearancePreview(pr);
    pl->addWidget(_preview);
    col->addWidget(previewBox);

    // Adds an empty heading. refresh() fills the headings by position, so the order of these calls
    // has to match its list of titles.
    auto title = [this, col] {
        auto *t = shared::SectionText::title({});
        _titles.append(t);
        col->addWidget(t);
    };

    title();
    auto *segBox = new QWidget;
    auto *sl = new QVBoxLayout(segBox);
    sl->setContentsMargins(20, 0, 20, 4);
    _theme = new Segments;
    _theme->setObjectName(QStringLiteral("themeSegments"));
    sl->addWidget(_theme);
    col->addWidget(segBox);
    connect(_theme, &Segments::chosen, this, [this](int i) {
        // The segment number is turned into a stored value here; refresh() goes the other way with
        // themeSegment.
        if (Prefs *p = prefs())
            p->setTheme(themeValue(i));
    });

    title();
    auto *accents = new QWidget;
    auto *al = new QHBoxLayout(accents);
    al->setContentsMargins(18, 0, 18, 0);
    al->setSpacing(8);
    // The loop index is at once the preset, the swatch's place in _accents and the value stored in
    // the preferences.
    for (int i = 0; i < int(theme::accentPresets().size()); ++i) {
        auto *s = new Swatch(Swatch::Kind::Accent, i, pr);
        connect(s, &QAbstractButton::clicked, this, [this, i] {
            if (Prefs *p = prefs())
                p->setAccent(i);
        });
        _accents.append(s);
        al->addWidget(s, 0, Qt::AlignVCenter);
    }
    // Takes up the spare width, so the swatches stay together at the left.
    al->addStretch(1);
    col->addWidget(strip(accents, kAccentStrip));

    title();
    auto *walls = new QWidget;
    auto *wl = new QHBoxLayout(walls);
    wl->setContentsMargins(16, 4, 16, 0);
    wl->setSpacing(8);
    for (int i = 0; i < int(theme::wallpaperPresets().size()); ++i) {
        auto *cell = new QWidget;
        auto *cl = new QVBoxLayout(cell);
        cl->setContentsMargins(0, 0, 0, 0);
        cl->setSpacing(4);
        auto *s = new Swatch(Swatch::Kind::Wallpaper, i, pr);
        auto *name = new common::Label({}, theme::font(12), [](const QColors &c) { return c.textSecondary; });
        name->setObjectName(QStringLiteral("wallpaperName.") + QString::number(i));
        name->setAlignment(Qt::AlignHCenter);
        // A tap on the name chooses the tile too (the cell takes it).
        name->setAttribute(Qt::WA_TransparentForMouseEvents);
        cl->addWidget(s, 0, Qt::AlignHCenter);
        cl->addWidget(name);
        // Handles clicks on the tile itself; the name and the rest of the cell go through
        // eventFilter.
        connect(s, &QAbstractButton::clicked, this, [this, i] {
            if (Prefs *p = prefs())
                p->setWallpaper(i);
        });
        _wallpapers.append(s);
        _wallpaperNames.append(name);
        wl->addWidget(cell, 0, Qt::AlignTop);
        cell->setCursor(Qt::PointingHandCursor);
        // The cell is a plain widget without a clicked signal, so the page watches its events; the
        // property set below tells eventFilter which background it stands for.
        cell->installEventFilter(this);
        cell->setProperty("wallpaperIndex", i);
    }
    wl->addStretch(1);
    col->addWidget(strip(walls, kWallpaperStrip));

    title();
    auto *sizeRow = new QWidget;
    auto *zl = new QHBoxLayout(sizeRow);
    zl->setContentsMargins(20, 0, 20, 0);
    zl->setSpacing(12);
    auto *small
            = new common::Label(QStringLiteral("A"), theme::font(13), [](const QColors &c) { return c.textSecondary; });
    auto *large
            = new common::Label(QStringLiteral("A"), theme::font(21), [](const QColors &c) { return c.textSecondary; });
    _size = new QSlider(Qt::Horizontal);
    _size->setObjectName(QStringLiteral("textSize"));
    _size->setRange(kSizeMin, kSizeMax);
    _size->setSingleStep(1);
    _size->setPageStep(1);
    _size->setTickInterval(1);
    _sizeValue = new common::Label({}, theme::font(14, 600), [](const QColors &c) { return c.accent; });
    _sizeValue->setObjectName(QStringLiteral("textSizeValue"));
    // Room for two digits, so the slider does not change its length with the number.
    _sizeValue->setMinimumWidth(24);
    _sizeValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    zl->addWidget(small);
    zl->addWidget(_size, 1);
    zl->addWidget(large);
    zl->addWidget(_sizeValue);
    col->addWidget(sizeRow);
    // Runs when the slider is moved by hand or by key; refresh() blocks the signal while it sets
    // the value. A stored size that already maps to this step is left as it is.
    connect(_size, &QSlider::valueChanged, this, [this](int v) {
        Prefs *p = prefs();
        // Stored as the double the preferences keep; each step shows in the preview at once.
        if (p && textSizeStep(p->textSize()) != v)
            p->setTextSize(double(v));
    });

    col->addSpacing(8);
    _enter = new SwitchRow(QStringLiteral("enterSends"));
    col->addWidget(_enter);
    // The row asks for a state; what it should show comes back from the preferences through setOn
    // in refresh().
    connect(_enter, &SwitchRow::toggleRequested, this, [this](bool on) {
        if (Prefs *p = prefs())
            p->setEnterSends(on);
    });
    col->addStretch(1);

    // Connected once for the whole page: the controls have no update code of their own, and
    // changes made elsewhere arrive the same way.
    if (pr)
        connect(pr, &Prefs::changed, this, &AppearanceScreen::refresh);
    // Colours are looked up while painting, so a new palette needs a repaint and no refresh().
    // qOverload<>() picks the update() without arguments.
    if (_ctx.theme)
        connect(_ctx.theme, &theme::ThemeService::changed, this, qOverload<>(&QWidget::update));
    ui::followLanguage(this, [this] { refresh(); });
    // Comes last because refresh() uses all the widgets created above without null checks.
    refresh();
}

bool AppearanceScreen::eventFilter(QObject *watched, QEvent *event)
{
    // Acts on the release of the left button, so other buttons do not change the background.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        // A widget without this property gives an invalid QVariant, which keeps events of other
        // watched objects from choosing a background.
        const QVariant index = watched->property("wallpaperIndex");
        if (index.isValid())
            if (Prefs *p = prefs())
                p->setWallpaper(index.toInt());
    }
    // The event is passed on even after a choice, so the cell still gets its normal handling.
    return SurfacePage::eventFilter(watched, event);
}

// Null without a client; callers check for it and fall back to defaults.
Prefs *AppearanceScreen::prefs() const { return _ctx.client ? _ctx.client->prefs() : nullptr; }

// Sets every text and control from the current language and preferences. It can run at any time
// and any number of times, also from within a control's own signal.
void AppearanceScreen::refresh()
{
    Prefs *p = prefs();
    _bar->setTitle(format::tr(QStringLiteral("Оформление"), QStringLiteral("Appearance")));
    // In the order in which the constructor called title().
    const QStringList titles{
            format::tr(QStringLiteral("Тема"), QStringLiteral("Theme")),
            format::tr(QStringLiteral("Цвет"), QStringLiteral("Accent color")),
            format::tr(QStringLiteral("Фон переписки"), QStringLiteral("Chat background")),
            format::tr(QStringLiteral("Размер текста сообщений"), QStringLiteral("Message text size"))};
    for (int i = 0; i < _titles.size(); ++i)
        _titles[i]->setText(titles.value(i));
    _theme->setLabels({format::tr(QStringLiteral("Как в системе"), QStringLiteral("System")),
                       format::tr(QStringLiteral("Светлая"), QStringLiteral("Light")),
                       format::tr(QStringLiteral("Тёмная"), QStringLiteral("Dark"))});
    _theme->setSelected(themeSegment(p ? p->theme() : QString()));
    for (int i = 0; i < _wallpaperNames.size(); ++i)
        _wallpaperNames[i]->setText(wallpaperName(i, L::lang()));
    // One step feeds both the slider and the number beside it.
    const int step = textSizeStep(p ? p->textSize() : 15);
    {
        // Keeps setValue from reaching the handler that writes the preference. QSlider limits
        // values to 13 to 22, so without the block merely showing a size beyond that range could
        // store the limited one. The braces end the block right after the call.
        const QSignalBlocker block(_size);
        _size->setValue(step);
    }
    _sizeValue->setText(QString::number(step));
    // Sending with Enter counts as on when there are no preferences.
    const bool enter = !p || p->enterSends();
    // The subtitle depends on the switch, so both are set from the same value.
    _enter->setTexts(format::tr(QStringLiteral("Отправлять по Enter"), QStringLiteral("Send with Enter")),
                     enterSubtitle(enter));
    _enter->setOn(enter);
    // A new text size changes the preview's height; this makes the layout ask for sizeHint()
    // again, which a repaint alone does not.
    _preview->updateGeometry();
    update();
    // Swatches read their mark while painting, so the one that loses it has to repaint as well as
    // the one that gains it.
    for (Swatch *s : _accents)
        s->update();
    for (Swatch *s : _wallpapers)
        s->update();
    _preview->update();
}

} // namespace settings
