/*
 * Creates an action with a fresh UUID or restores one from an archive. Restoring makes a blank
 * object and then fills it through decodeFields, which subclasses can call for the fields they
 * share.
 */
#include "content/model/StructuredContentAction.h"

#include "content/archive/StructuredContentCoding.h"
#include "platform/foundation/KeyedArchiverEncoder.h"
#include "platform/foundation/UUID.h"

namespace orvanta {

StructuredContentAction::StructuredContentAction(StructuredContentActionType type)
    : ID(platform::foundation::UUID().uuidString()), type(rawValue(type)) {}

std::shared_ptr<StructuredContentAction> StructuredContentAction::decode(platform::foundation::KeyedArchiverDecoder& coder) {
    auto action = std::make_shared<StructuredContentAction>(Decoding{});
    action->decodeFields(coder);
    return action;
}

void StructuredContentAction::decodeFields(platform::foundation::KeyedArchiverDecoder& coder) {
    using C = StructuredContentCoding;
    // Missing text does not stop the decoding: the field becomes an empty string, an ERROR line is
    // logged, and the action is still returned.
    ID = C::requiredString(coder, Keys::id, "StructuredContentAction with no ID");
    type = C::requiredString(coder, Keys::type, "StructuredContentAction with no type");
}

void StructuredContentAction::encode(platform::foundation::KeyedArchiverEncoder& coder) const {
    coder.encodeString(Keys::id, ID);
    coder.encodeString(Keys::type, type);
}

}  // namespace orvanta
