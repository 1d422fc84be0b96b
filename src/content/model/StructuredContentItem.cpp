/*
 * Implements what the elements of a card share: a fresh UUID on construction, the base part of
 * archiving, a walk over the subtree and the accessibility label. A subclass runs the base
 * decodeFields or encode first and then handles its own keys. The walk descends only into layouts,
 * through their itemsArray.
 */
#include "content/model/StructuredContentItem.h"

#include "content/archive/StructuredContentCoding.h"
#include "content/model/StructuredContentClick.h"
#include "content/model/StructuredContentLayoutItem.h"
#include "content/model/StructuredContentStyle.h"
#include "foundation/localization/LanguagesManager.h"
#include "foundation/logging/LogsManager.h"
#include "platform/foundation/KeyedArchiverEncoder.h"
#include "platform/foundation/UUID.h"

#include <utility>
#include <vector>

namespace orvanta {

StructuredContentItem::StructuredContentItem(StructuredContentItemType type, std::optional<std::string> tooltip,
                                             std::optional<bool> rtl, std::shared_ptr<StructuredContentClick> click,
                                             std::shared_ptr<StructuredContentStyle> style)
    : ID(platform::foundation::UUID().uuidString()),
      type(rawValue(type)),
      tooltip(std::move(tooltip)),
      rtl(rtl),
      click(std::move(click)),
      style(std::move(style)) {}

StructuredContentItem::~StructuredContentItem() = default;

std::shared_ptr<StructuredContentItem> StructuredContentItem::decode(platform::foundation::KeyedArchiverDecoder& coder) {
    auto item = std::make_shared<StructuredContentItem>(Decoding{});
    item->decodeFields(coder);
    return item;
}

// ID and type are required, and the rest may be missing. It fills an object made with the Decoding
// tag, whose ID and type are empty until this has run.
void StructuredContentItem::decodeFields(platform::foundation::KeyedArchiverDecoder& coder) {
    using C = StructuredContentCoding;
    ID = C::requiredString(coder, Keys::id, "StructuredContentItem with no ID");
    type = C::requiredString(coder, Keys::type, "StructuredContentItem with no type");
    tooltip = C::optionalString(coder, Keys::tooltip);
    rtl = C::optionalBool(coder, Keys::rtl);
    click = C::object<StructuredContentClick>(coder, Keys::click, StructuredContentClick::CLASS_TAG);
    style = C::object<StructuredContentStyle>(coder, Keys::style, StructuredContentStyle::CLASS_TAG);
}

void StructuredContentItem::encode(platform::foundation::KeyedArchiverEncoder& coder) const {
    coder.encodeString(Keys::id, ID);
    coder.encodeString(Keys::type, type);
    if (tooltip) coder.encodeString(Keys::tooltip, *tooltip);
    if (rtl) coder.encodeBool(Keys::rtl, *rtl);
    // Click and style are passed on without a null test, unlike the optionals above, so
    // encodeObject receives a null pointer when an element has none.
    coder.encodeObject(Keys::click, click);
    coder.encodeObject(Keys::style, style);
}

// An outer layout holding a text, an inner layout with one image, and a button is visited as
// outer, text, inner, image, button. The element must already be owned by a shared_ptr, or
// shared_from_this throws std::bad_weak_ptr.
void StructuredContentItem::iterateThrough(const IterationStep& iterationStep) {
    // An explicit stack: a tree made in code may nest deeper than the call stack allows.
    struct Pending {
        // Not an owning pointer: the step must not release a layout, or clear its itemsArray,
        // while its children are still being walked.
        const StructuredContentLayoutItem* layout;
        std::size_t next;
    };
    std::vector<Pending> stack;
    auto visit = [&](const std::shared_ptr<StructuredContentItem>& item) {
        // Runs before the items are read, so children that the step adds to this layout are walked
        // too.
        iterationStep(item);
        const auto* layout = dynamic_cast<const StructuredContentLayoutItem*>(item.get());
        if (layout == nullptr) return;
        if (!layout->itemsArray) {
            QVLOG_WARNING("Structure content cell has no strcture content item");
            return;
        }
        stack.push_back({layout, 0});
    };
    visit(shared_from_this());
    while (!stack.empty()) {
        auto& top = stack.back();
        if (top.next >= top.layout->itemsArray->size()) {
            stack.pop_back();
            continue;
        }
        // Advancing next and copying the child must come before visit, which can push onto the
        // stack and leave top dangling when the vector reallocates. Null children are skipped
        // without a callback.
        const auto child = (*top.layout->itemsArray)[top.next++];
        if (child) visit(child);
    }
}

// With the tooltip "Harbour", a map gives its localized name, " - " and "Harbour", while an image
// gives just "Harbour". A tooltip that is present but empty still counts, so the type is not used
// then.
std::string StructuredContentItem::structuredContentAccessibilityLabel() const {
    if (!tooltip) return type;
    if (type == rawValue(StructuredContentItemType::map)) {
        return LanguagesManager::localizedStringForKey(QVLanguagesKeys::structuredContentAccessibilityMap) + " - " +
               *tooltip;
    }
    return *tooltip;
}

}  // namespace orvanta
