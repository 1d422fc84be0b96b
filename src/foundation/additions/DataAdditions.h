#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orvanta {

// What the library adds to data blobs.
class DataAdditions {
public:
    DataAdditions() = delete;

    // Each byte as two lower-case hexadecimal digits, no separator ("00ab10").
    static std::string hexString(std::span<const std::uint8_t> data);
    static std::string hexString(std::string_view bytes);
};

}  // namespace orvanta
