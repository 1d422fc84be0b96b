/*
 * Derives success or failure from a single optional error: both factories go through the private
 * constructor, so a success carrying an error, or a failure without one, cannot be built.
 */
#pragma once

#include "platform/foundation/Error.h"

#include <optional>

namespace orvanta {

// The outcome of opening the connection.
class ConnectResults {
public:
    enum class Case { error, success };

    static ConnectResults error(platform::foundation::Error error) { return ConnectResults(std::move(error)); }
    static ConnectResults success() { return ConnectResults(std::nullopt); }

    // Computed from error_ on each call, so no separately stored case can disagree with it.
    Case kind() const { return error_ ? Case::error : Case::success; }
    bool isSuccess() const { return !error_; }
    const std::optional<platform::foundation::Error>& errorValue() const { return error_; }

private:
    explicit ConnectResults(std::optional<platform::foundation::Error> error) : error_(std::move(error)) {}
    std::optional<platform::foundation::Error> error_;
};

}  // namespace orvanta
