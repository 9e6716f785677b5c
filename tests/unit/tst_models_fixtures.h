#pragma once
// Golden rows shared by the model tests.

#include "../build_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

namespace fixtures {

// The fixture directory: under the test data directory, or beside this file when
// the data directory has no model rows.
inline QString modelsDir()
{
    const QString dataDir = QString::fromUtf8(buildpaths::testData) + QStringLiteral("/models");
    if (QFileInfo(dataDir).isDir())
        return dataDir;
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/data/models");
}

inline QByteArray golden(const QString &name)
{
    QFile f(modelsDir() + u'/' + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(f.fileName()));
    return f.readAll().trimmed();
}

} // namespace fixtures
