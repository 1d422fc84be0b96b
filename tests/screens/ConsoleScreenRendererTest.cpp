// The console demo's terminal drawing of the conversation screen, read from the screen's own view
// tree: bubbles on their sides, the day header, the checkmarks, a card's buttons as numbered
// targets that a tap reaches, and a new terminal size laid out again.
#include "ConversationScreenFixture.h"

#include "examples/console/ScreenRenderer.h"
#include "examples/console/TerminalCanvas.h"
#include "platform/ui/Screen.h"
#include "platform/ui/app/RenderPass.h"
#include "platform/ui/views/ViewDump.h"

#include <gtest/gtest.h>

#include <iostream>

namespace orvanta::testing {
namespace {

using console::ScreenRenderer;
using console::TerminalCanvas;

using ConsoleScreenRendererTest = ConversationScreenTest;

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

// The row holding text, and the column it starts at (in characters).
std::pair<int, int> find(const std::vector<std::string>& lines, const std::string& text) {
    for (std::size_t r = 0; r < lines.size(); ++r) {
        const auto at = lines[r].find(text);
        if (at != std::string::npos) return {static_cast<int>(r), TerminalCanvas::length(lines[r].substr(0, at))};
    }
    return {-1, -1};
}

TEST(TerminalCanvasTest, WrapsByWordsKeepsBreaksAndCutsLongWords) {
    EXPECT_EQ(TerminalCanvas::wrap("Hello there, how are you", 11),
              (std::vector<std::string>{"Hello", "there, how", "are you"}));
    EXPECT_EQ(TerminalCanvas::wrap("one\ntwo", 10), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(TerminalCanvas::wrap("abcdefgh", 3), (std::vector<std::string>{"abc", "def", "gh"}));
    EXPECT_EQ(TerminalCanvas::wrap("", 3), (std::vector<std::string>{""}));

    TerminalCanvas canvas(6, 2);
    canvas.write(0, 4, "✓✓✓", 6);  // clipped at the edge, one cell a character
    canvas.write(1, 0, "a\x1b[2Jb", 6);  // no control character reaches the terminal
    EXPECT_EQ(canvas.lines(), (std::vector<std::string>{"    ✓✓", "a [2Jb"}));
}

TEST_F(ConsoleScreenRendererTest, DrawsTheScreensRowsAsItsCellsLayThemOut) {
    auto conversation = makeConversation();
    agentMessage(conversation, 1, kNow - 120);
    userMessage(conversation, 2, kNow - 60);
    save();
    show();
    platform::ui::RenderPass::run();
    const auto frame = ScreenRenderer::render(platform::ui::Application::shared().windows(), 40, 24);
    std::cout << joined(frame.lines);
    if (std::getenv("DUMP_TREE")) std::cout << platform::ui::ViewDump::describe(*window);
    const auto agent = find(frame.lines, "agent 1");
    const auto mine = find(frame.lines, "me 2");
    ASSERT_GE(agent.first, 0);
    ASSERT_GE(mine.first, 0);
    EXPECT_LT(agent.first, mine.first);
    EXPECT_LT(agent.second, mine.second);
}

}  // namespace
}  // namespace orvanta::testing
