#pragma once
// The insertion-ordered map the client keeps its chats and users in.

#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

// A map that iterates in the order its keys were first inserted. Assigning to an
// existing key keeps its place; erasing and inserting again moves it to the end.
template<typename K, typename V>
class OrderedMap {
public:
    bool contains(const K &k) const { return _map.find(k) != _map.end(); }
    V *find(const K &k)
    {
        auto it = _map.find(k);
        return it == _map.end() ? nullptr : &it->second;
    }
    const V *find(const K &k) const
    {
        auto it = _map.find(k);
        return it == _map.end() ? nullptr : &it->second;
    }
    // A copy of the value, or `fallback` for a key not present.
    V value(const K &k, V fallback = V()) const
    {
        const V *v = find(k);
        return v ? *v : fallback;
    }
    V &set(const K &k, V v)
    {
        auto [it, fresh] = _map.insert_or_assign(k, std::move(v));
        if (fresh)
            _order.push_back(k);
        return it->second;
    }
    bool erase(const K &k)
    {
        if (_map.erase(k) == 0)
            return false;
        for (auto it = _order.begin(); it != _order.end(); ++it)
            if (*it == k) {
                _order.erase(it);
                break;
            }
        return true;
    }
    void clear()
    {
        _map.clear();
        _order.clear();
    }
    size_t size() const { return _map.size(); }
    bool empty() const { return _map.empty(); }
    // Keys in insertion order.
    const std::vector<K> &keys() const { return _order; }
    // Calls f(key, value&) in insertion order; f must not insert or erase.
    template<typename F>
    void forEach(F &&f)
    {
        for (const K &k : _order)
            f(k, _map.find(k)->second);
    }
    template<typename F>
    void forEach(F &&f) const
    {
        for (const K &k : _order)
            f(k, _map.find(k)->second);
    }

private:
    std::unordered_map<K, V> _map;
    std::vector<K> _order;
};
