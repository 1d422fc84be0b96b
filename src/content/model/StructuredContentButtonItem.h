/*
 * Declares the card element that adds an optional title to the base element's fields, with its own
 * archive tag.
 */
#pragma once

#include "content/model/StructuredContentItem.h"

#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// A button with a title.
class StructuredContentButtonItem final : public StructuredContentItem {
public:
    static constexpr const char* CLASS_TAG = "StructuredContentButtonItem";
    struct Keys {
        static constexpr const char* title = "title";
    };

    StructuredContentButtonItem(std::optional<std::string> title, std::optional<std::string> toolTip,
                                std::optional<bool> rtl, std::shared_ptr<StructuredContentClick> click);

    static std::shared_ptr<StructuredContentButtonItem> decode(platform::foundation::KeyedArchiverDecoder& coder);
    std::string archiveClassTag() const override { return CLASS_TAG; }
    void encode(platform::foundation::KeyedArchiverEncoder& coder) const override;

    // Absent and empty are different values here: no title leaves the optional unset.
    std::optional<std::string> title;

    // Public so that std::make_shared can call it, while the protected Decoding tag keeps outside
    // callers from naming it.
    explicit StructuredContentButtonItem(Decoding decoding) : StructuredContentItem(decoding) {}
};

}  // namespace orvanta
