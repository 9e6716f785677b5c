#include "links.h"

namespace links {

bool mayOpenExternally(const QUrl &url)
{
    if (!url.isValid() || url.isRelative())
        return false;
    // QUrl keeps the scheme in lower case, so "HTTPS:" compares equal here.
    const QString scheme = url.scheme();
    if (scheme == u"http" || scheme == u"https")
        return !url.host().isEmpty();
    if (scheme == u"mailto")
        return !url.path().isEmpty();
    return false;
}

} // namespace links
