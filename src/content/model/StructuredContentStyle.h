/*
 * Declares the archivable text style, in which each property may be unset independently of the
 * others. A style comes either from typed values, through the public constructor, or from an
 * archive, through decode, which starts with an empty style and fills its fields.
 */
#pragma once

#include "foundation/constants/StructuredContentTypes.h"
#include "platform/foundation/KeyedArchiverCoding.h"
#include "platform/ui/Color.h"

#include <memory>
#include <optional>
#include <string>

namespace platform::foundation {
class KeyedArchiverDecoder;
}

namespace orvanta {

// Text style of an element.
class StructuredContentStyle final : public platform::foundation::KeyedArchiverCoding {
public:
    static constexpr const char* CLASS_TAG = "StructuredContentStyle";
    struct Keys {
        static constexpr const char* bold = "bold";
        static constexpr const char* italic = "italic";
        static constexpr const char* color = "color";
        static constexpr const char* backgroundColor = "backgroundColor";
        static constexpr const char* size = "size";
    };

    StructuredContentStyle(std::optional<bool> bold, std::optional<bool> italic,
                           std::optional<platform::ui::Color> color, std::optional<platform::ui::Color> backgroundColor,
                           std::optional<StructuredContentStyleSize> size);

    static std::shared_ptr<StructuredContentStyle> decode(platform::foundation::KeyedArchiverDecoder& coder);
    std::string archiveClassTag() const override { return CLASS_TAG; }
    void encode(platform::foundation::KeyedArchiverEncoder& coder) const override;

    // Three states: true, false and unset. Test for presence before reading the value.
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<platform::ui::Color> color;
    std::optional<platform::ui::Color> backgroundColor;
    // The size's raw text.
    std::optional<std::string> size;

private:
    // A key for the constructor below, which must be public for make_shared. Code outside the
    // class cannot name this type, and the explicit constructor keeps a bare {} from standing in
    // for it.
    struct Decoding {
        explicit Decoding() = default;
    };

public:
    explicit StructuredContentStyle(Decoding) {}
};

}  // namespace orvanta
