/*
 * Wraps one colour value so that an archive can hold it as an object with its own class tag.
 */
#pragma once

#include "platform/foundation/KeyedArchiverCoding.h"
#include "platform/ui/Color.h"

#include <memory>
#include <string>

namespace platform::foundation {
class KeyedArchiverDecoder;
}

namespace orvanta {

// A style's colour as an archived object of its own.
class StructuredContentColor final : public platform::foundation::KeyedArchiverCoding {
public:
    static constexpr const char* CLASS_TAG = "StructuredContentColor";

    explicit StructuredContentColor(platform::ui::Color color) : color(color) {}

    // A missing or non-numeric component does not make this null: red, green and blue fall back to
    // 0, so an empty archive gives opaque black.
    static std::shared_ptr<StructuredContentColor> decode(platform::foundation::KeyedArchiverDecoder& coder);
    std::string archiveClassTag() const override { return CLASS_TAG; }
    void encode(platform::foundation::KeyedArchiverEncoder& coder) const override;

    platform::ui::Color color;
};

}  // namespace orvanta
