#include "list_geometry.h"

#include <algorithm>
#include <cmath>

namespace conversation {

void AnchoredListGeometry::setViewport(double h)
{
    _view = std::max(0.0, h);
    clamp();
}

void AnchoredListGeometry::reset(std::vector<double> heights, int split)
{
    _heights = std::move(heights);
    _split = std::clamp(split, 0, count());
    rebuildSums();
    clamp();
}

void AnchoredListGeometry::setSplit(int split)
{
    _split = std::clamp(split, 0, count());
    clamp();
}

void AnchoredListGeometry::prepend(const std::vector<double> &heights)
{
    _heights.insert(_heights.begin(), heights.begin(), heights.end());
    _split += int(heights.size());
    rebuildSums();
    clamp();
}

void AnchoredListGeometry::append(const std::vector<double> &heights)
{
    _heights.insert(_heights.end(), heights.begin(), heights.end());
    rebuildSums();
    clamp();
}

void AnchoredListGeometry::removeAt(int index)
{
    if (index < 0 || index >= count())
        return;
    const std::optional<int> ref = referenceRow(index);
    const double before = ref ? viewY(*ref) : 0;
    _heights.erase(_heights.begin() + index);
    if (index < _split)
        --_split;
    rebuildSums();
    if (ref && _pixels) {
        const int r = *ref > index ? *ref - 1 : *ref;
        _pixels = *_pixels + (before - viewY(r));
    }
    clamp();
}

void AnchoredListGeometry::setHeight(int index, double h)
{
    if (index < 0 || index >= count() || _heights[size_t(index)] == h)
        return;
    const std::optional<int> ref = referenceRow(index);
    const double before = ref ? viewY(*ref) : 0;
    _heights[size_t(index)] = h;
    rebuildSums();
    if (ref && _pixels)
        _pixels = *_pixels + (before - viewY(*ref));
    clamp();
}

void AnchoredListGeometry::setPixels(double p)
{
    _pixels = p;
    clamp();
}

double AnchoredListGeometry::minExtent() const { return std::min(0.0, -(lowerHeight() + kBottomGap)); }

// The oldest row's slot reaches the view's top edge at the most, so that a short upper
// part above newer rows leaves no blank space over the start of the history; a window
// shorter than the view stays at the bottom.
double AnchoredListGeometry::maxExtent() const { return std::max(minExtent(), upperHeight() + kTopSlot - _view); }

double AnchoredListGeometry::extentBefore() const { return std::max(0.0, pixels() - minExtent()); }

double AnchoredListGeometry::extentAfter() const { return std::max(0.0, maxExtent() - pixels()); }

bool AnchoredListGeometry::atBottom() const { return !_pixels || *_pixels <= minExtent() + kAtBottom; }

std::pair<int, int> AnchoredListGeometry::rowsBetween(double top, double bottom) const
{
    if (_heights.empty() || bottom <= top)
        return {0, 0};
    // The band in offsets, then in distances from the top of row 0 (the sums' scale).
    const double high = pixels() + _view - top;
    const double low = pixels() + _view - bottom;
    const double p = _sum[size_t(_split)];
    const double a = p - high; // rows must end below this distance
    const double b = p - low;  // and start above this one
    auto first = std::upper_bound(_sum.begin() + 1, _sum.end(), a);
    auto last = std::lower_bound(_sum.begin(), _sum.end() - 1, b);
    const int from = int(first - _sum.begin()) - 1;
    const int to = std::min(count(), int(last - _sum.begin()));
    if (from >= to)
        return {0, 0};
    return {from, to};
}

int AnchoredListGeometry::barMaximum() const { return int(std::lround(maxExtent() - minExtent())); }

int AnchoredListGeometry::barValue() const { return int(std::lround(maxExtent() - pixels())); }

void AnchoredListGeometry::rebuildSums()
{
    _sum.assign(_heights.size() + 1, 0.0);
    for (size_t i = 0; i < _heights.size(); ++i)
        _sum[i + 1] = _sum[i] + _heights[i];
}

std::optional<int> AnchoredListGeometry::referenceRow(int except) const
{
    // A row in view changes in place: the rows between it and the anchor line stay, the
    // rest move. Only a change out of view is made up for.
    if (!_pixels)
        return std::nullopt;
    const auto [from, to] = rowsInView();
    if (from == to || (except >= from && except < to))
        return std::nullopt;
    return from;
}

void AnchoredListGeometry::clamp()
{
    if (_pixels)
        _pixels = std::clamp(*_pixels, minExtent(), maxExtent());
}

} // namespace conversation
