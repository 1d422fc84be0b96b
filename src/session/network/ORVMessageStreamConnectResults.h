/*
 * Holds the outcome of a connect as one optional error: an error inside means failure, none means
 * success, so no outcome can be both.
 */
#pragma once

#include "platform/foundation/Error.h"

#include <optional>

namespace orvanta {

// The outcome of a message stream's connect.
class ORVMessageStreamConnectResults {
public:
    enum class Case { error, success };

    static ORVMessageStreamConnectResults error(platform::foundation::Error error) {
        return ORVMessageStreamConnectResults(std::move(error));
    }
    static ORVMessageStreamConnectResults success() { return ORVMessageStreamConnectResults(std::nullopt); }

    Case kind() const { return error_ ? Case::error : Case::success; }
    bool isSuccess() const { return !error_; }
    // Empty exactly when isSuccess() is true, so read it after checking that, or with a fallback.
    const std::optional<platform::foundation::Error>& errorValue() const { return error_; }

private:
    explicit ORVMessageStreamConnectResults(std::optional<platform::foundation::Error> error)
        : error_(std::move(error)) {}
    std::optional<platform::foundation::Error> error_;
};

}  // namespace orvanta
