#pragma once

#include "platform/ui/Image.h"

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace orvanta {

// Decoded pictures by key (a photo's relative path, a picture's address), bounded by the bytes of
// their pixels. It stands in for the platform's cache, which gives entries up under memory
// pressure: the least recently used go first when a new one would pass the bound, and a picture
// larger than the whole bound is not kept. Safe from any queue.
class PhotoCache {
public:
    static constexpr std::size_t DEFAULT_COST_LIMIT = std::size_t{128} << 20;

    explicit PhotoCache(std::size_t costLimit = DEFAULT_COST_LIMIT) : costLimit_(costLimit) {}

    // The picture held for the key, now the most recently used.
    std::optional<platform::ui::Image> object(const std::string& key) const;
    void setObject(const std::string& key, const platform::ui::Image& image);
    void removeObject(const std::string& key);
    void removeAllObjects();
    std::size_t count() const;
    // Bytes of pixels held.
    std::size_t cost() const;

private:
    using Entry = std::pair<std::string, platform::ui::Image>;

    static std::size_t costOf(const platform::ui::Image& image);
    void removeLocked(std::list<Entry>::iterator it);

    const std::size_t costLimit_;
    mutable std::mutex mutex_;  // guards the members below
    mutable std::list<Entry> entries_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> byKey_;
    std::size_t cost_ = 0;
};

}  // namespace orvanta
