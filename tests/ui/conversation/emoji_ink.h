#pragma once
// How tall a drawn emoji came out: the rows of a picture that hold the yellow of a face
// emoji (its head spans the picture's whole height), read as straight RGBA.

#include <QColor>
#include <QImage>

#include <algorithm>

// The number of rows holding the face's yellow, 0 when none does.
inline int emojiInkHeight(const QImage &picture)
{
    const QImage img = picture.convertToFormat(QImage::Format_RGBA8888);
    int top = img.height(), bottom = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor px = img.pixelColor(x, y);
            if (px.red() > 200 && px.green() > 140 && px.blue() < 110) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    return bottom >= top ? bottom - top + 1 : 0;
}
