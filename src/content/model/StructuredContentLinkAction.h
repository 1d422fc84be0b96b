/*
 * Declares the action that holds an address and, optionally, a second one as a deep link.
 */
#pragma once

#include "content/model/StructuredContentAction.h"

#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// Opens an address.
class StructuredContentLinkAction final : public StructuredContentAction {
public:
    static constexpr const char* CLASS_TAG = "StructuredContentLinkAction";
    // These strings are the names stored in archives, so changing one would keep decode from
    // finding values written under the old name.
    struct Keys {
        static constexpr const char* uri = "uri";
        static constexpr const char* deepLinkUri = "deepLinkUri";
    };

    StructuredContentLinkAction(std::string uri, std::optional<std::string> deepLinkUri);

    static std::shared_ptr<StructuredContentLinkAction> decode(platform::foundation::KeyedArchiverDecoder& coder);
    std::string archiveClassTag() const override { return CLASS_TAG; }
    void encode(platform::foundation::KeyedArchiverEncoder& coder) const override;

    std::string uri;
    std::optional<std::string> deepLinkUri;

    explicit StructuredContentLinkAction(Decoding decoding) : StructuredContentAction(decoding) {}
};

}  // namespace orvanta
