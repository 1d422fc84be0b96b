/*
 * Ranks delivery statuses and ignores a new one that would take a delivered message back.
 */
#include "engine/handler/DeliveryStatus.h"

namespace orvanta {

namespace {

using Status = QVMessageEntity::MessageStatus;

// How far a message has got on its way to the other side.
int deliveryRank(Status status) {
    switch (status) {
        case Status::created: return 0;
        case Status::pending: return 1;
        case Status::error: return 1;
        case Status::distributed: return 2;
        case Status::accepted: return 3;
        case Status::viewed: return 4;
        case Status::read: return 5;
    }
    return 0;
}

bool wouldMoveBackwards(Status current, Status next) {
    if (next == Status::error) return false;
    // The guard starts at distributed: read (5) to accepted (3) is refused, but pending (1) to
    // created (0) goes through. An equal rank is no step back and is written again.
    const bool delivered = current == Status::distributed || current == Status::accepted || current == Status::viewed ||
                           current == Status::read;
    return delivered && deliveryRank(next) < deliveryRank(current);
}

}  // namespace

void moveStatusForward(QVMessageEntity& message, Status next) {
    if (wouldMoveBackwards(message.status(), next)) return;
    message.setStatus(next);
}

}  // namespace orvanta
