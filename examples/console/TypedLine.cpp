#include "examples/console/TypedLine.h"

#include "platform/ui/text/TextMetrics.h"

namespace orvanta::console {

namespace {

// Far more than a line anyone types; a paste beyond it is cut.
constexpr std::size_t MaximumBytes = 16384;

}  // namespace

std::vector<std::string> TypedLine::take(const std::string& bytes, double at) {
    std::vector<std::string> lines;
    // A sequence the last read left open ended with it, unless this read came right after it.
    if (escape_ != Escape::none && at - escapeReadAt_ > EscapePatience) escape_ = Escape::none;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (ended_) break;
        if (continuesEscape(c)) continue;
        switch (c) {
        case '\r':
        case '\n':
            lines.push_back(std::move(text_));
            text_.clear();
            break;
        case 0x7F:
        case 0x08:
            erase();
            break;
        case 0x15:
            text_.clear();
            break;
        case 0x04:
            if (text_.empty()) ended_ = true;
            break;
        case 0x1B:
            escape_ = Escape::started;
            break;
        default:
            if (c == '\t') {
                text_ += ' ';
            } else if (c >= 0x20 && text_.size() < MaximumBytes) {
                text_ += byte;
            }
        }
    }
    if (escape_ != Escape::none) escapeReadAt_ = at;
    return lines;
}

bool TypedLine::continuesEscape(unsigned char c) {
    const bool printable = c >= 0x20 && c <= 0x7E;
    switch (escape_) {
    case Escape::none:
        return false;
    case Escape::started:
        if (c == '[' || c == 'O') {
            escape_ = c == '[' ? Escape::control : Escape::shifted;
            return true;
        }
        // A control character (Enter, another Esc) after an Esc counts as itself.
        if (c < 0x20) break;
        // Esc with a key at once: Alt and that key (the whole of its character).
        escape_ = Escape::none;
        if (c >= 0xC0 && c < 0xF8) {
            alternateBytesLeft_ = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
            escape_ = Escape::alternate;
        }
        return true;
    case Escape::alternate:
        if ((c & 0xC0) != 0x80) break;
        if (--alternateBytesLeft_ == 0) escape_ = Escape::none;
        return true;
    case Escape::control:
    case Escape::controlParameters:
        if (!printable) break;
        // Parameters and intermediates (0x20-0x3F) go on; a final byte ends it. The Linux
        // console's function keys are ESC [ [ and one letter.
        if (c == '[' && escape_ == Escape::control) {
            escape_ = Escape::controlFinal;
        } else {
            escape_ = c >= 0x40 ? Escape::none : Escape::controlParameters;
        }
        return true;
    case Escape::controlFinal:
    case Escape::shifted:
        if (!printable) break;
        escape_ = Escape::none;
        return true;
    }
    // A control character (Enter, another ESC) ends a broken sequence and counts as itself.
    escape_ = Escape::none;
    return false;
}

void TypedLine::erase() {
    // The last character, with all its marks, byte for byte as typed.
    const auto characters = platform::ui::TextMetrics::graphemes(text_);
    if (!characters.empty()) text_.resize(text_.size() - characters.back().size());
}

}  // namespace orvanta::console
