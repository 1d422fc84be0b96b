#pragma once

#include "platform/foundation/Json.h"

#include <string_view>

namespace orvanta {

// A received object that names a member twice keeps the last value; the earlier ones are
// dropped. Logs that once at WARNING, in the words of the other dropped members: what it was
// found in, the member's path and why, never a value. Nothing when the parse dropped nothing.
void logRepeatedMembers(std::string_view what, const platform::foundation::json::ParseNotes& notes);

}  // namespace orvanta
