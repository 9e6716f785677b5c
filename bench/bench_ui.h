#pragma once
// The program's real conditions for the benchmarks that paint: the application's theme
// installed as the root view installs it (palette, style sheet and style proxy), so rows,
// tiles and fields are polished as in the running program; and paint targets of the
// screen's pixel density, for the second run at scale 2 (bench::alsoAtScale2).

#include "bench_pairs.h"
#include "ui/theme.h"

#include <QApplication>
#include <QImage>

namespace bench {

inline void installAppStyle()
{
    // A service of its own pushes the style to the application; the default one a view
    // creates on demand does not.
    new theme::ThemeService(qApp);
}

// A paint target of `logical` size at the application's pixel density: at scale 2 a
// widget rendered into it paints four times the pixels, as on the screen.
inline QImage canvas(QSize logical)
{
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    QImage image((QSizeF(logical) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::white);
    return image;
}

} // namespace bench
