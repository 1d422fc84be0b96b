#include "examples/console/TerminalScreen.h"

#include "platform/ui/Screen.h"
#include "platform/ui/app/Application.h"
#include "platform/ui/app/Keyboard.h"
#include "platform/ui/app/RenderPass.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/controllers/ViewController.h"

#include <algorithm>

#include <sys/ioctl.h>
#include <unistd.h>

namespace orvanta::console {

TerminalScreen::TerminalScreen(std::ostream& out, bool inPlace) : out_(out), inPlace_(inPlace) {
    // The terminal's keys do the typing: no keyboard rises over the screen, only the composer.
    platform::ui::Keyboard::shared().keyboardHeight = 0;
    platform::ui::Screen::main().setSafeAreaInsets({});
    container_ = std::make_shared<platform::ui::ViewController>();
    const auto size = ScreenRenderer::screenSize(columns_, rows_ - 1);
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

std::pair<int, int> TerminalScreen::terminalSize() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20 && size.ws_row >= 8) {
        return {size.ws_col, size.ws_row};
    }
    return {DefaultColumns, DefaultRows};
}

void TerminalScreen::resize(int columns, int rows) {
    columns = std::max(columns, 20);
    rows = std::max(rows, 8);
    if (columns == columns_ && rows == rows_) return;
    columns_ = columns;
    rows_ = rows;
    // The last row is the status line.
    const auto size = ScreenRenderer::screenSize(columns_, rows_ - 1);
    const platform::ui::Rect bounds{0, 0, size.width, size.height};
    platform::ui::Screen::main().setBounds(bounds);
    for (const auto& window : platform::ui::Application::shared().windows()) {
        if (window) window->setFrame(bounds);
    }
    // The composer rides at the bottom of the new screen.
    platform::ui::Keyboard::shared().firstResponderChanged();
    drawn_.clear();
}

void TerminalScreen::setStatus(std::string line) {
    for (auto& c : line) {
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    }
    if (line == status_) return;
    status_ = std::move(line);
    statusDrawn_ = false;
}

bool TerminalScreen::redraw() {
    platform::ui::RenderPass::run();
    frame_ = ScreenRenderer::render(windows(), columns_, rows_ - 1);
    if (frame_.lines == drawn_ && statusDrawn_) return false;
    drawn_ = frame_.lines;
    statusDrawn_ = true;
    if (inPlace_) {
        // Home, then each row cleared as it is written; the cursor waits on the status line.
        out_ << "\x1b[H";
        for (const auto& line : frame_.lines) out_ << line << "\x1b[K\n";
        out_ << "> " << status_ << "\x1b[K" << std::flush;
    } else {
        out_ << "──── screen " << columns_ << "x" << rows_ - 1 << " ────\n";
        // Blank rows at the end of a frame say nothing in a log.
        auto last = frame_.lines.size();
        while (last > 0 && frame_.lines[last - 1].empty()) --last;
        for (std::size_t i = 0; i < last; ++i) out_ << frame_.lines[i] << '\n';
        if (!status_.empty()) out_ << "* " << status_ << '\n';
        out_.flush();
    }
    return true;
}

}  // namespace orvanta::console
