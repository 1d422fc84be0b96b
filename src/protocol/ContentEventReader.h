#pragma once

#include "protocol/GeneralResponse.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>

namespace orvanta {

// Reads one received content-event object into a body, for GeneralResponse's getContentEventBody()
// and checkedContentEventBody().
class ContentEventReader {
public:
    // Always a body, whatever the object holds.
    static std::shared_ptr<GeneralResponse::ContentEventBody> read(const nlohmann::json& from);
    // The body when every member a reader uses has its expected JSON type (null counts as absent)
    // and the sequence is a whole number of 0 or more; otherwise nothing, and a WARNING naming
    // the first wrong member.
    static std::shared_ptr<GeneralResponse::ContentEventBody> checked(const nlohmann::json& from);
};

}  // namespace orvanta
