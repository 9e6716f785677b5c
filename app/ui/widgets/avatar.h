#pragma once
// The circular avatar of a user or chat: a photo from the file cache, or a gradient
// circle with initials or an icon, and the online dot. A paint function for list
// delegates and a widget around it.

#include "core/files.h"
#include "core/models.h"
#include "ui/theme.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QPainter;
struct UiContext;

namespace shared {

struct AvatarSpec {
    QString photo;   // server file id; empty for none
    QString name;    // initials are drawn from it when no photo shows
    qint64 seed = 0; // negative: plain accent circle; else gradient row (seed mod 8)
    qreal size = 40;
    QString icon; // drawn instead of the initials; when set no photo is loaded
    bool online = false;

    // The avatar of a user (absent: not known) or a chat, with the names and the
    // signed-in user of the client in `ui`.
    static AvatarSpec forUser(const UiContext &ui, const std::optional<User> &user, qreal size,
                              bool showOnline = false);
    static AvatarSpec forChat(const UiContext &ui, const Chat &chat, qreal size, bool showOnline = false);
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
void paintAvatar(QPainter &p, const QRectF &box, const AvatarSpec &spec, const QColors &c,
                 const QImage *photo = nullptr);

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
    static Avatar *user(const UiContext &ui, const std::optional<User> &user, qreal size, bool showOnline = false);
    static Avatar *chat(const UiContext &ui, const Chat &chat, qreal size, bool showOnline = false);

    void setSpec(const AvatarSpec &spec);
    const AvatarSpec &spec() const { return _spec; }
    // The image the avatar loads, if any (file id and thumbnail size).
    std::optional<ServerImage> imageSource() const;
    // Whether a photo is drawn now.
    bool showsPhoto() const { return !_image.isNull(); }
    // Where photos come from; without one the avatar shows its fallback.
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

} // namespace shared
