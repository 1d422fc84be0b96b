#pragma once

#include "foundation/uikit/QVPreferredFontType.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/text/Font.h"

#include <optional>
#include <string>
#include <vector>

namespace orvanta {

// The fonts of the library's texts and their measures.
class FontAdditions {
public:
    FontAdditions() = delete;

    // The host's custom font for the kind of text (read from the settings at each call) at the
    // text style's current Dynamic Type size; the system font of the style when none is set
    // or no installed font has that name.
    static platform::ui::Font qvPreferredFont(platform::ui::TextStyle textStyle, QVPreferredFontType preferredFontType);
    // The font's face with all the traits (platform::ui::FontTrait values) at its size; none
    // when its family has no such face.
    static std::optional<platform::ui::Font> withTraits(const platform::ui::Font& font,
                                                        const std::vector<unsigned>& traits);
    // The size the text takes in this font within the width (height unbounded), not rounded.
    static platform::ui::Size sizeOfString(const platform::ui::Font& font, const std::string& string,
                                           double constrainedToWidth);
};

}  // namespace orvanta
