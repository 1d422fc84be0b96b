#pragma once

#include <any>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvanta {

// An object that can be turned into a dictionary of its stored properties (remote log records,
// protocol-message descriptions, the secure-form accept event, query properties). C++ has no
// reflection, so each class lists its own stored properties, in declaration order; properties
// of its base classes are not part of the list.
class DictionarySerializable {
public:
    struct StoredProperty {
        std::string label;  // an empty label is skipped
        std::any value;
    };

    virtual ~DictionarySerializable() = default;

    virtual std::vector<StoredProperty> storedProperties() const = 0;

    // label -> value; an empty optional becomes nullptr (the null value of the library's
    // dictionaries), a present one its value. Values are not serialized further.
    std::map<std::string, std::any> serializeToDictionary() const;

    // A property for the list; an optional is unwrapped here, where its type is still known.
    template <typename T>
    static StoredProperty property(std::string label, const T& value) {
        return {std::move(label), std::any(value)};
    }
    template <typename T>
    static StoredProperty property(std::string label, const std::optional<T>& value) {
        return {std::move(label), value ? std::any(*value) : std::any(nullptr)};
    }
};

}  // namespace orvanta
