#pragma once

#include <string>
#include <vector>

namespace orvanta::console {

// A grid of terminal cells that a frame of the screen is painted on. A character is a grapheme
// (a letter with its combining marks, an emoji sequence) and takes the cells a terminal gives it:
// two for a wide or fullwidth character and an emoji, none for a mark or a joiner on its own,
// one otherwise. What is painted later covers what was painted before (half of a wide character
// covered leaves a blank in the other half); nothing is written outside the grid.
class TerminalCanvas {
public:
    TerminalCanvas(int columns, int rows);

    int columns() const { return columns_; }
    int rows() const { return rows_; }

    // Writes text from the cell on, each character in the cells of its width, stopping before a
    // character that would reach endColumn; gives the column after the last character written.
    int write(int row, int column, const std::string& text, int endColumn);
    void put(int row, int column, const std::string& character);
    bool isBlank(int row, int column) const;
    // The rows, trailing blanks removed.
    std::vector<std::string> lines() const;

    // The characters (graphemes) of a UTF-8 text, each as its own string; a malformed byte reads
    // as "?" and a control character as a space, which the terminal shows as they are counted.
    static std::vector<std::string> characters(const std::string& text);
    // The cells a character takes: 0, 1 or 2.
    static int width(const std::string& character);
    // The cells a text takes on one row.
    static int length(const std::string& text);
    // The text cut to width cells, its end marked with "…" when cut.
    static std::string fitted(const std::string& text, int width);
    // Greedy word wrap to width cells; line breaks in the text are kept and a word wider than a
    // line is cut between characters.
    static std::vector<std::string> wrap(const std::string& text, int width);

private:
    std::string& cell(int row, int column);
    const std::string& cell(int row, int column) const;
    // Blanks the cell, and the other half of a wide character it held part of.
    void clear(int row, int column);

    int columns_;
    int rows_;
    // A wide character's second cell holds "".
    std::vector<std::string> cells_;
};

}  // namespace orvanta::console
