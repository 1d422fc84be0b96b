#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace orvanta::backend {

// The requests the service answered, newest last, for tests that check what a client sent.
// Signature values in queries are not kept. Thread-safe.
class RequestJournal {
public:
    static constexpr std::size_t MaxEntries = 2000;

    struct Entry {
        std::string method;
        std::string path;
        std::string endpoint;  // the name of the route, empty when none matched
        std::map<std::string, std::string> params;
        int status = 0;
        std::string reason;  // for refusals
    };

    void record(Entry entry);
    // Entries from index "from" on; only those of one endpoint when it is not empty.
    nlohmann::json toJson(std::uint64_t from, const std::string& endpoint) const;

private:
    mutable std::mutex mutex_;
    std::deque<Entry> entries_;
    std::uint64_t dropped_ = 0;
};

}  // namespace orvanta::backend
