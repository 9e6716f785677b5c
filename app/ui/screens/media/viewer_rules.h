#pragma once
// The media viewer's rules as plain functions: the dismiss drag, the page's transform
// for zoom and pan, the top bar's texts, the "More" menu, what a video's slider shows and
// how large a full-size photo is decoded.

#include "core/models.h"

#include <QList>
#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <QString>

namespace media {

// Distances, speeds and sizes of the viewer, in logical pixels.
inline constexpr double kDismissDistance = 110;
inline constexpr double kDismissSpeed = 900; // pixels per second
inline constexpr double kFadeDistance = 300;
inline constexpr double kMinScale = 1, kMaxScale = 6;
inline constexpr double kZoomedAbove = 1.02;
inline constexpr double kDoubleTapScale = 2.5;
inline constexpr double kBarHiddenShift = 110, kCaptionHiddenShift = 200;
// The longest side a full-size photo is decoded at (zoom 6 on a large screen still has
// detail, and the image stays within the decoder's allocation limit).
inline constexpr int kMaxPhotoSide = 8192;

struct ViewerTimings {
    int fadeMs = 160;   // the page's fade-in
    int stepMs = 220;   // the page view's step
    int chromeMs = 160; // top bar and caption moving in and out
    int zoomMs = 180;   // double tap zoom
    int tapMs = -1;     // a single tap waits this long for a second; -1: the platform's double-click time
};

// The background's opacity at dismiss drag `drag`.
double backgroundOpacity(double drag);
// Whether a released dismiss drag closes the viewer.
bool shouldDismiss(double drag, double velocity);

// A photo page's view transform: p' = scale · p + offset.
struct ViewTransform {
    double scale = 1;
    QPointF offset;
    QPointF map(QPointF p) const { return p * scale + offset; }
    bool operator==(const ViewTransform &) const = default;
};
// Keeps the scale within 1 … 6 and the page covered by the content.
ViewTransform clampTransform(ViewTransform t, QSizeF page);
// Scales by `factor` about `point` (which stays where it is), clamped.
ViewTransform zoomAbout(const ViewTransform &t, double factor, QPointF point, QSizeF page);
bool isZoomed(const ViewTransform &t);
// Where a double tap at `point` leads: back to the whole picture when zoomed, else 2.5
// times about the point.
ViewTransform doubleTapTarget(const ViewTransform &current, QPointF point);
ViewTransform lerp(const ViewTransform &a, const ViewTransform &b, double t);

// The top bar's second line: the date, then "  ·  i of n" when the album has two or more.
QString subtitle(const QString &date, int index, int count);

enum class ViewerEntry { SaveAs, Forward, ShowInChat, Delete };
// The "More" menu of the item of message id `messageId`, given which callbacks exist.
QList<ViewerEntry> viewerMenu(qint64 messageId, bool onForward, bool onShowInChat, bool onDelete);
QString viewerEntryLabel(ViewerEntry entry);

// The photo's decode size: its own, or scaled down so the long side is at most the cap.
QSize decodeSize(QSize full, int maxSide = kMaxPhotoSide);

// A video's slider: the position as a share of the duration (0 … 1; 0 without a duration),
// and the position a share leads to, in whole milliseconds.
double sliderValue(qint64 positionMs, qint64 durationMs);
qint64 seekTarget(qint64 durationMs, double value);
// The shown aspect ratio: the player's, or 16 : 9 when it reports none.
double videoAspect(double reported);

// What a video page draws, from the back: the poster until the player has shown a frame,
// the download box while there is no player yet, the frame once there is one; a failed
// page draws none of them (its text and button stand alone).
struct VideoLayers {
    bool poster = false;
    bool download = false;
    bool frame = false;
    bool operator==(const VideoLayers &) const = default;
};
VideoLayers videoLayers(bool hasPlayer, bool hasFrame, bool failed);

// The page key: a page keeps its state while its key stays.
QString pageKey(const Message &message, const Media &media);
bool isVideoPage(const Media &media);

} // namespace media
