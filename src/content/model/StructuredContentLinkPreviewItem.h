/*
 * Declares the element that carries an address to preview and the title to show with it.
 */
#pragma once

#include "content/model/StructuredContentItem.h"

#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// A link preview: an address and its title.
class StructuredContentLinkPreviewItem final : public StructuredContentItem {
public:
    static constexpr const char* CLASS_TAG = "StructuredContentLinkPreviewItem";
    struct Keys {
        static constexpr const char* url = "url";
        // The button element uses the same key text, which does not clash because each object
        // belongs to one class and writes its own title.
        static constexpr const char* title = "title";
    };

    StructuredContentLinkPreviewItem(std::string url, std::optional<std::string> title,
                                     std::optional<std::string> toolTip, std::optional<bool> rtl);

    static std::shared_ptr<StructuredContentLinkPreviewItem> decode(platform::foundation::KeyedArchiverDecoder& coder);
    std::string archiveClassTag() const override { return CLASS_TAG; }
    void encode(platform::foundation::KeyedArchiverEncoder& coder) const override;

    // Separate from any click: pressing behaviour lives in the base click field, which the
    // constructor leaves null.
    std::string url;
    std::optional<std::string> title;

    explicit StructuredContentLinkPreviewItem(Decoding decoding) : StructuredContentItem(decoding) {}
};

}  // namespace orvanta
