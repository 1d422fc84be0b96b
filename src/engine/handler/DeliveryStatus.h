#pragma once

#include "persistence/entities/QVMessageEntity.h"

namespace orvanta {

// Sets a delivery status unless it would take the message back: a replayed or late report may
// repeat an earlier step, but accepted or read never return to distributed. Error is always
// taken; the message's own write guard is handled apart.
void moveStatusForward(QVMessageEntity& message, QVMessageEntity::MessageStatus next);

}  // namespace orvanta
