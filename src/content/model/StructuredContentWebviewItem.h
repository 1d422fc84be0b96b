/*
 * Declares the archivable web page element, made from an address with an optional tooltip and text
 * direction flag, or restored by decode.
 */
#pragma once

#include "content/model/StructuredContentItem.h"

#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// A web page by its address.
class StructuredContentWebviewItem final : public StructuredContentItem {
public:
    static constexpr const char* CLASS_TAG = "StructuredContentWebviewItem";
    struct Keys {
        static constexpr const char* url = "url";
    };

    StructuredContentWebviewItem(std::string url, std::optional<std::string> toolTip, std::optional<bool> rtl);

    static std::shared_ptr<StructuredContentWebviewItem> decode(platform::foundation::KeyedArchiverDecoder& coder);
    std::string archiveClassTag() const override { return CLASS_TAG; }
    void encode(platform::foundation::KeyedArchiverEncoder& coder) const override;

    std::string url;

    // Leaves url empty; decode fills it right after construction, so an item made this way is
    // incomplete until then.
    explicit StructuredContentWebviewItem(Decoding decoding) : StructuredContentItem(decoding) {}
};

}  // namespace orvanta
