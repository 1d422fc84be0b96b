#include "foundation/utilities/BrandIDs.h"

#include "platform/store/CaseFolding.h"

namespace orvanta {

bool BrandIDs::same(std::string_view one, std::string_view other) {
    // Most ids are spelled alike: no folding for them.
    using platform::store::CaseFolding;
    return one == other || CaseFolding::fold(one) == CaseFolding::fold(other);
}

}  // namespace orvanta
