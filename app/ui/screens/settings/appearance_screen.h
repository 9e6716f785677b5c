#pragma once
// Appearance: the theme mode, the accent, the chat background, the message text size and
// the Enter key, over a small preview of a conversation. Every control writes its
// preference at once; the page shows what the preferences hold.

#include "settings_controls.h"
#include "ui/ui_context.h"

#include <QAbstractButton>
#include <QList>

class QLabel;
class QSlider;
class Prefs;

namespace shared {
class SectionText;
}

namespace settings {

// The preview: the conversation background with an incoming and an outgoing bubble.
class AppearancePreview : public QWidget {
    Q_OBJECT
public:
    explicit AppearancePreview(Prefs *prefs, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    qreal textSize() const;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Prefs *_prefs;
};

// One accent circle or background tile; paints itself from its index.
class Swatch : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { Accent, Wallpaper };
    Swatch(Kind kind, int index, Prefs *prefs, QWidget *parent = nullptr);
    bool marked() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    Kind _kind;
    int _index;
    Prefs *_prefs;
};

class AppearanceScreen : public SurfacePage {
    Q_OBJECT
public:
    explicit AppearanceScreen(const UiContext &ctx, QWidget *parent = nullptr);

    Segments *themeSegments() const { return _theme; }
    QSlider *textSizeSlider() const { return _size; }
    QLabel *textSizeValue() const { return _sizeValue; }
    SwitchRow *enterRow() const { return _enter; }
    AppearancePreview *preview() const { return _preview; }
    Swatch *accentSwatch(int index) const { return _accents.value(index); }
    Swatch *wallpaperSwatch(int index) const { return _wallpapers.value(index); }
    QLabel *wallpaperLabel(int index) const { return _wallpaperNames.value(index); }

    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Prefs *prefs() const;

    UiContext _ctx;
    common::PageBar *_bar;
    AppearancePreview *_preview;
    QList<shared::SectionText *> _titles;
    Segments *_theme;
    QList<Swatch *> _accents;
    QList<Swatch *> _wallpapers;
    QList<QLabel *> _wallpaperNames;
    QSlider *_size;
    QLabel *_sizeValue;
    SwitchRow *_enter;
};

} // namespace settings
