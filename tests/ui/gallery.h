#pragma once
// Where the UI tests write their pictures for a person to look at: beside the test
// programs, in build/tests/gallery.

#include <QCoreApplication>
#include <QDir>
#include <QString>

inline QString galleryDir()
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/gallery");
    QDir().mkpath(dir);
    return dir;
}
