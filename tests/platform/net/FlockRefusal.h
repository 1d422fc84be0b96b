#pragma once

#include <optional>
#include <string>

namespace orvanta::testing {

// While one lives, flock in this test program fails as a file system that refuses it would (the
// program links with flock wrapped): with error, for the next `times` calls or for every call,
// and only on files whose path contains namePart when one is given. Other calls go through.
class FlockRefusal {
public:
    explicit FlockRefusal(int error, std::optional<int> times = std::nullopt, std::string namePart = {});
    ~FlockRefusal();
    FlockRefusal(const FlockRefusal&) = delete;
    FlockRefusal& operator=(const FlockRefusal&) = delete;

    // The calls refused so far.
    int refused() const;
};

}  // namespace orvanta::testing
