#include "save_media.h"

#include "core/files.h"
#include "core/format.h"
#include "core/safe_name.h"
#include "ui/widgets/common.h"
#include "ui/widgets/routes.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QApplication>
#include <QStandardPaths>
#include <QtConcurrent>

#include <stdexcept>

namespace flows {

namespace {

// Beyond this many taken names the folder is not worth trying further.
constexpr int kMaxNumbered = 10000;
constexpr qint64 kCopyChunk = 1 << 20;

// A name is taken by anything at its path, a link pointing nowhere included.
bool taken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Waits until the routes that have left the window's stack but still play their way out
// (a menu fading after its entry was chosen) are gone.
QCoro::Task<> leavingRoutesGone(const QWidget *context)
{
    common::RouteStack *stack = common::RouteStack::root(context);
    if (!stack)
        co_return;
    QList<QPointer<common::Route>> leaving;
    for (common::Route *r : stack->findChildren<common::Route *>(Qt::FindDirectChildrenOnly))
        if (r->isClosed() && r->isVisible())
            leaving.append(r);
    for (const QPointer<common::Route> &r : std::as_const(leaving)) {
        if (!r)
            continue;
        auto state = std::make_shared<common::detail::AnyState>();
        auto done = common::detail::callbackFor(state);
        // Resumed from the event loop, not from inside the route's destructor.
        QObject::connect(r, &QObject::destroyed, qApp, [done] { QTimer::singleShot(0, qApp, [done] { done({}); }); });
        common::detail::AnyAwaiter gone{state};
        co_await gone;
    }
}

} // namespace

std::pair<QString, QString> splitExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return {name, QString()};
    return {name.left(dot), name.mid(dot)};
}

QString numberedName(const QString &name, int n)
{
    if (n == 0)
        return name;
    const auto [base, ext] = splitExtension(name);
    return base + QStringLiteral(" (") + QString::number(n) + u')' + ext;
}

QString copyToFreeName(const QString &source, const QString &folder, const QString &name)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the source");
    const QDir dir(folder);
    for (int n = 0; n < kMaxNumbered; ++n) {
        const QString target = dir.filePath(numberedName(name, n));
        if (taken(target))
            continue;
        QFile out(target);
        // Exclusive creation: a file made between the test and here is not overwritten.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (taken(target))
                continue;
            throw std::runtime_error("cannot create the target");
        }
        QByteArray chunk;
        while (!(chunk = in.read(kCopyChunk)).isEmpty()) {
            if (out.write(chunk) != chunk.size()) {
                out.remove();
                throw std::runtime_error("cannot write the target");
            }
        }
        if (in.error() != QFileDevice::NoError || !out.flush()) {
            out.remove();
            throw std::runtime_error("cannot copy");
        }
        out.close();
        return target;
    }
    throw std::runtime_error("no free name");
}

QString startFolder()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir())
        return downloads;
    return QDir::homePath();
}

QCoro::Task<std::optional<QString>> chooseFolder(QWidget *context, QString title)
{
    auto state = std::make_shared<common::detail::AnyState>();
    auto done = common::detail::callbackFor(state);
    auto *dialog = new QFileDialog(context ? context->window() : nullptr, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setDirectory(startFolder());
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done](const QString &dir) { done(dir); });
    QObject::connect(dialog, &QDialog::rejected, dialog, [done] { done(std::any()); });
    QObject::connect(dialog, &QObject::destroyed, [done] { done(std::any()); });
    dialog->open();
    common::detail::AnyAwaiter delivered{state};
    const std::any v = co_await delivered;
    if (const QString *dir = std::any_cast<QString>(&v); dir && !dir->isEmpty())
        co_return *dir;
    co_return std::nullopt;
}

QCoro::Task<> saveMediaFile(QWidget *contextWidget, UiContext ctx, Media media, FolderChooser chooser)
{
    QPointer<QWidget> context(contextWidget);
    if (!chooser)
        chooser = chooseFolder;
    const QString failed
            = format::tr(QStringLiteral("Не удалось сохранить файл"), QStringLiteral("Could not save the file"));
    try {
        QString source;
        if (media.localPath && !media.localPath->isEmpty() && QFileInfo(*media.localPath).isFile()) {
            source = *media.localPath;
        } else if (media.fileId.isEmpty()) {
            co_return;
        } else {
            QPointer<FileManager> files(ctx.fileManager());
            if (!files)
                throw std::runtime_error("no file manager");
            if (files->cached(media.fileId, media.name).isEmpty() && common::viewVisible(context))
                common::toast(context, format::tr(QStringLiteral("Скачивание…"), QStringLiteral("Downloading…")));
            source = co_await files->fetch(media.fileId, media.name);
        }
        if (!common::viewVisible(context))
            co_return;
        const QString name = safename::segment(media.name.isEmpty() ? QFileInfo(source).fileName() : media.name);
        const QString title = format::tr(QStringLiteral("Куда сохранить «") + name + QStringLiteral("»"),
                                         QStringLiteral("Where to save “") + name + QStringLiteral("”"));
        // The menu that asked for the copy may still be fading out, and a native dialog
        // holds the event loop that would finish it and draw the window again: the dialog
        // would stand in front of a menu that is gone. The menu goes and the window is
        // drawn first.
        co_await leavingRoutesGone(context);
        if (!common::viewVisible(context))
            co_return;
        if (QWidget *window = context->window())
            window->repaint();
        const std::optional<QString> folder = co_await chooser(context, title);
        if (!folder)
            co_return;
        // The copy runs on a worker: attachments can be large. Errors come back as text,
        // exceptions do not cross the thread.
        QFuture<QString> job = QtConcurrent::run([source, dir = *folder, name]() -> QString {
            try {
                return copyToFreeName(source, dir, name);
            } catch (const std::exception &) {
                return QString();
            }
        });
        const QString target = co_await job;
        if (target.isEmpty())
            throw std::runtime_error("copy failed");
        if (common::viewVisible(context))
            common::toast(context, format::tr(QStringLiteral("Сохранено: "), QStringLiteral("Saved: ")) + target);
    } catch (...) {
        if (common::viewVisible(context))
            common::toast(context, failed);
    }
}

} // namespace flows
