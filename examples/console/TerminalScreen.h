#pragma once

#include "examples/console/HelpPanel.h"
#include "examples/console/ScreenRenderer.h"
#include "examples/console/TargetNumbers.h"

#include <cstdint>
#include <functional>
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
// keyboard takes room). The terminal's last two rows are the status line (what a command did,
// what went wrong, for a while; then what lasts, such as an outage) and the line the person types
// on; the screen has the rows above them. Each
// redraw() draws the windows shown when what they show changed and their layout has settled (no
// controller is on its way in or out); a new terminal size lays them out again first. On a
// terminal the frame replaces the one before, the rows that changed put in place, and all of them
// when a screen came or went (a window, a presented alert), so that nothing of it is left;
// elsewhere (a script, a pipe) each frame follows the one before under a rule. Main thread.
class TerminalScreen {
public:
    static constexpr int DefaultColumns = 60;
    static constexpr int DefaultRows = 32;
    // The smallest terminal the screen is laid out for.
    static constexpr int MinimumColumns = 40;
    static constexpr int MinimumRows = 12;
    // The status line and the typing line under the screen.
    static constexpr int LinesBelow = 2;

    // inPlace: redraw over the last frame (the output is a terminal). clock: seconds that the
    // status line's age is read on; the steady clock when none is given.
    TerminalScreen(std::ostream& out, bool inPlace, int columns = DefaultColumns, int rows = DefaultRows,
                   std::function<double()> clock = {});
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;

    // The host's view controller, in the host's window, that the conversation is shown in.
    const std::shared_ptr<platform::ui::ViewController>& container() const { return container_; }
    // Every window shown, lowest first (the host's, the library's, the composer's).
    std::vector<std::shared_ptr<platform::ui::Window>> windows() const;

    // Whether a window with a screen of its own is shown besides the host's (the library's).
    bool showsAnotherWindow() const;
    // Closes what is presented over the host's view controller (the photo viewer, a sheet), then
    // runs then: a screen shown next takes the place of both. At once when nothing is presented.
    void closePresented(std::function<void()> then);

    // The size of the terminal on standard output, or the defaults when it is none.
    static std::pair<int, int> terminalSize();
    // A new size lays the screens out again (and draws at the next redraw).
    void resize(int columns, int rows);
    int columns() const { return columns_; }
    int rows() const { return rows_; }

    // A line under the screen: what a command did, a connection notice, an error. shorter: the
    // same said in fewer cells, longest first; the status line shows the longest that fits (the
    // last one cut when none does), so what matters is said whole on a narrow terminal too.
    // Nothing else said replaces what the status line says while it is held.
    void setStatus(std::string line, std::vector<std::string> shorter = {});
    // Holds what the status line says now until releaseStatus() (the person does something
    // else): it does not age, and nothing said meanwhile takes its place. Then it ages anew.
    void holdStatus();
    void releaseStatus();
    const std::string& status() const { return status_; }
    // A line that stays on the status line while it has nothing newer to say (an outage), until
    // it is set again: the line, then its shorter forms as for setStatus; none when empty.
    void setLasting(std::vector<std::string> forms);
    // The line being typed, drawn on the typing line whole (its end when it is wider) after
    // every redraw, the cursor at its end.
    void setTyping(std::string line);
    // The commands in a panel over the screen, until closeHelp(), and the note on the status line
    // that says how it goes (gone with it, unless other words took its place meanwhile).
    void showHelp(std::vector<ConsoleCommand::HelpEntry> entries, std::string note);
    void closeHelp();
    bool showsHelp() const { return help_.has_value(); }
    // Seconds until the status line's words are old and go (none while it is empty, nor once
    // they are old: they go at the next redraw).
    std::optional<double> secondsUntilStatusGoes() const;
    // Draws when anything drawn changed and nothing is in motion; true when it drew.
    bool redraw();
    // The status line and the typing line alone, on the terminal, while the frame above them is
    // held (a screen on its way in or out, the console working the photo menu): what a command
    // did is said at once, never after the words of the one before.
    void drawLinesBelow();
    // Whether a controller of a window shown is being presented or dismissed, or the system's photo
    // picker is up: what is drawn then is no settled screen of the application's.
    bool isInTransition() const;
    // The last frame drawn (its targets are what /tap numbers; a target keeps its number from
    // frame to frame while it is drawn).
    const ScreenRenderer::Frame& frame() const { return frame_; }
    // The toolkit's count of changes (RenderPass::changes()) when the last settled frame was
    // rendered: a state reached at count N is on the terminal once this is N or more.
    std::uint64_t renderedAt() const { return renderedAt_; }

private:
    // Words older than their lifetime go (on the terminal).
    void dropOldStatus();
    std::string statusShown() const;
    std::string typingShown() const;
    void drawTyping();
    void keepAboveComposer();
    // The windows shown with a screen of their own and the screens presented in them, lowest first.
    std::vector<const void*> screensShown() const;

    std::ostream& out_;
    bool inPlace_;
    int columns_ = DefaultColumns;
    int rows_ = DefaultRows;
    std::shared_ptr<platform::ui::Window> window_;
    std::shared_ptr<platform::ui::ViewController> container_;
    ScreenRenderer::Frame frame_;
    TargetNumbers numbers_;
    std::vector<std::string> drawn_;
    // The toolkit's count of changes when the frame was last rendered.
    std::uint64_t renderedAt_ = 0;
    std::string status_;
    // status_'s shorter forms.
    std::vector<std::string> statusShorter_;
    // The lasting line and its shorter forms (none when empty).
    std::vector<std::string> lasting_;
    std::function<double()> clock_;
    // When the status was set (seconds on clock_).
    double statusSince_ = 0;
    bool statusDrawn_ = true;
    bool statusHeld_ = false;
    // False: all of the terminal is drawn again at the next redraw.
    bool promptDrawn_ = false;
    std::string typing_;
    bool typingDrawn_ = true;
    std::optional<HelpPanel> help_;
    // What the status line said when the panel came.
    std::string helpNote_;
    bool helpDrawn_ = true;
    // screensShown() when the last frame was drawn.
    std::vector<const void*> screens_;
};

}  // namespace orvanta::console
