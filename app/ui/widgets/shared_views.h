#pragma once
// Small views that screens of every subsystem place in their layouts: the avatar, the
// unread badge, the send-state ticks, section headings and hints, the empty state, the
// settings-style row and the logo. Each is a paint function (list delegates call it
// directly) plus a thin widget around it.

#include "core/files.h"
#include "core/models.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QImage>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QPainter;
class QClient;

namespace shared {

// What the shared views read from the client; the root view sets it once the client
// exists (tests set their own). Without it avatars show no photos and names no colours
// of known users.
struct ClientView {
    std::function<std::optional<User>(qint64 userId)> user;
    std::function<QString(qint64 userId)> userName;
    std::function<qint64()> meId;             // 0 when nobody is signed in
    std::function<FileManager *()> files;     // null until the client has one
};
void setClientView(ClientView view);
const ClientView &clientView();
// The view of the one client: its user map, names, the signed-in user and its file
// manager, read at each use (the client outlives every view).
ClientView clientViewOf(QClient *client);

// ---- text blocks with a line height ----

// Wrapped plain text with baselines `lineHeight` × the font size apart (0: the font's
// own spacing); at most `maxLines` lines (0: any), the last one elided.
struct TextBlock {
    QString text;
    QFont font;
    qreal lineHeight = 0;
    int maxLines = 0;
    Qt::Alignment align = Qt::AlignLeft;
};
QSizeF measureText(const TextBlock &block, qreal width);
void drawText(QPainter &p, const QRectF &rect, const TextBlock &block, const QColor &color);

// ---- Avatar ----

struct AvatarSpec {
    QString photo;   // server file id; empty for none
    QString name;    // initials are drawn from it when no photo shows
    qint64 seed = 0; // negative: plain accent circle; else gradient row (seed mod 8)
    qreal size = 40;
    QString icon;    // drawn instead of the initials; when set no photo is loaded
    bool online = false;

    static AvatarSpec forUser(const std::optional<User> &user, qreal size, bool showOnline = false);
    static AvatarSpec forChat(const Chat &chat, qreal size, bool showOnline = false);
    bool operator==(const AvatarSpec &) const = default;
};

// The thumbnail size an avatar of this diameter asks for: 800 above 100, 320 above 60, else 160.
int avatarThumbSize(qreal diameter);
// The online dot: 0.27 × the diameter, kept within 10..16.
qreal onlineDotDiameter(qreal diameter);
// Top and bottom colours of the fallback circle.
std::pair<QColor, QColor> avatarColors(qint64 seed, const QColors &c);
// Paints the avatar into the square `box`: `photo` when given and not null, else the
// fallback; the online dot when `spec.online` is set.
void paintAvatar(QPainter &p, const QRectF &box, const AvatarSpec &spec, const QColors &c, const QImage *photo = nullptr);

// For list delegates, which paint avatars without a widget each: the decoded photo of
// `spec` when it is ready (null otherwise: paint the fallback). A load is started once
// per file and size, and `ready` runs when it ends (while `context` lives) so that the
// view can repaint; a failed photo is not asked for again for a while.
QImage avatarPhoto(const AvatarSpec &spec, FileManager *files, QObject *context, std::function<void()> ready);
inline constexpr int kAvatarRetryMs = 30000;

class Avatar : public QWidget {
    Q_OBJECT
public:
    explicit Avatar(const AvatarSpec &spec = {}, QWidget *parent = nullptr);
    static Avatar *user(const std::optional<User> &user, qreal size, bool showOnline = false);
    static Avatar *chat(const Chat &chat, qreal size, bool showOnline = false);

    void setSpec(const AvatarSpec &spec);
    const AvatarSpec &spec() const { return _spec; }
    // The image the avatar loads, if any (file id and thumbnail size).
    std::optional<ServerImage> imageSource() const;
    // Whether a photo is drawn now.
    bool showsPhoto() const { return !_image.isNull(); }
    // The file manager photos come from; defaults to the client view's.
    void setFileManager(FileManager *files);

    QSize sizeHint() const override;

Q_SIGNALS:
    void imageLoaded();

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void startLoad();

    AvatarSpec _spec;
    QImage _image;
    std::optional<ServerImage> _loading;
    QPointer<FileManager> _files;
    int _generation = 0;
};

// ---- CountBadge ----

struct BadgeSpec {
    qint64 count = 0;
    bool muted = false;
    bool dotOnly = false;
    bool operator==(const BadgeSpec &) const = default;
};
QSizeF badgeSize(const BadgeSpec &spec);
// Paints the badge with its top-left at `topLeft`.
void paintBadge(QPainter &p, const QPointF &topLeft, const BadgeSpec &spec, const QColors &c);

class CountBadge : public QWidget {
    Q_OBJECT
public:
    explicit CountBadge(const BadgeSpec &spec = {}, QWidget *parent = nullptr);
    void setSpec(const BadgeSpec &spec);
    const BadgeSpec &spec() const { return _spec; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    BadgeSpec _spec;
};

// ---- Ticks ----

enum class TickKind {
    None,            // channel: no mark
    Failed,          // "error" in the danger colour
    Pending,         // "schedule", 2 smaller
    Single,          // "done"
    DoubleDelivered, // "done_all" in the given colour (private chats)
    DoubleSaved,     // "done_all" in the given colour (saved chat)
    DoubleRead,      // "done_all" in the read colour
};
// The mark of an own message, first match wins.
TickKind ticksKind(const Message &message, const Chat &chat);
QString tickIcon(TickKind kind);
qreal tickIconSize(TickKind kind, qreal size);
QColor tickColor(TickKind kind, const QColor &color, const QColors &c);
// The box the mark takes (none: 0 × 0).
QSizeF ticksSize(TickKind kind, qreal size);
void paintTicks(QPainter &p, const QPointF &topLeft, TickKind kind, const QColor &color, qreal size, const QColors &c);

class Ticks : public QWidget {
    Q_OBJECT
public:
    Ticks(const Message &message, const Chat &chat, const QColor &color, qreal size = 16, QWidget *parent = nullptr);
    void set(const Message &message, const Chat &chat);
    TickKind kind() const { return _kind; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    TickKind _kind = TickKind::None;
    QColor _color;
    qreal _size;
};

// ---- section heading and hint ----

class SectionTitle : public QWidget {
    Q_OBJECT
public:
    explicit SectionTitle(const QString &text, QWidget *parent = nullptr);
    QString text() const { return _text; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    TextBlock block() const;
    QString _text;
};

class SectionHint : public QWidget {
    Q_OBJECT
public:
    explicit SectionHint(const QString &text, QWidget *parent = nullptr);
    QString text() const { return _text; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    TextBlock block() const;
    QString _text;
};

// ---- EmptyState ----

class EmptyState : public QScrollArea {
    Q_OBJECT
public:
    EmptyState(const QString &icon, const QString &title, const QString &subtitle = {}, QWidget *action = nullptr,
               QWidget *parent = nullptr);
};

// ---- MenuRow ----

struct MenuRowSpec {
    QString icon;
    QString title;
    QString subtitle;
    QString value;
    bool danger = false;
    std::optional<QColor> iconColor;
};
qreal menuRowHeight(const MenuRowSpec &spec, qreal width);
void paintMenuRow(QPainter &p, const QRectF &rect, const MenuRowSpec &spec, const QColors &c);

class MenuRow : public QAbstractButton {
    Q_OBJECT
public:
    MenuRow(const MenuRowSpec &spec, std::function<void()> onTap = {}, QWidget *parent = nullptr);
    void setSpec(const MenuRowSpec &spec);
    const MenuRowSpec &spec() const { return _spec; }
    bool interactive() const { return bool(_onTap); }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    MenuRowSpec _spec;
    std::function<void()> _onTap;
    bool _hover = false;
};

// ---- AppLogo ----

void paintLogo(QPainter &p, const QRectF &square, const QColor &color);

class AppLogo : public QWidget {
    Q_OBJECT
public:
    explicit AppLogo(qreal size = 96, QWidget *parent = nullptr);
    qreal side() const { return _size; }
    // Painted at this opacity (the empty right pane shows it at 90 % in the dark palette).
    void setOpacity(qreal opacity);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    qreal _size;
    qreal _opacity = 1;
};

} // namespace shared
