#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

enum class TextStyle {
    largeTitle, title1, title2, title3, headline, subheadline, body, callout, footnote, caption1, caption2
};

// The platform's text-style names ("UICTFontTextStyleBody").
std::string rawValue(TextStyle style);
std::optional<TextStyle> textStyleFromRaw(const std::string& raw);

// The user's preferred text size (Dynamic Type), smallest to largest.
enum class ContentSizeCategory {
    extraSmall, small, medium, large, extraLarge, extraExtraLarge, extraExtraExtraLarge,
    accessibilityMedium, accessibilityLarge, accessibilityExtraLarge, accessibilityExtraExtraLarge,
    accessibilityExtraExtraExtraLarge
};

std::string rawValue(ContentSizeCategory category);
std::optional<ContentSizeCategory> contentSizeCategoryFromRaw(const std::string& raw);

enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

// Symbolic traits, as a bit set.
enum FontTrait : unsigned {
    FontTraitItalic = 1u << 0,
    FontTraitBold = 1u << 1,
    FontTraitExpanded = 1u << 5,
    FontTraitCondensed = 1u << 6,
    FontTraitMonoSpace = 1u << 10,
};

// A font: a name, a point size, traits and, for the preferred fonts, the text style it was
// chosen for. Text is measured by TextMetrics from the point size alone.
class Font {
public:
    static constexpr const char* systemFontName = ".SFUI-Regular";
    static constexpr const char* systemFamilyName = ".SF UI Text";

    Font() : Font(systemFont(17.0)) {}

    static Font systemFont(double size, FontWeight weight = FontWeight::regular);
    static Font boldSystemFont(double size);
    static Font italicSystemFont(double size);
    // The system font of the style at the current content size category.
    static Font preferredFont(TextStyle style);
    static Font preferredFont(TextStyle style, ContentSizeCategory category);
    static double preferredPointSize(TextStyle style, ContentSizeCategory category);
    // An installed font by name (sizes of 0 or less give 17); none when not installed.
    static std::optional<Font> named(const std::string& name, double size);

    // The installed fonts. The system's families are installed from the start; the host
    // (or a test) may add more. Each name belongs to a family and has traits, which is
    // how withTraits finds a family's bold or italic face.
    static void installFont(const std::string& name, const std::string& family, unsigned traits = 0);
    static bool isInstalled(const std::string& name);
    static std::vector<std::string> familyNames();
    static std::vector<std::string> fontNames(const std::string& family);

    // The current content size category; Application changes it and posts the change.
    static ContentSizeCategory contentSizeCategory();
    static void setContentSizeCategory(ContentSizeCategory category);

    const std::string& fontName() const { return name_; }
    const std::string& familyName() const { return family_; }
    double pointSize() const { return size_; }
    unsigned traits() const { return traits_; }
    FontWeight weight() const { return weight_; }
    const std::optional<TextStyle>& textStyle() const { return style_; }
    bool isBold() const { return (traits_ & FontTraitBold) != 0; }
    bool isItalic() const { return (traits_ & FontTraitItalic) != 0; }
    bool isSystemFont() const { return family_ == systemFamilyName; }

    Font withSize(double size) const;
    // The face of this font's family with these traits; none when the family has none.
    std::optional<Font> withTraits(unsigned traits) const;

    // Metrics of the one text model of the toolkit: by the point size, or by the cells of a
    // display that draws text in a grid of its own (a terminal), whatever the size.
    double lineHeight() const { return cells().height > 0 ? cells().height : size_ * 1.2; }
    double ascender() const { return unit() * 0.95; }
    double descender() const { return -unit() * 0.25; }
    double capHeight() const { return unit() * 0.7; }
    // Every grapheme is this wide.
    double graphemeAdvance() const { return cells().width > 0 ? cells().width : size_ * 0.5; }

    // A host whose display is a grid of cells (width by height points) has every text laid out
    // in them: a grapheme takes a cell's width and a line a cell's height, so that each line of
    // a text is a row of the grid. Set before any text is laid out; zeros give the point-size
    // model back.
    static void setCellMetrics(double width, double height);
    static bool usesCells() { return cells().width > 0; }
    // The cells a grapheme takes in such a grid, as a terminal gives them: two for a wide or
    // fullwidth character and an emoji (a flag, a sequence shown as an emoji), none for a
    // combining mark, a joiner or another format character alone, one otherwise (a malformed
    // text too).
    static int cellWidth(std::string_view grapheme);

    std::string debugDescription() const;

    friend bool operator==(const Font&, const Font&) = default;

private:
    // The size the other metrics are in proportion to: the point size, or what a cell's height
    // makes of it.
    double unit() const { return cells().height > 0 ? cells().height / 1.2 : size_; }
    struct Cells {
        double width = 0;
        double height = 0;
    };
    static Cells& cells();

    Font(std::string name, std::string family, double size, unsigned traits, FontWeight weight)
        : name_(std::move(name)), family_(std::move(family)), size_(size), traits_(traits),
          weight_(weight) {}

    std::string name_;
    std::string family_;
    double size_ = 17.0;
    unsigned traits_ = 0;
    FontWeight weight_ = FontWeight::regular;
    std::optional<TextStyle> style_;
};

}  // namespace platform::ui
