#pragma once

#include "foundation/constants/RawValue.h"

#include <cstdint>
#include <string_view>

namespace orvanta {

// The back-end environment of the account.
enum class QVAccountEnviroment : std::int64_t {
    production = 0,
    alpha = 1,
    qa = 2,
};

inline std::int64_t rawValue(QVAccountEnviroment environment) {
    return static_cast<std::int64_t>(environment);
}

template <>
std::optional<QVAccountEnviroment> fromRaw<QVAccountEnviroment>(std::int64_t value);

// "Production", "Alpha" or "QA".
std::string_view description(QVAccountEnviroment environment);

// The number of the environment whose description matches the text in any letter case; 0
// when none does.
std::int64_t accountEnvironmentRawValue(std::string_view forString);

}  // namespace orvanta
