#include "session/network/DictRequestResults.h"

#include <nlohmann/json.hpp>

namespace orvanta {

DictRequestResults DictRequestResults::success(nlohmann::json value) {
    return DictRequestResults(Case::success, std::make_shared<const nlohmann::json>(std::move(value)), std::nullopt);
}

DictRequestResults DictRequestResults::error(platform::foundation::Error error) {
    return DictRequestResults(Case::error, nullptr, std::move(error));
}

const nlohmann::json& DictRequestResults::value() const {
    // Never destroyed: objects that go at exit may still use it.
    static const nlohmann::json& null = *new const nlohmann::json();
    return value_ ? *value_ : null;
}

}  // namespace orvanta
