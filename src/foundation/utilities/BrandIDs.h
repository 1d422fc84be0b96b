#pragma once

#include <string_view>

namespace orvanta {

// How brand ids are told apart everywhere: by the store's case folding (full Unicode), with
// which it finds a brand's account, so "brand-nc" and "Brand-NC" name one brand.
class BrandIDs {
public:
    BrandIDs() = delete;

    static bool same(std::string_view one, std::string_view other);
};

}  // namespace orvanta
