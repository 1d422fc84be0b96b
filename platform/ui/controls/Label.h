#pragma once

#include "platform/ui/text/AttributedString.h"
#include "platform/ui/text/Font.h"
#include "platform/ui/text/TextMetrics.h"
#include "platform/ui/views/View.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

// Text on the screen, plain or attributed, measured with TextMetrics. Its size follows its
// text (intrinsicContentSize, sizeThatFits, rounded up to whole pixels); it draws its text
// centred vertically in its bounds, as the platform's label does.
class Label : public View {
public:
    Label();
    explicit Label(const Rect& frame);
    ~Label() override;

    static std::shared_ptr<Label> make(std::optional<std::string> text = {}, const Rect& frame = {});

    const std::optional<std::string>& text() const { return *text_; }
    virtual void setText(std::optional<std::string> text);
    // Leaves the label without text (as setting none does) and hands over the text it had.
    std::optional<std::string> takeText();
    // Setting attributed text also sets text to its string.
    const std::optional<AttributedString>& attributedText() const { return attributed_; }
    virtual void setAttributedText(std::optional<AttributedString> text);

    const Font& font() const { return font_; }
    virtual void setFont(const Font& font);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    int numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(int lines);
    LineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(LineBreakMode mode);
    double preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
    void setPreferredMaxLayoutWidth(double width);
    // On: a font chosen by text style follows the user's text size.
    bool adjustsFontForContentSizeCategory() const { return adjustsFont_; }
    void setAdjustsFontForContentSizeCategory(bool adjusts);
    bool adjustsFontSizeToFitWidth = false;
    double minimumScaleFactor = 0.0;
    bool isEnabled = true;
    bool isHighlighted = false;
    std::optional<Color> highlightedTextColor;

    // What is measured and drawn: the attributed text, or the text in the label's font
    // and colour.
    virtual AttributedString displayText() const;
    // The display text laid out at a width, with its lines (glyphs measured per line when
    // asked) or, for measuring, drawing and placing, its size alone. The last layouts are kept
    // and handed out again while the display text, the font, the limits and the width stay
    // the same, so that measuring, placing and drawing lay a text out once.
    std::shared_ptr<const TextLayout> textLayout(double width, bool lines = true) const;
    // Where the text goes inside bounds (vertically centred).
    virtual Rect textRect(const Rect& bounds, int numberOfLines) const;
    virtual void drawText(const Rect& rect);
    void draw(const Rect& rect) override;
    // The rectangle the text was last drawn in.
    const Rect& lastTextFrame() const { return lastTextFrame_; }

    Size intrinsicContentSize() const override;
    Size sizeThatFits(const Size& size) const override;

    bool isAccessibilityElement() const override { return accessibilityElementSetting().value_or(true); }
    std::optional<std::string> accessibilityLabel() const override;
    unsigned long long accessibilityTraits() const override;
    std::string dumpText() const override { return text_->value_or(""); }

protected:
    static double ceilToPixel(double value);

private:
    void textChanged();

    struct CachedLayout {
        AttributedString text;
        Font font;
        TextMetrics::Options options;
        std::shared_ptr<const TextLayout> layout;
    };

    // The display text and the layouts made of it share the text: it is never changed in
    // place, a new text is a new one.
    std::shared_ptr<std::optional<std::string>> text_ = std::make_shared<std::optional<std::string>>();
    std::optional<AttributedString> attributed_;
    Font font_ = Font::systemFont(17.0);
    Color textColor_ = Color::label();
    TextAlignment alignment_ = TextAlignment::natural;
    int numberOfLines_ = 1;
    LineBreakMode lineBreakMode_ = LineBreakMode::byTruncatingTail;
    double preferredMaxLayoutWidth_ = 0.0;
    bool adjustsFont_ = false;
    Rect lastTextFrame_;
    std::uint64_t observer_ = 0;
    // The plain text with the label's font and colour, made once per change; copies share it.
    mutable std::optional<AttributedString> plainDisplay_;
    // The most recent first.
    mutable std::vector<CachedLayout> layouts_;
};

}  // namespace platform::ui
