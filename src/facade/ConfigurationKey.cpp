/*
 * Turns configuration keys into text and back, both ways through one table.
 */
#include "facade/ConfigurationKey.h"

#include "foundation/constants/RawTextTable.h"

namespace orvanta {

namespace {

// The texts stand in the enumerators' order, sdkMinVersion first.
constexpr RawTextTable<ConfigurationKey, 3> texts({"iOS_SDK_min_version", "logs", "features"});

}  // namespace

std::string_view rawValue(ConfigurationKey key) { return texts.text(key); }

template <>
std::optional<ConfigurationKey> fromRaw<ConfigurationKey>(std::string_view text) {
    return texts.find(text);
}

}  // namespace orvanta
