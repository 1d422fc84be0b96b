#include "examples/console/TerminalCanvas.h"

#include <algorithm>

namespace orvanta::console {

TerminalCanvas::TerminalCanvas(int columns, int rows)
    : columns_(std::max(columns, 1)), rows_(std::max(rows, 1)),
      cells_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), " ") {}

void TerminalCanvas::put(int row, int column, const std::string& character) {
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return;
    cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column)] = character;
}

bool TerminalCanvas::isBlank(int row, int column) const {
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return false;
    return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column)] == " ";
}

void TerminalCanvas::write(int row, int column, const std::string& text, int endColumn) {
    const int end = std::min(endColumn, columns_);
    for (const auto& character : characters(text)) {
        if (column >= end) break;
        // Control characters would move the terminal's cursor.
        put(row, column, static_cast<unsigned char>(character[0]) < 0x20 ? " " : character);
        ++column;
    }
}

std::vector<std::string> TerminalCanvas::lines() const {
    std::vector<std::string> out;
    for (int row = 0; row < rows_; ++row) {
        int last = columns_ - 1;
        while (last >= 0 && isBlank(row, last)) --last;
        std::string line;
        for (int column = 0; column <= last; ++column) {
            line += cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column)];
        }
        out.push_back(std::move(line));
    }
    return out;
}

std::vector<std::string> TerminalCanvas::characters(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t size = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
        if (i + size > text.size()) size = 1;
        for (std::size_t k = 1; k < size; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                size = 1;
                break;
            }
        }
        out.push_back(size == 1 && lead >= 0x80 ? std::string("?") : text.substr(i, size));
        i += size;
    }
    return out;
}

int TerminalCanvas::length(const std::string& text) { return static_cast<int>(characters(text).size()); }

std::vector<std::string> TerminalCanvas::wrap(const std::string& text, int width) {
    width = std::max(width, 1);
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        const auto paragraph = characters(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        std::vector<std::string> line;
        std::size_t i = 0;
        while (i < paragraph.size()) {
            // The next word with the spaces before it.
            std::size_t wordStart = i;
            while (wordStart < paragraph.size() && paragraph[wordStart] == " ") ++wordStart;
            std::size_t wordEnd = wordStart;
            while (wordEnd < paragraph.size() && paragraph[wordEnd] != " ") ++wordEnd;
            const auto spaces = line.empty() ? 0 : wordStart - i;
            const auto word = wordEnd - wordStart;
            if (!line.empty() && line.size() + spaces + word > static_cast<std::size_t>(width)) {
                std::string joined;
                for (const auto& c : line) joined += c;
                out.push_back(std::move(joined));
                line.clear();
                i = wordStart;
                continue;
            }
            for (std::size_t k = i + (line.empty() ? wordStart - i : 0); k < wordEnd; ++k) {
                line.push_back(paragraph[k]);
                if (line.size() == static_cast<std::size_t>(width) && k + 1 < wordEnd) {
                    std::string joined;
                    for (const auto& c : line) joined += c;
                    out.push_back(std::move(joined));
                    line.clear();
                }
            }
            i = wordEnd;
        }
        std::string joined;
        for (const auto& c : line) joined += c;
        out.push_back(std::move(joined));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

}  // namespace orvanta::console
