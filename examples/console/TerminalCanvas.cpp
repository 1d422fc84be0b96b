/*
 * Paints text on a row-major grid of strings, one per terminal cell, and measures, cuts and wraps
 * text by the same count of cells. characters() splits text into graphemes and replaces what a
 * terminal can't show before widths are taken, so what is counted is what is drawn. write() passes
 * each grapheme to put(), which clears what it covers first, and lines() joins the cells into
 * rows. A wide character is its text followed by an empty cell; put() and clear() keep the two
 * together.
 */
#include "examples/console/TerminalCanvas.h"

#include "platform/ui/text/Font.h"
#include "platform/ui/text/TextMetrics.h"

#include <unicode/utf8.h>

#include <algorithm>

namespace orvanta::console {

namespace {

// A grapheme as the terminal is given it: "?" when its UTF-8 is malformed (or it is empty), a
// space when it starts with a control character, which would move the terminal's cursor; else
// itself. Read in place: only the first code point matters, and the rest must be well formed.
void sanitize(std::string& character) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(character.data());
    const auto size = static_cast<int32_t>(character.size());
    UChar32 first = -1;
    for (int32_t i = 0; i < size;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, size, c);
        if (c < 0) {
            // One bad sequence replaces the whole grapheme, not just its bad bytes.
            character = "?";
            return;
        }
        if (first < 0) first = c;
    }
    if (first < 0) {
        character = "?";
    } else if (first < 0x20 || (first >= 0x7F && first < 0xA0)) {
        character = " ";
    }
}

}  // namespace

// The sizes are clamped before cells_ is built from them, which relies on columns_ and rows_ being
// declared ahead of it.
TerminalCanvas::TerminalCanvas(int columns, int rows)
    : columns_(std::max(columns, 1)), rows_(std::max(rows, 1)),
      cells_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), " ") {}

std::string& TerminalCanvas::cell(int row, int column) {
    // No bounds check here: callers pass a place inside the grid. With 80 columns, row 2, column 5
    // is index 165.
    return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column)];
}

const std::string& TerminalCanvas::cell(int row, int column) const {
    return cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(column)];
}

void TerminalCanvas::clear(int row, int column) {
    auto& here = cell(row, column);
    // An empty cell is a second half, so its character starts one to the left; otherwise an empty
    // cell to the right means this one is a first half.
    if (here.empty() && column > 0) {
        cell(row, column - 1) = " ";
    } else if (!here.empty() && column + 1 < columns_ && cell(row, column + 1).empty()) {
        cell(row, column + 1) = " ";
    }
    cell(row, column) = " ";
}

void TerminalCanvas::put(int row, int column, const std::string& character) {
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return;
    const int cells = width(character);
    // A mark on its own has no cell to go in, and leaves what is already there untouched.
    if (cells == 0) return;
    clear(row, column);
    if (cells == 2) {
        // Half a wide character would be cut by the terminal's edge.
        if (column + 1 >= columns_) return;
        // Another wide character may start in this cell; its second half must be blanked before
        // the cell is taken over.
        clear(row, column + 1);
        cell(row, column + 1) = "";
    }
    cell(row, column) = character;
}

bool TerminalCanvas::isBlank(int row, int column) const {
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return false;
    // The second half of a wide character is empty, not a space, so it isn't blank and lines()
    // doesn't trim it.
    return cell(row, column) == " ";
}

int TerminalCanvas::write(int row, int column, const std::string& text, int endColumn) {
    const int end = std::min(endColumn, columns_);
    for (const auto& character : characters(text)) {
        const int cells = width(character);
        if (column + cells > end) break;
        put(row, column, character);
        // The column moves on even when put() drops the character, so text starting left of the
        // grid is clipped and the rest keeps its place.
        column += cells;
    }
    return column;
}

std::vector<std::string> TerminalCanvas::lines() const {
    std::vector<std::string> out;
    for (int row = 0; row < rows_; ++row) {
        int last = columns_ - 1;
        while (last >= 0 && isBlank(row, last)) --last;
        std::string line;
        for (int column = 0; column <= last; ++column) line += cell(row, column);
        out.push_back(std::move(line));
    }
    return out;
}

std::vector<std::string> TerminalCanvas::characters(const std::string& text) {
    auto out = platform::ui::TextMetrics::graphemes(text);
    for (auto& character : out) sanitize(character);
    return out;
}

int TerminalCanvas::width(const std::string& character) {
    // The toolkit lays the screen's texts out in the same cells (Font::setCellMetrics).
    return platform::ui::Font::cellWidth(character);
}

int TerminalCanvas::length(const std::string& text) {
    int total = 0;
    for (const auto& character : characters(text)) total += width(character);
    return total;
}

std::string TerminalCanvas::fitted(const std::string& text, int width) {
    if (width <= 0) return {};
    // One pass: the cut text is kept while the whole text's cells are counted.
    std::string out;
    int used = 0;
    int total = 0;
    bool cut = false;
    for (const auto& character : characters(text)) {
        const int cells = TerminalCanvas::width(character);
        total += cells;
        // One cell is kept for the "…": "abcdef" in 5 cells gives "abcd…". Once cut, a narrower
        // character further on is not let in.
        if (!cut && used + cells > width - 1) cut = true;
        if (!cut) {
            out += character;
            used += cells;
        }
    }
    // A text that fits is given as it is.
    if (total <= width) return text;
    return out + "…";
}

std::vector<std::string> TerminalCanvas::wrap(const std::string& text, int width) {
    width = std::max(width, 1);
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        const auto paragraph = characters(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        std::string line;
        int used = 0;
        const auto flush = [&] {
            out.push_back(std::move(line));
            line.clear();
            used = 0;
        };
        std::size_t i = 0;
        while (i < paragraph.size()) {
            // The next word with the spaces before it.
            std::size_t wordStart = i;
            while (wordStart < paragraph.size() && paragraph[wordStart] == " ") ++wordStart;
            std::size_t wordEnd = wordStart;
            int word = 0;
            while (wordEnd < paragraph.size() && paragraph[wordEnd] != " ") word += TerminalCanvas::width(paragraph[wordEnd++]);
            // Spaces at the start of a line are dropped, so they take no room.
            const int spaces = used == 0 ? 0 : static_cast<int>(wordStart - i);
            if (used > 0 && used + spaces + word > width) {
                flush();
                // The word is tried again on an empty line, where this test can't hold, so the
                // loop moves on. In 5 cells "ab cdef" gives "ab" and "cdef".
                i = wordStart;
                continue;
            }
            for (std::size_t k = used == 0 ? wordStart : i; k < wordEnd; ++k) {
                const int cells = TerminalCanvas::width(paragraph[k]);
                // Cuts a word too wide for a line: "abcdefg" in 3 cells gives "abc", "def", "g". A
                // character wider than the line itself still goes on an empty one, over the width.
                if (used > 0 && used + cells > width) flush();
                line += paragraph[k];
                used += cells;
            }
            i = wordEnd;
        }
        // Runs for an empty paragraph too, so blank lines are kept and an empty text gives one
        // empty line.
        flush();
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

}  // namespace orvanta::console
