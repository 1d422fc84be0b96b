#pragma once

#include "examples/console/ScreenRenderer.h"

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace platform::ui {
class ViewController;
class Window;
}  // namespace platform::ui

namespace orvanta::console {

// The terminal as the device's display: the screen is as large as the terminal (a cell is
// ScreenRenderer's size in points), the host's window fills it and holds the view controller
// the library's conversation screen is shown in, and the keys are the terminal's (no on-screen
// keyboard takes room). Each redraw() draws the windows shown when what they show changed; a
// new terminal size lays them out again first. On a terminal the frame replaces the one before;
// elsewhere (a script, a pipe) each frame follows the one before under a rule. Main thread.
class TerminalScreen {
public:
    static constexpr int DefaultColumns = 60;
    static constexpr int DefaultRows = 32;

    // inPlace: redraw over the last frame (the output is a terminal).
    TerminalScreen(std::ostream& out, bool inPlace);
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;

    // The host's view controller, in the host's window, that the conversation is shown in.
    const std::shared_ptr<platform::ui::ViewController>& container() const { return container_; }
    // Every window shown, lowest first (the host's, the library's, the composer's).
    std::vector<std::shared_ptr<platform::ui::Window>> windows() const;

    // Whether a window with a screen of its own is shown besides the host's (the library's).
    bool showsAnotherWindow() const;

    // The size of the terminal on standard output, or the defaults when it is none.
    static std::pair<int, int> terminalSize();
    // A new size lays the screens out again (and draws at the next redraw).
    void resize(int columns, int rows);
    int columns() const { return columns_; }
    int rows() const { return rows_; }

    // A line under the screen: what a command did, a connection notice.
    void setStatus(std::string line);
    // Draws when anything drawn changed; true when it drew.
    bool redraw();
    // The last frame drawn (its targets are what /tap numbers).
    const ScreenRenderer::Frame& frame() const { return frame_; }

private:
    std::ostream& out_;
    bool inPlace_;
    int columns_ = DefaultColumns;
    int rows_ = DefaultRows;
    std::shared_ptr<platform::ui::Window> window_;
    std::shared_ptr<platform::ui::ViewController> container_;
    ScreenRenderer::Frame frame_;
    std::vector<std::string> drawn_;
    std::string status_;
    bool statusDrawn_ = true;
};

}  // namespace orvanta::console
