#pragma once

#include <any>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::store {

using Bytes = std::vector<std::uint8_t>;

// One attribute or predicate value. Dates are seconds since 1970, held as Double; a
// transformable attribute may hold any value, an arbitrary object as Object.
class Value {
public:
    enum class Kind { Null, Boolean, Integer, Double, String, Data, Object };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool value) : value_(std::in_place_type<bool>, value) {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    Value(T value) : value_(std::in_place_type<std::int64_t>, static_cast<std::int64_t>(value)) {}
    // NaN is not a number anyone can compare to: it is kept as Null, as SQLite stores it.
    Value(double value);
    Value(const char* text);
    Value(std::string text) : value_(std::in_place_type<std::string>, std::move(text)) {}
    Value(std::string_view text) : value_(std::in_place_type<std::string>, text) {}
    Value(Bytes data) : value_(std::in_place_type<Bytes>, std::move(data)) {}

    static Value object(std::any object);

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    // Boolean, or a non-zero Integer.
    std::optional<bool> boolean() const;
    // Integer or Boolean.
    std::optional<std::int64_t> integer() const;
    // Boolean, Integer or Double as a double.
    std::optional<double> number() const;
    const std::string* string() const { return std::get_if<std::string>(&value_); }
    const Bytes* data() const { return std::get_if<Bytes>(&value_); }
    const std::any* object() const { return std::get_if<std::any>(&value_); }

    bool isNumeric() const;

    // Text for logs and section names: the text itself, numbers in decimal, "" for Null.
    std::string description() const;

    // The order SQLite sorts in: Null, then numbers (by value), then text (bytewise), then
    // data (bytewise). Objects sort last and equal to each other.
    static int compare(const Value& a, const Value& b);

    // Same kind and same content; two Objects are never equal (their content is opaque).
    friend bool operator==(const Value& a, const Value& b);

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Bytes, std::any> value_;
};

}  // namespace platform::store
