#include "engine/incoming/ReceivedText.h"

#include "platform/foundation/Text.h"

#include <vector>

namespace orvanta {

namespace {

// The direction controls, all three bytes long in UTF-8: E2 80 AA..AE and E2 81 A6..A9.
enum class Opener { embedding, isolate };

constexpr std::string_view kPopDirectionalFormatting = "\xE2\x80\xAC";
constexpr std::string_view kPopDirectionalIsolate = "\xE2\x81\xA9";

}  // namespace

std::string ReceivedText::shown(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (const char c : text) {
        if (c != '\0') kept += c;
    }
    std::string result =
        platform::foundation::Text::trimming(kept, platform::foundation::Text::CharacterSet::whitespacesAndNewlines);

    // What is still open at the end: a paragraph break closes everything opened before it.
    std::vector<Opener> open;
    for (std::size_t i = 0; i < result.size(); ++i) {
        const auto byte = static_cast<unsigned char>(result[i]);
        if (byte == '\n' || byte == '\r') {
            open.clear();
            continue;
        }
        if (byte != 0xE2 || i + 2 >= result.size()) continue;
        const auto second = static_cast<unsigned char>(result[i + 1]);
        const auto third = static_cast<unsigned char>(result[i + 2]);
        if (second == 0x80 && third == 0xA9) {
            open.clear();  // paragraph separator
        } else if (second == 0x80 && (third == 0xAA || third == 0xAB || third == 0xAD || third == 0xAE)) {
            open.push_back(Opener::embedding);
        } else if (second == 0x80 && third == 0xAC) {
            if (!open.empty() && open.back() == Opener::embedding) open.pop_back();
        } else if (second == 0x81 && third >= 0xA6 && third <= 0xA8) {
            open.push_back(Opener::isolate);
        } else if (second == 0x81 && third == 0xA9) {
            // Closes the latest isolate and every embedding opened inside it.
            std::size_t at = open.size();
            while (at > 0 && open[at - 1] != Opener::isolate) --at;
            if (at > 0) open.resize(at - 1);
        }
    }
    for (auto it = open.rbegin(); it != open.rend(); ++it) {
        result += *it == Opener::isolate ? kPopDirectionalIsolate : kPopDirectionalFormatting;
    }
    return result;
}

}  // namespace orvanta
