/*
 * Reads texts out of an error's user information and builds its description, falling back to
 * domain and code when no text is stored.
 */
#include "platform/foundation/Error.h"

namespace platform::foundation {

std::optional<std::string> Error::stringValue(const std::string& key) const {
    auto it = userInfo_.find(key);
    if (it == userInfo_.end()) return std::nullopt;
    if (auto* text = std::any_cast<std::string>(&it->second)) return *text;
    // any_cast matches only the exact stored type, so a literal needs its own case.
    if (auto* literal = std::any_cast<const char*>(&it->second)) return std::string(*literal);
    return std::nullopt;
}

std::string Error::localizedDescription() const {
    if (auto text = stringValue(LocalizedDescriptionKey)) return *text;
    return "The operation couldn't be completed. (" + domain_ + " error " + std::to_string(code_) + ".)";
}

}  // namespace platform::foundation
