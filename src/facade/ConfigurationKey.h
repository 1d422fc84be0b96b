#pragma once

#include "foundation/constants/RawValue.h"

#include <string_view>

namespace orvanta {

// Keys of the account's remote configuration, offered to hosts; the library reads none of them.
enum class ConfigurationKey {
    sdkMinVersion,
    logsConfig,
    features,
};

// "iOS_SDK_min_version", "logs", "features".
std::string_view rawValue(ConfigurationKey key);

template <>
std::optional<ConfigurationKey> fromRaw<ConfigurationKey>(std::string_view text);

}  // namespace orvanta
