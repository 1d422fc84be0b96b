/*
 * Pairs a list in order of use with an index of iterators into it, so lookup, promotion and
 * eviction need no search through the list. Every change must keep the list, the index and bytes_
 * in step.
 */
#include "files/images/ImageMemoryCache.h"

#include <algorithm>
#include <iterator>

namespace orvanta {

std::size_t ImageMemoryCache::costOf(const platform::ui::Image& image) {
    // A picture without a bitmap still holds a little; counting it as one byte keeps it bounded.
    return image.hasPixels() ? std::max<std::size_t>(image.pixelData()->size(), 1) : 1;
}

std::optional<platform::ui::Image> ImageMemoryCache::get(const std::string& key) {
    auto it = byKey_.find(key);
    if (it == byKey_.end()) return std::nullopt;
    // Splicing moves the node without copying it, so the iterator in byKey_ stays valid.
    entries_.splice(entries_.begin(), entries_, it->second);
    return it->second->second;
}

void ImageMemoryCache::set(const std::string& key, const platform::ui::Image& image) {
    if (auto it = byKey_.find(key); it != byKey_.end()) remove(it->second);
    const std::size_t cost = costOf(image);
    // The old picture is already gone here, so an oversized replacement leaves the key empty.
    if (cost > maxBytes_) return;
    while (!entries_.empty() && bytes_ + cost > maxBytes_) remove(std::prev(entries_.end()));
    entries_.emplace_front(key, image);
    byKey_[key] = entries_.begin();
    bytes_ += cost;
}

void ImageMemoryCache::clear() {
    entries_.clear();
    byKey_.clear();
    bytes_ = 0;
}

void ImageMemoryCache::remove(std::list<Entry>::iterator it) {
    bytes_ -= costOf(it->second);
    // The index goes first: the key being erased lives in the list entry.
    byKey_.erase(it->first);
    entries_.erase(it);
}

}  // namespace orvanta
