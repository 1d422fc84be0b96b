#pragma once

#include "platform/foundation/KeyedArchiverCoding.h"

#include <memory>
#include <string>

namespace platform::foundation {
class KeyedArchiverDecoder;
class KeyedArchiverRegistry;
}  // namespace platform::foundation

namespace orvanta {

class StructuredContentItem;

// The root of one card, stored with its message as a keyed archive.
class StructuredContentItemContainer final : public platform::foundation::KeyedArchiverCoding {
public:
    static constexpr const char* CLASS_TAG = "StructuredContentItemContainer";
    struct Keys {
        static constexpr const char* id = "id";
        static constexpr const char* item = "item";
    };

    explicit StructuredContentItemContainer(std::shared_ptr<StructuredContentItem> structuredContentItem);
    ~StructuredContentItemContainer() override;

    static std::shared_ptr<StructuredContentItemContainer> decode(platform::foundation::KeyedArchiverDecoder& coder);
    std::string archiveClassTag() const override { return CLASS_TAG; }
    void encode(platform::foundation::KeyedArchiverEncoder& coder) const override;

    // Lets archives name every class of a card (the shared registry unless another is given).
    static void registerArchiveClasses(platform::foundation::KeyedArchiverRegistry* registry = nullptr);

    std::string ID;
    std::shared_ptr<StructuredContentItem> item;

private:
    struct Decoding {
        explicit Decoding() = default;
    };

public:
    explicit StructuredContentItemContainer(Decoding) {}
};

}  // namespace orvanta
