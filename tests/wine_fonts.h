#pragma once
// Included ahead of every cross-built test source. Under wine the toolkit's GDI font engine
// is handed font tables that crash it on bold and italic runs (a test showing a chat's bold
// title then dies as its first window paints), so text goes through FreeType, as the journeys
// choose for the program. Wine does not pass variables named QT_* on to the program, so the
// choice is made here, before the application object reads it. (Not through wine.h: the
// system header it needs defines words such as `far` for every source.)
#include <QByteArray>
#include <QtGlobal>

namespace testwait::detail {
inline const bool fontEngineChosen = [] {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("windows:fontengine=freetype"));
    return true;
}();
} // namespace testwait::detail
