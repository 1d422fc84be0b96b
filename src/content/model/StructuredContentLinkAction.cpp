/*
 * Builds a link action and archives its address, with an optional deep link, after the base
 * action's fields.
 */
#include "content/model/StructuredContentLinkAction.h"

#include "content/archive/StructuredContentCoding.h"
#include "platform/foundation/KeyedArchiverEncoder.h"

namespace orvanta {

StructuredContentLinkAction::StructuredContentLinkAction(std::string uri, std::optional<std::string> deepLinkUri)
    : StructuredContentAction(StructuredContentActionType::link), uri(std::move(uri)), deepLinkUri(std::move(deepLinkUri)) {}

// Starts from an empty object and fills the base fields first, then its own. The uri is required,
// while a missing deepLinkUri leaves the optional unset.
std::shared_ptr<StructuredContentLinkAction> StructuredContentLinkAction::decode(platform::foundation::KeyedArchiverDecoder& coder) {
    using C = StructuredContentCoding;
    auto item = std::make_shared<StructuredContentLinkAction>(Decoding{});
    item->decodeFields(coder);
    item->uri = C::requiredString(coder, Keys::uri, "StructuredContentLinkAction with no uri");
    item->deepLinkUri = C::optionalString(coder, Keys::deepLinkUri);
    return item;
}

void StructuredContentLinkAction::encode(platform::foundation::KeyedArchiverEncoder& coder) const {
    StructuredContentAction::encode(coder);
    coder.encodeString(Keys::uri, uri);
    // Skipping the key when there is no deep link keeps absent distinct from an empty string.
    if (deepLinkUri) coder.encodeString(Keys::deepLinkUri, *deepLinkUri);
}

}  // namespace orvanta
