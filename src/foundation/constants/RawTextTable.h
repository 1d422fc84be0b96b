#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace orvanta {

// The texts of an enumeration whose cases run 0, 1, 2 ... in declaration order. Lookups
// compare exactly and in declaration order, so the first equal text wins.
template <typename E, std::size_t N>
class RawTextTable {
public:
    constexpr explicit RawTextTable(std::array<std::string_view, N> texts) : texts_(texts) {}

    constexpr std::string_view text(E value) const {
        const auto index = static_cast<std::size_t>(value);
        return index < N ? texts_[index] : std::string_view{};
    }

    constexpr std::optional<E> find(std::string_view text) const {
        for (std::size_t i = 0; i < N; ++i) {
            if (texts_[i] == text) {
                return static_cast<E>(i);
            }
        }
        return std::nullopt;
    }

private:
    std::array<std::string_view, N> texts_;
};

}  // namespace orvanta
