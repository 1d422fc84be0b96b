#pragma once

#include <optional>
#include <string_view>

namespace orvanta {

// Severity of a log record; levels compare by value.
enum class LogLevel : int {
    TRACE = 0,
    DEBUG = 1,
    INFO = 2,
    WARNING = 3,
    ERROR = 4,
    OFF = 5,
};

constexpr int rawValue(LogLevel level) { return static_cast<int>(level); }

// The level's name: "TRACE", "DEBUG", "INFO", "WARNING", "ERROR" or "OFF".
constexpr std::string_view description(LogLevel level) {
    switch (level) {
    case LogLevel::TRACE: return "TRACE";
    case LogLevel::DEBUG: return "DEBUG";
    case LogLevel::INFO: return "INFO";
    case LogLevel::WARNING: return "WARNING";
    case LogLevel::ERROR: return "ERROR";
    case LogLevel::OFF: return "OFF";
    }
    return "TRACE";
}

// No level for a value outside 0 to 5.
constexpr std::optional<LogLevel> logLevelFromRawValue(long long value) {
    if (value < rawValue(LogLevel::TRACE) || value > rawValue(LogLevel::OFF)) return std::nullopt;
    return static_cast<LogLevel>(value);
}

// Exact, case-sensitive match of the six names; any other text is TRACE.
constexpr LogLevel logLevelFromString(std::string_view name) {
    for (int value = rawValue(LogLevel::TRACE); value <= rawValue(LogLevel::OFF); ++value) {
        const auto level = static_cast<LogLevel>(value);
        if (description(level) == name) return level;
    }
    return LogLevel::TRACE;
}

}  // namespace orvanta
