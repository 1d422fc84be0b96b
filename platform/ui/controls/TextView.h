#pragma once

#include "platform/ui/controls/ScrollView.h"
#include "platform/ui/text/AttributedString.h"
#include "platform/ui/text/Font.h"
#include "platform/ui/text/TextAttributes.h"
#include "platform/ui/text/Utf16.h"

#include <memory>
#include <optional>
#include <string>

namespace platform::ui {

class TextView;

// Callbacks of a text view; every one is optional.
class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) {}
    virtual bool textViewShouldEndEditing(TextView&) { return true; }
    virtual void textViewDidEndEditing(TextView&) {}
    // An edit the user is about to make: replace `range` (UTF-16) by `replacement`.
    virtual bool textViewShouldChangeText(TextView&, TextRange /*range*/, const std::string& /*replacement*/) {
        return true;
    }
    virtual void textViewDidChange(TextView&) {}
    virtual void textViewDidChangeSelection(TextView&) {}
    virtual bool textViewShouldInteractWithUrl(TextView&, const std::string& /*url*/, TextRange) { return true; }
};

enum class KeyboardType { defaultType, asciiCapable, numbersAndPunctuation, url, numberPad, phonePad, emailAddress };
enum class ReturnKeyType { defaultKey, go, search, send, next, done };

// Editable, scrollable text. Text set from code changes nothing else; the user's edits
// (insertText, deleteBackward, replace, paste) go through the delegate as the platform's
// do: should-change first, then the change, the selection and did-change. Becoming first
// responder starts editing (and brings up the keyboard); resigning ends it.
class TextView : public ScrollView {
public:
    TextView();
    explicit TextView(const Rect& frame);

    static std::shared_ptr<TextView> make(const Rect& frame = {});

    const std::string& text() const { return text_; }
    // Puts the caret at the end; no delegate calls.
    virtual void setText(const std::string& text);
    std::optional<AttributedString> attributedText() const;
    void setAttributedText(const AttributedString& text);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& color) { textColor_ = color; }
    TextAlignment textAlignment = TextAlignment::natural;

    // The selection in UTF-16 units (clamped to the text).
    TextRange selectedRange() const { return selection_; }
    void setSelectedRange(TextRange range);

    bool isEditable = true;
    bool isSelectable = true;
    EdgeInsets textContainerInset{8, 0, 8, 0};
    double lineFragmentPadding = 5.0;
    unsigned dataDetectorTypes = 0;
    std::optional<TextAttributes> linkTextAttributes;
    std::optional<TextAttributes> typingAttributes;
    KeyboardType keyboardType = KeyboardType::defaultType;
    ReturnKeyType returnKeyType = ReturnKeyType::defaultKey;
    bool autocorrection = true;
    bool isEditing() const { return editing_; }

    std::weak_ptr<TextViewDelegate> textViewDelegate;

    // ---- the user's edits (false when refused or not editable) ----
    bool insertText(const std::string& text);
    bool deleteBackward();
    bool replace(TextRange range, const std::string& text);
    bool paste();

    // Height of the text laid out at the given width, with the container insets.
    double contentHeight(double width) const;
    void scrollRangeToVisible(TextRange range);

    Size sizeThatFits(const Size& size) const override;
    void setFrame(const Rect& frame) override;
    void setBounds(const Rect& bounds) override;

    bool canBecomeFirstResponder() const override { return isEditable || isSelectable; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
    bool isTextInput() const override { return isEditable; }
    bool canPerformAction(const std::string& action, const std::any& sender) const override;
    bool performAction(const std::string& action, const std::any& sender) override;

    bool isAccessibilityElement() const override { return accessibilityElementSetting().value_or(true); }
    std::optional<std::string> accessibilityValue() const override { return text_; }
    std::string dumpText() const override { return text_; }

private:
    bool userEdit(TextRange range, const std::string& replacement);
    void updateContentSize();

    std::string text_;
    std::optional<AttributedString> attributed_;
    Font font_ = Font::systemFont(12.0);
    Color textColor_ = Color::label();
    TextRange selection_;
    bool editing_ = false;
};

}  // namespace platform::ui
