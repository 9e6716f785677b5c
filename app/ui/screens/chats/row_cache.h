#pragma once
// Eviction for the chat list's per-row caches: a full cache drops the entries farthest
// from the row being drawn, so the rows around the view stay cached while the list
// scrolls, instead of all of them going at once.

#include <QHash>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

namespace chats {

// Removes a quarter of `cache` (at least one entry), farthest rows from `centre` first;
// `rowOf(key, value)` gives an entry's row, negative when it is no longer listed.
template<typename Key, typename T, typename RowOf>
void evictFarthest(QHash<Key, T> &cache, int centre, RowOf rowOf)
{
    if (cache.isEmpty())
        return;
    std::vector<std::pair<int, Key>> byDistance;
    byDistance.reserve(size_t(cache.size()));
    for (auto it = cache.cbegin(); it != cache.cend(); ++it) {
        const int row = rowOf(it.key(), it.value());
        byDistance.emplace_back(row < 0 ? INT_MAX : std::abs(row - centre), it.key());
    }
    const size_t drop = std::max<size_t>(1, byDistance.size() / 4);
    std::nth_element(byDistance.begin(), byDistance.begin() + qsizetype(drop - 1), byDistance.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    for (size_t i = 0; i < drop; ++i)
        cache.remove(byDistance[i].second);
}

} // namespace chats
