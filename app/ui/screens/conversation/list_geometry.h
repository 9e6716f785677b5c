#pragma once
// Where every row of the conversation sits, without widgets. The list runs bottom-up:
// offsets grow upwards from the anchor line, which lies on the top edge of row `split`
// (the lowest row of the upper part is split − 1, directly above it). Offset 0 puts the
// anchor line on the view's bottom edge; `pixels` is the offset of the view's bottom
// edge. Rows are counted outward from the anchor line, so rows added at either end and
// height corrections on the far side of the view never move the rows in view.

#include <QtGlobal>

#include <optional>
#include <utility>
#include <vector>

namespace conversation {

class AnchoredListGeometry {
public:
    static constexpr double kBottomGap = 6; // under the newest row
    static constexpr double kTopSlot = 44;  // over the oldest row: the older-page spinner
    static constexpr double kAtBottom = 6;  // within this of the minimum counts as the bottom

    int count() const { return int(_heights.size()); }
    int split() const { return _split; }
    double viewport() const { return _view; }
    double height(int index) const { return _heights[size_t(index)]; }
    const std::vector<double> &heights() const { return _heights; }

    // The view's height; a view of (nearly) no height is fine.
    void setViewport(double h);
    // Replaces every row; the position is kept (and clamped).
    void reset(std::vector<double> heights, int split);
    // Moves the anchor line to the top of row `split` (clamped to 0 … count); rows in
    // view move unless the caller moves the position with it.
    void setSplit(int split);
    // Older rows at the start: the split grows by their number, nothing in view moves.
    void prepend(const std::vector<double> &heights);
    // Newer rows at the end of the lower part.
    void append(const std::vector<double> &heights);
    // One row goes; the split shrinks when it lay above the anchor line. The rows in view
    // keep their place.
    void removeAt(int index);
    // A corrected height. The rows in view keep their place (a row in view itself grows
    // away from the anchor line).
    void setHeight(int index, double h);

    bool hasPosition() const { return _pixels.has_value(); }
    double pixels() const { return _pixels.value_or(0); }
    // Clamped to the extents.
    void setPixels(double p);
    void clearPosition() { _pixels.reset(); }

    double upperHeight() const { return _sum.empty() ? 0 : _sum[size_t(_split)]; }
    double lowerHeight() const { return _sum.empty() ? 0 : _sum.back() - _sum[size_t(_split)]; }
    double minExtent() const;
    double maxExtent() const;
    // Content below the view (towards newer rows) and above it (towards older ones).
    double extentBefore() const;
    double extentAfter() const;
    // No position yet, or within kAtBottom of the minimum.
    bool atBottom() const;

    // Offsets of a row's top and bottom edge.
    double rowTop(int index) const { return _sum[size_t(_split)] - _sum[size_t(index)]; }
    double rowBottom(int index) const { return _sum[size_t(_split)] - _sum[size_t(index) + 1]; }
    // A row's top edge in view coordinates (0 = the view's top edge, growing downwards).
    double viewY(int index) const { return pixels() + _view - rowTop(index); }
    // The first and one-past-last row meeting the band [top, bottom] of view coordinates
    // (an empty pair when none does).
    std::pair<int, int> rowsBetween(double top, double bottom) const;
    std::pair<int, int> rowsInView() const { return rowsBetween(0, _view); }

    // The scroll bar's form: value = maxExtent − pixels over [0, maxExtent − minExtent].
    int barMaximum() const;
    int barValue() const;
    void setBarValue(int value) { setPixels(maxExtent() - value); }

private:
    void rebuildSums();
    // The row in view to hold in place while row `except` changes, if any.
    std::optional<int> referenceRow(int except = -1) const;
    void clamp();

    std::vector<double> _heights;
    std::vector<double> _sum{0.0}; // _sum[i] = heights of rows 0 … i−1
    int _split = 0;
    double _view = 0;
    std::optional<double> _pixels;
};

} // namespace conversation
