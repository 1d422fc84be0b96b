/*
 * Wraps the top element of a card in an object with its own ID, and pairs the card's classes with
 * their archive tags. Encoding writes the ID and hands the element over as a nested object, and
 * decoding reads the two back. Registration is a separate step, to be done before reading an
 * archive that names these classes.
 */
#include "content/model/StructuredContentItemContainer.h"

#include "content/archive/StructuredContentCoding.h"
#include "content/archive/StructuredContentColor.h"
#include "content/archive/StructuredContentImage.h"
#include "content/model/StructuredContentButtonItem.h"
#include "content/model/StructuredContentClick.h"
#include "content/model/StructuredContentImageItem.h"
#include "content/model/StructuredContentLayoutItem.h"
#include "content/model/StructuredContentLinkAction.h"
#include "content/model/StructuredContentLinkPreviewItem.h"
#include "content/model/StructuredContentMapItem.h"
#include "content/model/StructuredContentNavigateAction.h"
#include "content/model/StructuredContentPublishTextAction.h"
#include "content/model/StructuredContentStyle.h"
#include "content/model/StructuredContentTextItem.h"
#include "content/model/StructuredContentWebviewItem.h"
#include "platform/foundation/KeyedArchiverEncoder.h"
#include "platform/foundation/KeyedArchiverRegistry.h"
#include "platform/foundation/UUID.h"

namespace orvanta {

// Shares ownership of the element and makes a new ID, separate from the element's own. A null
// element is accepted here.
StructuredContentItemContainer::StructuredContentItemContainer(std::shared_ptr<StructuredContentItem> structuredContentItem)
    : ID(platform::foundation::UUID().uuidString()), item(std::move(structuredContentItem)) {}

StructuredContentItemContainer::~StructuredContentItemContainer() = default;

std::shared_ptr<StructuredContentItemContainer> StructuredContentItemContainer::decode(
    platform::foundation::KeyedArchiverDecoder& coder) {
    using C = StructuredContentCoding;
    auto container = std::make_shared<StructuredContentItemContainer>(Decoding{});
    container->ID = C::requiredString(coder, Keys::id, "StructuredContentItemContainer with no ID");
    // The ID is read as required but the item is not, so code that uses a decoded container should
    // test item for null.
    container->item = C::object<StructuredContentItem>(coder, Keys::item, C::elementTags());
    return container;
}

void StructuredContentItemContainer::encode(platform::foundation::KeyedArchiverEncoder& coder) const {
    coder.encodeString(Keys::id, ID);
    coder.encodeObject(Keys::item, item);
}

// A new element or action class needs its own line here. The long include list serves this method,
// because a CLASS_TAG can be read only from a complete type.
void StructuredContentItemContainer::registerArchiveClasses(platform::foundation::KeyedArchiverRegistry* registry) {
    // Null selects the shared registry, where the entries are seen by everyone who uses it;
    // passing a registry keeps them apart from it.
    auto& target = registry != nullptr ? *registry : platform::foundation::KeyedArchiverRegistry::shared();
    target.registerClass<StructuredContentItemContainer>(CLASS_TAG);
    // The base class is registered as well, since it is concrete and an object of exactly that
    // class archives under its own tag.
    target.registerClass<StructuredContentItem>(StructuredContentItem::CLASS_TAG);
    target.registerClass<StructuredContentTextItem>(StructuredContentTextItem::CLASS_TAG);
    target.registerClass<StructuredContentButtonItem>(StructuredContentButtonItem::CLASS_TAG);
    target.registerClass<StructuredContentImageItem>(StructuredContentImageItem::CLASS_TAG);
    target.registerClass<StructuredContentMapItem>(StructuredContentMapItem::CLASS_TAG);
    target.registerClass<StructuredContentLinkPreviewItem>(StructuredContentLinkPreviewItem::CLASS_TAG);
    target.registerClass<StructuredContentWebviewItem>(StructuredContentWebviewItem::CLASS_TAG);
    target.registerClass<StructuredContentLayoutItem>(StructuredContentLayoutItem::CLASS_TAG);
    target.registerClass<StructuredContentClick>(StructuredContentClick::CLASS_TAG);
    // Actions are reached through a click's list rather than as children of a layout, but the
    // archive still has to name their classes.
    target.registerClass<StructuredContentAction>(StructuredContentAction::CLASS_TAG);
    target.registerClass<StructuredContentLinkAction>(StructuredContentLinkAction::CLASS_TAG);
    target.registerClass<StructuredContentNavigateAction>(StructuredContentNavigateAction::CLASS_TAG);
    target.registerClass<StructuredContentPublishTextAction>(StructuredContentPublishTextAction::CLASS_TAG);
    target.registerClass<StructuredContentStyle>(StructuredContentStyle::CLASS_TAG);
    target.registerClass<StructuredContentColor>(StructuredContentColor::CLASS_TAG);
    // A map wraps its snapshot in this class when it is encoded, so the tag is needed even though
    // no element of the card is a StructuredContentImage.
    target.registerClass<StructuredContentImage>(StructuredContentImage::CLASS_TAG);
}

}  // namespace orvanta
