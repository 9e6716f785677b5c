/*
 * Assembles a search input from a frameless line edit and a cross button, over a rounded
 * background the widget paints itself. Typing goes out through changed with the full text, and a
 * press on the cross goes out as an empty string, while setText refreshes the cross without a
 * signal. The cross is shown only while the edit holds text.
 */
#include "search_field.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPainter>

namespace common {

namespace {

constexpr int kIconSlot = 42;
constexpr qreal kMagnifier = 21, kCross = 19, kTextPx = 15.5;

class ClearButton : public QAbstractButton {
public:
    explicit ClearButton(QWidget *parent) : QAbstractButton(parent)
    {
        setCursor(Qt::ArrowCursor);
        // A click on the cross must not take the focus, so the person can go on typing in the
        // edit.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        icons::paint(p, QRectF(rect()), u"close", QColors::of(this).textHint, kCross);
    }
};

} // namespace

SearchField::SearchField(const QString &hint, QWidget *parent)
    : QWidget(parent), _edit(new QLineEdit(this)), _clear(new ClearButton(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(height);
    _edit->setFrame(false);
    _edit->setPlaceholderText(hint);
    _edit->setFont(theme::font(kTextPx));
    _edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The field draws its own fill; the application's field style (border, padding) stays off.
    _edit->setStyleSheet(QStringLiteral("QLineEdit, QLineEdit:focus { background: transparent; border: none;"
                                        " padding: 0; border-radius: 0; }"));
    _edit->setInputMethodHints(Qt::ImhNoPredictiveText);
    connect(_edit, &QLineEdit::textEdited, this, [this](const QString &t) {
        syncClear();
        Q_EMIT changed(t);
    });
    connect(_edit, &QLineEdit::textChanged, this, [this] { syncClear(); });
    // QLineEdit::clear() fires textChanged but not textEdited, so the edit handler above stays
    // silent and the empty text has to be reported here.
    connect(_clear, &QAbstractButton::clicked, this, [this] {
        _edit->clear();
        syncClear();
        Q_EMIT changed(QString());
    });
    setFocusProxy(_edit);
    syncClear();
}

QString SearchField::text() const { return _edit->text(); }

void SearchField::setText(const QString &text)
{
    _edit->setText(text);
    syncClear();
}

QSize SearchField::sizeHint() const { return {240, height}; }

void SearchField::syncClear() { _clear->setVisible(!_edit->text().isEmpty()); }

void SearchField::resizeEvent(QResizeEvent *)
{
    const int h = height;
    // At a width of 240 the cross sits at x 198 and the edit gets 240 - 42 - 42 = 156; below 84
    // the edit's width stays at 0.
    _clear->setGeometry(width() - h, 0, h, h);
    // No content padding: the text starts right after the magnifier's slot.
    _edit->setGeometry(kIconSlot, 0, std::max(0, width() - kIconSlot - h), h);
}

void SearchField::showEvent(QShowEvent *)
{
    // The exchange runs only when autofocus is on, so a show before setAutofocus(true) does not
    // use up the single focus grab.
    if (_autofocus && !std::exchange(_shownOnce, true))
        _edit->setFocus(Qt::OtherFocusReason);
}

void SearchField::paintEvent(QPaintEvent *)
{
    const QColors &c = QColors::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c.inputFill);
    p.drawRoundedRect(QRectF(rect()), height / 2.0, height / 2.0);
    icons::paint(p, QRectF(0, 0, kIconSlot, height), u"search", c.textHint, kMagnifier);
}

} // namespace common
