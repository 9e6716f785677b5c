// Confirmation dialogs, the error guard and the small shared utilities.
#include "common.h"

#include "core/app.h"
#include "core/errors.h"
#include "core/format.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include <array>

namespace common {

// ---- TextButton ----

TextButton::TextButton(const QString &label, Role role, QWidget *parent)
    : QAbstractButton(parent)
    , _role(role)
{
    setText(label);
    setFont(theme::font(15, 600));
    setCursor(Qt::PointingHandCursor);
    // StrongFocus accepts focus from a click as well as from Tab, but paintEvent highlights only
    // focus that keyboardFocused attributes to the keyboard.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

// The palette is read on each call and nothing is stored, so after a theme change a repaint is
// enough to bring the right colour.
QColor TextButton::labelColor() const
{
    const QColors &c = QColors::of(this);
    switch (_role) {
    case Role::Accent: return c.accent;
    case Role::Secondary: return c.textSecondary;
    case Role::Danger: return c.danger;
    case Role::Text: return c.text;
    }
    return c.accent;
}

// Leaves 14 pixels on each side of the label and keeps the button at least 40 high. A label 60
// wide in a font 19 high gives 88 by 40, because 39 is raised to 40.
QSize TextButton::sizeHint() const
{
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 28, std::max(40, fm.height() + 20)};
}

void TextButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor fg = labelColor();
    // Hover, press and keyboard focus share one highlight, tinted with the label's own colour. A
    // press doubles its opacity from 0.08 to 0.16, so it still shows while the pointer is already
    // over the button.
    if (_hover || isDown() || keyboardFocused(this)) {
        p.setPen(Qt::NoPen);
        p.setBrush(theme::withOpacity(fg, isDown() ? 0.16 : 0.08));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
    p.setPen(isEnabled() ? fg : QColors::of(this).textHint);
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

// ---- confirm ----

namespace {

// The content of a confirmation dialog: title, optional text and extra widget, then the two
// buttons. It keeps no answer itself. Each button closes the enclosing route with a bool, which
// confirmThen takes out of the route's result.
class ConfirmBox : public QWidget {
public:
    ConfirmBox(const QString &actionLabel, const QString &title, const ConfirmOptions &o)
    {
        setObjectName(QStringLiteral("qvConfirm"));
        auto *col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);

        auto *body = new QVBoxLayout;
        body->setContentsMargins(24, 24, 24, 0);
        body->setSpacing(0);
        auto *t = new Label(title, theme::font(19, 600), [](const QColors &c) { return c.text; });
        t->setWordWrap(true);
        t->setObjectName(QStringLiteral("qvConfirmTitle"));
        body->addWidget(t);
        // The gaps depend on what is there: 16 after the title only if something follows it, and
        // 12 before the extra widget only if there is a text above it. A title with just an extra
        // widget gets 16 and no 12.
        if (!o.text.isEmpty() || o.extra) {
            body->addSpacing(16);
            if (!o.text.isEmpty()) {
                auto *text = new Label(o.text, theme::font(15.5), [](const QColors &c) { return c.textSecondary; });
                text->setWordWrap(true);
                text->setObjectName(QStringLiteral("qvConfirmText"));
                body->addWidget(text);
            }
            if (o.extra) {
                if (!o.text.isEmpty())
                    body->addSpacing(12);
                body->addWidget(o.extra);
            }
        }
        // Joining the column makes the widgets of the body children of this box, the caller's
        // extra widget included. They are deleted with the box, so an extra widget serves one
        // dialog only.
        col->addLayout(body);

        auto *actions = new QHBoxLayout;
        actions->setContentsMargins(12, 16, 12, 12);
        actions->setSpacing(8);
        actions->addStretch(1);
        cancel = new TextButton(format::tr(QStringLiteral("Отмена"), QStringLiteral("Cancel")),
                                TextButton::Role::Secondary);
        cancel->setObjectName(QStringLiteral("qvConfirmCancel"));
        action = new TextButton(actionLabel, o.danger ? TextButton::Role::Danger : TextButton::Role::Accent);
        action->setObjectName(QStringLiteral("qvConfirmAction"));
        actions->addWidget(cancel);
        actions->addWidget(action);
        col->addLayout(actions);

        // The box is the context object of both connections, so they end with it and neither
        // lambda can run on a deleted box.
        connect(cancel, &QAbstractButton::clicked, this, [this] { closeRoute(this, false); });
        connect(action, &QAbstractButton::clicked, this, [this] { closeRoute(this, true); });
    }

    // The height is worked out for the preferred width of 400, so the lines that a long title or
    // text wraps into are counted.
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return layout()->totalHeightForWidth(w); }

    TextButton *cancel = nullptr;
    TextButton *action = nullptr;
};

} // namespace

// Shows the dialog and hands the answer to the callback. Only a result that holds the bool true
// counts as consent; an empty result or one of another type is reported as false.
void confirmThen(QWidget *context, const QString &actionLabel, const QString &title, ConfirmOptions options,
                 std::function<void(bool)> done)
{
    auto *route = new DialogRoute(new ConfirmBox(actionLabel, title, options), 560);
    showModal(context, route, [done = std::move(done)](std::any v) {
        // The pointer form of any_cast gives null on an empty or foreign value, where the
        // reference form would throw inside the callback.
        const bool *b = std::any_cast<bool>(&v);
        if (done)
            done(b && *b);
    });
}

// The awaitable form of confirmThen. The button's bool travels through the route's callback into
// the shared state, and the awaiter takes it from there. The reference parameters are used only
// before the wait, so they need not outlive the call that starts the coroutine.
QCoro::Task<bool> confirm(QWidget *context, const QString &actionLabel, const QString &title, ConfirmOptions options)
{
    // Shared ownership keeps the state alive for both the callback held by the dialog and the
    // coroutine that waits, whichever ends last.
    auto state = std::make_shared<detail::AnyState>();
    auto cb = detail::callbackFor(state);
    confirmThen(context, actionLabel, title, options, [cb](bool ok) { cb(ok); });
    std::any v = co_await detail::AnyAwaiter{state};
    const bool *b = std::any_cast<bool>(&v);
    co_return b && *b;
}

// ---- guard ----

namespace {

// The view is gone when it was deleted or its route has been closed.
bool viewAlive(const QPointer<QWidget> &w)
{
    if (!w)
        return false;
    // The walk starts at the widget itself and climbs through its parents, because a widget deep
    // inside a page still exists for a while after the route around it has closed.
    for (const QWidget *p = w; p; p = p->parentWidget()) {
        if (auto *r = qobject_cast<const Route *>(p); r && r->isClosed())
            return false;
    }
    return true;
}

} // namespace

// Picks the user's message by exception type, by rethrowing the stored exception and catching it
// here. A null pointer throws nothing and, like any other type, falls through to app::errorText.
QString errorText(std::exception_ptr e)
{
    try {
        if (e)
            std::rethrow_exception(e);
    } catch (const ApiException &a) {
        return a.message;
    } catch (const CancelledException &c) {
        return c.text();
    } catch (...) {
    }
    return app::errorText(e);
}

// Runs the action and turns a failure into a toast. It returns true when the action finishes or is
// empty, and false after any exception. The action is a by-value parameter, so it and its captures
// stay in the coroutine frame during the wait.
QCoro::Task<bool> guard(QWidget *context, std::function<QCoro::Task<void>()> action)
{
    // The view may be deleted while the action waits. The guarded pointer then becomes null and
    // the toast is left out.
    QPointer<QWidget> ctx(context);
    std::exception_ptr error;
    try {
        if (action)
            co_await action();
        co_return true;
    } catch (...) {
        error = std::current_exception();
    }
    if (viewAlive(ctx))
        toast(ctx, errorText(error));
    co_return false;
}

// Same contract for a task the caller has already made. QCoro tasks start at once, so its code up
// to the first wait has run by now; awaiting it collects the end or the exception.
QCoro::Task<bool> guard(QWidget *context, QCoro::Task<void> task)
{
    QPointer<QWidget> ctx(context);
    std::exception_ptr error;
    try {
        co_await std::move(task);
        co_return true;
    } catch (...) {
        error = std::current_exception();
    }
    if (viewAlive(ctx))
        toast(ctx, errorText(error));
    co_return false;
}

// ---- utilities ----

void copyText(const QWidget *context, const QString &text, const QString &message)
{
    if (QClipboard *cb = QGuiApplication::clipboard())
        cb->setText(text, QClipboard::Clipboard);
    toast(context, message.isEmpty() ? format::tr(QStringLiteral("Скопировано"), QStringLiteral("Copied")) : message);
}

namespace {

// The left edge of the field's text area before any text margins: the 16-pixel inset
// of the field's style.
int textLeft(const QLineEdit *field)
{
    // Rebuilds the option that a line edit hands to its style, so the result follows the current
    // frame and style instead of a number kept here.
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
    // The field is the parent, so the keeper is deleted with it and needs no other owner. The
    // first placement is done here because no resize or style event need follow.
    PrefixKeeper(QLineEdit *field, Label *prefix)
        : QObject(field)
        , _field(field)
        , _prefix(prefix)
    {
        field->installEventFilter(this);
        place();
    }
    // The prefix is sized first, since its width sets the margin and its height the centring. With
    // a left edge of 16, a field 48 high and a prefix 14 by 20, the prefix goes to (16, 14) and
    // the margin is 15, so the text starts at 31.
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
        // The event is only observed; returning true would keep it from the field.
        return false;
    }

private:
    QPointer<QLineEdit> _field;
    QPointer<Label> _prefix;
};

} // namespace

void usernameDecoration(QLineEdit *field, const QString &hint)
{
    if (!field)
        return;
    field->setPlaceholderText(hint);
    // The named child marks a field that is already decorated. A repeated call therefore changes
    // the hint but adds no second prefix.
    if (field->findChild<Label *>(QStringLiteral("qvUsernamePrefix")))
        return;
    auto *at = new Label(QStringLiteral("@"), theme::font(16), [](const QColors &c) { return c.textSecondary; }, field);
    at->setObjectName(QStringLiteral("qvUsernamePrefix"));
    // Clicks on the prefix pass through to the field, so they still focus it.
    at->setAttribute(Qt::WA_TransparentForMouseEvents);
    at->setContentsMargins(0, 0, 0, 0);
    at->show();
    new PrefixKeeper(field, at);
}

namespace {

// Entries pair by position with kNameDark, so a user keeps the same slot when the theme changes.
// Both tables must be as long as the divisor in nameColorFor.
const std::array<QRgb, 8> kNameLight = {0xFFD9480F, 0xFFB7791F, 0xFF2F9E44, 0xFF0C8599,
                                        0xFF1C7ED6, 0xFF6741D9, 0xFFC2255C, 0xFF5C6370};
const std::array<QRgb, 8> kNameDark = {0xFFFF9466, 0xFFFFC56E, 0xFF8FD46B, 0xFF6ED3C9,
                                       0xFF7FBCFF, 0xFFB3A4FF, 0xFFFF9CC2, 0xFFB9C0CF};

// Made on first use and returned by reference, so the setter and nameColor work on the same
// function. It is empty until a lookup is set.
std::function<std::optional<qint64>(qint64)> &colorLookup()
{
    static std::function<std::optional<qint64>(qint64)> f;
    return f;
}

QHash<QString, QByteArray> &thumbCache()
{
    static QHash<QString, QByteArray> cache;
    return cache;
}
// Counts real decodes only; a cache hit in tinyThumb leaves it unchanged.
int g_thumbDecodes = 0;

} // namespace

// A known colour takes precedence over the user id, and either is reduced to a slot of the table.
// User 13 without a known colour gets slot 5; with known colour 2 the same user gets slot 2.
QColor nameColorFor(bool dark, qint64 userId, std::optional<qint64> knownColor)
{
    const int index = floorMod(knownColor ? *knownColor : userId, 8);
    return QColor::fromRgba((dark ? kNameDark : kNameLight)[size_t(index)]);
}

// Replaces any earlier lookup. Setting an empty function turns it off, and nameColor then goes by
// the user id alone.
void setUserColorLookup(std::function<std::optional<qint64>(qint64)> lookup) { colorLookup() = std::move(lookup); }

QColor nameColor(const QWidget *context, qint64 userId)
{
    std::optional<qint64> known;
    if (colorLookup())
        known = colorLookup()(userId);
    return nameColorFor(QColors::of(context).dark, userId, known);
}

// Empty input gives no value, while text that cannot be decoded gives a value with no bytes, so a
// caller can tell the two apart. Each distinct text is decoded once; a bad one is not tried again
// either.
std::optional<QByteArray> tinyThumb(const QString &base64)
{
    if (base64.isEmpty())
        return std::nullopt;
    auto &cache = thumbCache();
    auto it = cache.constFind(base64);
    if (it != cache.constEnd())
        return *it;
    ++g_thumbDecodes;
    // Strict decoding: text with anything but the standard alphabet gives empty bytes,
    // which are cached like any other result.
    auto decoded = QByteArray::fromBase64Encoding(base64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QByteArray bytes = decoded ? *decoded : QByteArray();
    cache.insert(base64, bytes);
    return bytes;
}

namespace detail {
int tinyThumbDecodeCount() { return g_thumbDecodes; }
} // namespace detail

} // namespace common
