#pragma once

#include "platform/ui/Image.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace orvanta {

// Full-size photos by their relative photo path, shared by the main queue and the disk queue.
// It stands in for the platform's cache, which gives entries up under memory pressure: beyond
// costLimit bytes of pixels the oldest entries go.
class PhotoCache {
public:
    static constexpr std::size_t DEFAULT_COST_LIMIT = std::size_t{128} << 20;

    explicit PhotoCache(std::size_t costLimit = DEFAULT_COST_LIMIT) : costLimit_(costLimit) {}

    std::optional<platform::ui::Image> object(const std::string& key) const;
    void setObject(const std::string& key, const platform::ui::Image& image);
    void removeObject(const std::string& key);
    void removeAllObjects();
    std::size_t count() const;

private:
    static std::size_t costOf(const platform::ui::Image& image);
    void removeLocked(const std::string& key);

    const std::size_t costLimit_;
    mutable std::mutex mutex_;  // guards the members below
    std::unordered_map<std::string, platform::ui::Image> images_;
    std::deque<std::string> order_;  // oldest first
    std::size_t cost_ = 0;
};

}  // namespace orvanta
