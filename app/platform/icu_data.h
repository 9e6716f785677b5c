#pragma once
// ICU's data from a file of the application's own: the Windows layout ships it as
// "data/icudtl.dat" beside the code, since no system ICU is there to provide it.

#include <QString>

namespace icudata {

// Maps `path` and hands it to ICU as its common data. Call before the first ICU call.
// Returns an empty text on success, else why the data was refused (the file missing,
// unreadable or not ICU data); ICU is left as it was then. The mapping is kept for the
// life of the process, as ICU keeps pointing into it.
QString use(const QString &path);

} // namespace icudata
