/*
 * Lays out the help entries as rows of text and draws them in a box over a copy of the screen's
 * rows. Drawing first works out the room inside the box, then asks for text that fits it: the
 * two-column layout is tried first, and the running list takes over when that one is too narrow or
 * too tall. The layouts only read the entries, so each drawing starts afresh from the size it is
 * given.
 */
#include "examples/console/HelpPanel.h"

#include "examples/console/TerminalCanvas.h"

#include <algorithm>
#include <utility>

namespace orvanta::console {

namespace {

// Narrower than this, what a command does is not worth a column of its own.
constexpr int LeastDescriptionWidth = 16;

}  // namespace

HelpPanel::HelpPanel(std::vector<ConsoleCommand::HelpEntry> entries) : entries_(std::move(entries)) {}

std::vector<std::string> HelpPanel::described(int width) const {
    // The commands that are described line up in a column, what they do beside them.
    int column = 0;
    for (const auto& entry : entries_) {
        if (!entry.what.empty()) column = std::max(column, TerminalCanvas::length(entry.command) + 2);
    }
    // An empty result tells textRows to use the list instead. With a longest described command of
    // 12 cells the column is 14, so a width of 30 leaves just enough and 29 does not.
    if (width - column < LeastDescriptionWidth) return {};
    std::vector<std::string> rows;
    for (const auto& entry : entries_) {
        std::string what = entry.what;
        if (!entry.aside.empty()) what += (what.empty() ? "(" : " (") + entry.aside + ")";
        // With nothing to put beside it, the command may use the full width; it was not counted in
        // the column either.
        if (what.empty()) {
            for (auto& row : TerminalCanvas::wrap(entry.command, width)) rows.push_back(std::move(row));
            continue;
        }
        const auto lines = TerminalCanvas::wrap(what, width - column);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Only the first line carries the command; the lines that continue a description start
            // with blanks, which keeps them under its first line.
            std::string row = i == 0 ? entry.command : std::string();
            row.resize(static_cast<std::size_t>(column), ' ');
            rows.push_back(row + lines[i]);
        }
    }
    return rows;
}

std::vector<std::string> HelpPanel::listed(int width) const {
    // One after the other, each whole on a row where it fits there.
    std::vector<std::string> rows;
    std::string row;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        std::string item = entries_[i].command;
        if (!entries_[i].aside.empty()) item += " (" + entries_[i].aside + ")";
        // The comma is added before measuring, so it counts towards the width and never starts a
        // row.
        if (i + 1 < entries_.size()) item += ",";
        const std::string joined = row.empty() ? item : row + " " + item;
        if (TerminalCanvas::length(joined) <= width) {
            row = joined;
            continue;
        }
        // The item does not fit behind the row so far: 12 cells, a blank and 10 more need 23, too
        // many for a width of 20. The finished row goes out first to keep the order. The item's
        // last wrapped line then stays open as the new row, so that the next item can follow it.
        if (!row.empty()) rows.push_back(std::exchange(row, {}));
        auto lines = TerminalCanvas::wrap(item, width);
        row = std::move(lines.back());
        lines.pop_back();
        for (auto& line : lines) rows.push_back(std::move(line));
    }
    if (!row.empty()) rows.push_back(std::move(row));
    return rows;
}

std::vector<std::string> HelpPanel::textRows(int width, int rows) const {
    if (width <= 0 || rows <= 0) return {};
    auto shown = described(width);
    if (shown.empty() || static_cast<int>(shown.size()) > rows) shown = listed(width);
    if (static_cast<int>(shown.size()) > rows) {
        // The check at the top makes rows at least 1, so a last row is left here to take the mark.
        shown.resize(static_cast<std::size_t>(rows));
        shown.back() = TerminalCanvas::fitted(shown.back() + " …", width);
    }
    return shown;
}

std::vector<std::string> HelpPanel::drawnOver(const std::vector<std::string>& lines, int columns) const {
    const int height = static_cast<int>(lines.size());
    TerminalCanvas canvas(columns, height);
    for (int r = 0; r < height; ++r) canvas.write(r, 0, lines[static_cast<std::size_t>(r)], columns);
    // A box of the terminal's width, its edges and a blank cell inside each side.
    const auto text = textRows(columns - 4, height - 2);
    // Without room for text there is no box, and the screen's rows go back unchanged.
    if (text.empty()) return lines;
    // Text was limited to height - 2 rows, so this edge stays on the screen: at a height of 12,
    // ten rows of text put it on row 11, the last.
    const int bottom = static_cast<int>(text.size()) + 1;
    for (int r = 0; r <= bottom; ++r) {
        for (int c = 0; c < columns; ++c) {
            const bool edgeRow = r == 0 || r == bottom;
            const bool edgeColumn = c == 0 || c == columns - 1;
            if (edgeRow && edgeColumn) {
                canvas.put(r, c, r == 0 ? (c == 0 ? "╭" : "╮") : (c == 0 ? "╰" : "╯"));
            } else {
                // The blanks wipe what the screen showed inside the box, so the text has to be
                // written after this loop. Rows below the bottom edge keep their content.
                canvas.put(r, c, edgeRow ? "─" : edgeColumn ? "│" : " ");
            }
        }
    }
    for (std::size_t i = 0; i < text.size(); ++i) canvas.write(static_cast<int>(i) + 1, 2, text[i], columns - 2);
    return canvas.lines();
}

}  // namespace orvanta::console
