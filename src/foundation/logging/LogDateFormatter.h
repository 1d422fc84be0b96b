#pragma once

#include <string>

namespace orvanta {

// Timestamps of log records, "yyyy-MM-dd HH:mm:ss.SSS" in local time. The date and time part is
// cached per thread and per second, so a record costs a few character copies.
class LogDateFormatter {
public:
    static std::string format(double secondsSince1970);
};

}  // namespace orvanta
