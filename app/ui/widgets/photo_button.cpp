/*
 * Draws a round placeholder while the photo id is empty and leaves the drawing to a child avatar
 * once there is one. A click starts the picker, and an id it gives goes through setPhotoId. That
 * call updates the stored id, the avatar and its visibility together, then emits photoChanged.
 */
#include "photo_button.h"

#include "core/app.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/widgets/avatar.h"
#include "ui/widgets/request.h"

#include <QPainter>

namespace common {

PhotoButton::PhotoButton(int size, AvatarPicker pick, std::function<FileManager *()> files, QWidget *parent)
    : QAbstractButton(parent), _size(size), _pick(std::move(pick)), _files(std::move(files))
{
    setFixedSize(size, size);
    setCursor(Qt::PointingHandCursor);
    _avatar = new shared::Avatar(shared::AvatarSpec{}, this);
    _avatar->setGeometry(0, 0, size, size);
    // The avatar covers the whole button, so without this it would be the target of the clicks.
    _avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    _avatar->hide();
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (_pick)
            common::Request(this).start(_pick(this), [this](const std::optional<QString> &id) {
                if (id)
                    setPhotoId(*id);
            });
    });
}

void PhotoButton::setPhotoId(const QString &id)
{
    _photoId = id;
    shared::AvatarSpec spec;
    spec.photo = id;
    spec.size = _size;
    // The file manager is asked for again on each change, not kept from construction.
    _avatar->setFileManager(_files ? _files() : nullptr);
    _avatar->setSpec(spec);
    _avatar->setVisible(!id.isEmpty());
    update();
    // Emitted even when the id equals the previous one.
    Q_EMIT photoChanged(id);
}

void PhotoButton::paintEvent(QPaintEvent *)
{
    if (!_photoId.isEmpty())
        return; // the avatar child draws it
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColors &c = QColors::of(this);
    p.setPen(Qt::NoPen);
    p.setBrush(c.accentSoft);
    p.drawEllipse(QRectF(rect()));
    icons::paint(p, QRectF(rect()), u"add_a_photo", c.accent, _size * 0.45);
}

} // namespace common
