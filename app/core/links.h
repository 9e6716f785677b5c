#pragma once
// Which links from messages may leave the app. Every other user can put any link into
// a message; handing an arbitrary scheme to the operating system would let them start
// any registered protocol handler on this machine. So only the web and mail schemes
// go out; the shell's navigation asks here before it opens anything outside.

#include <QUrl>

namespace links {

// True only for a valid http or https URL with a host, or a valid mailto URL with an
// address. Every other scheme (file, javascript, data, custom handlers...) and every
// malformed URL gives false: such a link does nothing.
bool mayOpenExternally(const QUrl &url);

} // namespace links
