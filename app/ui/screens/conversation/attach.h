#pragma once
// Files into messages of one chat: the file dialog, the check and preparation of paths
// (chosen, dropped or pasted), and the send preview that sends what the user confirms:
// photos, videos and GIFs as albums of up to 10, every other file as a message of its
// own, with the caption, its formatting and the reply on the first message only.
//
// Every operation takes the view that started it; toasts and the preview show only
// while that view is still shown, and nothing is sent after it has gone.

#include "core/models.h"
#include "ui/ui_context.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

class QWidget;

namespace attach {

// The first this many paths of one choice or drop are looked at.
inline constexpr int kMaxPaths = 30;
// Visual items per album.
inline constexpr int kAlbumSize = 10;

// One prepared attachment and the file it was made from: "Without compression — as a
// file" sends that source, not the re-encoded picture.
struct PreparedMedia {
    OutgoingMedia media;
    QString sourcePath;
    bool operator==(const PreparedMedia &) const = default;
};

using AfterSend = std::function<void()>;
// The system's file dialog for several files of any type, titled `title`; gives the
// chosen entries (empty when cancelled) or throws when it cannot open.
using FileChooser = std::function<QCoro::Task<QList<QUrl>>(QWidget *context, QString title)>;
QCoro::Task<QList<QUrl>> chooseFiles(QWidget *context, QString title);

// ---- rules -------------------------------------------------------------------------------

bool isVisual(const OutgoingMedia &m); // "photo", "video" or "gif"
// Any photo or video left (a GIF does not count): the preview offers sending as files.
bool hasVisual(const QList<PreparedMedia> &items);
QString previewTitle(const QList<PreparedMedia> &items, bool asFiles);
// The single picture form: one photo or video, not as files.
bool singleForm(const QList<PreparedMedia> &items, bool asFiles);
QString tooLargeText(const QString &name, qint64 limit);

// One message of a send: its media, text, entities and whether it carries the reply.
struct PlannedMessage {
    QList<OutgoingMedia> media;
    QString text;
    QList<Entity> entities;
    bool withReply = false;
};
// Albums of at most kAlbumSize visual items in order, then one message per other item;
// the first message alone carries the caption, its entities and the reply.
QList<PlannedMessage> planMessages(const QList<OutgoingMedia> &items, const QString &caption);

// ---- operations ------------------------------------------------------------------------

// Opens the file dialog ("Choose files") and hands the local files to sendPaths.
QCoro::Task<> attachTo(QWidget *context, UiContext ui, qint64 chatId, AfterSend afterSend, MessagePtr replyTo,
                       FileChooser choose = {});
// Checks (first 30, existing files, the size limit) and prepares the paths, then shows
// the preview for what is left.
QCoro::Task<> sendPaths(QWidget *context, UiContext ui, qint64 chatId, QStringList paths, AfterSend afterSend,
                        MessagePtr replyTo);
// Prepares pasted files (images always compressed) or pasted PNG bytes; errors are
// ignored. Gives the items (possibly none).
QCoro::Task<QList<PreparedMedia>> preparePasted(UiContext ui, QStringList paths, QByteArray png);
// Shows the send preview for `items` and sends what it gives.
QCoro::Task<> previewAndSend(QWidget *context, UiContext ui, qint64 chatId, QList<PreparedMedia> items,
                             AfterSend afterSend, MessagePtr replyTo);

} // namespace attach

Q_DECLARE_METATYPE(attach::PreparedMedia)
