/*
 * Holds the latest requests in a bounded queue and counts those pushed out at the front, so that
 * an entry keeps its index after older ones are gone.
 */
#include "tools/backend/RequestJournal.h"

#include <nlohmann/json.hpp>

namespace orvanta::backend {

void RequestJournal::record(Entry entry) {
    // Done on the journal's own copy before it is queued, so the signature never reaches entries_.
    for (auto& [name, value] : entry.params) {
        if (name == "temp_url_sig") value = "(signature)";
    }
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
    if (entries_.size() > MaxEntries) {
        entries_.pop_front();
        ++dropped_;
    }
}

nlohmann::json RequestJournal::toJson(std::uint64_t from, const std::string& endpoint) const {
    std::lock_guard lock(mutex_);
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // After 2003 requests dropped_ is 3, so the entry at the front of the queue has index 3.
        const std::uint64_t index = dropped_ + i;
        const auto& entry = entries_[i];
        if (index < from || (!endpoint.empty() && entry.endpoint != endpoint)) continue;
        list.push_back({{"index", index},
                        {"method", entry.method},
                        {"path", entry.path},
                        {"endpoint", entry.endpoint},
                        {"params", entry.params},
                        {"status", entry.status},
                        {"reason", entry.reason}});
    }
    return list;
}

}  // namespace orvanta::backend
