#pragma once

#include "platform/ui/Color.h"
#include "platform/ui/text/Font.h"

#include <optional>
#include <string>

namespace platform::ui {

enum class TextAlignment { natural, left, center, right, justified };

enum class LineBreakMode {
    byWordWrapping, byCharWrapping, byClipping, byTruncatingHead, byTruncatingTail, byTruncatingMiddle
};

// Underline and strike-through styles (the platform's raw values).
enum UnderlineStyle : int {
    UnderlineStyleNone = 0,
    UnderlineStyleSingle = 1,
    UnderlineStyleThick = 2,
    UnderlineStyleDouble = 9,
};

struct ParagraphStyle {
    TextAlignment alignment = TextAlignment::natural;
    LineBreakMode lineBreakMode = LineBreakMode::byWordWrapping;
    double lineSpacing = 0.0;
    // 0 keeps the font's own line height; otherwise lines are this many times as tall.
    double lineHeightMultiple = 0.0;
    double paragraphSpacing = 0.0;
    double minimumLineHeight = 0.0;
    double maximumLineHeight = 0.0;

    friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

// The attributes of a run of text. Every member is optional: an absent member is not set
// on the run (the view's own font or colour applies).
struct TextAttributes {
    std::optional<Font> font;
    std::optional<Color> foregroundColor;
    std::optional<Color> backgroundColor;
    std::optional<int> underlineStyle;
    std::optional<Color> underlineColor;
    std::optional<int> strikethroughStyle;
    // The link's address text.
    std::optional<std::string> link;
    std::optional<ParagraphStyle> paragraphStyle;
    std::optional<double> kern;
    std::optional<double> baselineOffset;

    // The members set in `over` replace those here.
    TextAttributes merged(const TextAttributes& over) const;
    bool isEmpty() const;

    friend bool operator==(const TextAttributes&, const TextAttributes&) = default;
};

// Names the members of TextAttributes, for removing one kind over a range.
enum class TextAttribute {
    font, foregroundColor, backgroundColor, underlineStyle, underlineColor, strikethroughStyle,
    link, paragraphStyle, kern, baselineOffset
};

void clearAttribute(TextAttributes& attributes, TextAttribute which);

}  // namespace platform::ui
