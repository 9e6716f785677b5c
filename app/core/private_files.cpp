/*
 * Creates directories and files with owner-only modes and corrects existing ones. Creation passes
 * the mode at once, and tighten then compares the result and changes it only when it differs.
 * Outside Unix, tighten does nothing.
 */
#include "private_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace privatefs {

namespace {

constexpr QFile::Permissions kDirMode = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kFileMode = QFile::ReadOwner | QFile::WriteOwner;
// The permission bits Qt reports twice (for the owner and for the current user).
constexpr QFile::Permissions kUserBits = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;

void tighten(const QString &path, QFile::Permissions mode)
{
#ifdef Q_OS_UNIX
    if ((QFile::permissions(path) & ~kUserBits) != mode)
        QFile::setPermissions(path, mode);
#else
    Q_UNUSED(path);
    Q_UNUSED(mode);
#endif
}

} // namespace

bool makeDir(const QString &path)
{
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    const QFileInfo info(clean);
    // A dangling link does not "exist", yet it occupies the name; isDir() then refuses it.
    if (info.exists() || info.isSymLink()) {
        if (!info.isDir())
            return false;
        tighten(clean, kDirMode);
        return true;
    }
    const QString parent = info.absolutePath();
    // Climbs until a parent is a directory, then creates downwards; existing parents keep their
    // mode.
    if (parent != clean && !QFileInfo(parent).isDir() && !makeDir(parent))
        return false;
    // A failed mkdir still counts when another process has just made the directory.
    if (!QDir().mkdir(clean, kDirMode) && !QFileInfo(clean).isDir())
        return false;
    // The mode given at creation passes through the umask; the result is checked once.
    tighten(clean, kDirMode);
    return true;
}

void restrictFile(const QString &path)
{
    if (QFileInfo(path).isFile())
        tighten(path, kFileMode);
}

bool createFile(const QString &path)
{
    if (QFileInfo::exists(path)) {
        restrictFile(path);
        return QFileInfo(path).isFile();
    }
    QFile f(path);
    // NewOnly refuses a file that appeared since the check, so its content is not truncated.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly, kFileMode))
        return QFileInfo(path).isFile();
    f.close();
    tighten(path, kFileMode);
    return true;
}

} // namespace privatefs
