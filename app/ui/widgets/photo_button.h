#pragma once
// The round photo control of the forms that create a profile, group or channel: an
// add-photo circle in the soft accent colour until a photo is chosen, then that photo.
// A tap runs the picker it was given; the photo it gives replaces the shown one, and a
// picker that gives nothing changes nothing.

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class FileManager;
namespace shared {
class Avatar;
}

namespace common {

// Gives a new photo's server file id, or nothing.
using AvatarPicker = std::function<QCoro::Task<std::optional<QString>>(QWidget *context)>;

class PhotoButton : public QAbstractButton {
    Q_OBJECT
public:
    PhotoButton(int size, AvatarPicker pick, std::function<FileManager *()> files, QWidget *parent = nullptr);
    // The chosen photo's server file id; empty while none is chosen.
    QString photoId() const { return _photoId; }
    void setPhotoId(const QString &id);

Q_SIGNALS:
    void photoChanged(const QString &id);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    int _size;
    AvatarPicker _pick;
    std::function<FileManager *()> _files;
    shared::Avatar *_avatar;
    QString _photoId;
};

} // namespace common
