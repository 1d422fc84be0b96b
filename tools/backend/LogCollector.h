#pragma once

#include <nlohmann/json_fwd.hpp>

#include <deque>
#include <mutex>
#include <string>

namespace orvanta::backend {

// The remote log collector: takes one JSON array of log records per POST, each record an object
// with exactly the members "url", "time", "logLevel", "context", "msg", "namespace",
// "accountId", "uid", "sdkVersion", "title" (strings) and "subContext" (string or null).
// Thread-safe; refusals throw ApiError(400).
class LogCollector {
public:
    static constexpr std::size_t MaxRecords = 10000;

    // Checks and keeps the records of one upload; returns how many there were.
    std::size_t receive(const std::string& body);
    nlohmann::json recordsJson() const;

private:
    mutable std::mutex mutex_;
    std::deque<std::string> records_;  // compact JSON text of each record
};

}  // namespace orvanta::backend
