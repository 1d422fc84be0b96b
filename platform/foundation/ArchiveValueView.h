#pragma once

#include "platform/foundation/ArchiveValue.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string_view>

namespace platform::foundation {

class KeyedArchiveIndex;

// One value of a read archive where it lies, without copying it: reading a field through a view
// costs a look at the index, and a text or data run is handed out as a view of the bytes.
class ArchiveValueView {
public:
    using Kind = ArchiveValue::Kind;

    ArchiveValueView(const KeyedArchiveIndex& index, std::uint32_t node) : index_(&index), node_(node) {}

    Kind kind() const;
    bool isNull() const { return kind() == Kind::Null; }

    // Each gives a value only for its own kind.
    std::optional<bool> asBool() const;
    std::optional<std::int64_t> asInteger() const;
    std::optional<double> asDouble() const;
    std::optional<double> asDate() const;
    std::optional<std::string_view> asString() const;
    std::optional<std::span<const std::uint8_t>> asData() const;

    // Object: the class tag; empty for other kinds.
    std::string_view classTag() const;
    // The key this value is stored under in its dictionary or object; empty elsewhere.
    std::string_view key() const;
    // Elements of an array, fields of a dictionary or object; 0 for other kinds.
    std::size_t size() const;
    // The field under key of a dictionary or object.
    std::optional<ArchiveValueView> find(std::string_view key) const;
    // A copy as a plain value.
    ArchiveValue value() const;
    // The same copy, kept by the index until it goes.
    const ArchiveValue& keptValue() const;

    // Array elements, or the fields of a dictionary or object in key order (each with its key()).
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ArchiveValueView;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = ArchiveValueView;

        Iterator(const KeyedArchiveIndex& index, std::uint32_t node) : index_(&index), node_(node) {}
        ArchiveValueView operator*() const { return ArchiveValueView(*index_, node_); }
        Iterator& operator++();
        Iterator operator++(int) {
            auto before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const { return node_ == other.node_; }

    private:
        const KeyedArchiveIndex* index_;
        std::uint32_t node_;
    };
    struct Elements {
        Iterator first;
        Iterator last;
        Iterator begin() const { return first; }
        Iterator end() const { return last; }
    };
    Elements elements() const;

private:
    const KeyedArchiveIndex* index_;
    std::uint32_t node_;
};

}  // namespace platform::foundation
