#pragma once

#include <string>
#include <vector>

namespace orvanta::console {

// A grid of terminal cells, one character each, that a frame of the screen is painted on.
// What is painted later covers what was painted before; nothing is written outside the grid.
class TerminalCanvas {
public:
    TerminalCanvas(int columns, int rows);

    int columns() const { return columns_; }
    int rows() const { return rows_; }

    // Writes text from the cell on, one character a cell, stopping before endColumn.
    void write(int row, int column, const std::string& text, int endColumn);
    void put(int row, int column, const std::string& character);
    bool isBlank(int row, int column) const;
    // The rows, trailing blanks removed.
    std::vector<std::string> lines() const;

    // The characters of a UTF-8 text, each as its own string (a malformed byte stands alone).
    static std::vector<std::string> characters(const std::string& text);
    // Greedy word wrap to width characters; line breaks in the text are kept and a word longer
    // than a line is cut.
    static std::vector<std::string> wrap(const std::string& text, int width);
    static int length(const std::string& text);

private:
    int columns_;
    int rows_;
    std::vector<std::string> cells_;
};

}  // namespace orvanta::console
