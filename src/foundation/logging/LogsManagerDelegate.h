#pragma once

#include "foundation/logging/LogLevel.h"

#include <optional>
#include <string>

namespace orvanta {

// The host's log tap: receives every record at or above the host's level, on the logging thread.
class LogsManagerDelegate {
public:
    virtual ~LogsManagerDelegate() = default;

    virtual void logInvoked(const std::optional<std::string>& text, LogLevel logLevel,
                            const std::optional<std::string>& timestamp,
                            const std::optional<std::string>& className,
                            const std::optional<std::string>& funcName) = 0;
};

}  // namespace orvanta
