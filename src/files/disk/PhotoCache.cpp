/*
 * Keeps pictures in a list ordered by last use, with a map from key to list node for quick lookup
 * and a running total of their cost. The three are kept in step under one mutex.
 */
#include "files/disk/PhotoCache.h"

#include <algorithm>
#include <iterator>

namespace orvanta {

std::size_t PhotoCache::costOf(const platform::ui::Image& image) {
    // A picture without a bitmap still holds a little; counting it as one byte keeps it bounded.
    return image.hasPixels() ? std::max<std::size_t>(image.pixelData()->size(), 1) : 1;
}

std::optional<platform::ui::Image> PhotoCache::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = byKey_.find(key);
    if (it == byKey_.end()) return std::nullopt;
    // splice moves the node without invalidating iterators, so the one in byKey_ stays good.
    entries_.splice(entries_.begin(), entries_, it->second);
    return it->second->second;
}

void PhotoCache::setObject(const std::string& key, const platform::ui::Image& image) {
    std::lock_guard lock(mutex_);
    if (auto it = byKey_.find(key); it != byKey_.end()) removeLocked(it->second);
    const std::size_t cost = costOf(image);
    // Checked before evicting, so an oversized picture does not flush the others; an earlier
    // picture under the key is already gone by then.
    if (cost > costLimit_) return;
    while (!entries_.empty() && cost_ + cost > costLimit_) removeLocked(std::prev(entries_.end()));
    entries_.emplace_front(key, image);
    byKey_[key] = entries_.begin();
    cost_ += cost;
}

void PhotoCache::removeObject(const std::string& key) {
    std::lock_guard lock(mutex_);
    if (auto it = byKey_.find(key); it != byKey_.end()) removeLocked(it->second);
}

void PhotoCache::removeAllObjects() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    byKey_.clear();
    cost_ = 0;
}

std::size_t PhotoCache::count() const {
    std::lock_guard lock(mutex_);
    return byKey_.size();
}

std::size_t PhotoCache::cost() const {
    std::lock_guard lock(mutex_);
    return cost_;
}

// Call with mutex_ held. The list node goes last because its picture and key are still read before
// that.
void PhotoCache::removeLocked(std::list<Entry>::iterator it) {
    cost_ -= costOf(it->second);
    byKey_.erase(it->first);
    entries_.erase(it);
}

}  // namespace orvanta
