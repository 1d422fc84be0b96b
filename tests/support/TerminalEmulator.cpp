/*
 * Plays a terminal: it applies the bytes a program writes to a grid of cells and records as faults
 * the output it does not expect. feed() splits the stream into escapes, control characters and
 * UTF-8 characters, and hands them to control() and print(), which move the cursor and change
 * cells. A cell holds the UTF-8 text of a character with all that joined it; a blank is a space,
 * and the right half of a wide character is an empty string. The last printed cell is remembered
 * so that combining code points can be added to it, and lastRow_ is -1 when there is none.
 */
#include "support/TerminalEmulator.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace orvanta::testing {

namespace {

bool isRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// A code point that joins the character before it rather than starting one.
bool joinsBefore(char32_t c, char32_t before) {
    const auto type = u_charType(static_cast<UChar32>(c));
    if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK) return true;
    // The zero-width joiner, variation selectors, skin tones and tag characters extend an emoji,
    // though not all of them have a mark's category.
    if (c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F))
        return true;
    // After a joiner: the next emoji of the sequence; after one regional indicator: its pair.
    return before == 0x200D || (isRegionalIndicator(c) && isRegionalIndicator(before));
}

}  // namespace

TerminalEmulator::TerminalEmulator(int columns, int rows) : columns_(columns), rows_(rows) {
    cells_.assign(static_cast<std::size_t>(rows_), std::vector<std::string>(static_cast<std::size_t>(columns_), " "));
}

// Cells taken by a code point on its own: 0 for marks and format characters, 2 for wide ones such
// as U+4E2D, otherwise 1. A lone regional indicator already counts as 2, so its pair adds no
// width.
int TerminalEmulator::width(char32_t c) {
    if (c == 0x200D || (c >= 0xFE00 && c <= 0xFE0F)) return 0;
    const auto type = u_charType(static_cast<UChar32>(c));
    if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_FORMAT_CHAR) return 0;
    const auto eaw = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH);
    if (eaw == U_EA_WIDE || eaw == U_EA_FULLWIDTH) return 2;
    if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_PRESENTATION) || isRegionalIndicator(c)) return 2;
    return 1;
}

// Unchecked: the caller keeps row and column inside the grid. at() is the reader that tolerates
// positions outside it.
std::string& TerminalEmulator::cell(int row, int column) {
    return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

const std::string& TerminalEmulator::at(int row, int column) const {
    static const std::string blank = " ";
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_) return blank;
    return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

// The empty right half of a wide character adds nothing, so the character appears once. Trailing
// blanks are dropped, whether printed or never written.
std::string TerminalEmulator::line(int row) const {
    std::string out;
    for (int c = 0; c < columns_; ++c) out += at(row, c);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string TerminalEmulator::text() const {
    std::string out;
    for (int r = 0; r < rows_; ++r) out += line(r) + "\n";
    return out;
}

// Compares from each cell onwards, so the column counts cells and not bytes: "b" in a first row of
// "éb" is at {0, 1}, although its byte offset is 2. Text that runs over a row's end is not found.
std::pair<int, int> TerminalEmulator::find(const std::string& text) const {
    for (int r = 0; r < rows_; ++r) {
        for (int c = 0; c < columns_; ++c) {
            std::string run;
            for (int k = c; k < columns_ && run.size() < text.size(); ++k) run += at(r, k);
            if (run.compare(0, text.size(), text) == 0) return {r, c};
        }
    }
    return {-1, -1};
}

void TerminalEmulator::fault(const std::string& what) {
    // Only the first 20 are kept, so output that goes wrong throughout does not grow the list
    // without end.
    if (faults_.size() < 20) faults_.push_back(what + " (cursor at row " + std::to_string(row_) + ")");
}

void TerminalEmulator::resize(int columns, int rows) {
    std::vector<std::vector<std::string>> cells(static_cast<std::size_t>(rows),
                                                std::vector<std::string>(static_cast<std::size_t>(columns), " "));
    // Keeps the upper left part without reflowing lines. at() checks against the old size, so the
    // copy has to come before columns_ and rows_ change.
    for (int r = 0; r < std::min(rows, rows_); ++r) {
        for (int c = 0; c < std::min(columns, columns_); ++c) cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = at(r, c);
    }
    cells_ = std::move(cells);
    columns_ = columns;
    rows_ = rows;
    row_ = std::min(row_, rows_ - 1);
    column_ = std::min(column_, columns_ - 1);
    lastRow_ = -1;
}

// Blanks the columns from `from` up to but not including `to`, cut to the row.
void TerminalEmulator::erase(int row, int from, int to) {
    if (row < 0 || row >= rows_) return;
    from = std::max(0, from);
    to = std::min(to, columns_);
    if (from >= to) return;
    // Half of a wide character erased takes the other half with it.
    if (at(row, from).empty() && from > 0) cell(row, from - 1) = " ";
    // With a wide character in columns 4 and 5, erasing 0 to 5 takes its left half, so column 5
    // becomes a blank too. This has to happen before the loop overwrites the cells it is judged
    // by.
    if (to < columns_ && at(row, to).empty()) cell(row, to) = " ";
    for (int c = from; c < to; ++c) cell(row, c) = " ";
    lastRow_ = -1;
}

// Moves down only; callers set the column. On the last row the top row is lost and the cursor
// stays where it is, now on a fresh blank row.
void TerminalEmulator::lineFeed() {
    if (row_ < rows_ - 1) {
        ++row_;
        return;
    }
    fault("a line feed on the last row (the terminal scrolls)");
    cells_.erase(cells_.begin());
    cells_.emplace_back(static_cast<std::size_t>(columns_), " ");
}

void TerminalEmulator::print(char32_t c, const std::string& bytes) {
    if (lastRow_ >= 0 && joinsBefore(c, lastCodePoint_)) {
        cell(lastRow_, lastColumn_) += bytes;
        // A sequence shown as an emoji takes two cells.
        if ((c == 0xFE0F || isRegionalIndicator(c)) && lastColumn_ + 1 < columns_ && at(lastRow_, lastColumn_ + 1) != "") {
            // U+2764 printed in column 3 leaves the cursor at 4. A following U+FE0F makes it wide:
            // column 4 becomes its empty right half and the cursor goes to 5.
            if (column_ != lastColumn_ + 1) {
                fault("a character grew wide where it had no room");
            } else {
                cell(lastRow_, lastColumn_ + 1) = "";
                ++column_;
            }
        }
        // Remembering the joiner itself lets the next emoji of a sequence join the same cell.
        lastCodePoint_ = c;
        return;
    }
    const int cells = std::max(1, width(c));
    // Filling the last column leaves column_ equal to columns_ without a fault; only the next
    // character wraps. With 80 columns, a wide character at column 79 wraps too, as it needs 81.
    if (column_ + cells > columns_) {
        fault("a character past the row's end (the terminal wraps it): " + bytes);
        column_ = 0;
        lineFeed();
    }
    // Half of a wide character written over leaves a blank in its other half.
    erase(row_, column_, column_ + cells);
    cell(row_, column_) = bytes;
    if (cells == 2) cell(row_, column_ + 1) = "";
    lastRow_ = row_;
    lastColumn_ = column_;
    lastCodePoint_ = c;
    column_ += cells;
}

void TerminalEmulator::control(const std::string& sequence) {
    // sequence: what follows ESC [, up to its final byte.
    const char final = sequence.back();
    std::vector<int> numbers;
    std::string body = sequence.substr(0, sequence.size() - 1);
    if (!body.empty() && body[0] == '?') {
        // Private modes (cursor shown or hidden, ...) change nothing on the screen.
        return;
    }
    // -1 marks a parameter left out, so that its default applies, unlike a written 0. ";5" gives
    // -1 and 5, and an empty body gives a single -1.
    int value = -1;
    for (const char ch : body) {
        if (ch >= '0' && ch <= '9') {
            value = (value < 0 ? 0 : value * 10) + (ch - '0');
        } else if (ch == ';') {
            numbers.push_back(value);
            value = -1;
        } else {
            fault("an unknown control sequence ESC [" + sequence);
            return;
        }
    }
    numbers.push_back(value);
    const auto number = [&numbers](std::size_t i, int otherwise) {
        return i < numbers.size() && numbers[i] >= 0 ? numbers[i] : otherwise;
    };
    // The cursor may move from here on, so a combining mark that follows must not join the
    // character printed before.
    lastRow_ = -1;
    switch (final) {
    case 'H':
    case 'f':
        // Positions are counted from 1 in the sequence and from 0 here: "3;5H" goes to row 2,
        // column 4. Values outside the screen are cut to its edge.
        row_ = std::clamp(number(0, 1), 1, rows_) - 1;
        column_ = std::clamp(number(1, 1), 1, columns_) - 1;
        return;
    case 'A': row_ = std::max(0, row_ - number(0, 1)); return;
    case 'B': row_ = std::min(rows_ - 1, row_ + number(0, 1)); return;
    case 'C': column_ = std::min(columns_ - 1, column_ + number(0, 1)); return;
    case 'D': column_ = std::max(0, column_ - number(0, 1)); return;
    case 'G': column_ = std::clamp(number(0, 1), 1, columns_) - 1; return;
    case 'J':
        // 0 erases from the cursor to the end, 1 from the start through the cursor's own cell, and
        // other values the whole screen. The cursor stays in place.
        switch (number(0, 0)) {
        case 0:
            erase(row_, column_, columns_);
            for (int r = row_ + 1; r < rows_; ++r) erase(r, 0, columns_);
            return;
        case 1:
            for (int r = 0; r < row_; ++r) erase(r, 0, columns_);
            erase(row_, 0, column_ + 1);
            return;
        default:
            for (int r = 0; r < rows_; ++r) erase(r, 0, columns_);
            return;
        }
    case 'K':
        switch (number(0, 0)) {
        case 0: erase(row_, column_, columns_); return;
        case 1: erase(row_, 0, column_ + 1); return;
        default: erase(row_, 0, columns_); return;
        }
    // Colours and styles are accepted but not kept; the grid holds text alone.
    case 'm': return;
    default: fault("an unknown control sequence ESC [" + sequence);
    }
}

// The bytes may be split anywhere, even inside an escape or a character. An incomplete tail stays
// in pending_ and is read again from its start when more arrives.
void TerminalEmulator::feed(const std::string& bytes) {
    pending_ += bytes;
    std::size_t i = 0;
    // Points into pending_, which must therefore stay unchanged until the loop is done.
    const auto* data = reinterpret_cast<const std::uint8_t*>(pending_.data());
    const auto size = pending_.size();
    while (i < size) {
        const auto byte = data[i];
        if (byte == 0x1B) {
            if (i + 1 >= size) break;
            const char next = static_cast<char>(data[i + 1]);
            if (next == '7' || next == '8') {
                if (next == '7') {
                    savedRow_ = row_;
                    savedColumn_ = column_;
                } else {
                    row_ = savedRow_;
                    column_ = savedColumn_;
                    lastRow_ = -1;
                }
                i += 2;
                continue;
            }
            if (next != '[') {
                fault(std::string("an unknown escape ESC ") + next);
                i += 2;
                continue;
            }
            std::size_t end = i + 2;
            while (end < size && !(data[end] >= 0x40 && data[end] <= 0x7E)) ++end;
            if (end >= size) break;
            // Passes what follows ESC [ including the final byte, so control() never gets an empty
            // string.
            control(pending_.substr(i + 2, end - i - 1));
            i = end + 1;
            continue;
        }
        if (byte < 0x20 || byte == 0x7F) {
            switch (byte) {
            case '\r': column_ = 0; break;
            case '\n':
                // The terminal's output processing turns a line feed into CR LF.
                column_ = 0;
                lineFeed();
                break;
            case '\b': column_ = std::max(0, column_ - 1); break;
            case '\a': break;
            default: fault("a control character " + std::to_string(byte));
            }
            lastRow_ = -1;
            ++i;
            continue;
        }
        // One UTF-8 character; an incomplete one waits for its remaining bytes.
        int32_t next = static_cast<int32_t>(i);
        // The lead byte tells the length: 0xE4 has two trail bytes, so three must be there. If
        // only two have come, both wait for the next call.
        const int32_t lead = U8_COUNT_TRAIL_BYTES(byte) + 1;
        if (i + static_cast<std::size_t>(lead) > size) break;
        UChar32 c = 0;
        U8_NEXT(data, next, static_cast<int32_t>(size), c);
        // U8_NEXT has already moved past the bad bytes, so reading goes on behind them. The
        // replacement character sets the width, while the cell keeps the raw bytes.
        if (c < 0) {
            fault("a malformed UTF-8 byte");
            c = 0xFFFD;
        }
        print(static_cast<char32_t>(c), pending_.substr(i, static_cast<std::size_t>(next) - i));
        i = static_cast<std::size_t>(next);
    }
    pending_.erase(0, i);
}

}  // namespace orvanta::testing
