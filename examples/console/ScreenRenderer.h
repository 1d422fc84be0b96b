#pragma once

#include "platform/ui/Geometry.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::ui {
class View;
class Window;
}  // namespace platform::ui

namespace orvanta::console {

class TerminalCanvas;

// Draws the library's screens in a terminal from their view trees, as they are laid out: each
// visible window (lowest first), its views at their frames scaled to terminal cells, what is
// drawn later on top. It reads what a view shows (texts, titles, images' names, frames, hidden
// and alpha, clipping); how a screen arranges its views is the screen's own business.
//   - texts of labels and text views, wrapped in their frames and aligned as they are;
//   - rounded views with a background (bubbles, toasts, buttons' backgrounds) as bars at their
//     left and right edges;
//   - large images (photos, cards' pictures) as a labelled box; the checkmarks as ✓ and ✓✓;
//   - buttons and links as numbered targets ("[3 Gold]", "link text[4]") that a tap can reach;
//   - a failed message's error mark as a numbered target beside its bubble ("[5 !]").
class ScreenRenderer {
public:
    // A terminal cell in points: the width of a body-text character and the height of its line,
    // so that texts wrap in the terminal about where they wrap on the screen.
    static constexpr double ColumnWidth = 8.0;
    static constexpr double RowHeight = 20.0;
    // The title of a failed message's error mark, as a script names it.
    static constexpr const char* ErrorMarkTitle = "!";

    struct Target {
        enum class Kind { button, link, mark };
        int number = 0;
        Kind kind = Kind::button;
        std::string title;
        std::weak_ptr<platform::ui::View> view;
        // For a link: where on its label to tap (the label's coordinates).
        platform::ui::Point point;
        std::size_t linkIndex = 0;
    };

    struct Frame {
        std::vector<std::string> lines;
        std::vector<Target> targets;
    };

    // The screen size in points that fills a terminal of the size.
    static platform::ui::Size screenSize(int columns, int rows);

    // Draws the windows (in the order given, lowest first; hidden ones are skipped).
    static Frame render(const std::vector<std::shared_ptr<platform::ui::Window>>& windows, int columns, int rows);

private:
    class Painter;
};

}  // namespace orvanta::console
