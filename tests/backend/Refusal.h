#pragma once

#include "tools/backend/ApiError.h"

namespace orvanta::testing {

// The status of the ApiError a call of the back end's throws; 0 when the call goes through.
int refusal(const auto& call) {
    try {
        call();
    } catch (const backend::ApiError& error) {
        return error.status();
    }
    return 0;
}

}  // namespace orvanta::testing
