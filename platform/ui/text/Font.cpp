/*
 * Chooses fonts and the cell widths of characters from fixed tables, a registry and ICU character
 * data. Preferred fonts take their size and weight from a table by style and content size
 * category, then pass through systemFont(). Fonts by name come from a registry that one mutex
 * guards and that also holds the current category. The system faces are not registered there, so
 * withTraits() names them itself and searches the registry only for other families. Cell metrics
 * are a separate setting shared by all fonts.
 */
#include "platform/ui/text/Font.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <mutex>

namespace platform::ui {

namespace {

struct StyleInfo {
    TextStyle style;
    const char* raw;
    std::array<double, 12> sizes;  // by ContentSizeCategory
    FontWeight weight;
};

// The sizes stand in the order of ContentSizeCategory, which indexes them directly: body at large
// is the fourth entry, 17. Rows are found by their style, but info() also refers to the body row
// by position.
const StyleInfo kStyles[] = {
    {TextStyle::largeTitle, "UICTFontTextStyleTitle0", {31, 32, 33, 34, 36, 38, 40, 44, 48, 52, 56, 60}, FontWeight::regular},
    {TextStyle::title1, "UICTFontTextStyleTitle1", {25, 26, 27, 28, 30, 32, 34, 38, 43, 48, 53, 58}, FontWeight::regular},
    {TextStyle::title2, "UICTFontTextStyleTitle2", {19, 20, 21, 22, 24, 26, 28, 34, 39, 44, 50, 56}, FontWeight::regular},
    {TextStyle::title3, "UICTFontTextStyleTitle3", {17, 18, 19, 20, 22, 24, 26, 31, 37, 43, 49, 55}, FontWeight::regular},
    {TextStyle::headline, "UICTFontTextStyleHeadline", {14, 15, 16, 17, 19, 21, 23, 28, 33, 40, 47, 53}, FontWeight::semibold},
    {TextStyle::subheadline, "UICTFontTextStyleSubhead", {12, 13, 14, 15, 17, 19, 21, 25, 30, 36, 42, 49}, FontWeight::regular},
    {TextStyle::body, "UICTFontTextStyleBody", {14, 15, 16, 17, 19, 21, 23, 28, 33, 40, 47, 53}, FontWeight::regular},
    {TextStyle::callout, "UICTFontTextStyleCallout", {13, 14, 15, 16, 18, 20, 22, 26, 32, 38, 44, 51}, FontWeight::regular},
    {TextStyle::footnote, "UICTFontTextStyleFootnote", {12, 12, 12, 13, 15, 17, 19, 23, 27, 33, 38, 44}, FontWeight::regular},
    {TextStyle::caption1, "UICTFontTextStyleCaption1", {11, 11, 11, 12, 14, 16, 18, 22, 26, 32, 37, 43}, FontWeight::regular},
    {TextStyle::caption2, "UICTFontTextStyleCaption2", {11, 11, 11, 11, 13, 15, 17, 20, 24, 29, 34, 41}, FontWeight::regular},
};

// Must keep the order and count of ContentSizeCategory, since the names are converted both ways by
// casting between position and enum value.
const char* const kCategoryRaw[] = {
    "UICTContentSizeCategoryXS", "UICTContentSizeCategoryS", "UICTContentSizeCategoryM",
    "UICTContentSizeCategoryL", "UICTContentSizeCategoryXL", "UICTContentSizeCategoryXXL",
    "UICTContentSizeCategoryXXXL", "UICTContentSizeCategoryAccessibilityM",
    "UICTContentSizeCategoryAccessibilityL", "UICTContentSizeCategoryAccessibilityXL",
    "UICTContentSizeCategoryAccessibilityXXL", "UICTContentSizeCategoryAccessibilityXXXL",
};

const StyleInfo& info(TextStyle style) {
    for (const auto& s : kStyles) {
        if (s.style == style) return s;
    }
    // A style without a row falls back to body, the seventh row; a row added before it would shift
    // this index.
    return kStyles[6];
}

struct Installed {
    std::string family;
    unsigned traits = 0;
};

// The mutex guards both the fonts and the category. It is not recursive, so code that holds it
// must not call another method that locks it. The map's order by name also decides which face
// withTraits() finds first.
struct FontRegistry {
    std::mutex mutex;
    std::map<std::string, Installed> fonts;
    ContentSizeCategory category = ContentSizeCategory::large;

    FontRegistry() {
        auto add = [&](const char* name, const char* family, unsigned traits) {
            fonts[name] = {family, traits};
        };
        add("Helvetica", "Helvetica", 0);
        add("Helvetica-Bold", "Helvetica", FontTraitBold);
        add("Helvetica-Oblique", "Helvetica", FontTraitItalic);
        add("Helvetica-BoldOblique", "Helvetica", FontTraitBold | FontTraitItalic);
        add("HelveticaNeue", "Helvetica Neue", 0);
        add("HelveticaNeue-Bold", "Helvetica Neue", FontTraitBold);
        add("HelveticaNeue-Italic", "Helvetica Neue", FontTraitItalic);
        // Has the same traits as HelveticaNeue, which sorts before it, so withTraits(0) in this
        // family gives HelveticaNeue.
        add("HelveticaNeue-Medium", "Helvetica Neue", 0);
        add("ArialMT", "Arial", 0);
        add("Arial-BoldMT", "Arial", FontTraitBold);
        add("Arial-ItalicMT", "Arial", FontTraitItalic);
        add("Georgia", "Georgia", 0);
        add("Georgia-Bold", "Georgia", FontTraitBold);
        add("Courier", "Courier", FontTraitMonoSpace);
        add("Courier-Bold", "Courier", FontTraitMonoSpace | FontTraitBold);
        add("Menlo-Regular", "Menlo", FontTraitMonoSpace);
        add("TimesNewRomanPSMT", "Times New Roman", 0);
        add("Avenir-Book", "Avenir", 0);
        add("Avenir-Heavy", "Avenir", FontTraitBold);
    }
};

FontRegistry& fontRegistry() {
    static FontRegistry& r = *new FontRegistry();  // Never destroyed: objects that go at exit may still use it.
    return r;
}

}  // namespace

std::string rawValue(TextStyle style) { return info(style).raw; }

std::optional<TextStyle> textStyleFromRaw(const std::string& raw) {
    for (const auto& s : kStyles) {
        if (raw == s.raw) return s.style;
    }
    return std::nullopt;
}

std::string rawValue(ContentSizeCategory category) {
    return kCategoryRaw[static_cast<int>(category)];
}

std::optional<ContentSizeCategory> contentSizeCategoryFromRaw(const std::string& raw) {
    for (int i = 0; i < 12; ++i) {
        if (raw == kCategoryRaw[i]) return static_cast<ContentSizeCategory>(i);
    }
    return std::nullopt;
}

Font::Cells& Font::cells() {
    static Cells& shared = *new Cells();  // Never destroyed: objects that go at exit may still use it.
    return shared;
}

// Negative values become zero, which selects the point-size model. Width and height are tested
// separately by the metrics, so one may be set without the other. Fonts that already exist follow
// the change at once.
void Font::setCellMetrics(double width, double height) {
    cells() = Cells{std::max(width, 0.0), std::max(height, 0.0)};
}

// The first code point decides the width, apart from the emoji check at the end that searches the
// whole grapheme. A letter followed by a combining accent therefore takes the letter's one cell.
int Font::cellWidth(std::string_view grapheme) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(grapheme.data());
    const auto size = static_cast<int32_t>(grapheme.size());
    if (size == 0) return 0;
    int32_t i = 0;
    UChar32 first = 0;
    U8_NEXT(bytes, i, size, first);
    // U8_NEXT gives a negative value for malformed UTF-8.
    if (first < 0) return 1;
    // The Hangul range is tested by number because those characters are letters by category. A
    // syllable spelled in parts starts with a wide leading consonant and so takes two cells as a
    // whole.
    const auto type = u_charType(first);
    // Marks, joiners and other format characters, and a Hangul vowel or final consonant alone.
    if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_FORMAT_CHAR || (first >= 0x1160 && first <= 0x11FF))
        return 0;
    const auto eastAsian = u_getIntPropertyValue(first, UCHAR_EAST_ASIAN_WIDTH);
    if (eastAsian == U_EA_WIDE || eastAsian == U_EA_FULLWIDTH || u_hasBinaryProperty(first, UCHAR_EMOJI_PRESENTATION)) return 2;
    // A character asked to show as an emoji (a flag's regional indicators show as one already).
    if (u_hasBinaryProperty(first, UCHAR_EMOJI) && grapheme.find("\xEF\xB8\x8F") != std::string_view::npos) return 2;
    return 1;
}

// Relies on the order of FontWeight: semibold and heavier get the bold trait and the semibold
// name, lighter ones the regular name. The exact weight is still stored, so medium and regular
// share a name but do not compare equal.
Font Font::systemFont(double size, FontWeight weight) {
    unsigned traits = 0;
    if (weight >= FontWeight::semibold) traits |= FontTraitBold;
    return Font(weight >= FontWeight::semibold ? ".SFUI-Semibold" : systemFontName, systemFamilyName,
                size, traits, weight);
}

Font Font::boldSystemFont(double size) {
    return Font(".SFUI-Bold", systemFamilyName, size, FontTraitBold, FontWeight::bold);
}

Font Font::italicSystemFont(double size) {
    return Font(".SFUI-Italic", systemFamilyName, size, FontTraitItalic, FontWeight::regular);
}

Font Font::preferredFont(TextStyle style) { return preferredFont(style, contentSizeCategory()); }

Font Font::preferredFont(TextStyle style, ContentSizeCategory category) {
    // The size is fixed here, so a later category change does not reach this font. Headline at
    // extraSmall, for example, is 14 points and semibold.
    Font font = systemFont(preferredPointSize(style, category), info(style).weight);
    font.style_ = style;
    return font;
}

double Font::preferredPointSize(TextStyle style, ContentSizeCategory category) {
    return info(style).sizes[static_cast<std::size_t>(category)];
}

std::optional<Font> Font::named(const std::string& name, double size) {
    auto& r = fontRegistry();
    std::lock_guard lock(r.mutex);
    const auto it = r.fonts.find(name);
    if (it == r.fonts.end()) {
        return std::nullopt;
    }
    // The registry stores no weight, so it is derived from the bold trait: Avenir-Heavy comes out
    // as bold.
    const FontWeight weight = (it->second.traits & FontTraitBold) ? FontWeight::bold : FontWeight::regular;
    return Font(name, it->second.family, size > 0 ? size : 17.0, it->second.traits, weight);
}

void Font::installFont(const std::string& name, const std::string& family, unsigned traits) {
    auto& r = fontRegistry();
    std::lock_guard lock(r.mutex);
    // A name that is already installed is replaced; fonts made earlier keep their own family and
    // traits.
    r.fonts[name] = {family, traits};
}

bool Font::isInstalled(const std::string& name) {
    auto& r = fontRegistry();
    std::lock_guard lock(r.mutex);
    return r.fonts.count(name) != 0;
}

std::vector<std::string> Font::familyNames() {
    auto& r = fontRegistry();
    std::lock_guard lock(r.mutex);
    std::vector<std::string> out;
    for (const auto& [name, font] : r.fonts) {
        if (std::find(out.begin(), out.end(), font.family) == out.end()) out.push_back(font.family);
    }
    // The map is ordered by font name, not by family, so the families need a sort of their own.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> Font::fontNames(const std::string& family) {
    auto& r = fontRegistry();
    std::lock_guard lock(r.mutex);
    std::vector<std::string> out;
    for (const auto& [name, font] : r.fonts) {
        if (font.family == family) out.push_back(name);
    }
    return out;
}

ContentSizeCategory Font::contentSizeCategory() {
    auto& r = fontRegistry();
    std::lock_guard lock(r.mutex);
    return r.category;
}

void Font::setContentSizeCategory(ContentSizeCategory category) {
    auto& r = fontRegistry();
    std::lock_guard lock(r.mutex);
    r.category = category;
}

Font Font::withSize(double size) const {
    Font copy = *this;
    // A size of 0 or less keeps the current one, where named() would give 17.
    copy.size_ = size > 0 ? size : size_;
    return copy;
}

std::optional<Font> Font::withTraits(unsigned traits) const {
    // The given traits replace bold and italic, but monospace is carried over: Courier asked for
    // bold looks for bold with monospace and finds Courier-Bold. Asking a bold font for italic
    // alone drops the bold.
    const unsigned wanted = traits | (traits_ & FontTraitMonoSpace);
    if (isSystemFont()) {
        // The system family has only bold and italic faces here, so expanded, condensed or
        // monospace gives none.
        if (wanted & ~(FontTraitBold | FontTraitItalic)) {
            return std::nullopt;
        }
        Font copy = *this;
        copy.traits_ = wanted;
        copy.weight_ = (wanted & FontTraitBold) ? FontWeight::bold : FontWeight::regular;
        copy.name_ = (wanted & FontTraitBold) && (wanted & FontTraitItalic) ? ".SFUI-BoldItalic"
                     : (wanted & FontTraitBold)                            ? ".SFUI-Bold"
                     : (wanted & FontTraitItalic)                          ? ".SFUI-Italic"
                                                                            : systemFontName;
        return copy;
    }
    auto& r = fontRegistry();
    std::lock_guard lock(r.mutex);
    for (const auto& [name, font] : r.fonts) {
        // The traits must match exactly; a face with extra traits is not taken as a near match.
        if (font.family == family_ && font.traits == wanted) {
            Font copy(name, family_, size_, wanted,
                      (wanted & FontTraitBold) ? FontWeight::bold : FontWeight::regular);
            // The constructor leaves the text style unset, so it is carried over by hand.
            copy.style_ = style_;
            return copy;
        }
    }
    return std::nullopt;
}

std::string Font::debugDescription() const {
    char size[32];
    // %g drops trailing zeros, so 17.0 prints as 17 and 17.5 stays 17.5.
    std::snprintf(size, sizeof size, "%g", size_);
    return name_ + " " + size;
}

}  // namespace platform::ui
