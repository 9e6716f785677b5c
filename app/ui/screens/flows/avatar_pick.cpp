/*
 * Turns a picked image file into an uploaded avatar: a path is chosen, a JPEG prepared from it and
 * sent to the server. The steps are awaited in turn, and as the view or the client may go during a
 * wait, the checks are repeated between them. An empty path or a failed step ends the chain with
 * nullopt.
 */
#include "avatar_pick.h"

#include "core/ops/media.h"
#include "core/client.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/media_prep.h"
#include "ui/widgets/common.h"

#include <QFileDialog>
#include <QPointer>

namespace flows {

QCoro::Task<QString> chooseImageFile(QWidget *context, QString title)
{
    auto state = std::make_shared<common::detail::AnyState>();
    auto done = common::detail::callbackFor(state);
    auto *dialog = new QFileDialog(context ? context->window() : nullptr, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(format::tr(QStringLiteral("Изображения"), QStringLiteral("Images"))
                          + QStringLiteral(" (*.png *.jpg *.jpeg *.webp *.gif *.bmp *.heic)"));
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done](const QString &path) { done(path); });
    QObject::connect(dialog, &QDialog::rejected, dialog, [done] { done(QString()); });
    // Covers a dialog that is destroyed without either answer, for example along with its parent
    // window; otherwise the await below would not end.
    QObject::connect(dialog, &QObject::destroyed, [done] { done(QString()); });
    dialog->open();
    common::detail::AnyAwaiter chosen{state};
    std::any v = co_await chosen;
    // The pointer form of any_cast gives null instead of throwing when the result holds no
    // QString.
    if (const QString *path = std::any_cast<QString>(&v))
        co_return *path;
    co_return QString();
}

QCoro::Task<std::optional<QString>> pickAndUploadAvatar(QWidget *contextWidget, UiContext ctx, FileChooser choose)
{
    // The coroutine can outlast the widget; the QPointer turns null then.
    QPointer<QWidget> context(contextWidget);
    const common::Request request(context, ctx);
    if (!choose)
        choose = chooseImageFile;
    QString path;
    try {
        const QString title = format::tr(QStringLiteral("Выберите фото"), QStringLiteral("Choose a photo"));
        path = co_await choose(context, title);
    } catch (...) {
        co_return std::nullopt;
    }
    // The client is looked at only now because the dialog may have stood open for long.
    if (path.isEmpty() || !request.client())
        co_return std::nullopt;
    MediaPrep prep(request.client()->dataDir(), request.client()->maxFileSize());
    std::optional<QByteArray> jpeg;
    // A file that is gone, unreadable or too large says so; only one that reads but does
    // not decode is "not an image".
    QString refusal;
    try {
        jpeg = co_await prep.avatar(path);
        if (!jpeg)
            refusal = format::tr(QStringLiteral("Этот файл не похож на картинку"),
                                 QStringLiteral("This file is not an image"));
    } catch (const MediaPrepError &e) {
        jpeg.reset();
        refusal = e.text();
    }
    if (!jpeg) {
        if (common::viewAlive(context))
            common::toast(context, refusal);
        co_return std::nullopt;
    }
    // Preparing the picture takes time too, so nothing is uploaded for a view that went away
    // meanwhile.
    if (!request.shown())
        co_return std::nullopt;
    QCoro::Task<std::optional<QString>> uploading = request.run(ops::media::uploadAvatar(request.client(), *jpeg));
    co_return co_await std::move(uploading);
}

} // namespace flows
