/*
 * Builds a click and moves it to and from a keyed archive. A new click makes its own UUID, while a
 * decoded one takes back the stored ID, so its identity survives a round trip. Metadata and
 * actions are optional, and an absent one writes no key.
 */
#include "content/model/StructuredContentClick.h"

#include "content/archive/StructuredContentCoding.h"
#include "content/model/StructuredContentAction.h"
#include "foundation/logging/LogsManager.h"
#include "platform/foundation/KeyedArchiverEncoder.h"
#include "platform/foundation/UUID.h"

#include <nlohmann/json.hpp>

namespace orvanta {

StructuredContentClick::StructuredContentClick(std::optional<std::vector<nlohmann::json>> metadata,
                                               std::optional<std::vector<std::shared_ptr<StructuredContentAction>>> actions)
    : ID(platform::foundation::UUID().uuidString()), metadata(std::move(metadata)), actions(std::move(actions)) {}

// Leaves the ID empty, so decode must fill it before handing the click out.
StructuredContentClick::StructuredContentClick(Decoding) {}

// Defined here because destroying the metadata needs the complete json type, which the header only
// forward-declares.
StructuredContentClick::~StructuredContentClick() = default;

std::shared_ptr<StructuredContentClick> StructuredContentClick::decode(platform::foundation::KeyedArchiverDecoder& coder) {
    using C = StructuredContentCoding;
    auto click = std::make_shared<StructuredContentClick>(Decoding{});
    click->ID = C::requiredString(coder, Keys::id, "StructuredContentClick with no ID");
    click->metadata = C::dictionaries(coder.decodeView(Keys::metadata));
    click->actions = C::objects<StructuredContentAction>(coder, Keys::actions, C::actionTags());
    return click;
}

void StructuredContentClick::encode(platform::foundation::KeyedArchiverEncoder& coder) const {
    coder.encodeString(Keys::id, ID);
    if (metadata) {
        auto value = StructuredContentCoding::archiveValue(*metadata);
        // Metadata that cannot be kept is dropped rather than costing the whole card its store.
        if (value) {
            coder.encodeValue(Keys::metadata, std::move(*value));
        } else {
            QVLOG_DEBUG("StructuredContentClick metadata could not be archived: " + ID);
        }
    }
    // Tests for presence, not for content: an empty list still goes to the encoder.
    if (actions) coder.encodeObjects(Keys::actions, *actions);
}

}  // namespace orvanta
