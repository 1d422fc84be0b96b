#pragma once

#include <atomic>
#include <cstdint>

namespace orvanta::backend {

// The service's own clock: the system's real time plus an offset that tests may set, so that the
// library sees a server clock that differs from its own.
class ServiceClock {
public:
    // Milliseconds since 1970 by the service's clock.
    std::int64_t nowMillis() const;
    std::int64_t nowSeconds() const { return nowMillis() / 1000; }

    void setOffsetMillis(std::int64_t offset) { offset_.store(offset); }
    std::int64_t offsetMillis() const { return offset_.load(); }

private:
    std::atomic<std::int64_t> offset_{0};
};

}  // namespace orvanta::backend
