/*
 * Measures, caches and draws a label's text. Setters that can alter the size go through
 * textChanged; colour and alignment only ask for a redraw. Measuring and drawing meet in
 * textLayout, which takes the styled text from displayText and looks for a kept layout before
 * making one. Changes never clear the kept layouts: text, font and options are part of what is
 * compared, so outdated ones stop matching and are pushed out by newer ones.
 */
#include "platform/ui/controls/Label.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Screen.h"
#include "platform/ui/app/UiNotifications.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

Label::Label() : Label(Rect{}) {}

Label::Label(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

Label::~Label() {
    // Zero means that nothing was registered.
    if (observer_) foundation::NotificationCenter::defaultCenter().removeObserver(foundation::ObserverToken{observer_});
}

std::shared_ptr<Label> Label::make(std::optional<std::string> text, const Rect& frame) {
    auto label = std::make_shared<Label>(frame);
    label->setText(std::move(text));
    return label;
}

double Label::ceilToPixel(double value) {
    const double scale = Screen::main().scale();
    // The small subtraction absorbs rounding noise. At scale 2, 10.2 points are 20.4 pixels and
    // become 10.5, while 21.0000000001 pixels stay 21 instead of growing to 22.
    return std::ceil(value * scale - 1e-9) / scale;
}

void Label::textChanged() {
    plainDisplay_.reset();
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void Label::setText(std::optional<std::string> text) {
    text_ = std::make_shared<std::optional<std::string>>(std::move(text));
    // displayText prefers attributed text, so the old one has to go or it would hide the new plain
    // text.
    attributed_.reset();
    textChanged();
}

std::optional<std::string> Label::takeText() {
    // Moved out when nothing else holds it (no display text or layout made of it), else copied.
    std::optional<std::string> taken = text_.use_count() == 1 ? std::move(*text_) : *text_;
    // A moved-from optional still counts as holding a value, so the text is replaced here. The
    // call is virtual, so a subclass sees this as an ordinary text change.
    setText(std::nullopt);
    return taken;
}

void Label::setAttributedText(std::optional<AttributedString> text) {
    attributed_ = std::move(text);
    if (attributed_) {
        // Keeps the plain string in step, since the emptiness checks, drawing and accessibility
        // read text_ and not the attributed text.
        text_ = std::make_shared<std::optional<std::string>>(attributed_->string());
    } else {
        text_ = std::make_shared<std::optional<std::string>>();
    }
    textChanged();
}

void Label::setFont(const Font& font) {
    font_ = font;
    textChanged();
}

void Label::setTextColor(const Color& color) {
    textColor_ = color;
    // The cached plain text carries the colour in its attributes, so it must be rebuilt; the size
    // stays valid.
    plainDisplay_.reset();
    setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int lines) {
    // Negative counts are stored as 0, so -3 and 0 behave alike.
    numberOfLines_ = lines < 0 ? 0 : lines;
    textChanged();
}

void Label::setLineBreakMode(LineBreakMode mode) {
    lineBreakMode_ = mode;
    textChanged();
}

void Label::setPreferredMaxLayoutWidth(double width) {
    preferredMaxLayoutWidth_ = width;
    textChanged();
}

void Label::setAdjustsFontForContentSizeCategory(bool adjusts) {
    adjustsFont_ = adjusts;
    auto& center = foundation::NotificationCenter::defaultCenter();
    // Testing observer_ as well makes repeated calls with the same value harmless: there is at
    // most one registration.
    if (adjusts && !observer_) {
        // Needs a label already owned by a shared_ptr, so this cannot be turned on from a
        // constructor. The handler captures only the weak pointer and so does not keep the label
        // alive.
        std::weak_ptr<Label> weak = std::static_pointer_cast<Label>(shared_from_this());
        observer_ = center
                        .addObserver(std::weak_ptr<void>(weak.lock()), notifications::ContentSizeCategoryDidChange,
                                     [weak](const foundation::Notification&) {
                                         auto self = weak.lock();
                                         if (!self || !self->adjustsFont_) return;
                                         // A font that was not chosen by text style is left as it
                                         // is.
                                         if (const auto& style = self->font_.textStyle()) {
                                             self->setFont(Font::preferredFont(*style));
                                         }
                                     })
                        .id;
    } else if (!adjusts && observer_) {
        center.removeObserver(foundation::ObserverToken{observer_});
        // Back to zero, so that turning it on again registers anew and the destructor does not
        // remove the same observer twice.
        observer_ = 0;
    }
}

AttributedString Label::displayText() const {
    if (attributed_) return *attributed_;
    if (!plainDisplay_) {
        TextAttributes attributes;
        attributes.font = font_;
        attributes.foregroundColor = textColor_;
        // The pointer shares ownership of text_ but points at the string inside it, so the text is
        // not copied. Without text, an empty string still carries the font and colour.
        plainDisplay_ = text_->has_value()
                            ? AttributedString(std::shared_ptr<const std::string>(text_, &**text_), attributes)
                            : AttributedString(std::string(), attributes);
    }
    return *plainDisplay_;
}

namespace {

// Every alignment but centre and right counts, natural included.
bool leftAligned(const TextMetrics::Options& o) {
    return o.alignment != TextAlignment::center && o.alignment != TextAlignment::right;
}

// A truncated last line is as wide as the box in these modes.
bool fillsLastLine(const TextMetrics::Options& o) {
    return o.lineBreakMode != LineBreakMode::byWordWrapping && o.lineBreakMode != LineBreakMode::byCharWrapping;
}

// No grapheme advances by less than nothing, so a line is never narrower than a part of it.
bool advancesGrow(const AttributedString& text, const Font& font) {
    if (font.graphemeAdvance() < 0) return false;
    return std::none_of(text.runs().begin(), text.runs().end(), [](const AttributedString::Run& run) {
        const TextAttributes& a = run.attributes;
        return (a.kern && *a.kern < 0) || (a.font && a.font->graphemeAdvance() < 0);
    });
}

}  // namespace

std::shared_ptr<const TextLayout> Label::textLayout(double width, bool lines) const {
    TextMetrics::Options options;
    // A width of zero or less means no limit, not an empty box.
    options.maxWidth = width > 0 ? width : TextMetrics::unlimited;
    options.maxLines = numberOfLines_;
    options.lineBreakMode = lineBreakMode_;
    options.alignment = alignment_;
    options.glyphs = lines;
    AttributedString text = displayText();
    // A layout with lines also answers for the size alone.
    const auto same = [&](const CachedLayout& c) {
        return (c.options.glyphs || !lines) && c.options.maxWidth == options.maxWidth && c.options.maxLines == options.maxLines &&
               c.options.lineBreakMode == options.lineBreakMode && c.options.alignment == options.alignment &&
               c.font == font_ && c.text == text;
    };
    auto hit = std::find_if(layouts_.begin(), layouts_.end(), same);
    // For example, a layout made at 300 whose widest line is 120 serves any width from 120 up to
    // 300; at 119 a new one is needed. Centred or right-aligned lines would shift with the width,
    // so they need an exact match.
    if (hit == layouts_.end() && leftAligned(options) && advancesGrow(text, font_)) {
        // A layout made at a larger width serves every width down to its widest line: no line
        // breaks differently there and the lines start at the left edge all the same. A cell
        // measures its text at the room it has, then sets the label to the width it needs.
        hit = std::find_if(layouts_.begin(), layouts_.end(), [&](const CachedLayout& c) {
            return (c.options.glyphs || !lines) && c.options.maxWidth > options.maxWidth &&
                   c.layout->size.width <= options.maxWidth &&
                   !std::isfinite(c.options.maxHeight) &&
                   c.options.maxLines == options.maxLines && c.options.lineBreakMode == options.lineBreakMode &&
                   c.options.alignment == options.alignment && leftAligned(c.options) &&
                   !(c.layout->truncated && fillsLastLine(c.options)) && c.font == font_ && c.text == text;
        });
    }
    if (hit != layouts_.end()) {
        // Moves the hit to the front and keeps the order of the rest, so the last entry is the
        // least recently used.
        std::rotate(layouts_.begin(), hit, hit + 1);
        return layouts_.front().layout;
    }
    auto layout = std::make_shared<const TextLayout>(TextMetrics::layout(text, font_, options));
    // Two widths: the one a cell measures at and the one it then sets, when they differ.
    constexpr std::size_t kept = 2;
    if (layouts_.size() == kept) layouts_.pop_back();
    // The text is moved away here, which is why the layout has to be made first. Callers share
    // ownership of a layout, so it outlives its removal from the list.
    layouts_.insert(layouts_.begin(), CachedLayout{std::move(text), font_, options, layout});
    return layout;
}

// The line count argument is ignored; the label's own setting applies. A text 20 high in bounds 44
// high starts 12 down, and one taller than the bounds is cut to their height and starts at the
// top.
Rect Label::textRect(const Rect& bounds, int) const {
    const auto layout = textLayout(bounds.width(), false);
    const double h = std::min(layout->size.height, bounds.height());
    return {bounds.minX(), bounds.minY() + (bounds.height() - h) / 2.0, bounds.width(), h};
}

void Label::drawText(const Rect& rect) {
    const auto layout = textLayout(rect.width(), false);
    const double h = std::min(layout->size.height, rect.height());
    // Recorded even when there is no graphics context or no text to draw.
    lastTextFrame_ = {rect.minX(), rect.minY() + (rect.height() - h) / 2.0, rect.width(), h};
    if (auto* context = GraphicsContext::current(); context && *text_ && !(*text_)->empty()) {
        context->drawText(**text_, lastTextFrame_, textColor_);
    }
}

// Uses the whole bounds, not the rectangle passed in, so a partial redraw cannot shift the centred
// text.
void Label::draw(const Rect&) { drawText(bounds()); }

Size Label::intrinsicContentSize() const {
    if (!*text_ || (*text_)->empty()) return {0, 0};
    // The preferred width matters only when the label may have more than one line; a single line
    // reports its full unwrapped width.
    const double width = (numberOfLines_ != 1 && preferredMaxLayoutWidth_ > 0) ? preferredMaxLayoutWidth_
                                                                                : TextMetrics::unlimited;
    const Size s = textLayout(width, false)->size;
    return {ceilToPixel(s.width), ceilToPixel(s.height)};
}

Size Label::sizeThatFits(const Size& size) const {
    if (!*text_ || (*text_)->empty()) return {0, 0};
    // Only the width limits the text; the height offered is ignored, so the result can be taller
    // than size.
    const Size s = textLayout(size.width > 0 ? size.width : TextMetrics::unlimited, false)->size;
    return {ceilToPixel(s.width), ceilToPixel(s.height)};
}

std::optional<std::string> Label::accessibilityLabel() const {
    // A label set explicitly wins; otherwise the text is read out, or none when there is no text.
    if (auto explicitLabel = View::accessibilityLabel()) return explicitLabel;
    return *text_;
}

unsigned long long Label::accessibilityTraits() const {
    return View::accessibilityTraits() | AccessibilityTraitStaticText;
}

}  // namespace platform::ui
