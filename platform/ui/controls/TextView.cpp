/*
 * Holds editable text on top of a scroll view and keeps the content height in step with it. The
 * plain string is always present; an attributed version exists beside it after setAttributedText,
 * and edits update both. Typing, deleting, replacing and pasting all go through userEdit, which
 * asks the delegate, changes the text and then reports. Setters called from code skip that path.
 * Positions and lengths are in UTF-16 units, not bytes of the string.
 */
#include "platform/ui/controls/TextView.h"

#include "platform/dispatch/Queue.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/app/Pasteboard.h"
#include "platform/ui/app/UiNotifications.h"
#include "platform/ui/text/TextMetrics.h"

#include <algorithm>

namespace platform::ui {

TextView::TextView() : TextView(Rect{}) {}

// The default member values are in place before this body runs, so even an empty view starts with
// the height of one line plus insets.
TextView::TextView(const Rect& frame) : ScrollView(frame) { updateContentSize(); }

std::shared_ptr<TextView> TextView::make(const Rect& frame) { return std::make_shared<TextView>(frame); }

void TextView::setText(const std::string& text) {
    dispatch::assertMain("TextView::setText");
    text_ = text;
    // Drops the attributed version, or contentHeight and attributedText would go on using the old
    // text.
    attributed_.reset();
    selection_ = {utf16::length(text_), 0};
    updateContentSize();
    setNeedsDisplay();
}

std::optional<AttributedString> TextView::attributedText() const {
    if (attributed_) return attributed_;
    // Plain text gets its attributes from the current font and colour at each call; nothing is
    // stored.
    TextAttributes a;
    a.font = font_;
    a.foregroundColor = textColor_;
    return AttributedString(text_, a);
}

void TextView::setAttributedText(const AttributedString& text) {
    dispatch::assertMain("TextView::setAttributedText");
    text_ = text.string();
    attributed_ = text;
    selection_ = {utf16::length(text_), 0};
    updateContentSize();
    setNeedsDisplay();
}

void TextView::setFont(const Font& font) {
    font_ = font;
    updateContentSize();
}

void TextView::setSelectedRange(TextRange range) {
    // Clamped before the comparison, so a range past the end that comes down to the current
    // selection reports nothing.
    const TextRange clamped = range.clamped(utf16::length(text_));
    if (clamped == selection_) return;
    selection_ = clamped;
    if (auto d = textViewDelegate.lock()) d->textViewDidChangeSelection(*this);
}

double TextView::contentHeight(double width) const {
    // With the default insets and padding, a width of 200 leaves 200 - 0 - 2 * 5 = 190 for the
    // text. When nothing is left, as before the first layout, the text is measured without a width
    // limit.
    const double textWidth = width - textContainerInset.horizontal() - 2 * lineFragmentPadding;
    TextMetrics::Options options;
    options.maxWidth = textWidth > 0 ? textWidth : TextMetrics::unlimited;
    options.glyphs = false;
    double h = attributed_ ? TextMetrics::layout(*attributed_, font_, options).size.height
                           : TextMetrics::layout(text_, font_, options).size.height;
    // An empty text view still holds the caret's line.
    h = std::max(h, font_.lineHeight());
    return h + textContainerInset.vertical();
}

void TextView::updateContentSize() {
    // The content is as wide as the view, so the text wraps and grows downwards.
    const double w = bounds().width();
    setContentSize({w, contentHeight(w)});
}

Size TextView::sizeThatFits(const Size& size) const {
    const double w = size.width > 0 ? size.width : bounds().width();
    return {w, contentHeight(w)};
}

void TextView::setFrame(const Rect& frame) {
    ScrollView::setFrame(frame);
    updateContentSize();
}

void TextView::setBounds(const Rect& bounds) {
    const double oldWidth = this->bounds().width();
    ScrollView::setBounds(bounds);
    // Scrolling also arrives here, since the offset is the origin of the bounds. The text is
    // measured again just when the width changes, which spares a text layout at every scroll step.
    if (bounds.width() != oldWidth) updateContentSize();
}

void TextView::scrollRangeToVisible(TextRange) {
    // The model keeps no per-character geometry for text views: show the end when the
    // text is taller than the view.
    const double overflow = contentSize().height - bounds().height();
    if (overflow > 0) setContentOffset({contentOffset().x, overflow});
}

bool TextView::becomeFirstResponder() {
    dispatch::assertMain("TextView::becomeFirstResponder");
    // Already first responder: succeeds without announcing a second start of editing.
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    auto d = textViewDelegate.lock();
    // The delegate is asked before the base class takes the focus, so a refusal leaves the
    // responder state untouched. A view that is just selectable takes focus without any editing
    // callback.
    if (isEditable && d && !d->textViewShouldBeginEditing(*this)) return false;
    if (!ScrollView::becomeFirstResponder()) return false;
    if (isEditable) {
        editing_ = true;
        if (auto delegate = textViewDelegate.lock()) delegate->textViewDidBeginEditing(*this);
        foundation::NotificationCenter::defaultCenter().post(notifications::TextViewTextDidBeginEditing,
                                                             shared_from_this());
    }
    return true;
}

bool TextView::resignFirstResponder() {
    dispatch::assertMain("TextView::resignFirstResponder");
    if (!isFirstResponder()) return false;
    auto d = textViewDelegate.lock();
    // Tests editing_ rather than isEditable, which may have been switched since editing began; a
    // start that was announced is thus matched by an end.
    if (editing_ && d && !d->textViewShouldEndEditing(*this)) return false;
    if (!ScrollView::resignFirstResponder()) return false;
    if (editing_) {
        editing_ = false;
        if (auto delegate = textViewDelegate.lock()) delegate->textViewDidEndEditing(*this);
        foundation::NotificationCenter::defaultCenter().post(notifications::TextViewTextDidEndEditing,
                                                             shared_from_this());
    }
    return true;
}

// The one check for typing, deleting, replacing and pasting.
bool TextView::userEdit(TextRange range, const std::string& replacement) {
    dispatch::assertMain("TextView::userEdit");
    if (!isEditable) return false;
    // The callbacks below may release the view; this reference lets the method finish.
    auto keep = shared_from_this();
    // The delegate is given the clamped range, the same one that is then replaced.
    const TextRange r = range.clamped(utf16::length(text_));
    if (auto d = textViewDelegate.lock(); d && !d->textViewShouldChangeText(*this, r, replacement)) return false;
    if (attributed_) {
        attributed_->replaceCharacters(r, replacement);
        text_ = attributed_->string();
    } else {
        text_ = utf16::replacing(text_, r, replacement);
    }
    // The caret lands behind the new text: replacing {1, 3} of "hello" by "XY" gives "hXYo" with
    // the caret at 1 + 2 = 3.
    selection_ = {r.location + utf16::length(replacement), 0};
    updateContentSize();
    setNeedsDisplay();
    // Text, selection and content size are already new when these callbacks run. The order is
    // selection, change, then notification, and the delegate is locked again each time because a
    // callback may replace it.
    if (auto d = textViewDelegate.lock()) d->textViewDidChangeSelection(*this);
    if (auto d = textViewDelegate.lock()) d->textViewDidChange(*this);
    foundation::NotificationCenter::defaultCenter().post(notifications::TextViewTextDidChange, shared_from_this());
    return true;
}

bool TextView::insertText(const std::string& text) { return userEdit(selection_, text); }

bool TextView::deleteBackward() {
    if (selection_.length > 0) return userEdit(selection_, "");
    // Nothing stands before the caret, so the delegate is not asked. Past this point there is text
    // before it, which keeps count - 1 below from wrapping around.
    if (selection_.location == 0) return false;
    // One whole grapheme before the caret.
    const std::string before = utf16::substring(text_, {0, selection_.location});
    const std::size_t count = TextMetrics::graphemeCount(before);
    const std::string kept = TextMetrics::prefixGraphemes(before, count - 1);
    // For "a" and an emoji of two units with the caret at 3, there are two graphemes; keeping one
    // gives start 1, and {1, 2} removes the whole emoji.
    const std::size_t start = utf16::length(kept);
    return userEdit({start, selection_.location - start}, "");
}

bool TextView::replace(TextRange range, const std::string& text) { return userEdit(range, text); }

bool TextView::paste() {
    const auto text = Pasteboard::general().string();
    if (!text) return false;
    return insertText(*text);
}

bool TextView::canPerformAction(const std::string& action, const std::any&) const {
    if (action == "copy:") return isSelectable && selection_.length > 0;
    if (action == "cut:") return isEditable && selection_.length > 0;
    if (action == "paste:") return isEditable && Pasteboard::general().hasStrings();
    if (action == "select:" || action == "selectAll:") return isSelectable && !text_.empty();
    return false;
}

bool TextView::performAction(const std::string& action, const std::any& sender) {
    if (!canPerformAction(action, sender)) return false;
    if (action == "copy:" || action == "cut:") {
        // Copied before the cut, because the edit collapses the selection.
        Pasteboard::general().setString(utf16::substring(text_, selection_));
        if (action == "cut:") userEdit(selection_, "");
        return true;
    }
    if (action == "paste:") return paste();
    if (action == "selectAll:") {
        setSelectedRange({0, utf16::length(text_)});
        return true;
    }
    if (action == "select:") {
        // Selects the word at the caret.
        const std::u16string u = utf16::toUtf16(text_);
        // Works on UTF-16 text because the selection counts in those units. In "one two" with the
        // caret at 5, start moves back to 4 and end on to 7, which selects {4, 3}. Just spaces and
        // newlines end a word, so punctuation is taken along.
        std::size_t start = std::min(selection_.location, u.size());
        std::size_t end = start;
        while (start > 0 && u[start - 1] != u' ' && u[start - 1] != u'\n') --start;
        while (end < u.size() && u[end] != u' ' && u[end] != u'\n') ++end;
        setSelectedRange({start, end - start});
        return true;
    }
    return false;
}

}  // namespace platform::ui
