#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

// A 128-bit identifier; its text is the upper-case 8-4-4-4-12 hexadecimal form.
class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // A random (version 4) identifier from the system's random source.
    UUID();
    explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

    // Accepts the 36-character form in either case; nullopt for anything else.
    static std::optional<UUID> parse(std::string_view text);

    std::string uuidString() const;
    const Bytes& bytes() const { return bytes_; }

    bool operator==(const UUID&) const = default;
    auto operator<=>(const UUID&) const = default;

private:
    Bytes bytes_{};
};

}  // namespace platform::foundation
