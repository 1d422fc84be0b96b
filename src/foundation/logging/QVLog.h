#pragma once

#include "foundation/logging/LogLevel.h"

#include <optional>
#include <string>

namespace orvanta {

// One log record as the host receives it through its log closure.
class QVLog {
public:
    // The argument order (text, level, timestamp, file name, function name) is the tap's.
    QVLog(std::optional<std::string> text, std::optional<LogLevel> logLevel,
          std::optional<std::string> timestamp, std::optional<std::string> className,
          std::optional<std::string> funcName)
        : timestamp(std::move(timestamp)),
          className(std::move(className)),
          funcName(std::move(funcName)),
          text(std::move(text)),
          logLevel(logLevel) {}

    // "yyyy-MM-dd HH:mm:ss.SSS" in local time.
    std::optional<std::string> timestamp;
    // The writer's source file name without path and extension.
    std::optional<std::string> className;
    std::optional<std::string> funcName;
    std::optional<std::string> text;
    std::optional<LogLevel> logLevel;
};

}  // namespace orvanta
