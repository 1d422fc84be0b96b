#pragma once

#include "platform/foundation/ArchiveValue.h"
#include "platform/foundation/KeyedArchiverDecoder.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta {

// Lenient reading of a card's archive: a value of another kind or class than a field expects
// leaves the field empty instead of failing the archive, and only the card's own classes are
// ever made.
class StructuredContentCoding {
public:
    using Decoder = platform::foundation::KeyedArchiverDecoder;
    using ArchiveValue = platform::foundation::ArchiveValue;
    using ArchiveValueView = platform::foundation::ArchiveValueView;

    StructuredContentCoding() = delete;

    static std::optional<std::string> optionalString(const Decoder& coder, std::string_view key);
    // "" with an ERROR line (missingText) when the key holds no text.
    static std::string requiredString(const Decoder& coder, std::string_view key, const char* missingText);
    static std::optional<bool> optionalBool(const Decoder& coder, std::string_view key);
    // 0 when missing or not a number.
    static double doubleValue(const Decoder& coder, std::string_view key);

    static std::span<const std::string_view> elementTags();
    static std::span<const std::string_view> actionTags();
    static bool isObjectOf(const ArchiveValueView& value, std::span<const std::string_view> tags);

    template <typename T>
    static std::shared_ptr<T> object(Decoder& coder, std::string_view key, std::span<const std::string_view> tags) {
        const auto value = coder.decodeView(key);
        if (!value || !isObjectOf(*value, tags)) return nullptr;
        return coder.decodeObject<T>(key);
    }

    template <typename T>
    static std::shared_ptr<T> object(Decoder& coder, std::string_view key, std::string_view tag) {
        return object<T>(coder, key, std::span<const std::string_view>(&tag, 1));
    }

    // The whole list, or none when any member is not one of tags.
    template <typename T>
    static std::optional<std::vector<std::shared_ptr<T>>> objects(Decoder& coder, std::string_view key,
                                                                  std::span<const std::string_view> tags) {
        const auto value = coder.decodeView(key);
        if (!value || value->kind() != ArchiveValue::Kind::Array) return std::nullopt;
        for (const auto element : value->elements())
            if (!isObjectOf(element, tags)) return std::nullopt;
        return coder.decodeObjects<T>(key);
    }

    // JSON dictionaries as plain archive values and back; none when a value has a kind JSON
    // does not have, or nests deeper than the archive allows.
    static std::optional<ArchiveValue> archiveValue(const std::vector<nlohmann::json>& dictionaries);
    static std::optional<std::vector<nlohmann::json>> dictionaries(const std::optional<ArchiveValueView>& value);
};

}  // namespace orvanta
