#include "files/disk/PhotoCache.h"

#include <algorithm>

namespace orvanta {

std::size_t PhotoCache::costOf(const platform::ui::Image& image) {
    return image.hasPixels() ? image.pixelData()->size() : 0;
}

std::optional<platform::ui::Image> PhotoCache::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = images_.find(key);
    if (it == images_.end()) return std::nullopt;
    return it->second;
}

void PhotoCache::setObject(const std::string& key, const platform::ui::Image& image) {
    std::lock_guard lock(mutex_);
    removeLocked(key);
    images_.emplace(key, image);
    order_.push_back(key);
    cost_ += costOf(image);
    while (cost_ > costLimit_ && order_.size() > 1) removeLocked(order_.front());
}

void PhotoCache::removeObject(const std::string& key) {
    std::lock_guard lock(mutex_);
    removeLocked(key);
}

void PhotoCache::removeAllObjects() {
    std::lock_guard lock(mutex_);
    images_.clear();
    order_.clear();
    cost_ = 0;
}

std::size_t PhotoCache::count() const {
    std::lock_guard lock(mutex_);
    return images_.size();
}

void PhotoCache::removeLocked(const std::string& key) {
    auto it = images_.find(key);
    if (it == images_.end()) return;
    cost_ -= costOf(it->second);
    images_.erase(it);
    order_.erase(std::find(order_.begin(), order_.end(), key));
}

}  // namespace orvanta
