#include "examples/console/TypedLine.h"

#include "platform/ui/text/TextMetrics.h"

namespace orvanta::console {

namespace {

// Far more than a line anyone types; a paste beyond it is cut.
constexpr std::size_t MaximumBytes = 16384;

}  // namespace

std::vector<std::string> TypedLine::take(const std::string& bytes) {
    std::vector<std::string> lines;
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (ended_) break;
        if (escape_ == 1) {
            // ESC [ and ESC O start a sequence; any other byte ends a two-byte one.
            escape_ = (c == '[' || c == 'O') ? 2 : 0;
            continue;
        }
        if (escape_ == 2) {
            if (c >= 0x40 && c <= 0x7E) escape_ = 0;
            continue;
        }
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
            escape_ = 1;
            break;
        default:
            if (c == '\t') {
                text_ += ' ';
            } else if (c >= 0x20 && text_.size() < MaximumBytes) {
                text_ += byte;
            }
        }
    }
    return lines;
}

void TypedLine::erase() {
    // The last character, with all its marks, byte for byte as typed.
    const auto characters = platform::ui::TextMetrics::graphemes(text_);
    if (!characters.empty()) text_.resize(text_.size() - characters.back().size());
}

}  // namespace orvanta::console
