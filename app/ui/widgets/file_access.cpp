/*
 * Connects the file rows to the client's file manager and carries out the opening of an
 * attachment. FileManagerAccess forwards to the manager while it exists and answers as if nothing
 * were cached or running once it is gone. openMediaFile takes a local copy or awaits a fetch, asks
 * about downloaded programs, then launches the path; its launcher and question come in through
 * FileServices, which defaultFileServices fills with the desktop's own.
 */
#include "file_access.h"

#include "core/chat_controller.h"
#include "core/client.h"
#include "core/errors.h"
#include "core/format.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/toasts.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

// The manager is not owned. Its version signal is passed on as changed, which is what tells rows
// to look up their state again.
FileManagerAccess::FileManagerAccess(FileManager *files, QObject *parent) : FileAccess(parent), _files(files)
{
    if (files)
        connect(files, &FileManager::versionChanged, this, &FileAccess::changed);
}

QString FileManagerAccess::cached(const QString &fileId, const QString &name) const
{
    return _files ? _files->cached(fileId, name) : QString();
}

TransferPtr FileManagerAccess::transferOf(const QString &fileId) const
{
    return _files ? _files->transferOf(fileId) : nullptr;
}

// The strings are taken by value because the coroutine can outlive the caller's arguments. Without
// a manager the exception reaches whoever awaits the task, so openMediaFile handles it like any
// failed download.
QCoro::Task<QString> FileManagerAccess::fetch(QString fileId, QString name)
{
    QPointer<FileManager> files = _files;
    if (!files)
        throw ApiException(0, {},
                           format::tr(QStringLiteral("Не удалось скачать файл"), QStringLiteral("Download failed")));
    co_return co_await files->fetch(fileId, name);
}

void FileManagerAccess::cancel(const QString &fileId)
{
    if (_files)
        _files->cancel(fileId);
}

namespace media_tiles {
namespace {

void toastIfShown(const QPointer<QWidget> &context, const QString &text)
{
    // The widget may have been deleted or hidden while a download ran; the message is then
    // dropped.
    if (context && context->isVisible())
        common::toast(context, text);
}

} // namespace

FileServices defaultFileServices(const UiContext &ui, QObject *owner)
{
    FileServices s;
    // `owner` becomes the QObject parent of the access object. Copies of the returned struct share
    // that one pointer, so `owner` has to outlive their use.
    s.files = new FileManagerAccess(ui.fileManager(), owner);
    s.launch = [](const QString &path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    // The lambda captures nothing, since captures would live in the closure and not in the
    // coroutine's frame. `options` is a local of that frame and lasts until the dialog is
    // answered.
    s.confirmRunnable = [](QWidget *context) -> QCoro::Task<bool> {
        common::ConfirmOptions options;
        options.text = format::tr(QStringLiteral("Он может запускать программы на этом компьютере."),
                                  QStringLiteral("It can run programs on this computer."));
        options.danger = true;
        co_return co_await common::confirm(
                context, format::tr(QStringLiteral("Открыть"), QStringLiteral("Open")),
                format::tr(QStringLiteral("Открыть этот файл?"), QStringLiteral("Open this file?")), options);
    };
    return s;
}

QString existingLocalFile(const Media &media)
{
    // The disk is checked on each call, because the file may have been moved or deleted since it
    // was attached.
    if (media.localPath && !media.localPath->isEmpty() && QFileInfo::exists(*media.localPath))
        return *media.localPath;
    return {};
}

std::function<void()> cancelSendOf(const UiContext &ui, const MessagePtr &message)
{
    // The callback holds the client weakly, so pressing cancel after the client has gone does
    // nothing.
    return [client = QPointer<QClient>(ui.client), message] {
        if (client && message)
            client->cancelSend(message);
    };
}

void onUploadSteps(const UiContext &ui, const MessagePtr &message, QObject *context, std::function<void()> refresh)
{
    // Only a message still in the outbox uploads; a tile of any other message must not
    // open a chat window of its own (the client keeps few and evicts the oldest).
    if (!ui.client || !message || message->id != 0)
        return;
    // The signal's argument is ignored, so a step of another upload in the same chat also calls
    // `refresh`. Qt drops the connection when `context` or the controller is destroyed.
    if (auto controller = ui.client->controller(message->chatId))
        QObject::connect(controller.get(), &ChatController::uploadProgressed, context,
                         [refresh = std::move(refresh)](const QString &) { refresh(); });
}

bool isRunnable(const QString &name)
{
    static const QStringList kRunnable
            = {QStringLiteral("exe"), QStringLiteral("msi"), QStringLiteral("bat"), QStringLiteral("cmd"),
               QStringLiteral("com"), QStringLiteral("ps1"), QStringLiteral("vbs"), QStringLiteral("js"),
               QStringLiteral("jse"), QStringLiteral("wsf"), QStringLiteral("scr"), QStringLiteral("lnk"),
               QStringLiteral("hta"), QStringLiteral("jar"), QStringLiteral("reg")};
    // Only the part after the last dot counts: "photo.jpg.EXE" gives "exe" and is runnable, while
    // a name without a dot is not.
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 && kRunnable.contains(name.mid(dot + 1).toLower());
}

// The arguments are copies held by the coroutine, and the QPointer turns null if the widget dies
// during an await.
QCoro::Task<> openMediaFile(QPointer<QWidget> context, FileServices services, Media media)
{
    QString path;
    // Stays false for the attachment's own local file, which therefore opens without a question.
    bool downloaded = false;
    path = existingLocalFile(media);
    if (path.isEmpty()) {
        if (!services.files || media.fileId.isEmpty())
            co_return;
        try {
            path = co_await services.files->fetch(media.fileId, media.name);
            downloaded = true;
        } catch (const CancelledException &) {
            // This handler has to precede the catch-all, or a cancelled download would be reported
            // as failed.
            co_return;
        } catch (...) {
            toastIfShown(context,
                         format::tr(QStringLiteral("Не удалось скачать файл"), QStringLiteral("Download failed")));
            co_return;
        }
    }
    // A file from someone else that can run programs opens only when the user says so.
    if (downloaded && (isRunnable(media.name) || isRunnable(path))) {
        // Without a widget to ask on, or without a way to ask, the program is not opened. The same
        // holds when the widget disappears before the answer.
        if (!context || !services.confirmRunnable)
            co_return;
        const bool go = co_await services.confirmRunnable(context);
        if (!go || !context)
            co_return;
    }
    // An empty launcher counts as a failed launch and leads to the same message.
    const bool opened = services.launch && services.launch(path);
    if (!opened)
        toastIfShown(context,
                     format::tr(QStringLiteral("Нет программы, чтобы открыть этот файл"),
                                QStringLiteral("No app can open this file")));
}

} // namespace media_tiles
