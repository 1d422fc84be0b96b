#pragma once

#include "platform/foundation/TextRange.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::foundation {

// One finding of a regex or of the link detector over a text, in UTF-16 ranges.
class TextCheckingResult {
public:
    enum class Type { regularExpression, link, phoneNumber };

    TextCheckingResult(Type type, std::vector<TextRange> ranges, std::optional<std::string> url = std::nullopt,
                       std::optional<std::string> phoneNumber = std::nullopt);

    Type type() const { return type_; }
    // The whole match.
    TextRange range() const;
    // Range 0 is the whole match, range n capture group n; a group that took no part is not found.
    TextRange rangeAt(std::size_t index) const;
    std::size_t numberOfRanges() const { return ranges_.size(); }
    // The absolute text of a link ("http://..." added to bare web addresses, "mailto:" to e-mail).
    const std::optional<std::string>& url() const { return url_; }
    // The matched text of a phone number.
    const std::optional<std::string>& phoneNumber() const { return phoneNumber_; }

private:
    Type type_;
    std::vector<TextRange> ranges_;
    std::optional<std::string> url_;
    std::optional<std::string> phoneNumber_;
};

}  // namespace platform::foundation
