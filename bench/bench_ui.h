#pragma once
// The program's real conditions for the benchmarks that paint: the application's theme
// installed as the root view installs it (palette, style sheet and style proxy), so rows,
// tiles and fields are polished as in the running program.

#include "ui/theme.h"

#include <QApplication>

namespace bench {

inline void installAppStyle()
{
    // A service of its own pushes the style to the application; the default one a view
    // creates on demand does not.
    new theme::ThemeService(qApp);
}

} // namespace bench
