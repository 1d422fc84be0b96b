#pragma once

#include "foundation/constants/StructuredContentTypes.h"
#include "platform/foundation/KeyedArchiverCoding.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::foundation {
class KeyedArchiverDecoder;
}

namespace orvanta {

class StructuredContentClick;
class StructuredContentStyle;

// One element of a card. Subclasses add the fields of their kind; readers tell them apart by
// class, and the type text only gives layouts their direction and marks images.
class StructuredContentItem : public platform::foundation::KeyedArchiverCoding,
                              public std::enable_shared_from_this<StructuredContentItem> {
public:
    static constexpr const char* CLASS_TAG = "StructuredContentItem";
    struct Keys {
        static constexpr const char* id = "id";
        static constexpr const char* type = "type";
        static constexpr const char* tooltip = "tooltip";
        static constexpr const char* rtl = "rtl";
        static constexpr const char* click = "click";
        static constexpr const char* style = "style";
    };

    using IterationStep = std::function<void(const std::shared_ptr<StructuredContentItem>&)>;

    StructuredContentItem(StructuredContentItemType type, std::optional<std::string> tooltip, std::optional<bool> rtl,
                          std::shared_ptr<StructuredContentClick> click, std::shared_ptr<StructuredContentStyle> style);
    ~StructuredContentItem() override;

    static std::shared_ptr<StructuredContentItem> decode(platform::foundation::KeyedArchiverDecoder& coder);
    std::string archiveClassTag() const override { return CLASS_TAG; }
    void encode(platform::foundation::KeyedArchiverEncoder& coder) const override;

    // Depth-first, pre-order over the subtree rooted here; a layout comes before its children.
    void iterateThrough(const IterationStep& iterationStep);
    // The tooltip, the map's localized name before it for maps, or the type without a tooltip.
    std::string structuredContentAccessibilityLabel() const;

    std::string ID;
    std::string type;
    std::optional<std::string> tooltip;
    std::optional<bool> rtl;
    std::shared_ptr<StructuredContentClick> click;
    std::shared_ptr<StructuredContentStyle> style;
    // Drawing state, never archived.
    bool requiresBorder = false;

protected:
    struct Decoding {
        explicit Decoding() = default;
    };
    // Reads the base fields; subclasses read theirs after it.
    void decodeFields(platform::foundation::KeyedArchiverDecoder& coder);

public:
    // Reachable from the decoders only.
    explicit StructuredContentItem(Decoding) {}
};

}  // namespace orvanta
