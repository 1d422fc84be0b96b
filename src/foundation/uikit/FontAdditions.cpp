/*
 * Chooses fonts for the library's texts, combines font traits and measures strings. The custom
 * font name comes from CoreSettings, and the system font of the style is the fallback.
 */
#include "foundation/uikit/FontAdditions.h"

#include "foundation/settings/CoreSettings.h"
#include "platform/ui/text/TextMetrics.h"

#include <limits>

namespace orvanta {

using platform::ui::Font;

Font FontAdditions::qvPreferredFont(platform::ui::TextStyle textStyle, QVPreferredFontType preferredFontType) {
    const std::optional<std::string> name = preferredFontType == QVPreferredFontType::conversationFeed
                                                ? CoreSettings::shared().customFontNameConversationFeed
                                                : CoreSettings::shared().customFontNameNonConversationFeed;
    if (!name) return Font::preferredFont(textStyle);
    // A font looked up by name needs a size in points, so the style's size for the current content
    // size category is worked out first.
    const double size = Font::preferredPointSize(textStyle, Font::contentSizeCategory());
    if (auto custom = Font::named(*name, size)) return *custom;
    return Font::preferredFont(textStyle);
}

std::optional<Font> FontAdditions::withTraits(const Font& font, const std::vector<unsigned>& traits) {
    unsigned combined = 0;
    // Traits are bit flags: 1 and 2 combine to 3, a repeated trait changes nothing, and an empty
    // list gives 0.
    for (const unsigned trait : traits) combined |= trait;
    return font.withTraits(combined);
}

platform::ui::Size FontAdditions::sizeOfString(const Font& font, const std::string& string,
                                               double constrainedToWidth) {
    return platform::ui::TextMetrics::boundingSize(string, font,
                                                   {constrainedToWidth, std::numeric_limits<double>::max()});
}

}  // namespace orvanta
