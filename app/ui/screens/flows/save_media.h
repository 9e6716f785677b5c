#pragma once
// Saving a copy of one attachment where the user chooses: the local file or the cached
// download (fetched first when needed), a folder the user picks, a name that overwrites
// nothing there, a copy on a worker thread and a toast with the result. The media viewer
// and the message menu call saveMediaFile.

#include "core/models.h"
#include "ui/ui_context.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace flows {

// Asks for a folder under `title`; gives its path, or nothing when the user cancels.
using FolderChooser = std::function<QCoro::Task<std::optional<QString>>(QWidget *context, QString title)>;

// The native folder dialog, opened without a nested event loop at startFolder().
QCoro::Task<std::optional<QString>> chooseFolder(QWidget *context, QString title);
// Where the folder dialog starts: the user's download folder when there is one, else home
// (never the program's working folder).
QString startFolder();

// Saves `media` for the view `context`; toasts show only while that view is shown. Never
// fails towards the caller. `chooser` replaces the folder dialog (tests).
QCoro::Task<> saveMediaFile(QWidget *context, UiContext ctx, Media media, FolderChooser chooser = {});

// The name part and the extension of a file name: the extension starts at the last dot,
// unless that dot is the first character (".bashrc" has none).
std::pair<QString, QString> splitExtension(const QString &name);
// The n-th free-name candidate: `name` itself for 0, else "base (n).ext".
QString numberedName(const QString &name, int n);
// Copies `source` into `folder` under the first free name of `name`: the target is created
// exclusively, so an existing file, a dangling link or a file made meanwhile is never
// overwritten. Gives the new file's path; throws with a reason on failure.
QString copyToFreeName(const QString &source, const QString &folder, const QString &name);

} // namespace flows
