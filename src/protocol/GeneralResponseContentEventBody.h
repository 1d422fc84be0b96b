/*
 * Holds the outcome of parsing one content event as plain public members, which readers test one
 * by one. Each member is optional or a pointer, since the parser fills in what it finds and
 * refuses nothing. The payload, the metadata and the client properties are held by shared pointer,
 * so copies of a body share them.
 */
#pragma once

#include "protocol/GeneralResponse.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// One received conversation event: its common members and its payload. Made by
// GeneralResponse::getContentEventBody().
class GeneralResponse::ContentEventBody {
public:
    ContentEventBody(std::optional<std::int64_t> sequence, std::optional<std::string> originatorId,
                     std::shared_ptr<OriginatorMetadata> originatorMetadata, std::optional<double> serverTimestamp,
                     std::shared_ptr<Event> event, std::optional<std::string> dialogId,
                     std::shared_ptr<const nlohmann::json> originatorClientProperties,
                     std::optional<std::string> eventId)
        : sequence(sequence),
          originatorId(std::move(originatorId)),
          serverTimestamp(serverTimestamp),
          event(std::move(event)),
          dialogId(std::move(dialogId)),
          originatorClientProperties(std::move(originatorClientProperties)),
          eventId(std::move(eventId)),
          originatorMetadata(std::move(originatorMetadata)) {}

    // None also when the received number is not whole, such as 5.5.
    std::optional<std::int64_t> sequence;
    std::optional<std::string> originatorId;
    // Seconds since 1970.
    std::optional<double> serverTimestamp;
    // Null when the message had no "event" object; check it before reading the content.
    std::shared_ptr<Event> event;
    std::optional<std::string> dialogId;
    // A JSON object as received; null when absent.
    std::shared_ptr<const nlohmann::json> originatorClientProperties;
    std::optional<std::string> eventId;
    std::shared_ptr<OriginatorMetadata> originatorMetadata;
};

}  // namespace orvanta
