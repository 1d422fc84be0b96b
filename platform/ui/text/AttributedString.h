#pragma once

#include "platform/ui/text/TextAttributes.h"
#include "platform/ui/text/Utf16.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

// Text (UTF-8) with attributes over ranges counted in UTF-16 units, as the platform counts
// them. Runs cover the whole text without gaps; neighbouring runs with equal attributes
// are merged. Ranges that reach past the end are cut at the end; ranges that start past
// it change nothing. Copies share the text itself until one of them changes it, so a view can
// hand out its display text without copying a long message.
class AttributedString {
public:
    struct Run {
        TextRange range;
        TextAttributes attributes;

        friend bool operator==(const Run&, const Run&) = default;
    };

    AttributedString() = default;
    explicit AttributedString(std::string text, const TextAttributes& attributes = {});
    // Over a text that stays as it is (not copied).
    explicit AttributedString(std::shared_ptr<const std::string> text, const TextAttributes& attributes = {});

    const std::string& string() const { return text_ ? *text_ : empty(); }
    // Length in UTF-16 units.
    std::size_t length() const { return length_; }
    bool isEmpty() const { return length_ == 0; }

    void setAttributes(const TextAttributes& attributes, TextRange range);
    void addAttributes(const TextAttributes& attributes, TextRange range);
    // The same as adding them to each range in turn, in one pass over the runs.
    void addAttributes(const TextAttributes& attributes, const std::vector<TextRange>& ranges);
    void removeAttribute(TextAttribute which, TextRange range);

    // The attributes at a UTF-16 index; effectiveRange receives the run's range.
    TextAttributes attributes(std::size_t index, TextRange* effectiveRange = nullptr) const;
    const std::vector<Run>& runs() const { return runs_; }
    // Each run's range and attributes, in order.
    void enumerateRuns(const std::function<void(const TextRange&, const TextAttributes&)>& visit) const;

    void append(const AttributedString& other);
    void append(const std::string& text, const TextAttributes& attributes = {});
    // Replaced text takes the attributes of the first replaced character (or of the
    // character before, for an insertion).
    void replaceCharacters(TextRange range, const std::string& text);
    AttributedString attributedSubstring(TextRange range) const;

    // Ranges that carry a link, with their addresses, in order.
    std::vector<std::pair<TextRange, std::string>> links() const;

    // Equal text and runs; copies of one text compare without reading it.
    friend bool operator==(const AttributedString& a, const AttributedString& b);

private:
    static const std::string& empty();

    void apply(TextRange range, const std::function<void(TextAttributes&)>& change);
    void normalize();

    std::shared_ptr<const std::string> text_;
    std::size_t length_ = 0;
    std::vector<Run> runs_;
};

}  // namespace platform::ui
