#pragma once

#include <memory>

namespace orvanta {

class QVMessageEntity;

// What the handler made of one received event.
enum class EventDisposition { applied, alreadyStored, refused };

// A content event's disposition and the message it newly stored, if any.
struct ContentEventOutcome {
    EventDisposition disposition = EventDisposition::refused;
    std::shared_ptr<QVMessageEntity> message;
};

}  // namespace orvanta
