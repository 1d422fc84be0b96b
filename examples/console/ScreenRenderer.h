#pragma once

#include "platform/ui/Geometry.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {
class View;
class Window;
}  // namespace platform::ui

namespace orvanta::console {

class TargetNumbers;
class TerminalCanvas;

// Draws the library's screens in a terminal from their view trees, as they are laid out: each
// visible window (lowest first), its views at their frames scaled to terminal cells, what is
// drawn later on top. It reads what a view shows (texts, titles, images' names, frames, hidden
// and alpha, clipping); how a screen arranges its views is the screen's own business. Nothing
// is drawn outside its view's frame (nor outside what clips it), but an icon's button:
//   - texts of labels and text views, wrapped in their frames and aligned as they are; a text
//     with more lines than its frame has rows ends in "…";
//   - rounded views with a background (bubbles), views with a border of their own (cards, whose
//     bubble has no colour) and banners across the screen (toasts) as a closed box on their frame,
//     what lies under it covered (a banner last of all in its window, whole over the list's rows
//     and their buttons, and what it covers is no target); one that holds texts alone (a
//     text's bubble) around the rows its text takes, an edge row above and below and as much room
//     right of the text as left of it; one that holds a photo with room on both sides (a photo's
//     bubble) with one blank cell between the photo's box and each side; one reaching past a side
//     of its window, or of the list holding it, closed at it; what is laid out within a row under
//     a box (a bubble's time) on the row right under it;
//   - large images (photos, cards' pictures) as a box named in its middle (the name cut with
//     "…" to the box), closed at the window's edges where it reaches past them (a photo in the
//     viewer); the checkmarks as ✓ and ✓✓;
//   - a photo's state image that a tap answers as a numbered target inside the photo's box, with
//     its mark ("[2 ⇩]") or, when it shows none (a downloaded photo, which the tap opens), alone;
//     while a transfer's ring shows beside it, the ring instead: its percentage, or ⋯ before it
//     has one;
//   - an accessibility element that shows no text (the agent's typing footer) with its
//     accessibility label's words after what it shows;
//   - buttons and links as numbered targets ("[3 Gold]", "link text[4]", the number right after
//     the link, in the room its label kept for it) that a tap can reach, each keeping its number
//     while it is drawn when the caller keeps the numbers from frame to frame;
//     a button showing an icon by its accessibility label's first and last words ("[1 Share
//     photo]"), past the icon if it must, a text beside it starting after it; a button of no
//     label laid over a view read as one button (the list's scroll button) by that view's
//     label, inside the box drawn under it, which is as wide as those words need to keep a blank
//     cell from each of its sides (a button's title in a box always keeps them);
//   - a failed message's error mark as a numbered target beside its bubble ("[5 !]");
//   - a screen presented over others in its window (an alert, a sheet: a rounded panel, so a
//     closed box) over all that lies under it, which is drawn first and numbers nothing: as on a
//     device, what is presented takes every tap while it is up.
class ScreenRenderer {
public:
    // A terminal cell in points. The terminal screen has the toolkit lay every text out in these
    // cells (Font::setCellMetrics): a grapheme takes its cells' width, a line a row, so a text's
    // lines are its frame's rows one to one and the padding of a bubble leaves a row for its
    // box's edges. Drawn without them (another host's layout), a text keeps to its frame all
    // the same: its lines follow each other from the first one's row.
    static constexpr double ColumnWidth = 6.0;
    static constexpr double RowHeight = 10.0;
    // The cells a label keeps after each link for its number ("[12]"), so that the text's
    // lines are laid out with the numbers drawn in them (AttributedLabel::setLinkMarkWidth).
    static constexpr int LinkMarkCells = 4;
    // The rows the composer takes at the foot of the screen, whatever its height in points: its
    // edge and its line (a person types on the terminal's own line, so it holds one line).
    static constexpr int ComposerRows = 2;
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
        // For a mark: the middle of its cells, in its window's points.
        std::optional<platform::ui::Point> drawnAt;
    };

    struct Frame {
        std::vector<std::string> lines;
        std::vector<Target> targets;
    };

    // The screen size in points that fills a terminal of the size.
    static platform::ui::Size screenSize(int columns, int rows);

    // Draws the windows (in the order given, lowest first; hidden ones are skipped). A window with
    // no screen of its own that holds the composer is drawn in the last ComposerRows rows: its
    // edge and the rows below it that show anything; not at all while a screen is presented over
    // the composer's. numbers: what the targets were numbered in earlier frames, which a target still
    // drawn keeps (see TargetNumbers); without them the targets are numbered in the order drawn.
    static Frame render(const std::vector<std::shared_ptr<platform::ui::Window>>& windows, int columns, int rows,
                        TargetNumbers* numbers = nullptr);
    // Whether a screen is presented over the one the composer belongs to (the photo viewer, a
    // sheet over the conversation): the composer is then neither drawn nor used.
    static bool composerIsCovered();

private:
    class Painter;
};

}  // namespace orvanta::console
