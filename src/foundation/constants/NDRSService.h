#pragma once

#include "foundation/constants/RawValue.h"

#include <array>
#include <string_view>

namespace orvanta {

// The services whose base URIs the domain service reports per brand; the raw value is the
// service key of its answer and of the cached service map.
enum class NDRSService {
    brimlane,
    ostrid,
    stovra,
    kxCdn,
    bdCdn,
    quillary,
    pellwick,
    sealmint,
    deskfold,
    brightDesk,
};

std::string_view rawValue(NDRSService service);

template <>
std::optional<NDRSService> fromRaw<NDRSService>(std::string_view text);

// The services compared when a brand's service map is fetched again: the first eight, in
// case order (deskfold and brightDesk are left out).
const std::array<NDRSService, 8>& ndrsServiceAllRows();

}  // namespace orvanta
