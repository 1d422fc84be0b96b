/*
 * Keeps one value in a variant whose active alternative is its kind, and gives it conversions,
 * text and an ordering. The constructors here turn input without usable content into Null, so
 * later code need not test for it again. Comparison first ranks the two kinds and looks at content
 * only when the ranks match; equality is stricter and asks for the same kind before it compares.
 */
#include "platform/store/Value.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace platform::store {

Value::Value(double value) {
    // Left unset, the variant stays at its Null alternative. compare() needs this: NaN is neither
    // below nor above a number, so it would tie with all of them and break the ordering.
    if (!std::isnan(value)) value_.emplace<double>(value);
}

Value::Value(const char* text) {
    // Building a std::string from a null pointer is undefined, so null becomes Null; "" still
    // gives an empty String.
    if (text != nullptr) value_.emplace<std::string>(text);
}

Value Value::object(std::any object) {
    Value value;
    if (object.has_value()) value.value_.emplace<std::any>(std::move(object));
    return value;
}

// A Double is not converted: Value(1.0) gives nullopt here, while Value(1) gives true.
std::optional<bool> Value::boolean() const {
    if (auto* b = std::get_if<bool>(&value_)) return *b;
    if (auto* i = std::get_if<std::int64_t>(&value_)) return *i != 0;
    return std::nullopt;
}

std::optional<std::int64_t> Value::integer() const {
    if (auto* i = std::get_if<std::int64_t>(&value_)) return *i;
    if (auto* b = std::get_if<bool>(&value_)) return *b ? 1 : 0;
    return std::nullopt;
}

std::optional<double> Value::number() const {
    if (auto* d = std::get_if<double>(&value_)) return *d;
    if (auto* i = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*i);
    if (auto* b = std::get_if<bool>(&value_)) return *b ? 1.0 : 0.0;
    return std::nullopt;
}

bool Value::isNumeric() const {
    const Kind k = kind();
    return k == Kind::Boolean || k == Kind::Integer || k == Kind::Double;
}

std::string Value::description() const {
    switch (kind()) {
    case Kind::Null:
        return "";
    case Kind::Boolean:
        return std::get<bool>(value_) ? "1" : "0";
    case Kind::Integer:
        return std::to_string(std::get<std::int64_t>(value_));
    case Kind::Double: {
        char buffer[64];
        // 17 significant digits are enough to read the same double back, at the price of longer
        // text: 0.1 prints as 0.10000000000000001.
        std::snprintf(buffer, sizeof buffer, "%.17g", std::get<double>(value_));
        return buffer;
    }
    case Kind::String:
        return std::get<std::string>(value_);
    case Kind::Data:
        return "<" + std::to_string(std::get<Bytes>(value_).size()) + " bytes>";
    case Kind::Object:
        return "<object>";
    }
    return "";
}

namespace {

// The three numeric kinds share a rank, which lets compare() order them by value among themselves.
int rank(const Value& value) {
    switch (value.kind()) {
    case Value::Kind::Null:
        return 0;
    case Value::Kind::Boolean:
    case Value::Kind::Integer:
    case Value::Kind::Double:
        return 1;
    case Value::Kind::String:
        return 2;
    case Value::Kind::Data:
        return 3;
    case Value::Kind::Object:
        return 4;
    }
    return 4;
}

int compareBytes(const void* a, std::size_t aSize, const void* b, std::size_t bSize) {
    const std::size_t common = std::min(aSize, bSize);
    if (common > 0) {
        // memcmp compares bytes as unsigned, so 0x80 sorts after 0x7F. When the common part
        // matches, the shorter run comes first: "ab" before "abc".
        const int c = std::memcmp(a, b, common);
        if (c != 0) return c < 0 ? -1 : 1;
    }
    if (aSize == bSize) return 0;
    return aSize < bSize ? -1 : 1;
}

}  // namespace

int Value::compare(const Value& a, const Value& b) {
    const int ra = rank(a);
    const int rb = rank(b);
    if (ra != rb) return ra < rb ? -1 : 1;
    switch (ra) {
    case 1: {
        // Integers and Booleans stay in 64 bits, since a double would make 9007199254740992 and
        // 9007199254740993 equal. Equal ranks guarantee that the optionals read here hold a value.
        if (a.kind() != Kind::Double && b.kind() != Kind::Double) {
            const std::int64_t x = *a.integer();
            const std::int64_t y = *b.integer();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const double x = *a.number();
        const double y = *b.number();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case 2: {
        const auto& x = *a.string();
        const auto& y = *b.string();
        return compareBytes(x.data(), x.size(), y.data(), y.size());
    }
    case 3: {
        const auto& x = *a.data();
        const auto& y = *b.data();
        return compareBytes(x.data(), x.size(), y.data(), y.size());
    }
    default:
        return 0;
    }
}

bool operator==(const Value& a, const Value& b) {
    // compare() alone would not do: it returns 0 for Integer 1 and Double 1.0, which are unequal
    // here.
    if (a.kind() != b.kind()) return false;
    if (a.kind() == Value::Kind::Object) return false;
    return Value::compare(a, b) == 0;
}

}  // namespace platform::store
