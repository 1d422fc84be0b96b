/*
 * Declares the archivable text element: the shared item fields plus a text, with an optional style
 * handed to the base class.
 */
#pragma once

#include "content/model/StructuredContentItem.h"

#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// A text.
class StructuredContentTextItem final : public StructuredContentItem {
public:
    static constexpr const char* CLASS_TAG = "StructuredContentTextItem";
    struct Keys {
        static constexpr const char* text = "text";
    };

    StructuredContentTextItem(std::string text, std::optional<std::string> toolTip, std::optional<bool> rtl,
                              std::shared_ptr<StructuredContentStyle> style);

    static std::shared_ptr<StructuredContentTextItem> decode(platform::foundation::KeyedArchiverDecoder& coder);
    std::string archiveClassTag() const override { return CLASS_TAG; }
    void encode(platform::foundation::KeyedArchiverEncoder& coder) const override;

    // Set by the public constructor but possibly unset after decode, so check it before
    // dereferencing. An empty string counts as a present text.
    std::optional<std::string> text;

    explicit StructuredContentTextItem(Decoding decoding) : StructuredContentItem(decoding) {}
};

}  // namespace orvanta
