#pragma once

#include "platform/foundation/Error.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>

namespace orvanta {

// The outcome of one REST request: the answer's JSON object, or an error.
class DictRequestResults {
public:
    enum class Case { success, error };

    static DictRequestResults success(nlohmann::json value);
    static DictRequestResults error(platform::foundation::Error error);

    Case kind() const { return kind_; }
    bool isSuccess() const { return kind_ == Case::success; }
    // The answer object; null for an error.
    const nlohmann::json& value() const;
    // The error; nothing for a success.
    const std::optional<platform::foundation::Error>& errorValue() const { return error_; }

private:
    DictRequestResults(Case kind, std::shared_ptr<const nlohmann::json> value,
                       std::optional<platform::foundation::Error> error)
        : kind_(kind), value_(std::move(value)), error_(std::move(error)) {}

    Case kind_;
    std::shared_ptr<const nlohmann::json> value_;
    std::optional<platform::foundation::Error> error_;
};

}  // namespace orvanta
