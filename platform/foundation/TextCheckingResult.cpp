/*
 * Keeps the ranges in the order given, so index 0 must be the whole match; an index past the end
 * yields a default TextRange, whose found() is false, instead of failing.
 */
#include "platform/foundation/TextCheckingResult.h"

#include <utility>

namespace platform::foundation {

TextCheckingResult::TextCheckingResult(Type type, std::vector<TextRange> ranges, std::optional<std::string> url,
                                       std::optional<std::string> phoneNumber)
    : type_(type), ranges_(std::move(ranges)), url_(std::move(url)), phoneNumber_(std::move(phoneNumber)) {}

TextRange TextCheckingResult::range() const {
    return rangeAt(0);
}

TextRange TextCheckingResult::rangeAt(std::size_t index) const {
    return index < ranges_.size() ? ranges_[index] : TextRange{};
}

}  // namespace platform::foundation
