/*
 * Turns local files into chat messages through a chain of coroutines. Paths picked in the dialog
 * go from attachTo to sendPaths, which filters and prepares them, and on to previewAndSend, which
 * waits for the user's answer, splits the result with planMessages and hands each message to the
 * client. Pasted content goes through preparePasted, which returns the items to its caller instead
 * of sending them. A wait can outlast the view, so the steps that start from one hold it in a
 * QPointer and ask request.shown() again before they go on.
 */
#include "attach.h"

#include "send_preview.h"

#include "core/client.h"
#include "core/format.h"
#include "core/media_prep.h"
#include "core/message_kinds.h"
#include "core/prefs.h"
#include "ui/widgets/common.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace attach {

namespace {

// An image as a photo, a video with its measures, anything else as a plain file.
QCoro::Task<OutgoingMedia> prepare(MediaPrep &prep, QString path, bool compress)
{
    // The image test comes first, and compress matters on that branch alone. prep is taken by
    // reference, so the caller's MediaPrep has to live until this task has finished; the callers
    // here await it in the same scope.
    if (media_prep::isImagePath(path)) {
        OutgoingMedia m = co_await prep.photo(path, compress);
        co_return m;
    }
    if (media_prep::isVideoPath(path)) {
        OutgoingMedia m = co_await prep.video(path);
        co_return m;
    }
    OutgoingMedia m = co_await prep.file(path);
    co_return m;
}

} // namespace

// ---- rules ----

bool isVisual(const OutgoingMedia &m) { return message_kinds::facts(m.kind).tile == message_kinds::Tile::visual; }

// Goes by compressible, not by the visual tile that isVisual reads, so a GIF joins an album yet
// does not count here. An empty list gives false.
bool hasVisual(const QList<PreparedMedia> &items)
{
    return std::any_of(items.begin(), items.end(),
                       [](const PreparedMedia &i) { return message_kinds::facts(i.media.kind).compressible; });
}

QString previewTitle(const QList<PreparedMedia> &items, bool asFiles)
{
    const QString n = QString::number(items.size());
    // The wording for files also covers a list without a photo or video: two documents give "Send
    // 2 files", a lone GIF "Send file".
    if (!hasVisual(items) || asFiles) {
        if (items.size() == 1)
            return format::tr(QStringLiteral("Отправить файл"), QStringLiteral("Send file"));
        return format::tr(QStringLiteral("Отправить ") + n + QStringLiteral(" файлов"),
                          QStringLiteral("Send ") + n + QStringLiteral(" files"));
    }
    // At least one item is compressible here, so a single item that is not a video can be titled
    // as a photo.
    if (items.size() == 1) {
        return items.first().media.kind == MediaKind::video
                ? format::tr(QStringLiteral("Отправить видео"), QStringLiteral("Send video"))
                : format::tr(QStringLiteral("Отправить фото"), QStringLiteral("Send photo"));
    }
    // Mixed lists end here too: one photo and two documents give "Send 3 items".
    return format::tr(QStringLiteral("Отправить ") + n + QStringLiteral(" вложений"),
                      QStringLiteral("Send ") + n + QStringLiteral(" items"));
}

bool singleForm(const QList<PreparedMedia> &items, bool asFiles)
{
    return items.size() == 1 && hasVisual(items) && !asFiles;
}

QString tooLargeText(const QString &name, qint64 limit)
{
    const QString size = format::formatSize(limit);
    return format::tr(QStringLiteral("Слишком большой файл: ") + name + QStringLiteral(". Предел — ") + size,
                      QStringLiteral("File is too large: ") + name + QStringLiteral(". The limit is ") + size);
}

// Splits the items into visual ones and others and keeps the order inside each group, so a
// document chosen before a photo is still sent after it. 23 photos and 2 documents become albums
// of 10, 10 and 3 and then two single messages, five in all.
QList<PlannedMessage> planMessages(const QList<OutgoingMedia> &items, const QString &caption)
{
    QList<OutgoingMedia> visual, others;
    for (const OutgoingMedia &m : items)
        (isVisual(m) ? visual : others).append(m);
    QList<PlannedMessage> out;
    // mid() stops at the end of the list, so the last album takes the rest: with 23 items i is 0,
    // 10 and 20, and mid(20, 10) gives 3.
    for (qsizetype i = 0; i < visual.size(); i += kAlbumSize)
        out.append({visual.mid(i, kAlbumSize), {}, {}, false});
    for (const OutgoingMedia &m : others)
        out.append({{m}, {}, {}, false});
    if (!out.isEmpty()) {
        const format::ParsedText parsed = format::parseMarkup(caption);
        out.first().text = parsed.text;
        out.first().entities = parsed.entities;
        out.first().withReply = true;
    }
    return out;
}

// ---- operations ----

QCoro::Task<QList<QUrl>> chooseFiles(QWidget *context, QString title)
{
    // Shared between the dialog's callbacks, which put the result in, and the awaiter below, which
    // resumes this coroutine with it.
    auto state = std::make_shared<common::detail::AnyState>();
    auto done = common::detail::callbackFor(state);
    auto *dialog = new QFileDialog(context ? context->window() : nullptr, title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    // Qt's own dialog (used where the platform has none) reports only paths, never urls.
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [done](const QStringList &files) {
        QList<QUrl> urls;
        for (const QString &file : files)
            urls.append(QUrl::fromLocalFile(file));
        done(urls);
    });
    QObject::connect(dialog, &QDialog::rejected, dialog, [done] { done(QList<QUrl>()); });
    // Covers a dialog destroyed without an answer, for instance together with its parent window;
    // the wait below would otherwise never end. It also fires after a normal choice, because the
    // dialog deletes itself on close, so the code relies on the first delivered result being the
    // one that counts.
    QObject::connect(dialog, &QObject::destroyed, [done] { done(QList<QUrl>()); });
    // open() returns at once, unlike exec(), so no nested event loop runs; the result arrives
    // through the signals.
    dialog->open();
    common::detail::AnyAwaiter delivered{state};
    std::any v = co_await delivered;
    // The pointer form of any_cast gives null for another type instead of throwing, which then
    // ends as an empty choice.
    if (const QList<QUrl> *urls = std::any_cast<QList<QUrl>>(&v))
        co_return *urls;
    co_return QList<QUrl>();
}

QCoro::Task<> attachTo(QWidget *contextWidget, UiContext ui, qint64 chatId, AfterSend afterSend, MessagePtr replyTo,
                       FileChooser choose)
{
    // The view can be deleted while the dialog is open; the QPointer then turns null where the raw
    // parameter would dangle.
    QPointer<QWidget> context(contextWidget);
    const common::Request request = common::Request(context, ui).whileVisible();
    if (!choose)
        choose = chooseFiles;
    QList<QUrl> urls;
    try {
        const QString title = format::tr(QStringLiteral("Выберите файлы"), QStringLiteral("Choose files"));
        QCoro::Task<QList<QUrl>> choosing = choose(context, title);
        urls = co_await std::move(choosing);
    } catch (...) {
        if (request.shown())
            common::toast(context,
                          format::tr(QStringLiteral("Не удалось открыть выбор файлов"),
                                     QStringLiteral("Could not open the picker")));
        co_return;
    }
    QStringList paths;
    for (const QUrl &url : urls) {
        // Entries that are not local files, such as remote urls, are dropped, since the later
        // steps work on paths.
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    // A cancelled dialog gives no paths and ends here without a message.
    if (paths.isEmpty() || !request.shown())
        co_return;
    QCoro::Task<> sending = sendPaths(context, ui, chatId, paths, std::move(afterSend), std::move(replyTo));
    co_await std::move(sending);
}

QCoro::Task<> sendPaths(QWidget *contextWidget, UiContext ui, qint64 chatId, QStringList paths, AfterSend afterSend,
                        MessagePtr replyTo)
{
    QPointer<QWidget> context(contextWidget);
    const common::Request request = common::Request(context, ui).whileVisible();
    QClient *client = request.client();
    if (!client)
        co_return;
    const qint64 limit = client->maxFileSize();
    // Without preferences photos are compressed.
    const bool compress = !client->prefs() || client->prefs()->compressPhotos();
    MediaPrep prep(client->dataDir(), limit);
    QString tooLarge;
    QList<PreparedMedia> items;
    // The cut comes before the checks: of 35 paths the last five are not looked at, even if some
    // of the first 30 are missing or too large.
    for (const QString &path : paths.mid(0, kMaxPaths)) {
        const QFileInfo info(path);
        if (!info.exists() || !info.isFile())
            continue;
        // A file of exactly the limit passes. Only the first name over it is kept, so several
        // large files lead to one toast, and the other files still go on to the preview.
        if (info.size() > limit) {
            if (tooLarge.isEmpty())
                tooLarge = info.fileName();
            continue;
        }
        try {
            QCoro::Task<OutgoingMedia> preparing = prepare(prep, path, compress);
            OutgoingMedia m = co_await std::move(preparing);
            items.append({m, path});
        } catch (...) {
            // A file that cannot be prepared is left out without a word.
        }
    }
    // Preparing suspends once per file, and the view may have gone in the meantime.
    if (!request.shown())
        co_return;
    if (!tooLarge.isEmpty())
        common::toast(context, tooLargeText(tooLarge, limit));
    if (items.isEmpty())
        co_return;
    QCoro::Task<> previewing = previewAndSend(context, ui, chatId, items, std::move(afterSend), std::move(replyTo));
    co_await std::move(previewing);
}

QCoro::Task<QList<PreparedMedia>> preparePasted(UiContext ui, QStringList paths, QByteArray png)
{
    QPointer<QClient> client(ui.client);
    QList<PreparedMedia> items;
    if (!client)
        co_return items;
    MediaPrep prep(client->dataDir(), client->maxFileSize());
    try {
        // Paths win over the PNG bytes, which are used only when no path was pasted. A path that
        // is missing or not a file is skipped, while a failed preparation discards the items
        // already done as well.
        if (!paths.isEmpty()) {
            for (const QString &path : paths) {
                const QFileInfo info(path);
                if (!info.exists() || !info.isFile())
                    continue;
                // A pasted picture is always compressed, whatever the preference says.
                QCoro::Task<OutgoingMedia> preparing = prepare(prep, info.canonicalFilePath(), true);
                OutgoingMedia m = co_await std::move(preparing);
                items.append({m, info.canonicalFilePath()});
            }
        } else if (!png.isEmpty()) {
            OutgoingMedia m = co_await prep.photoFromBytes(png);
            // Bytes have no source file, so the file written for the prepared photo takes that
            // place.
            items.append({m, m.localPath});
        }
    } catch (...) {
        // Pasting fails quietly: nothing is shown and nothing handed on.
        items.clear();
    }
    co_return items;
}

QCoro::Task<> previewAndSend(QWidget *contextWidget, UiContext ui, qint64 chatId, QList<PreparedMedia> items,
                             AfterSend afterSend, MessagePtr replyTo)
{
    QPointer<QWidget> context(contextWidget);
    const common::Request request = common::Request(context, ui).whileVisible();
    if (!request.shown())
        co_return;
    QClient *client = request.client();
    // The chat may not be held by the client; the preview then gets an empty title.
    const Chat *chat = client->chats().find(chatId);
    const QString title = chat ? client->chatTitle(*chat) : QString();
    QCoro::Task<std::optional<SendResult>> asking = showSendPreview(context, items, title);
    const std::optional<SendResult> result = co_await std::move(asking);
    // No result means that the preview was closed without sending.
    if (!result || !request.shown())
        co_return;

    QList<OutgoingMedia> media;
    if (result->asFiles) {
        MediaPrep prep(client->dataDir(), client->maxFileSize());
        for (const PreparedMedia &item : result->items) {
            // The file the user chose, not a re-encode of it.
            const QString source = item.sourcePath.isEmpty() ? item.media.localPath : item.sourcePath;
            try {
                OutgoingMedia m = co_await prep.file(source);
                media.append(m);
            } catch (...) {
            }
        }
        // Preparing the sources again has suspended, so the check made after the preview no longer
        // holds.
        if (!request.shown())
            co_return;
    } else {
        for (const PreparedMedia &item : result->items)
            media.append(item.media);
    }
    try {
        // Only the first planned message passes replyTo on; the others get a null pointer. If send
        // throws, the messages after it are not sent and the error is shown.
        for (const PlannedMessage &planned : planMessages(media, result->caption)) {
            QClient::Outgoing content;
            content.text = planned.text;
            content.entities = planned.entities;
            content.media = planned.media;
            client->send(chatId, planned.withReply ? replyTo : MessagePtr(), content);
        }
    } catch (...) {
        common::toast(context, common::errorText(std::current_exception()));
    }
    // Not reached when the preview is cancelled or the view has gone.
    if (afterSend)
        afterSend();
}

} // namespace attach
