/*
 * Maps ring states to their raw texts and back through one shared table.
 */
#include "persistence/values/RingState.h"

#include "foundation/constants/RawTextTable.h"

namespace orvanta {

namespace {
// Texts stand in enumerator order, ACCEPTED first; change both lists together.
constexpr RawTextTable<RingState, 5> kRingStateTexts({
    "ACCEPTED",
    "CANCELLED",
    "EXPIRED",
    "REJECTED",
    "WAITING",
});
}  // namespace

std::string_view rawValue(RingState state) { return kRingStateTexts.text(state); }

template <>
std::optional<RingState> fromRaw<RingState>(std::string_view text) {
    return kRingStateTexts.find(text);
}

}  // namespace orvanta
