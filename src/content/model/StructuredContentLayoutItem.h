/*
 * Declares the element that gives a card its tree shape, since its children may be layouts
 * themselves.
 */
#pragma once

#include "content/model/StructuredContentItem.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvanta {

// An ordered list of child elements, stacked vertically or horizontally.
class StructuredContentLayoutItem final : public StructuredContentItem {
public:
    static constexpr const char* CLASS_TAG = "StructuredContentLayoutItem";
    struct Keys {
        static constexpr const char* itemsArray = "itemsArray";
    };

    StructuredContentLayoutItem(StructuredContentItemType type,
                                std::optional<std::vector<std::shared_ptr<StructuredContentItem>>> itemsArray);

    static std::shared_ptr<StructuredContentLayoutItem> decode(platform::foundation::KeyedArchiverDecoder& coder);
    std::string archiveClassTag() const override { return CLASS_TAG; }
    void encode(platform::foundation::KeyedArchiverEncoder& coder) const override;

    // When unset, iterateThrough logs a warning and goes no deeper; when empty, it just finds no
    // children. Entries may be null and are skipped there. Order matters, as the walk follows it.
    std::optional<std::vector<std::shared_ptr<StructuredContentItem>>> itemsArray;

    explicit StructuredContentLayoutItem(Decoding decoding) : StructuredContentItem(decoding) {}
};

}  // namespace orvanta
