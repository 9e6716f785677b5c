#pragma once
// What the file and voice rows need of the media cache, behind one interface so the rows
// can be shown against a fake; and how a downloaded file is opened with the system's
// program, asking first for a file that can run programs.

#include "core/files.h"
#include "core/models.h"
#include "ui/ui_context.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>

class FileAccess : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The cached full file, or "".
    virtual QString cached(const QString &fileId, const QString &name) const = 0;
    // The running full-file download, or null.
    virtual TransferPtr transferOf(const QString &fileId) const = 0;
    virtual QCoro::Task<QString> fetch(QString fileId, QString name) = 0;
    virtual void cancel(const QString &fileId) = 0;

Q_SIGNALS:
    // A download started or ended, or the cache was cleared.
    void changed();
};

// The client's file manager as FileAccess.
class FileManagerAccess : public FileAccess {
    Q_OBJECT
public:
    explicit FileManagerAccess(FileManager *files, QObject *parent = nullptr);
    QString cached(const QString &fileId, const QString &name) const override;
    TransferPtr transferOf(const QString &fileId) const override;
    QCoro::Task<QString> fetch(QString fileId, QString name) override;
    void cancel(const QString &fileId) override;

private:
    QPointer<FileManager> _files;
};

namespace media_tiles {

struct FileServices {
    FileAccess *files = nullptr;
    // Opens a local file with the system's program; false when none did.
    std::function<bool(const QString &path)> launch;
    // Asks before a file that can run programs is opened; true to go on.
    std::function<QCoro::Task<bool>(QWidget *context)> confirmRunnable;
};
// The system's launcher and dialog, with the file access of `ui` (owned by `owner`).
FileServices defaultFileServices(const UiContext &ui, QObject *owner);

// The attachment's own local file when it is there now, else "".
QString existingLocalFile(const Media &media);
// What a tile's upload ring does: cancel the whole message through the client.
std::function<void()> cancelSendOf(const UiContext &ui, const MessagePtr &message);
// Calls `refresh` (in `context`) on every upload step of the message's chat.
void onUploadSteps(const UiContext &ui, const MessagePtr &message, QObject *context, std::function<void()> refresh);

// Whether the name's lower-case extension is that of a program, script or shortcut.
bool isRunnable(const QString &name);
// Opens the file, downloading it first when needed; a failed download says
// "Download failed" (a cancelled one nothing), a file nothing opens says
// "No app can open this file".
QCoro::Task<> openMediaFile(QPointer<QWidget> context, FileServices services, Media media);

} // namespace media_tiles
