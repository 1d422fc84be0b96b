#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::foundation {

// One value of a keyed archive: a fixed, allow-listed set of kinds. Dictionaries and objects
// keep their keys sorted and unique; an object also carries the class tag it was encoded under.
class ArchiveValue {
public:
    using Bytes = std::vector<std::uint8_t>;

    // The wire byte of each kind; a byte outside this list is refused when reading.
    enum class Kind : std::uint8_t {
        Null = 0,
        Bool = 1,
        Integer = 2,
        Double = 3,
        String = 4,
        Data = 5,
        Date = 6,  // seconds since 1970
        Array = 7,
        Dictionary = 8,
        Object = 9,
    };

    ArchiveValue() = default;  // Null

    static ArchiveValue boolean(bool value);
    static ArchiveValue integer(std::int64_t value);
    static ArchiveValue real(double value);
    static ArchiveValue string(std::string value);
    static ArchiveValue data(Bytes value);
    static ArchiveValue date(double secondsSince1970);
    static ArchiveValue array(std::vector<ArchiveValue> elements = {});
    static ArchiveValue dictionary();
    static ArchiveValue object(std::string classTag);

    Kind kind() const { return kind_; }
    bool isNull() const { return kind_ == Kind::Null; }

    // Each gives a value only for its own kind.
    std::optional<bool> asBool() const;
    std::optional<std::int64_t> asInteger() const;
    std::optional<double> asDouble() const;
    std::optional<double> asDate() const;
    const std::string* asString() const;
    const Bytes* asData() const;

    // Object: the class tag; empty for other kinds.
    const std::string& classTag() const;

    // Array elements, or the values of a dictionary or object in key order.
    const std::vector<ArchiveValue>& elements() const { return elements_; }
    // Keys of a dictionary or object, sorted, parallel to elements().
    const std::vector<std::string>& keys() const { return keys_; }
    std::size_t size() const { return elements_.size(); }

    void append(ArchiveValue element);                // arrays
    // Dictionaries and objects; replaces. Keys given in ascending order are appended directly.
    void set(std::string key, ArchiveValue value);
    // Room for this many elements (or fields) without growing.
    void reserve(std::size_t count);
    const ArchiveValue* find(std::string_view key) const;

    bool operator==(const ArchiveValue& other) const;

private:
    Kind kind_ = Kind::Null;
    std::variant<std::monostate, bool, std::int64_t, double> scalar_;
    std::string text_;  // string contents, or the class tag of an object
    Bytes bytes_;
    std::vector<std::string> keys_;
    std::vector<ArchiveValue> elements_;
};

}  // namespace platform::foundation
