#pragma once

#include <string>
#include <utility>
#include <vector>

namespace orvanta::testing {

// A small terminal that keeps the screen a program draws on it, as a terminal would, from the
// bytes the program writes: printable text into a grid of cells, the cursor's moves (CUP, CR,
// LF, save and restore), erasures (ED, EL) and SGR (ignored). A character takes the cells a
// terminal gives it, worked out here on its own (not by the program under test): a wide or
// fullwidth character or an emoji two, a combining mark, joiner or variation selector none (it
// joins the character before). What a terminal would do that a program drawing in place must
// never make it do is done and recorded as a fault: a character that does not fit on its row
// (the terminal wraps it), a line feed on the last row (it scrolls), an escape sequence it does
// not know.
class TerminalEmulator {
public:
    TerminalEmulator(int columns, int rows);

    void feed(const std::string& bytes);
    // A new size: what fits stays where it was, as a terminal that does not reflow keeps it.
    void resize(int columns, int rows);

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    int cursorRow() const { return row_; }
    int cursorColumn() const { return column_; }

    // The character in a cell: "" for the second cell of a wide character.
    const std::string& at(int row, int column) const;
    // A row's text, trailing blanks removed.
    std::string line(int row) const;
    std::string text() const;
    // The first cell of text on the screen (row, column), or (-1, -1).
    std::pair<int, int> find(const std::string& text) const;

    // The faults recorded since the last call.
    std::vector<std::string> takeFaults() { return std::exchange(faults_, {}); }

    // The cells the character (a code point) takes: 0, 1 or 2.
    static int width(char32_t codePoint);

private:
    void print(char32_t codePoint, const std::string& bytes);
    void control(const std::string& sequence);
    void fault(const std::string& what);
    std::string& cell(int row, int column);
    void lineFeed();
    void erase(int row, int from, int to);

    int columns_;
    int rows_;
    int row_ = 0;
    int column_ = 0;
    int savedRow_ = 0;
    int savedColumn_ = 0;
    // Where the last character was put, for the marks that join it.
    int lastRow_ = -1;
    int lastColumn_ = -1;
    char32_t lastCodePoint_ = 0;
    std::vector<std::vector<std::string>> cells_;
    std::string pending_;
    std::vector<std::string> faults_;
};

}  // namespace orvanta::testing
