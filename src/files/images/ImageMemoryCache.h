#pragma once

#include "platform/ui/Image.h"

#include <cstddef>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace orvanta {

// Decoded pictures by address, bounded by the bytes of their pixels: the least recently used
// goes first when a new one would pass the bound, and a picture larger than the whole bound is
// not kept. Not thread-safe: its owner keeps it on one queue.
class ImageMemoryCache {
public:
    explicit ImageMemoryCache(std::size_t maxBytes) : maxBytes_(maxBytes) {}

    // The picture held for the address, now the most recently used.
    std::optional<platform::ui::Image> get(const std::string& key);
    void set(const std::string& key, const platform::ui::Image& image);
    void clear();

    std::size_t bytes() const { return bytes_; }

    static std::size_t costOf(const platform::ui::Image& image);

private:
    using Entry = std::pair<std::string, platform::ui::Image>;

    void remove(std::list<Entry>::iterator it);

    std::size_t maxBytes_;
    std::size_t bytes_ = 0;
    std::list<Entry> entries_;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> byKey_;
};

}  // namespace orvanta
