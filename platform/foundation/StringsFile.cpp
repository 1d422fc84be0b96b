/*
 * Parses a strings file, a list of "key" = "value"; entries with comments between them, into a
 * table. parse() settles the encoding from the byte-order mark and turns UTF-16 into UTF-8, so
 * that Parser sees only single bytes. Parser moves position_ forward through the text, skipping
 * space and comments around each token. The first syntax error gives nullopt for the whole input,
 * never the entries read so far, while empty input gives an empty table.
 */
#include "platform/foundation/StringsFile.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/HexDigit.h"

#include <cstdint>

namespace platform::foundation {

namespace {

constexpr std::uint32_t replacementCharacter = 0xFFFD;

// Writes one code point as one to four UTF-8 bytes; a lone surrogate or a value above 0x10FFFF
// can't be encoded and is written as U+FFFD. For 0xE9 the two-byte branch gives 0xC0 | 3 = 0xC3
// and 0x80 | 0x29 = 0xA9.
void appendUtf8(std::string& out, std::uint32_t codePoint) {
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) codePoint = replacementCharacter;
    if (codePoint < 0x80) {
        out.push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else if (codePoint < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (codePoint >> 18)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

bool isHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// UTF-16 after its byte-order mark, to UTF-8; unpaired surrogates become U+FFFD.
std::optional<std::string> utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    auto unitAt = [&](std::size_t i) -> std::uint32_t {
        const auto first = static_cast<std::uint8_t>(bytes[i]);
        const auto second = static_cast<std::uint8_t>(bytes[i + 1]);
        return bigEndian ? (first << 8) | second : (second << 8) | first;
    };
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const std::uint32_t unit = unitAt(i);
        // The test of i + 2 keeps unitAt inside bytes when a high surrogate comes last.
        if (isHighSurrogate(unit) && i + 2 < bytes.size() && isLowSurrogate(unitAt(i + 2))) {
            // Each half carries ten bits: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 2) - 0xDC00));
            i += 2;
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

// Characters that may stand in a string without quotes. "/" is among them, so a//b without quotes
// is one string and starts no comment.
bool isBareCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
           c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

class Parser {
public:
    // Keeps only a view, so the text must outlive the parser; readString copies what it returns.
    explicit Parser(std::string_view text) : text_(text) {}

    std::optional<StringsFile::Table> run() {
        StringsFile::Table table;
        for (;;) {
            if (!skipSpaceAndComments()) return std::nullopt;
            // The input may end only here, between entries; in the middle of one, even just before
            // its ";", the end is an error.
            if (atEnd()) return table;
            auto key = readString();
            if (!key || !skipSpaceAndComments() || atEnd()) return std::nullopt;
            if (peek() == ';') {
                // A key alone stands for itself.
                ++position_;
                table.insert_or_assign(*key, *key);
                continue;
            }
            if (peek() != '=') return std::nullopt;
            ++position_;
            if (!skipSpaceAndComments()) return std::nullopt;
            auto value = readString();
            if (!value || !skipSpaceAndComments() || atEnd() || peek() != ';') return std::nullopt;
            ++position_;
            // For a key that comes twice, the later value replaces the earlier.
            table.insert_or_assign(std::move(*key), std::move(*value));
        }
    }

private:
    bool atEnd() const { return position_ >= text_.size(); }
    char peek() const { return text_[position_]; }

    // False for a comment that never ends.
    bool skipSpaceAndComments() {
        while (!atEnd()) {
            const char c = peek();
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
                ++position_;
            } else if (text_.substr(position_, 2) == "//") {
                const auto end = text_.find('\n', position_);
                position_ = end == std::string_view::npos ? text_.size() : end + 1;
            } else if (text_.substr(position_, 2) == "/*") {
                const auto end = text_.find("*/", position_ + 2);
                if (end == std::string_view::npos) return false;
                position_ = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    // Reads a quoted string or a run of bare characters. A quoted one may be empty; a bare one
    // needs at least one character, or there is no string here.
    std::optional<std::string> readString() {
        if (atEnd()) return std::nullopt;
        if (peek() != '"') {
            const std::size_t start = position_;
            while (!atEnd() && isBareCharacter(peek())) ++position_;
            if (position_ == start) return std::nullopt;
            return std::string(text_.substr(start, position_ - start));
        }
        ++position_;
        std::string out;
        while (!atEnd()) {
            const char c = text_[position_++];
            if (c == '"') return out;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (atEnd()) return std::nullopt;
            const char escape = text_[position_++];
            switch (escape) {
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case 'r': out.push_back('\r'); break;
            case 'a': out.push_back('\a'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'v': out.push_back('\v'); break;
            case 'U':
            case 'u': appendUnicodeEscape(out); break;
            default:
                if (escape >= '0' && escape <= '7') {
                    std::uint32_t value = static_cast<std::uint32_t>(escape - '0');
                    // At most three octal digits, read as a code point and not as a raw byte: \101
                    // is 1*64 + 0*8 + 1 = 65, the letter A, and \351 becomes the two bytes of
                    // U+00E9.
                    for (int digits = 1; digits < 3 && !atEnd() && peek() >= '0' && peek() <= '7'; ++digits) {
                        value = value * 8 + static_cast<std::uint32_t>(text_[position_++] - '0');
                    }
                    appendUtf8(out, value);
                } else {
                    // \" \\ \' and any other character stand for themselves.
                    out.push_back(escape);
                }
            }
        }
        return std::nullopt;  // unterminated
    }

    std::uint32_t readHex4() {
        std::uint32_t value = 0;
        for (int digits = 0; digits < 4 && !atEnd() && hexDigitValue(peek()) >= 0; ++digits) {
            value = value * 16 + static_cast<std::uint32_t>(hexDigitValue(text_[position_++]));
        }
        return value;
    }

    void appendUnicodeEscape(std::string& out) {
        const std::uint32_t unit = readHex4();
        const auto next = text_.substr(position_, 2);
        if (isHighSurrogate(unit) && (next == "\\U" || next == "\\u")) {
            const std::size_t save = position_;
            position_ += 2;
            const std::uint32_t low = readHex4();
            if (isLowSurrogate(low)) {
                appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                return;
            }
            position_ = save;
        }
        appendUtf8(out, unit);
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

}  // namespace

std::optional<StringsFile::Table> StringsFile::parse(std::string_view bytes) {
    // The mark picks the byte order, FF FE for little-endian; text without a mark is taken as
    // UTF-8.
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) {
        const bool bigEndian = bytes[0] == '\xFE';
        auto text = utf16ToUtf8(bytes.substr(2), bigEndian);
        if (!text) return std::nullopt;
        return Parser(*text).run();
    }
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    return Parser(bytes).run();
}

std::optional<StringsFile::Table> StringsFile::read(const std::filesystem::path& path) {
    auto bytes = AtomicFile::read(path, MaxBytes);
    // The caller gets the same nullopt for a file that could not be read and for one that doesn't
    // parse.
    if (!bytes) return std::nullopt;
    return parse(*bytes);
}

}  // namespace platform::foundation
