#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace orvanta {

// One argument of a localized format: a text or a whole number.
class FormatArgument {
public:
    FormatArgument(std::string text) : value_(std::move(text)) {}
    FormatArgument(std::string_view text) : value_(std::string(text)) {}
    FormatArgument(const char* text) : value_(std::string(text ? text : "")) {}

    template <std::integral I>
        requires(!std::same_as<I, bool> && !std::same_as<I, char>)
    FormatArgument(I number) : value_(static_cast<std::int64_t>(number)) {}

    bool isInteger() const { return std::holds_alternative<std::int64_t>(value_); }
    // The text as "%@" shows it: the text itself, or the number in decimal.
    std::string description() const;
    // Only meaningful when isInteger().
    std::int64_t integer() const;

private:
    std::variant<std::string, std::int64_t> value_;
};

}  // namespace orvanta
