/*
 * Draws the small pieces that lists and pages share, from wrapped text and avatars to badges,
 * ticks, menu rows and the logo. Avatars, badges, ticks and menu rows pair free functions, usable
 * without a widget, with a widget that keeps a spec and calls the same functions. Text is measured
 * and drawn through one layout routine, so heights and line breaks agree. Names, users and the
 * file manager come from a single process-wide ClientView set by setClientView. Avatar photos load
 * either through avatarPhoto, with waiters shared per image, or inside each Avatar, guarded by a
 * generation counter.
 */
#include "shared_views.h"

#include "core/format.h"
#include "ui/icons.h"
#include "ui/widgets/common.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace shared {

namespace {

// Created on first use and shared by the whole process; until setClientView runs it is a default
// ClientView, which is why its callbacks are tested before each call.
ClientView &clientViewRef()
{
    static ClientView v;
    return v;
}

// Each row is the top and bottom colour of a vertical gradient. The order matters: avatarColors
// picks the row by seed modulo 8, and deleted users are given seed 7, the last row.
const std::array<std::pair<QRgb, QRgb>, 8> kAvatarGradients = {{
    {0xFFFF8A5C, 0xFFF2541B},
    {0xFFFFC56E, 0xFFF08A1C},
    {0xFF8FD46B, 0xFF3FA53A},
    {0xFF6ED3C9, 0xFF1C9C95},
    {0xFF72B8FF, 0xFF2B7BF5},
    {0xFFA695FF, 0xFF6A4BE8},
    {0xFFFF8FB8, 0xFFE23E7C},
    {0xFFB0B8C8, 0xFF6B7385},
}};

qreal fontPx(const QFont &f) { return theme::lineHeight(f, 1.0); }

// The lines are handles into the QTextLayout that made them, so that layout has to outlive this
// struct's use.
struct Lines {
    QList<QTextLine> lines;
    qreal height = 0;
    qreal width = 0;
};

// Lays the text out at `width`, applying the line height and the line limit.
void layoutBlock(QTextLayout &layout, const TextBlock &b, qreal width, Lines &out)
{
    QTextOption opt;
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    opt.setAlignment(b.align);
    layout.setTextOption(opt);
    layout.setFont(b.font);
    const QFontMetricsF fm(b.font);
    // Without a line-height factor the font's own spacing is used. With a step of 20 and a font
    // height of 16 the lead below is 2, so each line moves down by 2 inside its box.
    const qreal step = b.lineHeight > 0 ? fontPx(b.font) * b.lineHeight : fm.lineSpacing();
    // Text sits centred in its line box, as with a line-height factor elsewhere.
    const qreal lead = (step - fm.height()) / 2;
    layout.beginLayout();
    qreal y = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, y + lead));
        out.lines << line;
        out.width = std::max(out.width, line.naturalTextWidth());
        y += step;
        // Checked after the line is added, so exactly maxLines lines are kept. Text beyond them is
        // never laid out, which drawText detects from the end of the last line.
        if (b.maxLines > 0 && out.lines.size() >= b.maxLines)
            break;
    }
    layout.endLayout();
    // The height counts whole steps, not glyph bounds: three lines at a step of 20 give 60.
    out.height = y;
}

} // namespace

void setClientView(ClientView view)
{
    clientViewRef() = std::move(view);
    // A copy, so the colour lookup below keeps its own callback instead of reading the shared view
    // again. A view without a user callback clears the lookup, so none from an earlier view stays
    // behind.
    auto lookup = clientViewRef().user;
    if (lookup) {
        common::setUserColorLookup([lookup](qint64 id) -> std::optional<qint64> {
            if (auto u = lookup(id))
                return u->color;
            return std::nullopt;
        });
    } else {
        common::setUserColorLookup({});
    }
}

const ClientView &clientView() { return clientViewRef(); }

// ---- text ----

QSizeF measureText(const TextBlock &b, qreal width)
{
    // Empty text takes no room at all, not even one line's height.
    if (b.text.isEmpty())
        return {0, 0};
    QTextLayout layout(b.text);
    Lines lines;
    layoutBlock(layout, b, std::max(1.0, width), lines);
    // The layout never runs narrower than 1, but the reported width is still capped at the width
    // asked for.
    return {std::min(width, lines.width), lines.height};
}

void drawText(QPainter &p, const QRectF &rect, const TextBlock &b, const QColor &color)
{
    if (b.text.isEmpty())
        return;
    QTextLayout layout(b.text);
    Lines lines;
    layoutBlock(layout, b, std::max(1.0, rect.width()), lines);
    p.save();
    p.setPen(color);
    // The text is cut when the line limit was reached and the last line ends before the text does:
    // with 50 characters, a last line starting at 20 with length 18 ends at 38, so 12 are left
    // over.
    const bool truncated = b.maxLines > 0 && lines.lines.size() == b.maxLines
        && lines.lines.last().textStart() + lines.lines.last().textLength() < b.text.size();
    for (int i = 0; i < lines.lines.size(); ++i) {
        const QTextLine &line = lines.lines[i];
        if (truncated && i == lines.lines.size() - 1) {
            // The elision takes everything from the start of the last line, with line breaks
            // folded into spaces, so the ellipsis stands for all of the remaining text. The new
            // string is not part of the layout, so its centring and baseline are worked out by
            // hand.
            const QString rest = b.text.mid(line.textStart()).simplified();
            const QFontMetricsF fm(b.font);
            const QString elided = fm.elidedText(rest, Qt::ElideRight, rect.width());
            p.setFont(b.font);
            qreal x = rect.x();
            if (b.align & Qt::AlignHCenter)
                x += (rect.width() - fm.horizontalAdvance(elided)) / 2;
            p.drawText(QPointF(x, rect.y() + line.y() + line.ascent()), elided);
        } else {
            line.draw(&p, rect.topLeft());
        }
    }
    p.restore();
}

// ---- Avatar ----

AvatarSpec AvatarSpec::forUser(const std::optional<User> &user, qreal size, bool showOnline)
{
    AvatarSpec s;
    s.size = size;
    if (!user)
        return s; // row 0 gradient without letters
    // Returns before the photo, name and online state are filled in, so a deleted user shows only
    // the icon on the last gradient row.
    if (user->deleted) {
        s.seed = 7;
        s.icon = QStringLiteral("person_off");
        return s;
    }
    s.photo = user->avatar;
    const ClientView &cv = clientView();
    s.name = cv.userName ? cv.userName(user->id) : user->name;
    s.seed = user->color;
    // Without a meId callback this is 0. The comparison below keeps the online dot off the
    // person's own avatar.
    const qint64 me = cv.meId ? cv.meId() : 0;
    s.online = showOnline && user->online && user->id != me;
    return s;
}

AvatarSpec AvatarSpec::forChat(const Chat &chat, qreal size, bool showOnline)
{
    // Tested before the private type, so a saved chat gets the bookmark and not a peer's avatar.
    // The negative seed makes avatarColors return the accent for both ends, a flat fill.
    if (chat.isSaved()) {
        AvatarSpec s;
        s.size = size;
        s.seed = -1;
        s.icon = QStringLiteral("bookmark");
        return s;
    }
    if (chat.type == u"private") {
        const ClientView &cv = clientView();
        // A private chat looks like its peer; when the peer is unknown, forUser gives the plain
        // gradient without letters.
        std::optional<User> peer = cv.user ? cv.user(chat.peerId) : std::nullopt;
        return forUser(peer, size, showOnline);
    }
    AvatarSpec s;
    s.size = size;
    s.photo = chat.avatar;
    s.name = chat.title;
    s.seed = chat.id;
    return s;
}

// The limits are exclusive: 60 still gives 160, 61 gives 320 and 101 gives 800. The result is part
// of the image key, so avatars of 40 and 48 share one loaded image.
int avatarThumbSize(qreal d)
{
    if (d > 100)
        return 800;
    if (d > 60)
        return 320;
    return 160;
}

// A 48 avatar gets a dot of 12.96; a 30 one would get 8.1 and is raised to 10, an 80 one 21.6 and
// is cut to 16.
qreal onlineDotDiameter(qreal d) { return std::clamp(0.27 * d, 10.0, 16.0); }

std::pair<QColor, QColor> avatarColors(qint64 seed, const QColors &c)
{
    if (seed < 0)
        return {c.accent, c.accent};
    // Seed 19 takes row 3; seeds that differ by a multiple of 8 share a row.
    const auto &row = kAvatarGradients[size_t(common::floorMod(seed, 8))];
    return {QColor::fromRgba(row.first), QColor::fromRgba(row.second)};
}

void paintAvatar(QPainter &p, const QRectF &box, const AvatarSpec &spec, const QColors &c, const QImage *photo)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A spec without a size fills the shorter side of the box; otherwise the circle keeps its size
    // and is centred in the box.
    const qreal s = spec.size > 0 ? spec.size : std::min(box.width(), box.height());
    const QRectF r(box.x() + (box.width() - s) / 2, box.y() + (box.height() - s) / 2, s, s);
    if (photo && !photo->isNull() && spec.icon.isEmpty()) {
        QPainterPath circle;
        circle.addEllipse(r);
        p.setClipPath(circle);
        // Scaled to cover, centred.
        const QSizeF img = photo->size();
        // The larger ratio covers the circle: a 200 by 100 image in a 50 circle gives max(0.25,
        // 0.5) = 0.5 and is drawn 100 by 50, the sides cut by the clip. The null check above keeps
        // the divisors from being zero.
        const qreal k = std::max(r.width() / img.width(), r.height() / img.height());
        const QSizeF drawn = img * k;
        p.drawImage(QRectF(r.center().x() - drawn.width() / 2, r.center().y() - drawn.height() / 2, drawn.width(),
                           drawn.height()),
                    *photo);
        // The online dot sits in the corner of the square, partly outside the circle, and would be
        // cut if the clip stayed on.
        p.setClipping(false);
    } else {
        const auto [top, bottom] = avatarColors(spec.seed, c);
        QLinearGradient g(QPointF(r.center().x(), r.top()), QPointF(r.center().x(), r.bottom()));
        g.setColorAt(0, top);
        g.setColorAt(1, bottom);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(r);
        if (!spec.icon.isEmpty()) {
            icons::paint(p, r, spec.icon, Qt::white, 0.5 * s);
        } else {
            const QString letters = spec.name.isEmpty() ? QString() : format::initials(spec.name);
            if (!letters.isEmpty()) {
                p.setFont(theme::font(0.38 * s, 600));
                p.setPen(Qt::white);
                p.drawText(r, Qt::AlignCenter, letters);
            }
        }
    }
    if (spec.online) {
        const qreal d = onlineDotDiameter(s);
        const QRectF dot(r.right() - d, r.bottom() - d, d, d);
        p.setPen(Qt::NoPen);
        // A full disc in the surface colour goes first and the online colour is inset by 2, which
        // leaves a ring separating the dot from the photo.
        p.setBrush(c.surface);
        p.drawEllipse(dot);
        p.setBrush(c.online);
        p.drawEllipse(dot.adjusted(2, 2, -2, -2));
    }
    p.restore();
}

namespace {

// One caller waiting for a photo; when its context object is gone by the time the load ends, the
// callback is dropped.
struct PhotoWaiter {
    QPointer<QObject> context;
    std::function<void()> ready;
};

QHash<ServerImage, QList<PhotoWaiter>> &photoWaiters()
{
    static QHash<ServerImage, QList<PhotoWaiter>> w;
    return w;
}

// Holds, for each image whose load failed, the time until which avatarPhoto does not try it again.
// Without it each repaint would start another failing load.
QHash<ServerImage, QDeadlineTimer> &photoFailures()
{
    static QHash<ServerImage, QDeadlineTimer> f;
    return f;
}

// Runs one load for all the waiters of a key. The key is passed by value because the coroutine
// goes on after its caller has returned. An exception and a null image both count as failure.
QCoro::Task<> loadForDelegates(ServerImage key)
{
    bool ok = false;
    try {
        const QImage img = co_await key.load();
        ok = !img.isNull();
    } catch (...) {
        ok = false;
    }
    if (!ok)
        photoFailures().insert(key, QDeadlineTimer(kAvatarRetryMs));
    // The failure is noted before this, so a callback that asks for the photo again meets the
    // retry delay. Taking the list out first also lets such a callback register anew without
    // changing the list being walked.
    const QList<PhotoWaiter> waiters = photoWaiters().take(key);
    for (const PhotoWaiter &w : waiters) {
        if (w.context && w.ready)
            w.ready();
    }
}

} // namespace

// Returns the photo when it is decoded, else a null image, so the caller paints the fallback and
// repaints when ready is called. During the delay after a failed load, ready is not registered.
QImage avatarPhoto(const AvatarSpec &spec, FileManager *files, QObject *context, std::function<void()> ready)
{
    if (spec.photo.isEmpty() || !spec.icon.isEmpty() || !files)
        return {};
    ServerImage key;
    key.files = files;
    key.fileId = spec.photo;
    key.thumb = avatarThumbSize(spec.size);
    const QImage hit = files->images().find(key);
    if (!hit.isNull())
        return hit;
    auto failed = photoFailures().constFind(key);
    if (failed != photoFailures().constEnd()) {
        if (!failed->hasExpired())
            return {};
        photoFailures().remove(key);
    }
    auto &waiters = photoWaiters();
    // Must be read before the append, since waiters[key] creates the entry. An existing entry
    // means a load is running, and the new waiter just joins it.
    const bool started = waiters.contains(key);
    waiters[key].append({QPointer<QObject>(context), std::move(ready)});
    // The waiter is already listed here because the coroutine starts at once; if the load finishes
    // without waiting, ready runs before this function returns.
    if (!started)
        loadForDelegates(key);
    // A photo already on disk can be decoded before the load first waits.
    return files->images().find(key);
}

Avatar::Avatar(const AvatarSpec &spec, QWidget *parent)
    : QWidget(parent)
{
    setSpec(spec);
}

Avatar *Avatar::user(const std::optional<User> &user, qreal size, bool showOnline)
{
    return new Avatar(AvatarSpec::forUser(user, size, showOnline));
}

Avatar *Avatar::chat(const Chat &chat, qreal size, bool showOnline)
{
    return new Avatar(AvatarSpec::forChat(chat, size, showOnline));
}

void Avatar::setFileManager(FileManager *files)
{
    _files = files;
    startLoad();
}

std::optional<ServerImage> Avatar::imageSource() const
{
    if (_spec.photo.isEmpty() || !_spec.icon.isEmpty())
        return std::nullopt;
    ServerImage key;
    // The avatar's own file manager goes before the client view's; the result may still be null,
    // which startLoad handles.
    key.files = _files ? _files.data() : (clientView().files ? clientView().files() : nullptr);
    key.fileId = _spec.photo;
    key.thumb = avatarThumbSize(_spec.size);
    return key;
}

void Avatar::setSpec(const AvatarSpec &spec)
{
    // Compared before _spec is overwritten. The widget's side is rounded up, so a size of 40.5
    // takes 41 and the circle is not cut at the edge.
    const bool sizeChanged = spec.size != _spec.size;
    _spec = spec;
    const int side = int(std::ceil(spec.size));
    setFixedSize(side, side);
    if (sizeChanged)
        updateGeometry();
    startLoad();
    update();
}

void Avatar::startLoad()
{
    const std::optional<ServerImage> key = imageSource();
    if (!key) {
        // With no photo to show, the old image goes, and the new generation makes a load still
        // running drop its result.
        _image = QImage();
        _loading.reset();
        ++_generation;
        return;
    }
    // _loading stays set after the load has ended, so a spec that changes only the name or online
    // state does not fetch the same photo again.
    if (_loading && *_loading == *key)
        return;
    _loading = key;
    const int gen = ++_generation;
    FileManager *files = key->files;
    if (!files) {
        _image = QImage();
        return;
    }
    // Shown at once when decoded before; otherwise the previous image stays until the
    // new one is ready, and the fallback shows when there is none or loading fails.
    const QImage cached = files->images().find(*key);
    if (!cached.isNull()) {
        _image = cached;
        return;
    }
    QPointer<Avatar> self(this);
    ServerImage source = *key;
    // The lambda captures nothing and takes its data as parameters: those are copied into the
    // coroutine's frame, while captures would go with the lambda object when startLoad returns.
    auto run = [](QPointer<Avatar> self, ServerImage source, int gen) -> QCoro::Task<> {
        QImage img;
        try {
            img = co_await source.load();
        } catch (...) {
            img = QImage();
        }
        // The widget may have been deleted during the wait, or a later startLoad may have raised
        // the generation; then this image is stale and must not replace the newer one.
        if (!self || self->_generation != gen)
            co_return;
        self->_image = img;
        self->update();
        Q_EMIT self->imageLoaded();
    };
    run(self, source, gen);
}

QSize Avatar::sizeHint() const
{
    const int side = int(std::ceil(_spec.size));
    return {side, side};
}

void Avatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintAvatar(p, QRectF(0, 0, _spec.size, _spec.size), _spec, QColors::of(this), _image.isNull() ? nullptr : &_image);
}

// ---- CountBadge ----

namespace {
constexpr qreal kBadgeMin = 22;
constexpr qreal kBadgeInset = 6.5;
constexpr qreal kBadgeFont = 12.5;
} // namespace

// Text 7 wide gives 7 + 13 = 20, raised to 22, so a short count is a circle; text 20 wide gives a
// pill of 33. A bare dot has a nominal content of 6 and also ends at 22.
QSizeF badgeSize(const BadgeSpec &spec)
{
    qreal content = 6;
    if (!spec.dotOnly) {
        const QFontMetricsF fm(theme::font(kBadgeFont, 600));
        content = fm.horizontalAdvance(format::formatCount(spec.count));
    }
    return {std::max(kBadgeMin, content + 2 * kBadgeInset), kBadgeMin};
}

void paintBadge(QPainter &p, const QPointF &topLeft, const BadgeSpec &spec, const QColors &c)
{
    const QSizeF s = badgeSize(spec);
    const QRectF r(topLeft, s);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(spec.muted ? c.badgeMuted : c.accent);
    // 11 is half of the fixed height of 22, which makes the ends full half circles; it has to
    // change together with kBadgeMin.
    p.drawRoundedRect(r, 11, 11);
    if (!spec.dotOnly) {
        p.setFont(theme::font(kBadgeFont, 600));
        p.setPen(spec.muted ? QColor(Qt::white) : c.onAccent);
        p.drawText(r, Qt::AlignCenter, format::formatCount(spec.count));
    }
    p.restore();
}

CountBadge::CountBadge(const BadgeSpec &spec, QWidget *parent)
    : QWidget(parent)
{
    setSpec(spec);
}

void CountBadge::setSpec(const BadgeSpec &spec)
{
    _spec = spec;
    setFixedSize(sizeHint());
    update();
}

QSize CountBadge::sizeHint() const { return badgeSize(_spec).toSize().expandedTo(QSize(22, 22)); }

void CountBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QSizeF s = badgeSize(_spec);
    paintBadge(p, QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), _spec, QColors::of(this));
}

// ---- Ticks ----

TickKind ticksKind(const Message &m, const Chat &chat)
{
    // The order of the tests decides. Failure comes first, so a message that failed while its id
    // is still 0 shows the error and not the pending clock.
    if (m.state == SendState::failed)
        return TickKind::Failed;
    if (m.id == 0)
        return TickKind::Pending;
    if (chat.isChannel())
        return TickKind::None;
    if (chat.isSaved())
        return TickKind::DoubleSaved;
    // The chat keeps the highest id read, so a mark of 120 covers message 120 and those before it.
    // Read is tested before delivered because it is the stronger state.
    if (chat.readOutboxMax >= m.id)
        return TickKind::DoubleRead;
    // Delivery marks count in private chats only.
    if (chat.type == u"private" && chat.deliveredMax >= m.id)
        return TickKind::DoubleDelivered;
    return TickKind::Single;
}

QString tickIcon(TickKind kind)
{
    switch (kind) {
    case TickKind::None: return {};
    case TickKind::Failed: return QStringLiteral("error");
    case TickKind::Pending: return QStringLiteral("schedule");
    case TickKind::Single: return QStringLiteral("done");
    case TickKind::DoubleDelivered:
    case TickKind::DoubleSaved:
    case TickKind::DoubleRead: return QStringLiteral("done_all");
    }
    return {};
}

qreal tickIconSize(TickKind kind, qreal size)
{
    if (kind == TickKind::None)
        return 0;
    // The pending icon is drawn 2 smaller than the rest: 14 when the size is 16. Layouts should
    // use ticksSize, which includes this.
    return kind == TickKind::Pending ? size - 2 : size;
}

QColor tickColor(TickKind kind, const QColor &color, const QColors &c)
{
    // The three double kinds share an icon, so a read message differs from a delivered or saved
    // one by colour alone.
    switch (kind) {
    case TickKind::Failed: return c.danger;
    case TickKind::DoubleRead: return c.readTicks;
    default: return color;
    }
}

QSizeF ticksSize(TickKind kind, qreal size)
{
    const qreal s = tickIconSize(kind, size);
    return {s, s};
}

void paintTicks(QPainter &p, const QPointF &topLeft, TickKind kind, const QColor &color, qreal size, const QColors &c)
{
    if (kind == TickKind::None)
        return;
    const qreal s = tickIconSize(kind, size);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    icons::paint(p, QRectF(topLeft, QSizeF(s, s)), tickIcon(kind), tickColor(kind, color, c), s);
    p.restore();
}

Ticks::Ticks(const Message &message, const Chat &chat, const QColor &color, qreal size, QWidget *parent)
    : QWidget(parent)
    , _color(color)
    , _size(size)
{
    set(message, chat);
}

void Ticks::set(const Message &message, const Chat &chat)
{
    _kind = ticksKind(message, chat);
    // The size follows the kind, so a change from pending to sent resizes the widget, and a kind
    // of None shrinks it to nothing.
    setFixedSize(sizeHint());
    update();
}

QSize Ticks::sizeHint() const { return ticksSize(_kind, _size).toSize(); }

void Ticks::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintTicks(p, QPointF(0, 0), _kind, _color, _size, QColors::of(this));
}

// ---- SectionTitle / SectionHint ----

SectionTitle::SectionTitle(const QString &text, QWidget *parent)
    : QWidget(parent)
    , _text(text)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

TextBlock SectionTitle::block() const { return {_text, theme::font(14, 600), 0, 0, Qt::AlignLeft}; }

int SectionTitle::heightForWidth(int w) const
{
    // The margins of 20 above, 8 below and 20 at each side are taken off again in paintEvent; the
    // two have to stay equal for the text to fit.
    return int(std::ceil(20 + measureText(block(), std::max(1, w - 40)).height() + 8));
}

QSize SectionTitle::sizeHint() const
{
    // A width of 10000 keeps an ordinary title unwrapped, so the hint asks for its natural width.
    const QSizeF s = measureText(block(), 10000);
    return {int(std::ceil(s.width() + 40)), int(std::ceil(s.height() + 28))};
}

void SectionTitle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    drawText(p, QRectF(20, 20, width() - 40, height() - 28), block(), QColors::of(this).accent);
}

SectionHint::SectionHint(const QString &text, QWidget *parent)
    : QWidget(parent)
    , _text(text)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

TextBlock SectionHint::block() const { return {_text, theme::font(13), 1.35, 0, Qt::AlignLeft}; }

int SectionHint::heightForWidth(int w) const
{
    return int(std::ceil(6 + measureText(block(), std::max(1, w - 40)).height() + 4));
}

QSize SectionHint::sizeHint() const
{
    // A hint may be long, so its preferred size wraps it at 360 instead of asking for one very
    // wide line.
    const QSizeF s = measureText(block(), 360);
    return {int(std::ceil(s.width() + 40)), int(std::ceil(s.height() + 10))};
}

void SectionHint::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    drawText(p, QRectF(20, 6, width() - 40, height() - 10), block(), QColors::of(this).textSecondary);
}

// ---- EmptyState ----

namespace {

class EmptyCircle : public QWidget {
public:
    explicit EmptyCircle(const QString &icon)
        : _icon(icon)
    {
        setFixedSize(84, 84);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QColors &c = QColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(c.accentSoft);
        p.drawEllipse(QRectF(0, 0, 84, 84));
        icons::paint(p, QRectF(0, 0, 84, 84), _icon, c.accent, 38);
    }

private:
    QString _icon;
};

// Centred wrapped text in one palette role.
class CentredText : public QWidget {
public:
    // The colour is passed as a function and not as a value, so it is looked up at each paint and
    // follows a palette change.
    CentredText(const TextBlock &block, std::function<QColor(const QColors &)> role, qreal maxWidth)
        : _block(block)
        , _role(std::move(role))
        , _max(maxWidth)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QString text() const { return _block.text; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        // Uses the same capped width as paintEvent; a different one could break the lines
        // elsewhere and give the wrong height.
        return int(std::ceil(measureText(_block, std::min<qreal>(w, _max)).height()));
    }
    QSize sizeHint() const override
    {
        const QSizeF s = measureText(_block, _max);
        return {int(std::ceil(s.width())), int(std::ceil(s.height()))};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const qreal w = std::min<qreal>(width(), _max);
        drawText(p, QRectF((width() - w) / 2, 0, w, height()), _block, _role(QColors::of(this)));
    }

private:
    TextBlock _block;
    std::function<QColor(const QColors &)> _role;
    qreal _max;
};

} // namespace

EmptyState::EmptyState(const QString &icon, const QString &title, const QString &subtitle, QWidget *action,
                       QWidget *parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("qvEmptyState"));
    setFrameShape(QFrame::NoFrame);
    // Lets the inner widget fill the viewport, so the stretches above and below centre the column;
    // when the content is taller than the viewport, it scrolls instead.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The object name and the child selectors limit the transparency to this area and its inner
    // widget, so the action button keeps its own style.
    setStyleSheet(QStringLiteral("QScrollArea#qvEmptyState, QScrollArea#qvEmptyState > QWidget > QWidget"
                                 " { background: transparent; }"));
    auto *inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto *outer = new QVBoxLayout(inner);
    outer->setContentsMargins(32, 32, 32, 32);
    outer->addStretch(1);
    auto *col = new QVBoxLayout;
    col->setSpacing(0);
    col->addWidget(new EmptyCircle(icon), 0, Qt::AlignHCenter);
    col->addSpacing(18);
    // The limit of 100000 leaves the title free to use the whole width, while the subtitle below
    // wraps at 320.
    auto *t = new CentredText({title, theme::font(18, 600), 0, 0, Qt::AlignHCenter},
                              [](const QColors &c) { return c.text; }, 100000);
    t->setObjectName(QStringLiteral("qvEmptyTitle"));
    col->addWidget(t);
    if (!subtitle.isEmpty()) {
        col->addSpacing(8);
        auto *s = new CentredText({subtitle, theme::font(14.5), 1.4, 0, Qt::AlignHCenter},
                                  [](const QColors &c) { return c.textSecondary; }, 320);
        s->setObjectName(QStringLiteral("qvEmptySubtitle"));
        col->addWidget(s);
    }
    if (action) {
        col->addSpacing(20);
        // The layout gives the action to the inner widget as its parent, so it is deleted together
        // with this page.
        col->addWidget(action, 0, Qt::AlignHCenter);
    }
    outer->addLayout(col);
    outer->addStretch(1);
    setWidget(inner);
    viewport()->setAutoFillBackground(false);
}

// ---- MenuRow ----

namespace {
constexpr qreal kRowPadH = 20;
constexpr qreal kRowPadV = 13;
constexpr qreal kRowIcon = 24;
constexpr qreal kRowGap = 20;
constexpr qreal kValueGap = 12;

TextBlock rowTitle(const MenuRowSpec &s) { return {s.title, theme::font(16), 0, 0, Qt::AlignLeft}; }
TextBlock rowSubtitle(const MenuRowSpec &s) { return {s.subtitle, theme::font(13.5), 1.3, 0, Qt::AlignLeft}; }
TextBlock rowValue(const MenuRowSpec &s) { return {s.value, theme::font(15), 0, 1, Qt::AlignLeft}; }

// Includes the gap before the value, so a row without one gives the whole width back to the title.
qreal valueWidth(const MenuRowSpec &s)
{
    if (s.value.isEmpty())
        return 0;
    return kValueGap + QFontMetricsF(theme::font(15)).horizontalAdvance(s.value);
}

qreal textColumnWidth(const MenuRowSpec &s, qreal width)
{
    // At a row width of 360 the title gets 360 - 40 - 24 - 20 = 276; a value 50 wide takes another
    // 62 and leaves 214. The lower bound of 1 keeps the layout valid in very narrow rows.
    return std::max(1.0, width - 2 * kRowPadH - kRowIcon - kRowGap - valueWidth(s));
}

qreal columnHeight(const MenuRowSpec &s, qreal width)
{
    const qreal w = textColumnWidth(s, width);
    qreal h = measureText(rowTitle(s), w).height();
    if (!s.subtitle.isEmpty())
        h += 2 + measureText(rowSubtitle(s), w).height();
    return h;
}

} // namespace

qreal menuRowHeight(const MenuRowSpec &spec, qreal width)
{
    return 2 * kRowPadV + std::max(kRowIcon, columnHeight(spec, width));
}

void paintMenuRow(QPainter &p, const QRectF &rect, const MenuRowSpec &s, const QColors &c)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Danger overrides a custom icon colour, as it overrides the title's colour below.
    const QColor iconColor = s.danger ? c.danger : (s.iconColor ? *s.iconColor : c.textSecondary);
    icons::paint(p, QRectF(rect.x() + kRowPadH, rect.y() + (rect.height() - kRowIcon) / 2, kRowIcon, kRowIcon), s.icon,
                 iconColor, kRowIcon);
    const qreal left = rect.x() + kRowPadH + kRowIcon + kRowGap;
    const qreal w = textColumnWidth(s, rect.width());
    const qreal colH = columnHeight(s, rect.width());
    // The title and subtitle are centred as one column, so a rectangle taller than menuRowHeight
    // leaves equal room above and below.
    qreal y = rect.y() + (rect.height() - colH) / 2;
    const TextBlock title = rowTitle(s);
    const qreal th = measureText(title, w).height();
    drawText(p, QRectF(left, y, w, th), title, s.danger ? c.danger : c.text);
    y += th;
    if (!s.subtitle.isEmpty()) {
        y += 2;
        const TextBlock sub = rowSubtitle(s);
        drawText(p, QRectF(left, y, w, measureText(sub, w).height()), sub, c.textSecondary);
    }
    if (!s.value.isEmpty()) {
        const TextBlock v = rowValue(s);
        // Measured without a practical limit, then set against the right padding. The extra 1 in
        // the drawn width guards against rounding that would elide the value in its exact width.
        const QSizeF vs = measureText(v, 10000);
        drawText(p, QRectF(rect.right() - kRowPadH - vs.width(), rect.y() + (rect.height() - vs.height()) / 2,
                           vs.width() + 1, vs.height()),
                 v, c.accent);
    }
    p.restore();
}

MenuRow::MenuRow(const MenuRowSpec &spec, std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent)
    , _spec(spec)
    , _onTap(std::move(onTap))
{
    // The row is painted from _spec; the button text serves as the name that accessibility tools
    // read.
    setText(spec.title);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Whether a row can be tapped is settled here by the callback; only then does it get the hand
    // cursor, keyboard focus and the click connection.
    if (_onTap) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_Hover);
        connect(this, &QAbstractButton::clicked, this, [this] {
            if (_onTap)
                _onTap();
        });
    } else {
        // Inert: no highlight, no taps.
        setFocusPolicy(Qt::NoFocus);
        setEnabled(true);
    }
}

void MenuRow::setSpec(const MenuRowSpec &spec)
{
    _spec = spec;
    setText(spec.title);
    // A new title, subtitle or value can wrap differently, so the layout has to ask for the height
    // again.
    updateGeometry();
    update();
}

int MenuRow::heightForWidth(int w) const { return int(std::ceil(menuRowHeight(_spec, w))); }

QSize MenuRow::sizeHint() const { return {360, heightForWidth(360)}; }

void MenuRow::paintEvent(QPaintEvent *)
{
    const QColors &c = QColors::of(this);
    QPainter p(this);
    // The pressed colour goes before hover and keyboard focus; a row without a callback gets no
    // fill.
    if (_onTap && (_hover || isDown() || common::keyboardFocused(this)))
        p.fillRect(rect(), isDown() ? c.divider : c.hover);
    paintMenuRow(p, QRectF(rect()), _spec, c);
}

void MenuRow::enterEvent(QEnterEvent *)
{
    _hover = true;
    update();
}

void MenuRow::leaveEvent(QEvent *)
{
    _hover = false;
    update();
}

// ---- AppLogo ----

void paintLogo(QPainter &p, const QRectF &sq, const QColor &color)
{
    // All measures are fractions of the shorter side, so the logo scales as a whole. At 64 the
    // corner radius is 16, the ring is centred at (28, 32) with a stroke of about 6, and the dot's
    // radius is about 4.4.
    const qreal s = std::min(sq.width(), sq.height());
    const QPointF o = sq.topLeft();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRoundedRect(QRectF(o, QSizeF(s, s)), 0.25 * s, 0.25 * s);
    QPen ring(Qt::white);
    ring.setWidthF(0.094 * s);
    p.setPen(ring);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(o.x() + 0.4375 * s, o.y() + 0.5 * s), 0.198 * s, 0.198 * s);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(o.x() + 0.771 * s, o.y() + 0.667 * s), 0.068 * s, 0.068 * s);
    p.restore();
}

AppLogo::AppLogo(qreal size, QWidget *parent)
    : QWidget(parent)
    , _size(size)
{
    setFixedSize(sizeHint());
}

void AppLogo::setOpacity(qreal opacity)
{
    _opacity = opacity;
    update();
}

QSize AppLogo::sizeHint() const
{
    const int s = int(std::ceil(_size));
    return {s, s};
}

void AppLogo::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Set before paintLogo, whose saved painter state inherits it, so the whole logo fades without
    // paintLogo knowing about opacity.
    p.setOpacity(_opacity);
    paintLogo(p, QRectF(0, 0, _size, _size), QColors::of(this).accent);
}

} // namespace shared
