/*
 * Keeps a bounded, ordered record of stream deliveries, with one mutex guarding every access. The
 * id that add() returns is the key by which setTarget() and setStatus() later find the entry, and
 * toJson() numbers entries by their place in the whole history, so a reader can resume from an
 * index.
 */
#include "tools/backend/DeliveryLog.h"

#include <nlohmann/json.hpp>

namespace orvanta::backend {

std::string DeliveryLog::add(const std::string& consumerId, const std::string& to, const std::string& kind,
                             const std::string& payload) {
    std::lock_guard lock(mutex_);
    Entry entry;
    // Ids count from 1 and indexes from 0: "backend-1" is the entry with index 0.
    entry.id = "backend-" + std::to_string(next_++);
    entry.consumerId = consumerId;
    entry.to = to;
    entry.kind = kind;
    entry.payload = payload;
    entries_.push_back(entry);
    // The 5001st entry pushes out the oldest; counting it in dropped_ keeps the indexes of the
    // remaining entries unchanged.
    if (entries_.size() > MaxEntries) {
        entries_.pop_front();
        ++dropped_;
    }
    return entry.id;
}

void DeliveryLog::setTarget(const std::string& id, const std::string& to) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (it->id != id) continue;
        it->to = to;
        return;
    }
}

bool DeliveryLog::setStatus(const std::string& id, const std::string& status, const std::string& error) {
    std::lock_guard lock(mutex_);
    // Ids are unique, so searching from the back changes only the speed: recent deliveries are
    // found first.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (it->id != id) continue;
        it->status = status;
        it->error = error;
        return true;
    }
    return false;
}

nlohmann::json DeliveryLog::toJson(std::uint64_t from) const {
    std::lock_guard lock(mutex_);
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        // With dropped_ at 3, the entry at i = 0 has index 3, and from = 5 skips the first two
        // held.
        const std::uint64_t index = dropped_ + i;
        if (index < from) continue;
        const auto& entry = entries_[i];
        list.push_back({{"index", index},
                        {"id", entry.id},
                        {"consumerId", entry.consumerId},
                        {"to", entry.to},
                        {"kind", entry.kind},
                        {"payload", entry.payload},
                        {"status", entry.status},
                        {"error", entry.error}});
    }
    return list;
}

}  // namespace orvanta::backend
