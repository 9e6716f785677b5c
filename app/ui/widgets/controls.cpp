// The round icon button, the palette-coloured label, the flat text button and the
// username field's "@" prefix.
#include "controls.h"

#include "ui/icons.h"

#include <QEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace common {

// ---- IconButton ----

IconButton::IconButton(const QString &icon, const QString &tooltip, QWidget *parent)
    : QAbstractButton(parent), _icon(icon)
{
    setToolTip(tooltip);
    setCursor(Qt::PointingHandCursor);
    // Only Tab gives this button focus, so clicking it leaves the focus where it was, for example
    // in a text field.
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(48, 48);
    setAttribute(Qt::WA_Hover);
}

void IconButton::setIconName(const QString &name)
{
    _icon = name;
    update();
}

void IconButton::paintEvent(QPaintEvent *)
{
    const QColors &c = QColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by 4 on each side, the highlight is 40 across while the whole 48-pixel square takes
    // clicks.
    const QRectF circle = QRectF(rect()).adjusted(4, 4, -4, -4);
    if (_hover || isDown() || keyboardFocused(this)) {
        p.setPen(Qt::NoPen);
        p.setBrush(isDown() ? c.divider : c.hover);
        p.drawEllipse(circle);
    }
    // Drawn after the highlight so that the icon lies on top. Without a role set, the secondary
    // text colour is used.
    icons::paint(p, QRectF(rect()), _icon, _role ? _role(c) : c.textSecondary, _iconPx);
}

void IconButton::enterEvent(QEnterEvent *)
{
    _hover = true;
    update();
}

void IconButton::leaveEvent(QEvent *)
{
    _hover = false;
    update();
}

// ---- Label ----

Label::Label(const QString &text, const QFont &font, std::function<QColor(const QColors &)> role, QWidget *parent)
    : QLabel(parent), _role(std::move(role))
{
    // Set before the text, because a QLabel otherwise guesses the format and would render a text
    // such as "<b>name</b>" as markup.
    setTextFormat(Qt::PlainText);
    setFont(font);
    setText(text);
}

// A repaint is enough, since paintEvent asks the role for the colour each time.
void Label::setRole(std::function<QColor(const QColors &)> role)
{
    _role = std::move(role);
    update();
}

// Elision works on a single line, so turning it on also turns word wrap off; turning it off does
// not bring the wrap back. The layout is told because minimumSizeHint depends on this flag.
void Label::setElided(bool on)
{
    if (on == _elided)
        return;
    _elided = on;
    if (on)
        setWordWrap(false);
    updateGeometry();
    update();
}

QString Label::shownText() const
{
    if (!_elided)
        return text();
    // The contents width can fall below zero when the label is narrower than its margins, hence
    // the floor at 0.
    return fontMetrics().elidedText(text(), Qt::ElideRight, std::max(0, contentsRect().width()));
}

QSize Label::minimumSizeHint() const
{
    const QSize hint = QLabel::minimumSizeHint();
    if (!_elided)
        return hint;
    // An elided label may shrink to the width of the ellipsis, but a shorter text keeps its own
    // smaller minimum. With a hint of 120 and an ellipsis of 12 the minimum is 12; the height is
    // unchanged.
    return {std::min(hint.width(), fontMetrics().horizontalAdvance(QChar(0x2026))), hint.height()};
}

void Label::paintEvent(QPaintEvent *e)
{
    if (_role) {
        const QColor want = _role(QColors::of(this));
        // setPalette asks for another repaint, so it is called only when the colour differs.
        // Without this test each paint would schedule the next one.
        if (palette().color(QPalette::WindowText) != want) {
            QPalette pal = palette();
            pal.setColor(QPalette::WindowText, want);
            pal.setColor(QPalette::Text, want);
            setPalette(pal);
        }
    }
    if (!_elided) {
        QLabel::paintEvent(e);
        return;
    }
    QPainter p(this);
    // Paints the cut text with the palette set above and leaves text() whole, so a wider label can
    // show more of it. visualAlignment swaps left and right in right-to-left layouts.
    style()->drawItemText(&p, contentsRect(), int(QStyle::visualAlignment(layoutDirection(), alignment())), palette(),
                          isEnabled(), shownText(), foregroundRole());
}

// ---- ElidedLabel ----

ElidedLabel::ElidedLabel(const QFont &font, std::function<QColor(const QColors &)> role, QWidget *parent)
    : Label({}, font, std::move(role), parent)
{
    // The layout may change the width freely down to the minimum hint, but the height stays that
    // of one line.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Keeps the whole text on one line and shows as much as fits. Breaks are replaced before the
// comparison, so "a\nb" after "a b" counts as no change. fit is called directly because a new hint
// need not lead to a resize.
void ElidedLabel::setFullText(const QString &text)
{
    QString line = text;
    line.replace(u'\n', u' ')
            .replace(u'\r', u' ')
            .replace(QChar::LineSeparator, u' ')
            .replace(QChar::ParagraphSeparator, u' ');
    if (line == _full)
        return;
    _full = line;
    updateGeometry();
    fit();
}

// Measured from the full text, not from text(), which may already be cut. A hint taken from the
// cut text would keep the label from asking for its full width again.
QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics fm(font());
    const QMargins m = contentsMargins();
    return {fm.horizontalAdvance(_full) + m.left() + m.right(), fm.height() + m.top() + m.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const { return {1, sizeHint().height()}; }

void ElidedLabel::resizeEvent(QResizeEvent *e)
{
    Label::resizeEvent(e);
    fit();
}

// A new font changes how much text fits even when the width stays the same, and then no resize
// event would trigger the cut.
void ElidedLabel::changeEvent(QEvent *e)
{
    Label::changeEvent(e);
    if (e->type() == QEvent::FontChange) {
        updateGeometry();
        fit();
    }
}

// Here text() holds the cut version and _full the whole one. Setting the text only when it differs
// spares a layout request on resizes that change nothing visible.
void ElidedLabel::fit()
{
    const QString shown = fontMetrics().elidedText(_full, Qt::ElideRight, std::max(0, contentsRect().width()));
    if (shown != text())
        setText(shown);
}

// ---- TextButton ----

TextButton::TextButton(const QString &label, Role role, QWidget *parent) : QAbstractButton(parent), _role(role)
{
    setText(label);
    setFont(theme::font(15, 600));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

QColor TextButton::labelColor() const
{
    const QColors &c = QColors::of(this);
    switch (_role) {
    case Role::Accent:
        return c.accent;
    case Role::Secondary:
        return c.textSecondary;
    case Role::Danger:
        return c.danger;
    case Role::Text:
        return c.text;
    case Role::OnDark:
        return Qt::white;
    }
    // Each role returns in the switch, so this line serves only a value outside the enumeration.
    return c.accent;
}

QSize TextButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // Adds 14 on each side of the label and 10 above and below, with a floor of 40: a font 24 high
    // gives a button 44 high.
    return {fm.horizontalAdvance(text()) + 28, std::max(40, fm.height() + 20)};
}

void TextButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fg = labelColor();
    if (_hover || isDown() || keyboardFocused(this)) {
        p.setPen(Qt::NoPen);
        p.setBrush(theme::withOpacity(fg, isDown() ? 0.16 : 0.08));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
    // The hint colour follows the theme, but an OnDark button sits on a dark picture in either
    // theme, so its disabled label is its own white at half opacity.
    const QColor disabled = _role == Role::OnDark ? theme::withOpacity(fg, 0.5) : QColors::of(this).textHint;
    p.setPen(isEnabled() ? fg : disabled);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}

void TextButton::enterEvent(QEnterEvent *)
{
    _hover = true;
    update();
}

void TextButton::leaveEvent(QEvent *)
{
    _hover = false;
    update();
}

// ---- username field ----

namespace {

// The left edge of the field's text area before any text margins: the 16-pixel inset
// of the field's style.
int textLeft(const QLineEdit *field)
{
    // The style is asked with the same kind of option a line edit would pass, so a frame or style
    // sheet that moves the text moves the prefix too.
    QStyleOptionFrame opt;
    opt.initFrom(field);
    opt.rect = field->rect();
    opt.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, field) : 0;
    opt.midLineWidth = 0;
    opt.state |= QStyle::State_Sunken;
    return field->style()->subElementRect(QStyle::SE_LineEditContents, &opt, field).left();
}

// Keeps the "@" in place when the field is laid out or restyled.
class PrefixKeeper : public QObject {
public:
    PrefixKeeper(QLineEdit *field, Label *prefix) : QObject(field), _field(field), _prefix(prefix)
    {
        field->installEventFilter(this);
        place();
    }
    // Runs again on each resize or restyle, and both pointers are guarded since either widget may
    // be gone by then. For a left edge of 16 and a prefix 12 wide, the margin becomes 13 and the
    // text starts at 29.
    void place()
    {
        if (!_field || !_prefix)
            return;
        _prefix->adjustSize();
        _field->setTextMargins(0, 0, 0, 0);
        const int left = textLeft(_field);
        _prefix->move(left, (_field->height() - _prefix->height()) / 2);
        // The text starts 1 after the prefix.
        _field->setTextMargins(_prefix->width() + 1, 0, 0, 0);
    }
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Resize || e->type() == QEvent::StyleChange || e->type() == QEvent::Polish)
            place();
        return false;
    }

private:
    QPointer<QLineEdit> _field;
    QPointer<Label> _prefix;
};

// A scroll area that reports the size of its content as its own, so a surrounding layout can give
// it full height. When it gets less, the inherited scrolling takes over.
class FitScroll : public QScrollArea {
public:
    explicit FitScroll(QWidget *content)
    {
        setWidget(content);
        setWidgetResizable(true);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        // setWidget switches this fill on for its content, so it has to be cleared after that
        // call.
        content->setAutoFillBackground(false);
        setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    }
    QSize sizeHint() const override { return widget()->sizeHint(); }
    bool hasHeightForWidth() const override { return true; }
    // Asks the content's layout when it can answer for a width, as with wrapped text. Otherwise,
    // or with no layout at all, -1 selects the size hint: five rows of 48 without spacing give 240
    // at any width.
    int heightForWidth(int w) const override
    {
        // Rows of fixed height have no height for a width of their own: the hint holds it.
        const QLayout *l = widget()->layout();
        const int h = l && l->hasHeightForWidth() ? l->totalHeightForWidth(w) : -1;
        return h >= 0 ? h : widget()->sizeHint().height();
    }
};

} // namespace

QScrollArea *fitScrollArea(QWidget *content) { return new FitScroll(content); }

QScrollArea *plainScrollArea(QWidget *content)
{
    // Created without a parent, so the caller has to put it into a layout or give it one. The area
    // in turn owns the content.
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("qvPlainScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The object name limits the rule to this area. The second selector reaches the content, which
    // is a child of the viewport and so a grandchild of the area.
    scroll->setStyleSheet(QStringLiteral("QScrollArea#qvPlainScroll, QScrollArea#qvPlainScroll > QWidget > QWidget"
                                         " { background: transparent; }"));
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

void usernameDecoration(QLineEdit *field, const QString &hint)
{
    if (!field)
        return;
    field->setPlaceholderText(hint);
    // Finding the prefix by name makes repeated calls harmless: the hint is refreshed and nothing
    // is added.
    if (field->findChild<Label *>(QStringLiteral("qvUsernamePrefix")))
        return;
    auto *at = new Label(
            QStringLiteral("@"), theme::font(16), [](const QColors &c) { return c.textSecondary; }, field);
    at->setObjectName(QStringLiteral("qvUsernamePrefix"));
    at->setAttribute(Qt::WA_TransparentForMouseEvents);
    at->setContentsMargins(0, 0, 0, 0);
    at->show();
    // The result need not be stored, because the keeper becomes a child of the field and is
    // deleted with it.
    new PrefixKeeper(field, at);
}

} // namespace common
