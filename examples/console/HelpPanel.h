#pragma once

#include "examples/console/ConsoleCommand.h"

#include <string>
#include <vector>

namespace orvanta::console {

// The console's commands in a closed box over the top of the screen, as wide as the terminal:
// each command with what it does beside it, wrapped to the width; where that takes more rows
// than the screen has, the commands alone one after the other (with their asides, such as the
// brand's id), so that every command shows at any size.
class HelpPanel {
public:
    explicit HelpPanel(std::vector<ConsoleCommand::HelpEntry> entries);

    // The screen's rows (as many as it has) with the panel drawn over their top, at a width of
    // columns cells.
    std::vector<std::string> drawnOver(const std::vector<std::string>& lines, int columns) const;
    // The panel's rows of text inside its box, width cells wide, at most rows of them (the last
    // one cut with "…" when even the commands alone take more).
    std::vector<std::string> textRows(int width, int rows) const;

private:
    std::vector<std::string> described(int width) const;
    std::vector<std::string> listed(int width) const;

    std::vector<ConsoleCommand::HelpEntry> entries_;
};

}  // namespace orvanta::console
