#pragma once
// Files and directories that belong to the user alone: the data directory, the message
// store with its log files and the media cache hold other people's messages and files,
// so no other account of the machine may read them. Where the file system has no such
// modes (Windows keeps per-user profiles), these only create and check.

#include <QString>

namespace privatefs {

// Makes `path` a directory only its owner can enter (mode 0700), creating it and any
// missing parents the same way, and tightening it when it exists with a wider mode.
// False when it cannot be created or is not a directory.
bool makeDir(const QString &path);

// Gives an existing file the owner-only mode 0600; a missing file is left missing.
void restrictFile(const QString &path);

// Creates `path` empty with mode 0600 when it does not exist yet, so that whoever fills
// it (the database, a download) never leaves a readable copy behind, even for a moment.
// An existing file keeps its content and gets the owner-only mode.
bool createFile(const QString &path);

} // namespace privatefs
