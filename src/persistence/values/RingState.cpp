#include "persistence/values/RingState.h"

#include "foundation/constants/RawTextTable.h"

namespace orvanta {

namespace {
constexpr RawTextTable<RingState, 5> kTexts({
    "ACCEPTED",
    "CANCELLED",
    "EXPIRED",
    "REJECTED",
    "WAITING",
});
}  // namespace

std::string_view rawValue(RingState state) { return kTexts.text(state); }

template <>
std::optional<RingState> fromRaw<RingState>(std::string_view text) {
    return kTexts.find(text);
}

}  // namespace orvanta
