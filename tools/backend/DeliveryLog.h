#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace orvanta::backend {

// What the service sent on the consumers' streams and what became of it: queued, sent,
// acknowledged by the consumer (a "result" IQ), failed (an "error" IQ, for example when the
// consumer is offline) or undeliverable (no connection to the XMPP server). Thread-safe.
class DeliveryLog {
public:
    static constexpr std::size_t MaxEntries = 5000;

    struct Entry {
        std::string id;
        std::string consumerId;
        std::string to;
        std::string kind;     // "iq" (a protocol message) or "chatstate"
        std::string payload;  // the JSON text, or the chat state
        std::string status = "queued";
        std::string error;
    };

    // Records a new delivery and returns its stanza id.
    std::string add(const std::string& consumerId, const std::string& to, const std::string& kind,
                    const std::string& payload);
    // The address a delivery went to, once known.
    void setTarget(const std::string& id, const std::string& to);
    // False when no delivery has that id (or it was dropped from the log).
    bool setStatus(const std::string& id, const std::string& status, const std::string& error = {});

    // Entries in order; from index "from" on (the index of the first entry ever is 0).
    nlohmann::json toJson(std::uint64_t from = 0) const;

private:
    mutable std::mutex mutex_;
    std::deque<Entry> entries_;
    std::uint64_t dropped_ = 0;  // entries removed from the front
    std::uint64_t next_ = 1;
};

}  // namespace orvanta::backend
