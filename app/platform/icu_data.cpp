#include "platform/icu_data.h"

#include <QFile>

#include <unicode/udata.h>
#include <unicode/utypes.h>

namespace icudata {

QString use(const QString &path)
{
    auto *file = new QFile(path);
    if (!file->open(QIODevice::ReadOnly)) {
        const QString error = file->errorString();
        delete file;
        return QStringLiteral("ICU data %1: %2").arg(path, error);
    }
    // ICU reads its data in place, so a file that cannot be mapped is read whole.
    const qint64 size = file->size();
    const uchar *bytes = size > 0 ? file->map(0, size) : nullptr;
    if (!bytes && size > 0) {
        static QByteArray whole;
        whole = file->readAll();
        bytes = reinterpret_cast<const uchar *>(whole.constData());
    }
    if (!bytes || size < 16) {
        delete file;
        return QStringLiteral("ICU data %1: empty or too short").arg(path);
    }
    UErrorCode status = U_ZERO_ERROR;
    udata_setCommonData(bytes, &status);
    if (U_FAILURE(status)) {
        delete file;
        return QStringLiteral("ICU data %1: %2").arg(path, QString::fromLatin1(u_errorName(status)));
    }
    // Deliberately kept: ICU holds pointers into the mapping until the process ends.
    return {};
}

} // namespace icudata
