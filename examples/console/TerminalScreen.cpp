#include "examples/console/TerminalScreen.h"

#include "examples/console/ScreenActions.h"
#include "examples/console/TerminalCanvas.h"

#include "platform/ui/Screen.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/app/Keyboard.h"
#include "platform/ui/app/RenderPass.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/controllers/ImagePickerController.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/controls/AttributedLabel.h"
#include "platform/ui/text/Font.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <sys/ioctl.h>
#include <unistd.h>

namespace orvanta::console {

namespace {

// How long the status line keeps what it says.
constexpr double StatusLifetime = 15.0;

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The cursor to a row's first cell, the row erased.
std::string startOfRow(int row) { return "\x1b[" + std::to_string(row) + ";1H\x1b[2K"; }

}  // namespace

TerminalScreen::TerminalScreen(std::ostream& out, bool inPlace, int columns, int rows, std::function<double()> clock)
    : out_(out), inPlace_(inPlace), columns_(std::max(columns, MinimumColumns)), rows_(std::max(rows, MinimumRows)),
      clock_(clock ? std::move(clock) : steadySeconds) {
    // The terminal's keys do the typing: no keyboard rises over the screen, only the composer.
    platform::ui::Keyboard::shared().keyboardHeight = 0;
    platform::ui::Screen::main().setSafeAreaInsets({});
    // Every text is laid out in the terminal's cells: a line of it is a row.
    platform::ui::Font::setCellMetrics(ScreenRenderer::ColumnWidth, ScreenRenderer::RowHeight);
    // A link is drawn with its number after it: its label keeps the cells for it.
    platform::ui::AttributedLabel::setLinkMarkWidth(ScreenRenderer::LinkMarkCells * ScreenRenderer::ColumnWidth);
    container_ = std::make_shared<platform::ui::ViewController>();
    // The screen is as large as the terminal from the first frame on.
    const auto size = ScreenRenderer::screenSize(columns_, rows_ - LinesBelow);
    platform::ui::Screen::main().setBounds({0, 0, size.width, size.height});
    window_ = platform::ui::Window::make(platform::ui::Screen::main().bounds());
    window_->setRootViewController(container_);
    window_->makeKeyAndVisible();
}

TerminalScreen::~TerminalScreen() {
    if (window_) window_->setHidden(true);
    // The keyboard is a static of the toolkit: the composer it holds must not outlive the
    // notification centre it observes when the program's statics go.
    platform::ui::Keyboard::shared().reset();
    platform::ui::Font::setCellMetrics(0, 0);
    platform::ui::AttributedLabel::setLinkMarkWidth(0);
    if (inPlace_) out_ << "\n";
}

std::vector<std::shared_ptr<platform::ui::Window>> TerminalScreen::windows() const {
    std::vector<std::shared_ptr<platform::ui::Window>> shown;
    for (const auto& window : platform::ui::Application::shared().windows()) {
        if (window && !window->isHidden()) shown.push_back(window);
    }
    return shown;
}

bool TerminalScreen::showsAnotherWindow() const {
    for (const auto& window : windows()) {
        if (window != window_ && window->rootViewController()) return true;
    }
    return false;
}

void TerminalScreen::closePresented(std::function<void()> then) {
    const auto presented = container_->presentedViewController();
    // One already on its way out is gone by the time what comes next is drawn.
    if (!presented || presented->isBeingDismissed()) {
        then();
        return;
    }
    container_->dismiss(false, std::move(then));
}

std::pair<int, int> TerminalScreen::terminalSize() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        return {size.ws_col, size.ws_row};
    }
    return {DefaultColumns, DefaultRows};
}

void TerminalScreen::resize(int columns, int rows) {
    // A smaller terminal shows the top left of a screen of the smallest size.
    columns = std::max(columns, MinimumColumns);
    rows = std::max(rows, MinimumRows);
    if (columns == columns_ && rows == rows_) return;
    columns_ = columns;
    rows_ = rows;
    // The newest messages stay in view, as a terminal keeps its last lines.
    const bool atBottom = ScreenActions::isScrolledToBottom(windows());
    const auto size = ScreenRenderer::screenSize(columns_, rows_ - LinesBelow);
    const platform::ui::Rect bounds{0, 0, size.width, size.height};
    platform::ui::Screen::main().setBounds(bounds);
    for (const auto& window : platform::ui::Application::shared().windows()) {
        if (window) window->setFrame(bounds);
    }
    // The composer rides at the bottom of the new screen.
    platform::ui::Keyboard::shared().firstResponderChanged();
    keepAboveComposer();
    platform::ui::RenderPass::run();
    if (atBottom) ScreenActions::scroll(windows(), ConsoleCommand::Scroll::bottom);
    drawn_.clear();
    // The terminal may have wrapped or scrolled what it showed.
    promptDrawn_ = false;
}

namespace {

// The longest of the forms that fits the cells, else the last one cut to them.
std::string longestFitting(const std::string& line, const std::vector<std::string>& shorter, int cells) {
    if (TerminalCanvas::length(line) <= cells) return line;
    for (const auto& form : shorter) {
        if (TerminalCanvas::length(form) <= cells) return form;
    }
    return TerminalCanvas::fitted(shorter.empty() ? line : shorter.back(), cells);
}

std::string withoutControls(std::string line) {
    for (auto& c : line) {
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    return line;
}

}  // namespace

std::string TerminalScreen::statusShown() const {
    // One row, its last cell left blank: a longer line would wrap and scroll the terminal.
    const int cells = columns_ - 1;
    if (status_.empty() && !lasting_.empty())
        return longestFitting(lasting_.front(), {lasting_.begin() + 1, lasting_.end()}, cells);
    return longestFitting(status_, statusShorter_, cells);
}

std::string TerminalScreen::typingShown() const {
    // The end of a line wider than the row, where the person types.
    const int room = columns_ - 3;
    if (TerminalCanvas::length(typing_) <= room) return "> " + typing_;
    const auto characters = TerminalCanvas::characters(typing_);
    std::string tail;
    int used = 1;
    for (auto it = characters.rbegin(); it != characters.rend(); ++it) {
        const int cells = TerminalCanvas::width(*it);
        if (used + cells > room) break;
        tail.insert(0, *it);
        used += cells;
    }
    return "> …" + tail;
}

void TerminalScreen::setTyping(std::string line) {
    if (line == typing_) return;
    typing_ = std::move(line);
    typingDrawn_ = false;
}

void TerminalScreen::drawTyping() {
    out_ << startOfRow(rows_) << typingShown() << std::flush;
    typingDrawn_ = true;
}

std::optional<double> TerminalScreen::secondsUntilStatusGoes() const {
    if (status_.empty() || statusHeld_) return std::nullopt;
    // Old words wait for the next redraw to go: no deadline is left to wake for.
    const double left = statusSince_ + StatusLifetime - clock_();
    if (left <= 0) return std::nullopt;
    return left;
}

void TerminalScreen::showHelp(std::vector<ConsoleCommand::HelpEntry> entries, std::string note) {
    help_.emplace(std::move(entries));
    helpDrawn_ = false;
    setStatus(std::move(note));
    helpNote_ = status_;
}

void TerminalScreen::closeHelp() {
    if (!help_) return;
    help_.reset();
    helpDrawn_ = false;
    if (status_ == helpNote_) setStatus("");
}

std::vector<const void*> TerminalScreen::screensShown() const {
    std::vector<const void*> shown;
    for (const auto& window : windows()) {
        auto controller = window->rootViewController();
        if (!controller) continue;
        shown.push_back(window.get());
        for (; controller; controller = controller->presentedViewController()) shown.push_back(controller.get());
    }
    return shown;
}

bool TerminalScreen::isInTransition() const {
    std::vector<std::shared_ptr<platform::ui::ViewController>> pending;
    for (const auto& window : windows()) {
        if (window->rootViewController()) pending.push_back(window->rootViewController());
    }
    while (!pending.empty()) {
        auto controller = pending.back();
        pending.pop_back();
        if (controller->isBeingPresented() || controller->isBeingDismissed()) return true;
        // A screen shown in another, not yet appeared (or on its way out): the conversation
        // screen shown again has its composer only once it appeared, and a frame before that
        // would show its list down to the foot, a bubble cut open there. A window's own
        // controller appears with the window.
        using Appearance = platform::ui::ViewController::AppearanceState;
        const auto state = controller->appearanceState();
        if (controller->parent() && (state == Appearance::appearing || state == Appearance::disappearing)) return true;
        // The system's photo picker is no screen of the application's: nothing here draws its
        // photos, and the console picks for the person.
        if (std::dynamic_pointer_cast<platform::ui::ImagePickerController>(controller)) return true;
        for (const auto& child : controller->children()) pending.push_back(child);
        if (auto presented = controller->presentedViewController()) pending.push_back(presented);
    }
    return false;
}

void TerminalScreen::setStatus(std::string line, std::vector<std::string> shorter) {
    if (statusHeld_) return;
    line = withoutControls(std::move(line));
    for (auto& form : shorter) form = withoutControls(std::move(form));
    statusSince_ = clock_();
    if (line == status_ && shorter == statusShorter_) return;
    status_ = std::move(line);
    statusShorter_ = std::move(shorter);
    statusDrawn_ = false;
}

void TerminalScreen::holdStatus() { statusHeld_ = !status_.empty(); }

void TerminalScreen::releaseStatus() {
    if (!std::exchange(statusHeld_, false)) return;
    statusSince_ = clock_();
}

void TerminalScreen::setLasting(std::vector<std::string> forms) {
    for (auto& form : forms) form = withoutControls(std::move(form));
    if (forms == lasting_) return;
    lasting_ = std::move(forms);
    // Drawn at once on the terminal when nothing newer is said there.
    if (inPlace_ && status_.empty()) statusDrawn_ = false;
}

void TerminalScreen::keepAboveComposer() {
    // The composer rides at the bottom of the screen in a window of its own, as a keyboard's
    // accessory does; the host's window ends above it, so that the conversation's last row is
    // never under it.
    // On the terminal the composer takes its rows at the foot whatever its height in points
    // (ScreenRenderer::ComposerRows): the window ends above them, and the list shows as much as
    // the terminal has room for.
    const auto screen = platform::ui::Screen::main().bounds();
    const auto& keys = platform::ui::Keyboard::shared();
    const double composerTop = screen.maxY() - ScreenRenderer::ComposerRows * ScreenRenderer::RowHeight;
    // A screen presented over the composer's (the photo viewer) takes the whole screen: the
    // composer is not drawn under it.
    const bool composerShown = keys.isVisible() && !ScreenRenderer::composerIsCovered();
    // The composer's window is let down so that the composer's top is its drawn edge: what the
    // library reads of the composer's place (the list's foot it covers) is what the terminal shows.
    if (keys.isVisible()) {
        const auto accessory = keys.accessoryView();
        const double below = accessory ? std::max(0.0, accessory->frame().height() - (screen.maxY() - composerTop)) : 0.0;
        auto host = platform::ui::Keyboard::shared().hostWindow();
        const platform::ui::Rect lowered = screen.offsetBy(0, below);
        if (!(host->frame() == lowered)) host->setFrame(lowered);
    }
    const double bottom = composerShown ? std::clamp(std::max(keys.frame().minY(), composerTop), screen.minY(), screen.maxY())
                                        : screen.maxY();
    const platform::ui::Rect wanted{screen.minX(), screen.minY(), screen.width(), bottom - screen.minY()};
    if (window_->frame() == wanted) return;
    // The newest messages stay in view as the window makes room for the composer (a screen shown
    // again comes to its end before the composer is back at the foot).
    const bool atBottom = ScreenActions::isScrolledToBottom(windows());
    window_->setFrame(wanted);
    if (!atBottom) return;
    platform::ui::RenderPass::run();
    ScreenActions::scroll(windows(), ConsoleCommand::Scroll::bottom);
}

void TerminalScreen::dropOldStatus() {
    if (inPlace_ && !status_.empty() && !statusHeld_ && !secondsUntilStatusGoes()) {
        status_.clear();
        statusShorter_.clear();
        statusDrawn_ = false;
    }
}

void TerminalScreen::drawLinesBelow() {
    if (!inPlace_ || !promptDrawn_) return;
    dropOldStatus();
    if (!statusDrawn_) {
        out_ << startOfRow(rows_ - 1) << statusShown();
        statusDrawn_ = true;
        typingDrawn_ = false;
    }
    if (!typingDrawn_) drawTyping();
}

bool TerminalScreen::redraw() {
    keepAboveComposer();
    dropOldStatus();
    // Nothing on the screen changed since the last frame: no need to lay out or draw it to know.
    const bool pending = !statusDrawn_ || !helpDrawn_ || (inPlace_ && !promptDrawn_);
    if (!drawn_.empty() && !pending && platform::ui::RenderPass::changes() == renderedAt_) {
        if (!inPlace_ || typingDrawn_) return false;
        drawTyping();
        return true;
    }
    platform::ui::RenderPass::run();
    // A controller on its way in or out shows neither the screen before nor the one after: the
    // frame waits for the end of its transition.
    if (isInTransition()) {
        drawLinesBelow();
        return false;
    }
    frame_ = ScreenRenderer::render(windows(), columns_, rows_ - LinesBelow, &numbers_);
    renderedAt_ = platform::ui::RenderPass::changes();
    // A screen that came or went may have left anything on the terminal (what was written
    // beside the frames while it was up): all of it is drawn again.
    if (auto screens = screensShown(); screens != screens_) {
        screens_ = std::move(screens);
        promptDrawn_ = false;
    }
    helpDrawn_ = true;
    const auto lines = help_ ? help_->drawnOver(frame_.lines, columns_) : frame_.lines;
    const bool screenChanged = lines != drawn_;
    if (!screenChanged && statusDrawn_ && (inPlace_ ? promptDrawn_ && typingDrawn_ : true)) return false;
    statusDrawn_ = true;
    if (inPlace_) {
        // Each row put in place: the rows that changed (all of them after a new size, at the
        // start, or when a screen came or went), the status line, and the line being typed last,
        // so that the cursor ends there.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (promptDrawn_ && i < drawn_.size() && drawn_[i] == lines[i]) continue;
            out_ << startOfRow(static_cast<int>(i) + 1) << lines[i];
        }
        out_ << startOfRow(rows_ - 1) << statusShown();
        promptDrawn_ = true;
        drawTyping();
        drawn_ = lines;
    } else {
        if (!screenChanged) {
            // Only the status moved on.
            if (!status_.empty()) out_ << "* " << status_ << '\n';
            out_.flush();
            return true;
        }
        drawn_ = lines;
        out_ << "──── screen " << columns_ << "x" << rows_ - LinesBelow << " ────\n";
        // Blank rows at the end of a frame say nothing in a log.
        auto last = lines.size();
        while (last > 0 && lines[last - 1].empty()) --last;
        for (std::size_t i = 0; i < last; ++i) out_ << lines[i] << '\n';
        out_ << "──── end of screen ────\n";
        if (!status_.empty()) out_ << "* " << status_ << '\n';
        out_.flush();
    }
    return true;
}

}  // namespace orvanta::console
