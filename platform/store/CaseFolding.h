#pragma once

#include <string>
#include <string_view>

namespace platform::store {

// Full Unicode case folding (ICU, default folding) of UTF-8 text. Case-insensitive
// comparisons fold both sides with this one function, in SQL and in memory alike, so both
// always agree. Ill-formed UTF-8 is kept as it is.
class CaseFolding {
public:
    CaseFolding() = delete;

    static std::string fold(std::string_view text);
};

}  // namespace platform::store
