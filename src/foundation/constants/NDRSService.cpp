/*
 * Maps services to their keys and back by position in the enum's order, and holds a fixed list of
 * eight. A key can differ from its case name: kxCdn is "kxCdnDomain".
 */
#include "foundation/constants/NDRSService.h"

#include "foundation/constants/RawTextTable.h"

namespace orvanta {

namespace {
constexpr RawTextTable<NDRSService, 10> kServiceTexts({
    "brimlaneEnt",
    "ostrid",
    "stovra",
    "kxCdnDomain",
    "bdCdnDomain",
    "quillary",
    "pellwick",
    "sealmint",
    "deskfold",
    "brightDesk",
});

// Written out by hand: a service added to the enum stays out until it is listed here too.
constexpr std::array<NDRSService, 8> kServiceRows = {
    NDRSService::brimlane, NDRSService::ostrid, NDRSService::stovra,   NDRSService::kxCdn,
    NDRSService::bdCdn,    NDRSService::quillary, NDRSService::pellwick, NDRSService::sealmint,
};
}  // namespace

std::string_view rawValue(NDRSService service) { return kServiceTexts.text(service); }

template <>
std::optional<NDRSService> fromRaw<NDRSService>(std::string_view text) {
    return kServiceTexts.find(text);
}

const std::array<NDRSService, 8>& ndrsServiceAllRows() { return kServiceRows; }

}  // namespace orvanta
