// The file-name sanitiser over any name: the result is always one safe path segment,
// and the cache paths built from a server file id and name stay inside the media
// directory.

#include "fuzz_common.h"

#include "core/files.h"
#include "core/safe_name.h"

#include <QDir>

namespace {

bool forbidden(char32_t c)
{
    switch (c) {
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
        return true;
    default:
        break;
    }
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029)
        return true;
    return QChar::category(c) == QChar::Other_Format;
}

void checkSegment(const QString &s)
{
    FUZZ_CHECK(!s.isEmpty());
    FUZZ_CHECK(s != u"." && s != u"..");
    FUZZ_CHECK(!fuzz::hasLoneSurrogate(s));
    for (qsizetype i = 0; i < s.size(); ++i) {
        char32_t c = s[i].unicode();
        if (s[i].isHighSurrogate() && i + 1 < s.size()) {
            c = QChar::surrogateToUcs4(s[i], s[i + 1]);
            ++i;
        }
        FUZZ_CHECK(!forbidden(c));
    }
    FUZZ_CHECK(s.back() != u'.' && !s.back().isSpace());
    FUZZ_CHECK(!s.front().isSpace());
    FUZZ_CHECK(!safename::isReservedDeviceName(s));
    // The reserved-name prefix may add one unit to the longest cut.
    FUZZ_CHECK(s.size() <= safename::kMaxUnits + 1);
    FUZZ_CHECK(s.toUtf8().size() <= safename::kMaxBytes + 1);
    // Joined to a folder it names a child of that folder and nothing else.
    const QString base = QStringLiteral("/save/here");
    const QString joined = QDir::cleanPath(QDir(base).filePath(s));
    FUZZ_CHECK(joined == base + u'/' + s);
}

FileManager &files()
{
    static FileManager fm(nullptr, QStringLiteral("/data/media"));
    return fm;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString name = fuzz::text(data, size);
    checkSegment(safename::segment(name));
    checkSegment(FileManager::_safe(name));
    // The sanitiser is idempotent: a safe segment stays as it is.
    const QString once = safename::segment(name);
    FUZZ_CHECK(safename::segment(once) == once);

    // The same bytes as a file id with a name, and as a thumbnail id: both stay
    // below the media directory, in the place of their kind.
    const qsizetype cut = name.size() / 2;
    const QString id = name.left(cut);
    const QString fileName = name.mid(cut);
    const QString full = files().pathFor(id, fileName, 0);
    const QString thumb = files().pathFor(id, fileName, 320);
    if (id.isEmpty()) {
        FUZZ_CHECK(full.isEmpty() && thumb.isEmpty());
        return 0;
    }
    FUZZ_CHECK(full.startsWith(QStringLiteral("/data/media/files/")));
    FUZZ_CHECK(QDir::cleanPath(full) == full);
    FUZZ_CHECK(full.count(u'/') == 5); // /data/media/files/<id>/<name>
    FUZZ_CHECK(thumb.startsWith(QStringLiteral("/data/media/thumbs/")));
    FUZZ_CHECK(QDir::cleanPath(thumb) == thumb);
    FUZZ_CHECK(thumb.count(u'/') == 4 && thumb.endsWith(QStringLiteral("_320.jpg")));
    return 0;
}
