/*
 * Turns a user or chat into a spec, then paints that spec as a photo or a gradient circle. Photos
 * reach the painter by two routes that share the file manager's image cache: list delegates call
 * `avatarPhoto`, which keeps process-wide tables of waiting callbacks and recent failures, while
 * the `Avatar` widget runs its own load in `startLoad` and keeps the result. Both build the same
 * kind of key from file id and thumbnail step, so an image decoded for one can serve the other.
 * Until a photo is there, `paintAvatar` draws the fallback.
 */
#include "avatar.h"

#include "core/format.h"
#include "ui/icons.h"
#include "ui/ui_context.h"
#include "ui/widgets/floor_mod.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>

namespace shared {

namespace {

// `avatarColors` indexes this with a literal modulus of 8, so the row count and that number must
// change together. Row 7 is also the fixed choice for deleted users.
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

} // namespace

// ---- Avatar ----

AvatarSpec AvatarSpec::forUser(const UiContext &ui, const std::optional<User> &user, qreal size, bool showOnline)
{
    AvatarSpec s;
    s.size = size;
    if (!user)
        return s; // row 0 gradient without letters
    // Returns before photo, name and online state are copied, so a deleted user shows none of
    // them.
    if (user->deleted) {
        s.seed = 7;
        s.icon = QStringLiteral("person_off");
        return s;
    }
    s.photo = user->avatar;
    s.name = ui.userName(*user);
    s.seed = user->color;
    s.online = showOnline && user->online && user->id != ui.meId();
    return s;
}

AvatarSpec AvatarSpec::forChat(const UiContext &ui, const Chat &chat, qreal size, bool showOnline)
{
    if (chat.isSaved()) {
        AvatarSpec s;
        s.size = size;
        s.seed = -1;
        s.icon = QStringLiteral("bookmark");
        return s;
    }
    // A peer the client doesn't know arrives as an absent user and gets the blank row 0 circle,
    // not the chat's title.
    if (chat.type == u"private")
        return forUser(ui, ui.user(chat.peerId), size, showOnline);
    AvatarSpec s;
    s.size = size;
    s.photo = chat.avatar;
    s.name = chat.title;
    s.seed = chat.id;
    return s;
}

int avatarThumbSize(qreal d)
{
    // The limits are strict: diameters 40 and 60 both ask for 160 and so share one cached image,
    // while 61 asks for 320.
    if (d > 100)
        return 800;
    if (d > 60)
        return 320;
    return 160;
}

// 40 gives 10.8; 30 would give 8.1 and is raised to 10; 80 would give 21.6 and is cut to 16.
qreal onlineDotDiameter(qreal d) { return std::clamp(0.27 * d, 10.0, 16.0); }

std::pair<QColor, QColor> avatarColors(qint64 seed, const QColors &c)
{
    if (seed < 0)
        return {c.accent, c.accent};
    const auto &row = kAvatarGradients[size_t(common::floorMod(seed, 8))];
    return {QColor::fromRgba(row.first), QColor::fromRgba(row.second)};
}

void paintAvatar(QPainter &p, const QRectF &box, const AvatarSpec &spec, const QColors &c, const QImage *photo)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A positive spec size wins over the box, and the circle is centred in it: size 40 in a box 50
    // wide starts 5 in from the left.
    const qreal s = spec.size > 0 ? spec.size : std::min(box.width(), box.height());
    const QRectF r(box.x() + (box.width() - s) / 2, box.y() + (box.height() - s) / 2, s, s);
    if (photo && !photo->isNull() && spec.icon.isEmpty()) {
        QPainterPath circle;
        circle.addEllipse(r);
        p.setClipPath(circle);
        // Scaled to cover, centred.
        const QSizeF img = photo->size();
        // The larger ratio fills the circle and lets the excess be clipped: a 400×200 photo at
        // size 40 gets k = max(0.1, 0.2) = 0.2, is drawn 80×40 and loses 20 on each side.
        const qreal k = std::max(r.width() / img.width(), r.height() / img.height());
        const QSizeF drawn = img * k;
        p.drawImage(QRectF(r.center().x() - drawn.width() / 2, r.center().y() - drawn.height() / 2, drawn.width(),
                           drawn.height()),
                    *photo);
        // The online dot sits in the corner of the square, partly outside the circle, and would be
        // cut off if the clip stayed on.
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
        p.setBrush(c.surface);
        p.drawEllipse(dot);
        p.setBrush(c.online);
        p.drawEllipse(dot.adjusted(2, 2, -2, -2));
    }
    p.restore();
}

namespace {

struct PhotoWaiter {
    QPointer<QObject> context;
    std::function<void()> ready;
};

QHash<ServerImage, QList<PhotoWaiter>> &photoWaiters()
{
    static QHash<ServerImage, QList<PhotoWaiter>> w;
    return w;
}

QHash<ServerImage, QDeadlineTimer> &photoFailures()
{
    static QHash<ServerImage, QDeadlineTimer> f;
    return f;
}

QCoro::Task<> loadForDelegates(ServerImage key)
{
    bool ok = false;
    // Nothing may escape here: the waiters' entry would stay in the table, and `avatarPhoto` would
    // take the load as still running and never start another.
    try {
        QCoro::Task<QImage> loading = key.load();
        const QImage img = co_await std::move(loading);
        ok = !img.isNull();
    } catch (...) {
        ok = false;
    }
    // Recorded before the callbacks run, so that a repaint they cause finds the failure and
    // doesn't start the same load again at once.
    if (!ok)
        photoFailures().insert(key, QDeadlineTimer(kAvatarRetryMs));
    // Taken out of the table first, since a callback may call `avatarPhoto` again and add to it;
    // such a request begins a new list.
    const QList<PhotoWaiter> waiters = photoWaiters().take(key);
    for (const PhotoWaiter &w : waiters) {
        if (w.context && w.ready)
            w.ready();
    }
}

} // namespace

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
    // Must be read before `waiters[key]`, which creates the entry. The waiter is added before the
    // load starts because a load that ends without waiting takes the list at once, and `ready`
    // then runs inside this call.
    const bool started = waiters.contains(key);
    waiters[key].append({QPointer<QObject>(context), std::move(ready)});
    if (!started)
        loadForDelegates(key);
    // A photo already on disk can be decoded before the load first waits.
    return files->images().find(key);
}

Avatar::Avatar(const AvatarSpec &spec, QWidget *parent) : QWidget(parent) { setSpec(spec); }

Avatar *Avatar::user(const UiContext &ui, const std::optional<User> &user, qreal size, bool showOnline)
{
    auto *a = new Avatar(AvatarSpec::forUser(ui, user, size, showOnline));
    // The constructor has already recorded the key with no file manager; this call is what starts
    // the load.
    a->setFileManager(ui.fileManager());
    return a;
}

Avatar *Avatar::chat(const UiContext &ui, const Chat &chat, qreal size, bool showOnline)
{
    auto *a = new Avatar(AvatarSpec::forChat(ui, chat, size, showOnline));
    a->setFileManager(ui.fileManager());
    return a;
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
    key.files = _files.data();
    key.fileId = _spec.photo;
    key.thumb = avatarThumbSize(_spec.size);
    return key;
}

void Avatar::setSpec(const AvatarSpec &spec)
{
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
        _image = QImage();
        _loading.reset();
        // Makes a load still under way stale, so its late result can't bring a photo back.
        ++_generation;
        return;
    }
    // The same image from the same file manager is loading or shown already.
    if (_loading && *_loading == *key && _loading->files == key->files)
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
    // Captures nothing: a coroutine lambda's captures live in the closure, which is gone when
    // `startLoad` returns, whereas parameters are copied into the coroutine's frame.
    auto run = [](QPointer<Avatar> self, ServerImage source, int gen) -> QCoro::Task<> {
        QImage img;
        try {
            QCoro::Task<QImage> loading = source.load();
            img = co_await std::move(loading);
        } catch (...) {
            img = QImage();
        }
        // The widget may have been destroyed or given another photo during the wait. If A loads as
        // generation 1 and B then starts as 2, A's result is dropped even when it comes last.
        if (!self || self->_generation != gen)
            co_return;
        // A failed load stores a null image, which brings up the fallback, and `imageLoaded` is
        // emitted then too.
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

} // namespace shared
