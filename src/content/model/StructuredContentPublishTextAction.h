/*
 * Declares the archivable action that holds one text to publish, built either from that text or by
 * decode from an archive.
 */
#pragma once

#include "content/model/StructuredContentAction.h"

#include <memory>
#include <optional>
#include <string>

namespace orvanta {

// Sends a text as the consumer's message.
class StructuredContentPublishTextAction final : public StructuredContentAction {
public:
    static constexpr const char* CLASS_TAG = "StructuredContentPublishTextAction";
    struct Keys {
        // Shared by encode and decode; with a changed literal, decode would no longer look under
        // the key of archives already written.
        static constexpr const char* text = "text";
    };

    explicit StructuredContentPublishTextAction(std::string text);

    static std::shared_ptr<StructuredContentPublishTextAction> decode(platform::foundation::KeyedArchiverDecoder& coder);
    std::string archiveClassTag() const override { return CLASS_TAG; }
    void encode(platform::foundation::KeyedArchiverEncoder& coder) const override;

    std::string text;

    explicit StructuredContentPublishTextAction(Decoding decoding) : StructuredContentAction(decoding) {}
};

}  // namespace orvanta
