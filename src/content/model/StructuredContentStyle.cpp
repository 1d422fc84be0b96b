/*
 * Converts a text style between its in-memory form and a keyed archive, field by field. An unset
 * field stays out of the archive when encoding, and decoding turns a missing field back into an
 * unset one. Colors are plain values in memory but travel as wrapped archive objects.
 */
#include "content/model/StructuredContentStyle.h"

#include "content/archive/StructuredContentCoding.h"
#include "content/archive/StructuredContentColor.h"
#include "platform/foundation/KeyedArchiverEncoder.h"

namespace orvanta {

namespace {

// Unwraps a decoded color; a null pointer becomes an unset color, so decode can pass the lookup
// result straight in.
std::optional<platform::ui::Color> colorOf(const std::shared_ptr<StructuredContentColor>& archived) {
    if (!archived) return std::nullopt;
    return archived->color;
}

}  // namespace

StructuredContentStyle::StructuredContentStyle(std::optional<bool> bold, std::optional<bool> italic,
                                               std::optional<platform::ui::Color> color,
                                               std::optional<platform::ui::Color> backgroundColor,
                                               std::optional<StructuredContentStyleSize> size)
    : bold(bold), italic(italic), color(color), backgroundColor(backgroundColor) {
    // The parameter hides the member, hence this->. The enum is reduced to its raw text, the form
    // that is archived.
    if (size) this->size = std::string(rawValue(*size));
}

std::shared_ptr<StructuredContentStyle> StructuredContentStyle::decode(platform::foundation::KeyedArchiverDecoder& coder) {
    using C = StructuredContentCoding;
    auto style = std::make_shared<StructuredContentStyle>(Decoding{});
    style->bold = C::optionalBool(coder, Keys::bold);
    style->italic = C::optionalBool(coder, Keys::italic);
    style->color = colorOf(C::object<StructuredContentColor>(coder, Keys::color, StructuredContentColor::CLASS_TAG));
    style->backgroundColor =
        colorOf(C::object<StructuredContentColor>(coder, Keys::backgroundColor, StructuredContentColor::CLASS_TAG));
    // Taken as it stands, without matching it to StructuredContentStyleSize, so a size text with
    // no enum value survives a decode and encode.
    style->size = C::optionalString(coder, Keys::size);
    return style;
}

void StructuredContentStyle::encode(platform::foundation::KeyedArchiverEncoder& coder) const {
    // Tests presence, not value: an explicit false is written, and so stays distinct from an unset
    // bold.
    if (bold) coder.encodeBool(Keys::bold, *bold);
    if (italic) coder.encodeBool(Keys::italic, *italic);
    if (color) coder.encodeObject(Keys::color, std::make_shared<StructuredContentColor>(*color));
    if (backgroundColor) coder.encodeObject(Keys::backgroundColor, std::make_shared<StructuredContentColor>(*backgroundColor));
    if (size) coder.encodeString(Keys::size, *size);
}

}  // namespace orvanta
