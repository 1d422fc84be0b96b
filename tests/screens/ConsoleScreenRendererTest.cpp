// The console demo's terminal drawing of the conversation screen, read from the screen's own view
// tree: bubbles on their sides, the day header, the checkmarks, a card's buttons as numbered
// targets that a tap reaches, and a new terminal size laid out again.
#include "ConversationScreenFixture.h"

#include "cells/ConversationCell.h"
#include "cells/LocalSystemMessageTableViewCell.h"
#include "cells/RemoteMessageSecureFormTableViewCell.h"
#include "cells/RemoteMessageTableViewCell.h"
#include "cells/RemoteSystemMessageTableViewCell.h"
#include "cells/UserMessageTableViewCell.h"
#include "cells/UserPhotoTableViewCell.h"
#include "content/cells/RemoteMessageStructuredContentContainerCell.h"
#include "content/model/StructuredContentButtonItem.h"
#include "content/model/StructuredContentClick.h"
#include "content/model/StructuredContentItemContainer.h"
#include "content/model/StructuredContentLayoutItem.h"
#include "content/model/StructuredContentTextItem.h"
#include "persistence/entities/QVFormEntity.h"
#include "examples/console/ConnectionLine.h"
#include "examples/console/HelpPanel.h"
#include "examples/console/ScreenActions.h"
#include "examples/console/ScreenRenderer.h"
#include "examples/console/StatusText.h"
#include "examples/console/DemoOptions.h"
#include "examples/console/ConsoleCommand.h"
#include "examples/console/TerminalCanvas.h"
#include "examples/console/TerminalScreen.h"
#include "facade/ConversationPresentation.h"
#include "platform/ui/Screen.h"
#include "platform/ui/app/Keyboard.h"
#include "platform/ui/app/RenderPass.h"
#include "platform/ui/controllers/AlertController.h"
#include "platform/ui/controls/AttributedLabel.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/text/Font.h"
#include "platform/ui/views/LayoutConstraint.h"
#include "platform/ui/views/TapGestureRecognizer.h"
#include "persistence/entities/QVFileEntity.h"
#include "platform/foundation/UUID.h"
#include "platform/media/MediaTestSupport.h"
#include "platform/media/Permissions.h"
#include "screens/conversation/ConversationViewController.h"
#include "views/composer/InputTextView.h"
#include "views/controls/QVScrollButton.h"
#include "views/toast/Toast.h"
#include "foundation/constants/BundleIdentifier.h"
#include "platform/ui/controllers/Nib.h"
#include "support/TerminalEmulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>
#include <sstream>


namespace orvanta::testing {
namespace {

using console::ScreenRenderer;
using console::TerminalCanvas;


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

// The device's display as it was: a test that gives the screen the terminal's size gives it back.
struct KeptDisplay {
    platform::ui::Rect bounds = platform::ui::Screen::main().bounds();
    platform::ui::EdgeInsets insets = platform::ui::Screen::main().safeAreaInsets();
    ~KeptDisplay() {
        platform::ui::Screen::main().setBounds(bounds);
        platform::ui::Screen::main().setSafeAreaInsets(insets);
    }
};

// The screen with one message of one side, drawn on a terminal wider than the screen.
class ConsoleScreenRendererTest : public ConversationScreenTest {
protected:
    // A photo message with a small picture and its file in `state`; the agent's when its type says so.
    std::shared_ptr<QVMessageEntity> photoMessage(const std::shared_ptr<QVConversationEntity>& conversation,
                                                  const std::string& caption, Type type, std::int64_t sequence,
                                                  const std::string& state, Status status = Status::read) {
        auto message = makeMessage(conversation, caption, type, kNow - 100, sequence);
        message->setStatus(status);
        if (type == Type::remoteUserPhoto) message->setOwnerUser(agent());
        auto file = DataManager::instance().createObject<QVFileEntity>(true);
        file->setUid(platform::foundation::UUID().uuidString());
        file->setState(state);
        file->thumbnailImage = gradientImage(12, 9);
        message->setFile(file);
        return message;
    }

    // An agent's invitation to a secure form in `state`.
    std::shared_ptr<QVMessageEntity> formMessage(const std::shared_ptr<QVConversationEntity>& conversation,
                                                 const std::string& title, std::int64_t sequence, const std::string& state) {
        auto message = makeMessage(conversation, title, Type::remoteUserSecureForm, kNow - 100, sequence);
        message->setOwnerUser(agent());
        auto form = DataManager::instance().createObject<QVFormEntity>(true);
        form->setFormID("form-" + std::to_string(sequence));
        form->setState(state);
        message->setForm(form);
        return message;
    }

    // An agent's card: a text and a button (or more: "Gold", "Silver", ...).
    std::shared_ptr<QVMessageEntity> cardMessage(const std::shared_ptr<QVConversationEntity>& conversation,
                                                 std::int64_t sequence, const std::string& text = "Choose a plan",
                                                 int buttons = 1) {
        auto message = agentMessage(conversation, sequence, kNow - 100, Status::read);
        message->setMessageType(std::string(RemoteMessageStructuredContentContainerCell::reuseIdentifier));
        std::vector<std::shared_ptr<StructuredContentItem>> items{
            std::make_shared<StructuredContentTextItem>(text, std::nullopt, std::nullopt, nullptr)};
        for (int i = 0; i < buttons; ++i) {
            const std::string title = i == 0 ? "Gold" : i == 1 ? "Silver" : "Plan " + std::to_string(i + 1);
            items.push_back(std::make_shared<StructuredContentButtonItem>(
                title, std::nullopt, std::nullopt,
                std::make_shared<StructuredContentClick>(std::vector<nlohmann::json>{{{"id", "plan-" + title}}},
                                                         std::vector<std::shared_ptr<StructuredContentAction>>{})));
        }
        message->setStructuredContentItemContainer(std::make_shared<StructuredContentItemContainer>(
            std::make_shared<StructuredContentLayoutItem>(StructuredContentItemType::vertical, std::move(items))));
        return message;
    }

    ScreenRenderer::Frame drawOneMessage(bool fromAgent) {
        auto conversation = makeConversation();
        if (fromAgent) {
            agentMessage(conversation, 1, kNow - 120);
        } else {
            userMessage(conversation, 1, kNow - 120);
        }
        save();
        show();
        platform::ui::RenderPass::run();
        return ScreenRenderer::render(platform::ui::Application::shared().windows(), columns, rows);
    }
    // An empty conversation shown with the composer's photo button usable: enabled, reached by
    // touches as once the conversation is ready, and the composer shown as the screen's accessory,
    // in the keyboard's window. Null when the screen has no composer.
    std::shared_ptr<InputTextView> showWithPhotoButton() {
        makeConversation();
        save();
        show();
        const auto composer = screen->userInputView();
        if (!composer) return composer;
        composer->setCameraButtonEnabled(true);
        composer->cameraButton->setUserInteractionEnabled(true);
        screen->becomeFirstResponder();
        return composer;
    }
    // The screen shown in a terminal's host window, settled.
    void showIn(console::TerminalScreen& terminal) {
        screen = makeScreen();
        terminal.container()->present(screen, false);
        runUntilIdle();
        advance(0.5);
    }
    // The screen in a terminal's host view controller as the facade puts it there for a host
    // (ConversationPresentation): a child, the system spacing from each edge, settled.
    void embedIn(console::TerminalScreen& terminal) {
        screen = makeScreen();
        const auto& container = terminal.container();
        auto view = screen->view();
        constexpr double spacing = ConversationPresentation::systemSpacing;
        view->setFrame(container->view()->bounds().inset(platform::ui::EdgeInsets::uniform(spacing)));
        container->addChild(screen);
        container->view()->addSubview(view);
        screen->didMove(container);
        view->translatesAutoresizingMaskIntoConstraints = false;
        platform::ui::LayoutConstraint::activate({
            view->leadingAnchor().equalTo(container->view()->leadingAnchor(), spacing),
            view->trailingAnchor().equalTo(container->view()->trailingAnchor(), -spacing),
            view->topAnchor().equalTo(container->view()->topAnchor(), spacing),
            view->bottomAnchor().equalTo(container->view()->bottomAnchor(), -spacing),
        });
        runUntilIdle();
        advance(0.5);
    }
    // The terminal at a size, what the screen does then done, and its frame drawn.
    void settleAt(console::TerminalScreen& terminal, int columns, int rows) {
        terminal.resize(columns, rows);
        runUntilIdle();
        advance(0.5);
        terminal.redraw();
    }
    // The embedded screen goes, as the facade takes it out.
    void leave() {
        screen->willMove(nullptr);
        screen->view()->removeFromSuperview();
        screen->removeFromParent();
        runUntilIdle();
    }
    // The terminal the screen fills, down to its foot where the composer is.
    static int screenColumns() {
        return static_cast<int>(std::lround(platform::ui::Screen::main().bounds().width() / ScreenRenderer::ColumnWidth));
    }
    static ScreenRenderer::Frame drawScreen() {
        return ScreenRenderer::render(platform::ui::Application::shared().windows(), screenColumns(),
                                      static_cast<int>(platform::ui::Screen::main().bounds().height() / ScreenRenderer::RowHeight));
    }
    // The whole screen in cells.
    static constexpr int columns = static_cast<int>(375 / ScreenRenderer::ColumnWidth) + 1;
    static constexpr int rows = static_cast<int>(667 / ScreenRenderer::RowHeight) + 1;
    static constexpr int middle = columns / 2;  // the screen's middle column
};

// The table's cells are drawn where they lay their views out: the day header centred above, the
// agent's bubble on the left between its bars, the consumer's on the right with its read text
// under it on the same side; the hidden scroll button not at all.
TEST_F(ConsoleScreenRendererTest, TheAgentsBubbleIsDrawnOnTheLeftBetweenItsBars) {
    const auto frame = drawOneMessage(true);
    const auto text = joined(frame.lines);
    const auto bubble = find(frame.lines, "agent 1");
    const auto day = find(frame.lines, "Today");
    ASSERT_GE(bubble.first, 0) << text;
    ASSERT_GE(day.first, 0) << text;
    EXPECT_LT(day.first, bubble.first) << text;
    EXPECT_NEAR(day.second + 2, middle, 3) << text;
    EXPECT_LT(bubble.second, middle) << text;
    const auto& row = frame.lines[static_cast<std::size_t>(bubble.first)];
    EXPECT_NE(row.substr(0, row.find("agent 1")).find("│"), std::string::npos) << text;
    EXPECT_EQ(text.find("Scroll to the latest"), std::string::npos) << text;
}

TEST_F(ConsoleScreenRendererTest, TheConsumersBubbleIsDrawnOnTheRightWithItsReadText) {
    const auto frame = drawOneMessage(false);
    const auto text = joined(frame.lines);
    const auto bubble = find(frame.lines, "me 1");
    const auto read = find(frame.lines, "Read");
    ASSERT_GE(bubble.first, 0) << text;
    ASSERT_GE(read.first, 0) << text;
    // The bubble reaches further right than the middle by more than the agent's would.
    const auto& row = frame.lines[static_cast<std::size_t>(bubble.first)];
    const auto bar = row.rfind("│");
    ASSERT_NE(bar, std::string::npos) << text;
    EXPECT_GT(TerminalCanvas::length(row.substr(0, bar)), middle + 8) << text;
    EXPECT_GT(read.first, bubble.first) << text;
    EXPECT_GT(read.second, middle) << text;
}

// A button drawn is a numbered target; tapping the target taps the button.
TEST_F(ConsoleScreenRendererTest, ButtonsAreNumberedTargetsThatTapsReach) {
    makeConversation();
    save();
    show();
    int taps = 0;
    auto button = platform::ui::Button::make();
    button->setFrame({16, 100, 120, 30});
    button->setTitle(std::string("Gold"), platform::ui::ControlStateNormal);
    button->addAction([&taps](platform::ui::Control&) { ++taps; }, platform::ui::ControlEventTouchUpInside);
    auto disabled = platform::ui::Button::make();
    disabled->setFrame({16, 140, 120, 30});
    disabled->setTitle(std::string("Silver"), platform::ui::ControlStateNormal);
    disabled->setEnabled(false);
    window->addSubview(button);
    window->addSubview(disabled);
    platform::ui::RenderPass::run();
    const auto frame = ScreenRenderer::render(platform::ui::Application::shared().windows(), columns, rows);
    const auto text = joined(frame.lines);
    ASSERT_EQ(frame.targets.size(), 1u) << text;
    EXPECT_EQ(frame.targets[0].title, "Gold");
    EXPECT_NE(text.find("[1 Gold]"), std::string::npos) << text;
    EXPECT_NE(text.find("[Silver]"), std::string::npos) << text;
    EXPECT_TRUE(console::ScreenActions::tap(frame.targets[0]));
    EXPECT_EQ(taps, 1);
    // Gone from the screen: the target no longer taps anything.
    button->setHidden(true);
    EXPECT_FALSE(console::ScreenActions::tap(frame.targets[0]));
    EXPECT_EQ(taps, 1);
}

// A photo's state mark inside a box (download, a failed transfer's, a broken file's) is drawn
// inside the box, never over the text written there (the photo's name); one that a tap answers is
// a numbered target that taps the mark, and so is one that shows nothing (a downloaded photo's,
// whose tap opens it).
TEST_F(ConsoleScreenRendererTest, APhotosMarkIsDrawnInsideItsBoxBesideItsTextAndNumberedWhenATapAnswersIt) {
    makeConversation();
    save();
    show();
    const struct {
        const char* name;
        const char* image;  // "" for none
        bool tappable;
        const char* drawn;
    } cases[] = {
        {"Agent sent a photo", "downloadButtonImage", true, "[1 ⇩]"},
        {"Agent sent a photo", "", true, "[1]"},
        {"You sent a photo", "downloadErrorImage", true, "[1 ⚠]"},
        {"You sent a photo", "brokenImage", false, "⚠"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(std::string(each.name) + " " + each.image);
        auto box = std::make_shared<platform::ui::View>();
        box->setFrame({60, 100, 180, 80});
        box->setBackgroundColor(platform::ui::Color::white());
        box->layer()->setCornerRadius(8);
        auto name = platform::ui::Label::make();
        name->setFrame({10, 30, 160, 20});
        name->setText(std::string(each.name));
        name->setFont(platform::ui::Font::systemFont(12));
        auto mark = platform::ui::ImageView::make();
        if (*each.image) mark->setImage(platform::ui::Image::filled({20, 20}, platform::ui::Color::black()).withName(each.image));
        mark->setFrame({20, 30, 20, 20});
        int taps = 0;
        if (each.tappable) {
            mark->setUserInteractionEnabled(true);
            mark->addGestureRecognizer(std::make_shared<platform::ui::TapGestureRecognizer>([&taps](auto&) { ++taps; }));
        }
        box->addSubview(name);
        box->addSubview(mark);
        window->addSubview(box);
        platform::ui::RenderPass::run();
        const auto frame = ScreenRenderer::render(platform::ui::Application::shared().windows(), columns, rows);
        const auto text = joined(frame.lines);
        EXPECT_NE(text.find(each.name), std::string::npos) << text;
        const auto at = find(frame.lines, each.drawn);
        ASSERT_GE(at.first, 0) << text;
        // Inside the box's edges.
        EXPECT_GT(at.second, static_cast<int>(60 / ScreenRenderer::ColumnWidth)) << text;
        EXPECT_GT(at.first, static_cast<int>(100 / ScreenRenderer::RowHeight)) << text;
        EXPECT_LT(at.first, static_cast<int>(180 / ScreenRenderer::RowHeight)) << text;
        EXPECT_EQ(frame.targets.size(), each.tappable ? 1u : 0u) << text;
        if (each.tappable && !frame.targets.empty()) {
            EXPECT_TRUE(console::ScreenActions::tap(frame.targets[0]));
            EXPECT_EQ(taps, 1);
        }
        box->removeFromSuperview();
    }
}

// A button that shows an icon and no title is drawn by its accessibility label's first and last
// words, whole though its icon is narrower: the composer's photo button, with the composer's text
// beside it starting after it, and a button at the screen's right edge, drawn leftwards from it.
// Tapping the number taps the button.
TEST_F(ConsoleScreenRendererTest, AnIconButtonIsDrawnByItsLabelsFirstAndLastWordsAndTheTextBesideItFollows) {
    const auto composer = showWithPhotoButton();
    ASSERT_TRUE(composer);
    int taps = 0;
    composer->cameraButton->addAction([&taps](platform::ui::Control&) { ++taps; }, platform::ui::ControlEventTouchUpInside);
    const auto screenBounds = platform::ui::Screen::main().bounds();
    auto edge = platform::ui::Button::make();
    edge->setFrame({screenBounds.width() - 30, 300, 30, 30});
    edge->setAccessibilityLabel(std::string("Close link preview"));
    window->addSubview(edge);
    platform::ui::RenderPass::run();
    ASSERT_EQ(composer->cameraButton->accessibilityLabel().value_or(""), "Share a photo");
    const int terminalColumns = screenColumns();
    const auto frame = drawScreen();
    const auto text = joined(frame.lines);
    const auto targetOf = [&](const std::string& label) {
        return std::find_if(frame.targets.begin(), frame.targets.end(), [&](const auto& each) { return each.title == label; });
    };
    const auto photo = targetOf("Share a photo");
    ASSERT_NE(photo, frame.targets.end()) << text;
    const std::string drawn = "[" + std::to_string(photo->number) + " Share photo]";
    const auto at = find(frame.lines, drawn);
    ASSERT_GE(at.first, 0) << text;
    const auto placeholder = composer->placeHolderLabel->text().value_or("");
    ASSERT_FALSE(placeholder.empty());
    const auto& row = frame.lines[static_cast<std::size_t>(at.first)];
    const auto after = row.substr(row.find(drawn) + drawn.size());
    ASSERT_TRUE(after.starts_with(" ")) << text;
    EXPECT_TRUE(after.substr(after.find_first_not_of(' ')).starts_with(placeholder)) << text;
    EXPECT_TRUE(console::ScreenActions::tap(*photo));
    EXPECT_EQ(taps, 1);

    const auto close = targetOf("Close link preview");
    ASSERT_NE(close, frame.targets.end()) << text;
    const auto closeAt = find(frame.lines, "[" + std::to_string(close->number) + " Close preview]");
    ASSERT_GE(closeAt.first, 0) << text;
    EXPECT_EQ(closeAt.second + TerminalCanvas::length("[N Close preview]"), terminalColumns) << text;
    // The tap opened the photo menu: its animation runs out, as it would on a screen that stays.
    advance(1.0);
}

// Wide characters take two cells and marks none: a text is wrapped and cut by the cells it takes.
TEST(TerminalCanvasTest, CountsCellsPerGraphemeByItsWidth) {
    const struct {
        const char* text;
        int cells;
    } widths[] = {
        {"ok", 2}, {"😀", 2}, {"日本", 4}, {"e\xCC\x81", 1}, {"🇫🇷", 2}, {"👍🏽", 2}, {"👩\u200D💻", 2}, {"❤\uFE0F", 2}, {"ｱ", 1}, {"Ａ", 2},
    };
    for (const auto& each : widths) EXPECT_EQ(TerminalCanvas::length(each.text), each.cells) << each.text;
    EXPECT_EQ(TerminalCanvas::wrap("日本語のテキスト", 5), (std::vector<std::string>{"日本", "語の", "テキ", "スト"}));
    EXPECT_EQ(TerminalCanvas::fitted("ok 😀😀", 5), "ok …");
    TerminalCanvas canvas(6, 1);
    canvas.write(0, 0, "a日本", 6);
    canvas.put(0, 2, "x");  // half of 日 covered: its other half is blank
    EXPECT_EQ(canvas.lines(), (std::vector<std::string>{"a x本"}));
}

// A text cut to a width keeps whole characters and ends in "…" in the last cell; a text that
// fits is given as it is. A character is read as the terminal is given it: each malformed byte
// as "?", a control character as a space.
TEST(TerminalCanvasTest, FitsATextToItsCellsAndReadsEachCharacterAsTheTerminalShowsIt) {
    const struct {
        const char* text;
        int width;
        const char* fitted;
    } fits[] = {
        {"abc", 0, ""},
        {"abc", 3, "abc"},
        {"abcd", 3, "ab…"},
        {"abc", 1, "…"},
        {"日本", 4, "日本"},
        {"日本", 3, "日…"},  // a wide character that would reach the last cell is left out
        {"日本", 2, "…"},
        {"a\tbcd", 3, "a …"},
        {"e\xCC\x81" "e\xCC\x81" "x", 2, "e\xCC\x81" "…"},  // a mark stays with its letter
        {"e\xCC\x81" "e\xCC\x81", 2, "e\xCC\x81" "e\xCC\x81"},
    };
    for (const auto& each : fits) EXPECT_EQ(TerminalCanvas::fitted(each.text, each.width), each.fitted) << each.text;

    EXPECT_EQ(TerminalCanvas::characters("a\x01\xC2\x85\x7F" "b"), (std::vector<std::string>{"a", " ", " ", " ", "b"}));
    EXPECT_EQ(TerminalCanvas::characters("a\xFF" "b\xE6\x97"), (std::vector<std::string>{"a", "?", "b", "?", "?"}));
    EXPECT_EQ(TerminalCanvas::characters("👩\u200D💻e\xCC\x81"), (std::vector<std::string>{"👩\u200D💻", "e\xCC\x81"}));
}

// The status line's words go at the first redraw after they are old. Old words set no deadline
// to wake for: the host, which skips redraws while it works the photo menu, would otherwise wake
// at once again and again until the menu is done.
TEST_F(ConsoleScreenRendererTest, TheStatusLinesOldWordsSetNoDeadlineAndGoAtTheNextRedraw) {
    // The terminal's screen takes the device's display: the tests after this one get it back.
    const KeptDisplay kept;
    std::ostringstream out;
    double now = 1000.0;
    console::TerminalScreen screen(out, true, 60, 20, [&now] { return now; });
    EXPECT_FALSE(screen.secondsUntilStatusGoes());
    screen.setStatus("tapped Yes");
    EXPECT_TRUE(screen.redraw());
    EXPECT_NE(out.str().find("tapped Yes"), std::string::npos);
    const auto lifetime = screen.secondsUntilStatusGoes();
    ASSERT_TRUE(lifetime);
    ASSERT_GT(*lifetime, 1.0);

    now += *lifetime - 1.0;
    const auto left = screen.secondsUntilStatusGoes();
    ASSERT_TRUE(left);
    EXPECT_NEAR(*left, 1.0, 1e-6);
    now += 1.0;
    EXPECT_FALSE(screen.secondsUntilStatusGoes());
    now += 60.0;
    EXPECT_FALSE(screen.secondsUntilStatusGoes());
    EXPECT_EQ(screen.status(), "tapped Yes");  // no redraw came yet

    out.str({});
    EXPECT_TRUE(screen.redraw());
    EXPECT_EQ(screen.status(), "");
    EXPECT_EQ(out.str().find("tapped Yes"), std::string::npos);
    EXPECT_FALSE(screen.secondsUntilStatusGoes());
}

// The status line says the longest of a text's forms that fits the terminal (the last one cut
// when none does), so what matters is whole at 40 columns too; an outage's line stays under the
// words of the moment, shows once they have gone (with no deadline to wake for) and follows the
// connection until it is back.
TEST_F(ConsoleScreenRendererTest, TheStatusLineSaysWhatFitsWholeAndAnOutageStaysOnItUntilTheConnectionIsBack) {
    const KeptDisplay kept;
    const std::string hint = "Type and press Enter to send; /help lists the commands. Ask for a photo, a card or a link.";
    const std::vector<std::string> shorter = {"Ask for a photo, a card or a link; /help lists the commands",
                                              "Ask for a photo, card or link; /help"};
    const struct {
        int columns;
        std::vector<std::string> shorter;
        std::string shown;
    } cases[] = {
        {100, shorter, hint},
        {60, shorter, shorter[0]},
        {40, shorter, shorter[1]},
        {40, {"Ask for a photo, a card or a link; /help lists the commands"}, "Ask for a photo, a card or a link; /he…"},
        {40, {}, "Type and press Enter to send; /help li…"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(std::to_string(each.columns) + " columns, shown: " + each.shown);
        std::ostringstream out;
        console::TerminalScreen screen(out, true, each.columns, 20, [] { return 0.0; });
        screen.setStatus(hint, each.shorter);
        ASSERT_TRUE(screen.redraw());
        TerminalEmulator terminal(each.columns, 20);
        terminal.feed(out.str());
        EXPECT_EQ(terminal.line(18), each.shown);
    }

    for (const int columns : {40, 60}) {
        SCOPED_TRACE(std::to_string(columns) + " columns");
        std::ostringstream out;
        double now = 1000.0;
        console::TerminalScreen screen(out, true, columns, 20, [&now] { return now; });
        TerminalEmulator terminal(columns, 20);
        const auto statusLine = [&] {
            screen.redraw();
            terminal.feed(out.str());
            out.str({});
            return terminal.line(18);
        };
        console::ConnectionLine connection;
        connection.stateChanged(ConnectionState::connecting);
        EXPECT_TRUE(connection.forms().empty()) << "a start is no outage";
        connection.failed("server unreachable", "21:55:03");
        screen.setLasting(connection.forms());
        screen.setStatus("! Couldn't connect to server (library error: CONNECTION ERROR: Failed to connect)");
        EXPECT_EQ(statusLine().rfind("! Couldn't connect to server", 0), 0u);
        now += *screen.secondsUntilStatusGoes();
        // At 40 columns the reason and the time of the next attempt, both whole.
        const std::string offline = columns == 60 ? "Offline: server unreachable; trying again at 21:55:03"
                                                  : "server unreachable; retry at 21:55:03";
        EXPECT_EQ(statusLine(), offline);
        EXPECT_FALSE(screen.secondsUntilStatusGoes());
        now += 600.0;
        EXPECT_EQ(statusLine(), offline) << "it stays";

        connection.stateChanged(ConnectionState::connecting);
        screen.setLasting(connection.forms());
        EXPECT_EQ(statusLine(), columns == 60 ? "Offline: server unreachable; connecting again..."
                                              : "server unreachable; connecting again...");
        connection.stateChanged(ConnectionState::failed);
        connection.failed("certificate not trusted", "21:56:10");
        screen.setLasting(connection.forms());
        EXPECT_EQ(statusLine(), columns == 60 ? "Offline: certificate not trusted; trying again at 21:56:10"
                                              : "certificate not trusted; retry 21:56:10");
        connection.stateChanged(ConnectionState::connected);
        screen.setLasting(connection.forms());
        EXPECT_EQ(statusLine(), "");
    }
}

// Every sentence the console puts on its status line, with the longest names it can carry, is
// said whole at the narrowest terminal (40 columns), with the words that matter in it.
TEST_F(ConsoleScreenRendererTest, EveryStatusLineSentenceFitsFortyColumnsWholeWithWhatMatters) {
    namespace Text = console::StatusText;
    // A terminal screen lays texts out in cells: the tests after this one get the point sizes back.
    struct PointSizesBack {
        ~PointSizesBack() {
            platform::ui::Font::setCellMetrics(0, 0);
            platform::ui::AttributedLabel::setLinkMarkWidth(0);
        }
    } pointSizesBack;
    const KeptDisplay display;
    const std::string file = "holiday-photo-taken-at-the-seaside-in-august.png";
    const std::string path = "/home/someone/pictures/2026/holidays/" + file;
    const std::string longBrand(console::DemoOptions::BrandIdLimit, 'b');
    const std::string longUrl = "https://www.example.com/help/articles/where-is-my-order-and-when-does-it-come";
    const std::string longTitle = "Show me the photo of the new model in every colour";
    const std::string longReason = "The operation couldn't be completed. (NSURLErrorDomain -1)";
    const auto invalid = [](const std::string& typed) {
        const auto command = console::ConsoleCommand::parse(typed);
        EXPECT_EQ(command.kind, console::ConsoleCommand::Kind::invalid) << typed;
        return Text::commandInvalid(command.argument, command.shorter);
    };
    const struct {
        const char* what;
        console::StatusLine said;
        std::vector<std::string> words;
    } cases[] = {
        {"start", Text::startHint(), {"photo", "/help"}},
        {"help", Text::helpNote(), {"next key"}},
        {"failed, named", Text::connectionFailed("certificate not trusted", "21:55:03", 120), {"certificate not trusted", "21:55:03"}},
        {"failed, refused", Text::connectionFailed("server refused", "21:55:03", 2), {"server refused", "21:55:03"}},
        {"failed, unnamed", Text::connectionFailed(longReason, "21:55:03", 2), {"failed", "21:55:03"}},
        {"offline", Text::offline("certificate not trusted", "21:55:03"), {"certificate not trusted", "21:55:03"}},
        {"offline, unnamed", Text::offline(longReason, "21:55:03"), {"Offline", "21:55:03"}},
        {"offline, connecting", Text::offlineConnecting("certificate not trusted"), {"certificate not trusted", "connecting"}},
        {"library error", Text::libraryError("The connection was lost. (library error: DISCONNECTED with error)"),
         {"connection was lost"}},
        // A cause alone would read as whatever failed last: what failed starts to be said.
        {"library error, its cause", Text::libraryError("Operation not permitted (cannot write user-defaults suite "
                                                        "com.orvanta.messaging: /c/Library/Preferences/s.plist)"),
         {"Operation not permitted", "(cannot"}},
        {"sharing on", Text::photoSharing(true), {"sharing is on"}},
        {"sharing off", Text::photoSharing(false), {"sharing is off"}},
        {"answer by", Text::answerExpectedBy("21:55"), {"21:55"}},
        {"closed by agent", Text::conversationClosed(true), {"losed by the agent", "send"}},
        {"closed", Text::conversationClosed(false), {"closed", "send"}},
        {"link refused", Text::linkRefused("abcdefghijklmnop"), {"abcdefghijklmnop:"}},
        {"off hours", Text::offHours(true), {"hours", "answers"}},
        {"within hours", Text::offHours(false), {"hours"}},
        {"link opened", Text::linkOpened(longUrl), {"Opened"}},
        {"/brand too long", invalid("/brand " + longBrand + "b"), {"/brand", "128"}},
        {"/brand marks", invalid("/brand a/b"), {"/brand", "letters"}},
        {"/brand dots", invalid("/brand .."), {"/brand", ". or .."}},
        {"/brand alone", invalid("/brand"), {"/brand", "id"}},
        {"/photo alone", invalid("/photo"), {"/photo", "path"}},
        {"/tap word", invalid("/tap x"), {"/tap", "number"}},
        {"/scroll word", invalid("/scroll sideways"), {"/scroll", "up"}},
        {"/list more", invalid("/list now"), {"/list"}},
        {"unknown", invalid("/a-command-nobody-ever-heard-of-before"), {"unknown command", "/help"}},
        {"tapped", Text::tapped(longTitle), {"tapped"}},
        {"cannot tap", Text::cannotTap(longTitle, 12), {"[12]", "cannot"}},
        {"nothing numbered", Text::nothingNumbered(2147483647), {"2147483647"}},
        {"camera", Text::camera(), {"camera", "/photo PATH"}},
        {"library refused", Text::photoLibraryRefused(), {"refused"}},
        {"library", Text::photoLibrary(), {"photos", "/photo PATH"}},
        {"scroll", Text::noListToScroll(), {"scroll"}},
        {"list", Text::listShown(), {"list", "/brand"}},
        {"no list", Text::noList(), {"list"}},
        {"brand shown", Text::brandShown(longBrand), {"conversation"}},
        {"no screen", Text::noConversationScreen(), {"conversation screen"}},
        {"resetting", Text::resetting(), {"resetting"}},
        {"reset", Text::resetDone(), {"forgot"}},
        {"reset failed, a long cause", Text::resetFailed("The keychain of the application could not be cleared: errSecInteractionNotAllowed",
                                                         "errSecInteractionNotAllowed"),
         {"eset failed"}},
        {"reset failed, its cause", Text::resetFailed("clearQvUserDefaults failed", "Operation not permitted"),
         {"eset failed", "Operation not permitted"}},
        {"reset failed, no more said", Text::resetFailed("clearKeychain failed", "clearKeychain failed"),
         {"eset failed", "clearKeychain failed"}},
        {"photo on its way", Text::photoOnItsWay(), {"on its way"}},
        {"no picture", Text::noPictureFile(path), {"No picture file"}},
        {"sending", Text::sendingPhoto(file), {"sending the photo"}},
        {"delivered", Text::photoDelivered(file), {"delivered"}},
        {"elsewhere", Text::photoInOtherConversation(file), {"conversation"}},
        {"no Send", Text::photoNotSent({}, "its preview offered no Send", "no Send in its preview"), {"not sent", "Send"}},
        {"not taken", Text::photoNotSent(file, "the conversation did not take it", "not taken"), {"not sent", "not taken"}},
        {"unreadable", Text::photoNotSent({}, "cannot read a picture from " + path, "file unreadable"), {"not sent", "unreadable"}},
        {"access", Text::photoNotSent({}, "access to the photo library was refused", "photo access refused"), {"not sent", "refused"}},
        {"no button", Text::photoNotSent({}, "the screen offers no way to share a photo now (is photo sharing on for the brand?)",
                                         "no photo button now"),
         {"not sent", "no photo button"}},
        {"transfer failed", Text::photoTransferFailed(file), {"not sent", "/tap its mark"}},
        {"texts not taken", Text::textsNotSent({{"A", "the service did not take it", "not taken"}, {"B", "the service did not take it", "not taken"}}),
         {"2 texts", "not taken", "\"A\"", "\"B\""}},
        {"texts, two whys", Text::textsNotSent({{longTitle, "the service did not answer in time", "no answer"},
                                                {longTitle, "the service did not take it", "not taken"},
                                                {"Hi", "the service did not take it", "not taken"}}),
         {"3 texts", "no answer", "not taken"}},
        {"many texts", Text::textsNotSent(std::vector<Text::TextNotSent>(12, {longTitle, "the service did not take it", "not taken"})),
         {"12 texts", "not sent"}},
    };
    // The status line's room is the width's: the rows are the other status tests'.
    constexpr int Columns = console::TerminalScreen::MinimumColumns;
    constexpr int Rows = 20;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        std::ostringstream out;
        console::TerminalScreen screen(out, true, Columns, Rows, [] { return 0.0; });
        screen.setStatus(each.said.line, each.said.shorter);
        ASSERT_TRUE(screen.redraw());
        TerminalEmulator terminal(Columns, Rows);
        terminal.feed(out.str());
        const std::string shown = terminal.line(Rows - 2);
        // Whole: one of its forms as it was written, never one cut to the width.
        std::vector<std::string> forms{each.said.line};
        forms.insert(forms.end(), each.said.shorter.begin(), each.said.shorter.end());
        EXPECT_NE(std::find(forms.begin(), forms.end(), shown), forms.end()) << "cut: " << shown;
        for (const auto& word : each.words) EXPECT_NE(shown.find(word), std::string::npos) << word << " is not in: " << shown;
    }
}

// The cell of a frame at a row and column ("" beyond its rows' ends).
std::string cellAt(const std::vector<std::string>& lines, int r, int c) {
    if (r < 0 || r >= static_cast<int>(lines.size()) || c < 0) return " ";
    const auto characters = TerminalCanvas::characters(lines[static_cast<std::size_t>(r)]);
    return c < static_cast<int>(characters.size()) ? characters[static_cast<std::size_t>(c)] : " ";
}

// A row of a frame ("" beyond its rows).
std::string cellRow(const std::vector<std::string>& lines, int r) {
    return r >= 0 && r < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(r)] : std::string();
}

// The frame drawn with the view alone in the window, its top at y: where it sits decides how its
// edges fall on the rows.
template <typename Window, typename Cell>
ScreenRenderer::Frame renderAlone(Window& window, const Cell& cell, double y, double height, int columns, int rows) {
    cell->setFrame({0, y, 320, height});
    window.addSubview(cell);
    platform::ui::RenderPass::run();
    auto frame = ScreenRenderer::render(platform::ui::Application::shared().windows(), columns, rows);
    cell->removeFromSuperview();
    return frame;
}

// The box drawn around the cell at (row, column): its sides are the nearest bars left and right
// of it on that row, its top and bottom where the left bar ends. -1 where no bar was found.
struct DrawnBox {
    int top = -1, bottom = -1, left = -1, right = -1;
};
DrawnBox boxAround(const std::vector<std::string>& lines, int row, int column, int columns, int rows) {
    DrawnBox box;
    box.left = column - 1;
    while (box.left >= 0 && cellAt(lines, row, box.left) != "│") --box.left;
    box.right = column;
    while (box.right < columns && cellAt(lines, row, box.right) != "│") ++box.right;
    if (box.left < 0 || box.right >= columns) return {};
    box.top = row - 1;
    while (box.top >= 0 && cellAt(lines, box.top, box.left) == "│") --box.top;
    box.bottom = row + 1;
    while (box.bottom < rows && cellAt(lines, box.bottom, box.left) == "│") ++box.bottom;
    return box;
}

// Closed on its four sides: corners, and edges all along the top and bottom.
void expectClosed(const std::vector<std::string>& lines, const DrawnBox& box, const std::string& text) {
    EXPECT_EQ(cellAt(lines, box.top, box.left), "╭") << text;
    EXPECT_EQ(cellAt(lines, box.top, box.right), "╮") << text;
    EXPECT_EQ(cellAt(lines, box.bottom, box.left), "╰") << text;
    EXPECT_EQ(cellAt(lines, box.bottom, box.right), "╯") << text;
    for (int c = box.left + 1; c < box.right; ++c) {
        EXPECT_EQ(cellAt(lines, box.top, c), "─") << text;
        EXPECT_EQ(cellAt(lines, box.bottom, c), "─") << text;
    }
}

// Each side's bubble is a box closed on its four sides around its text, whatever row the bubble
// starts at; what is written under the consumer's bubble sits below the box, not on its edge.
TEST_F(ConsoleScreenRendererTest, EachBubbleIsAClosedBoxAroundItsTextAndWhatIsUnderItIsBelowIt) {
    for (const bool fromAgent : {true, false}) {
        SCOPED_TRACE(fromAgent ? "agent" : "consumer");
        const auto frame = drawOneMessage(fromAgent);
        const auto text = joined(frame.lines);
        const auto words = find(frame.lines, fromAgent ? "agent 1" : "me 1");
        ASSERT_GE(words.first, 0) << text;
        const auto box = boxAround(frame.lines, words.first, words.second, columns, rows);
        ASSERT_GE(box.left, 0) << text;
        expectClosed(frame.lines, box, text);
        if (!fromAgent) {
            const auto read = find(frame.lines, "Read");
            ASSERT_GE(read.first, 0) << text;
            EXPECT_GT(read.first, box.bottom) << text;
        }
    }
}

// A text longer than its frame holds is wrapped and cut inside the frame, its cut marked; a
// button's title is kept to its button.
TEST_F(ConsoleScreenRendererTest, NothingIsDrawnOutsideItsViewsFrame) {
    makeConversation();
    save();
    show();
    const double cw = ScreenRenderer::ColumnWidth;
    const double rh = ScreenRenderer::RowHeight;
    auto label = platform::ui::Label::make();
    label->setNumberOfLines(0);
    label->setFrame({6 * cw, 40 * rh, 10 * cw, 2 * rh});
    label->setText(std::string("a long text that does not fit in two short rows at all"));
    auto button = platform::ui::Button::make();
    button->setFrame({30 * cw, 40 * rh, 8 * cw, 2 * rh});
    button->setTitle(std::string("A very long title"), platform::ui::ControlStateNormal);
    window->addSubview(label);
    window->addSubview(button);
    platform::ui::RenderPass::run();
    const auto frame = ScreenRenderer::render(platform::ui::Application::shared().windows(), columns, rows);
    const auto text = joined(frame.lines);
    for (int r = 38; r < 44; ++r) {
        for (int c = 0; c < columns; ++c) {
            const bool inLabel = r >= 40 && r < 42 && c >= 6 && c < 16;
            const bool inButton = r >= 40 && r < 42 && c >= 30 && c < 38;
            if (!inLabel && !inButton) {
                EXPECT_EQ(cellAt(frame.lines, r, c), " ") << r << "," << c << "\n" << text;
            }
        }
    }
    EXPECT_NE(text.find("a long"), std::string::npos) << text;
    EXPECT_NE(text.find("…"), std::string::npos) << text;
    EXPECT_NE(text.find("[1 "), std::string::npos) << text;
}

// A row of the conversation list: the preview text stays inside its own frame and the unread
// badge's count inside the badge, neither drawn over the other, at a wide and a narrow width.
TEST_F(ConsoleScreenRendererTest, TheListsUnreadBadgeAndPreviewTextKeepToTheirFrames) {
    makeConversation();
    save();
    show();
    for (const double width : {375.0, 240.0}) {
        SCOPED_TRACE(width);
        auto row = ConversationCell::make("row");
        row->setFrame({0, 300, width, 64});
        row->lastMessage.lock()->setText(std::string("wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww"));
        row->unreadContainer.lock()->setHidden(false);
        row->unreadCount.lock()->setText(std::string("7"));
        window->addSubview(row);
        platform::ui::RenderPass::run();
        const auto frame = ScreenRenderer::render(platform::ui::Application::shared().windows(), columns, rows);
        const auto text = joined(frame.lines);
        const auto cellsOf = [](const platform::ui::View& view) {
            const auto rect = view.convertRectTo(view.bounds(), nullptr);
            return std::array<int, 4>{static_cast<int>(std::floor(rect.minY() / ScreenRenderer::RowHeight)),
                                      static_cast<int>(std::lround(rect.minX() / ScreenRenderer::ColumnWidth)),
                                      static_cast<int>(std::ceil(rect.maxY() / ScreenRenderer::RowHeight)),
                                      static_cast<int>(std::lround(rect.maxX() / ScreenRenderer::ColumnWidth))};
        };
        const auto preview = cellsOf(*row->lastMessage.lock());
        const auto badge = cellsOf(*row->unreadContainer.lock());
        const auto screenColumns = static_cast<int>(std::lround(width / ScreenRenderer::ColumnWidth));
        bool countShown = false;
        for (int r = 29; r < 38; ++r) {
            for (int c = 0; c < columns; ++c) {
                const auto cell = cellAt(frame.lines, r, c);
                const bool inPreview = r >= preview[0] && r < preview[2] && c >= preview[1] && c < std::min(preview[3], screenColumns);
                const bool inBadge = r >= badge[0] && r < badge[2] && c >= badge[1] && c < std::min(badge[3], screenColumns);
                if (cell == "w" || cell == "…") {
                    EXPECT_TRUE(inPreview && !inBadge) << r << "," << c << "\n" << text;
                }
                if (cell == "7") {
                    countShown = true;
                    EXPECT_TRUE(inBadge && !inPreview) << r << "," << c << "\n" << text;
                }
            }
        }
        EXPECT_TRUE(countShown || badge[1] >= screenColumns) << text;
        row->removeFromSuperview();
    }
}

// The consumer's photo is a box inside its bubble, drawn whole at every state of its sending and
// whatever point of a row the cell starts at: the photo's edges keep rows and columns of their
// own inside the bubble's edges, though the bubble's padding under the photo is less than a row.
TEST_F(ConsoleScreenRendererTest, APhotosBoxIsDrawnWholeInsideItsBubble) {
    auto conversation = makeConversation();
    save();
    show();
    std::int64_t sequence = 0;
    for (const auto* state : {"CREATED", "PRE_UPLOAD", "UPLOADING", "SYNCED"}) {
        for (const auto* caption : {"", "Look"}) {
            auto message = photoMessage(conversation, caption, Type::userPhoto, ++sequence, state, Status::pending);
            auto cell = UserPhotoTableViewCell::make<UserPhotoTableViewCell>("userPhoto");
            cell->setCellWithMessage(message, true);
            const double height = cell->sizeThatFits({320, 0}).height;
            for (int offset = 0; offset < static_cast<int>(ScreenRenderer::RowHeight); ++offset) {
                SCOPED_TRACE(std::string(state) + " caption \"" + caption + "\" at +" + std::to_string(offset));
                const auto frame = renderAlone(*window, cell, 100.0 + offset, height, columns, rows);
                const auto text = joined(frame.lines);
                const auto top = find(frame.lines, "┌");
                const auto bubbleTop = find(frame.lines, "╭");
                ASSERT_GE(top.first, 0) << text;
                ASSERT_GE(bubbleTop.first, 0) << text;
                int right = top.second + 1;
                while (right < columns && cellAt(frame.lines, top.first, right) == "─") ++right;
                ASSERT_EQ(cellAt(frame.lines, top.first, right), "┐") << text;
                int bottom = top.first + 1;
                while (bottom < rows && cellAt(frame.lines, bottom, top.second) == "│" &&
                       cellAt(frame.lines, bottom, right) == "│")
                    ++bottom;
                EXPECT_EQ(cellAt(frame.lines, bottom, top.second), "└") << text;
                EXPECT_EQ(cellAt(frame.lines, bottom, right), "┘") << text;
                // The bubble's edges lie outside the photo's on every side.
                int bubbleBottom = bubbleTop.first + 1;
                while (bubbleBottom < rows && cellAt(frame.lines, bubbleBottom, bubbleTop.second) == "│") ++bubbleBottom;
                EXPECT_EQ(cellAt(frame.lines, bubbleBottom, bubbleTop.second), "╰") << text;
                EXPECT_LT(bubbleTop.first, top.first) << text;
                EXPECT_GT(bubbleBottom, bottom) << text;
                EXPECT_LT(bubbleTop.second, top.second) << text;
                int bubbleRight = bubbleTop.second + 1;
                while (bubbleRight < columns && cellAt(frame.lines, bubbleTop.first, bubbleRight) == "─") ++bubbleRight;
                EXPECT_EQ(cellAt(frame.lines, bubbleTop.first, bubbleRight), "╮") << text;
                EXPECT_GT(bubbleRight, right) << text;
            }
        }
    }
}


// A photo's caption is drawn on the row right under the photo's box and the bubble's edge right
// under the caption (right under the photo's box without one), and its time right under that edge,
// wherever the cell starts within a row: no blank row, and nothing over the edge.
TEST_F(ConsoleScreenRendererTest, APhotosCaptionIsRightUnderItAndTheBubbleEndsRightUnderTheCaption) {
    auto conversation = makeConversation();
    save();
    show();
    std::int64_t sequence = 0;
    for (const std::string caption : {"Here is a photo.", ""}) {
        auto message = photoMessage(conversation, caption, Type::remoteUserPhoto, ++sequence, "SYNCED");
        auto cell = UserPhotoTableViewCell::make<UserPhotoTableViewCell>("remoteUserPhoto");
        cell->setCellWithMessage(message, true);
        const double height = cell->sizeThatFits({320, 0}).height;
        for (int offset = 0; offset < static_cast<int>(ScreenRenderer::RowHeight); ++offset) {
            SCOPED_TRACE("\"" + caption + "\" at +" + std::to_string(offset));
            const auto frame = renderAlone(*window, cell, 100.0 + offset, height, columns, rows);
            const auto text = joined(frame.lines);
            const auto photoFoot = find(frame.lines, "└");
            ASSERT_GE(photoFoot.first, 0) << text;
            int edge = photoFoot.first + 1;
            if (!caption.empty()) {
                EXPECT_EQ(find(frame.lines, caption).first, edge) << text;
                ++edge;
            }
            const int left = photoFoot.second - 2;
            EXPECT_EQ(cellAt(frame.lines, edge, left), "╰") << text;
            const auto under = cellAt(frame.lines, edge + 1, left);
            EXPECT_TRUE(under.size() == 1 && std::isalnum(static_cast<unsigned char>(under[0]))) << text;
        }
    }
}

// A photo's bubble cut by the list's foot in the row under its photo still shows its caption
// there, wherever the foot falls within that row: the row is in view, and drawn blank it reads as
// a photo with no caption.
TEST_F(ConsoleScreenRendererTest, APhotoCutByTheListUnderItsPhotoShowsItsCaptionThere) {
    auto conversation = makeConversation();
    save();
    show();
    auto message = photoMessage(conversation, "Here is a photo.", Type::remoteUserPhoto, 1, "SYNCED");
    auto cell = UserPhotoTableViewCell::make<UserPhotoTableViewCell>("remoteUserPhoto");
    cell->setCellWithMessage(message, true);
    const double height = cell->sizeThatFits({320, 0}).height;
    const auto whole = renderAlone(*window, cell, 100.0, height, columns, rows);
    const int foot = find(whole.lines, "└").first;
    ASSERT_GE(foot, 0) << joined(whole.lines);
    for (const double into : {1.0, 5.0, 9.0}) {
        SCOPED_TRACE(into);
        auto list = std::make_shared<platform::ui::ScrollView>(platform::ui::Rect{0, 0, 320, (foot + 1) * ScreenRenderer::RowHeight + into});
        window->addSubview(list);
        const auto frame = renderAlone(*list, cell, 100.0, height, columns, rows);
        list->removeFromSuperview();
        const auto text = joined(frame.lines);
        ASSERT_EQ(find(frame.lines, "└").first, foot) << text;
        EXPECT_EQ(find(frame.lines, "Here is a photo.").first, foot + 1) << text;
    }
}

// The toolkit lays its texts out in the terminal's cells, and keeps a link's number's room after
// it, as the console has it; the tests after this one get the point sizes back.
struct TerminalTextLayout {
    TerminalTextLayout() {
        platform::ui::Font::setCellMetrics(ScreenRenderer::ColumnWidth, ScreenRenderer::RowHeight);
        platform::ui::AttributedLabel::setLinkMarkWidth(ScreenRenderer::LinkMarkCells * ScreenRenderer::ColumnWidth);
    }
    ~TerminalTextLayout() {
        platform::ui::Font::setCellMetrics(0, 0);
        platform::ui::AttributedLabel::setLinkMarkWidth(0);
    }
};

// An agent's invitation to a secure form, the newest message, shows its fill-form button whole
// and numbered as a target on the shown screen at the narrowest terminal and at wider ones.
TEST_F(ConsoleScreenRendererTest, AFormsButtonIsDrawnWholeAtEveryWidth) {
    const KeptDisplay kept;
    auto conversation = makeConversation();
    agentMessage(conversation, 1, kNow - 200);
    formMessage(conversation, "Card details", 2, "CREATED");
    save();
    std::ostringstream out;
    console::TerminalScreen terminal(out, true, 60, 24, [] { return 0.0; });
    embedIn(terminal);
    for (const auto& [columns, rows] : std::vector<std::pair<int, int>>{{40, 12}, {50, 20}, {60, 24}, {120, 40}}) {
        SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
        settleAt(terminal, columns, rows);
        const auto& frame = terminal.frame();
        const auto text = joined(frame.lines);
        EXPECT_NE(text.find(" Fill in form]"), std::string::npos) << text;
        EXPECT_TRUE(std::any_of(frame.targets.begin(), frame.targets.end(),
                                [](const auto& target) { return target.title == "Fill in form"; }))
            << text;
    }
    leave();
}

// An invitation to a secure form with room beside its picture says where the form stands from the
// row its picture's mark is drawn on: the description is centred beside the picture, which is
// drawn as one mark.
TEST_F(ConsoleScreenRendererTest, AFormsDescriptionStartsOnItsPicturesRow) {
    const KeptDisplay kept;
    const ResourceImage picture("pci_form");
    auto conversation = makeConversation();
    agentMessage(conversation, 1, kNow - 200);
    formMessage(conversation, "Card details", 2, "CREATED");
    save();
    std::ostringstream out;
    console::TerminalScreen terminal(out, true, 60, 24, [] { return 0.0; });
    embedIn(terminal);
    for (const auto& [columns, rows] : std::vector<std::pair<int, int>>{{60, 24}, {120, 40}}) {
        SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
        settleAt(terminal, columns, rows);
        const auto& lines = terminal.frame().lines;
        const auto text = joined(lines);
        const auto mark = find(lines, "▤");
        ASSERT_GE(mark.first, 0) << text;
        const auto box = boxAround(lines, mark.first, mark.second, columns, rows);
        ASSERT_GE(box.left, 0) << text;
        const auto title = find(lines, "Card details");
        ASSERT_GT(title.first, box.top) << text;
        ASSERT_LT(title.first, mark.first) << text;
        const auto blankBeside = [&](int r, int from) {
            for (int c = from; c < box.right; ++c) {
                if (cellAt(lines, r, c) != " ") return false;
            }
            return true;
        };
        // The description's first row: the first below the title with words right of the picture.
        int description = title.first + 1;
        while (description < box.bottom && blankBeside(description, mark.second + 2)) ++description;
        EXPECT_EQ(description, mark.first) << text;
    }
    leave();
}

// A text's bubble is a box around the rows its lines take, an edge row above and below them and
// as many blank cells right of its text as left of it, wherever the row starts within a cell of
// the terminal; a link is drawn with its number right after it, inside the bubble.
TEST_F(ConsoleScreenRendererTest, ATextsBubbleIsItsLinesRowsWithTheSamePaddingOnBothSides) {
    const TerminalTextLayout cells;
    auto conversation = makeConversation();
    save();
    show();
    const struct {
        bool fromAgent;
        const char* text;
        int lines;
        const char* linked;  // the link's end as drawn before its number, "" for none
    } cases[] = {
        {true, "Hello there, how are you?", 1, ""},
        {false, "Hello there, how are you?", 1, ""},
        {false, "I have a question about my order.", 2, ""},
        // The number takes room of its own: the address alone would fit beside "at". The room
        // kept is a two-digit number's: a one-digit number leaves a cell to spare.
        {true, "Our help pages are at https://example.com/faq", 2, "example.com/faq"},
        {true, "Go to https://a.example/faq now", 2, "a.example/faq"},
    };
    std::int64_t sequence = 0;
    for (const auto& each : cases) {
        auto message = makeMessage(conversation, each.text, each.fromAgent ? Type::remoteUser : Type::user, kNow - 100,
                                   ++sequence);
        message->setStatus(Status::read);
        if (each.fromAgent) message->setOwnerUser(agent());
        std::shared_ptr<MessageTableViewCell> cell;
        if (each.fromAgent) {
            auto made = RemoteMessageTableViewCell::make<RemoteMessageTableViewCell>("remote");
            made->setCellWithMessage(message, true);
            cell = made;
        } else {
            auto made = UserMessageTableViewCell::make<UserMessageTableViewCell>("user");
            made->setCellWithMessage(message, true);
            cell = made;
        }
        const double height = cell->sizeThatFits({320, 0}).height;
        for (int offset = 0; offset < static_cast<int>(ScreenRenderer::RowHeight); ++offset) {
            SCOPED_TRACE(std::string(each.text) + " at +" + std::to_string(offset));
            const auto frame = renderAlone(*window, cell, 100.0 + offset, height, columns, rows);
            const auto text = joined(frame.lines);
            const std::string firstWord = std::string(each.text).substr(0, std::string(each.text).find(' '));
            const auto at = find(frame.lines, firstWord);
            ASSERT_GE(at.first, 0) << text;
            const auto box = boxAround(frame.lines, at.first, at.second, columns, rows);
            ASSERT_GE(box.left, 0) << text;
            const int left = box.left, right = box.right;
            // An edge row right above the text's first row and right below its last.
            EXPECT_EQ(box.top, at.first - 1) << text;
            EXPECT_EQ(box.bottom, at.first + each.lines) << text;
            expectClosed(frame.lines, box, text);
            // As many blank cells before the text as after its widest line.
            int widest = 0;
            for (int r = at.first; r < at.first + each.lines; ++r) {
                int end = right - 1;
                while (end > left && cellAt(frame.lines, r, end) == " ") --end;
                widest = std::max(widest, end);
            }
            EXPECT_EQ(at.second - left, right - widest) << text;
            EXPECT_GE(at.second - left, 2) << text;
            if (*each.linked) {
                ASSERT_EQ(frame.targets.size(), 1u) << text;
                EXPECT_EQ(frame.targets[0].kind, ScreenRenderer::Target::Kind::link);
                const auto link = find(frame.lines, std::string(each.linked) + "[1]");
                ASSERT_GE(link.first, 0) << text;
                EXPECT_LT(link.first, at.first + each.lines) << text;
                EXPECT_EQ(text.find("…"), std::string::npos) << text;
            }
        }
    }
}

// Between a message's last row (its time under its bubble, or the bubble's edge when it has no
// time) and the next message's bubble lies one blank row, wherever the two rows start within a
// row of the terminal: the list puts rows at any offset (under a banner, scrolled by points).
TEST_F(ConsoleScreenRendererTest, OneBlankRowSeparatesTwoMessagesWhereverTheListPutsThem) {
    const TerminalTextLayout cells;
    StructuredContentItemContainer::registerArchiveClasses();
    auto conversation = makeConversation();
    save();
    show();
    std::int64_t sequence = 0;
    const auto cellFor = [&](Type type, const std::string& text, int cardButtons) -> std::shared_ptr<platform::ui::View> {
        auto message = makeMessage(conversation, text, type, kNow - 100, ++sequence);
        message->setStatus(Status::read);
        if (type == Type::remoteUser || type == Type::remoteSystem) message->setOwnerUser(agent());
        if (type == Type::user) {
            auto made = UserMessageTableViewCell::make<UserMessageTableViewCell>("user");
            made->setCellWithMessage(message, true);
            return made;
        }
        if (type == Type::userPhoto || type == Type::remoteUserPhoto) {
            auto made = UserPhotoTableViewCell::make<UserPhotoTableViewCell>(type == Type::userPhoto ? "userPhoto" : "remoteUserPhoto");
            made->setCellWithMessage(photoMessage(conversation, text, type, ++sequence, "SYNCED"), true);
            return made;
        }
        if (type == Type::remoteSystem) {
            auto made = RemoteSystemMessageTableViewCell::make("remoteSystemMsg");
            made->setCellWithMessage(message, true);
            return made;
        }
        const auto filled = [&](auto made) -> std::shared_ptr<platform::ui::View> {
            made->setCellWithMessage(message, true);
            return made;
        };
        if (type == Type::remoteUserSecureForm) {
            // A form to fill in shows its fill-in strip; one sent does not.
            const auto at = ++sequence;
            message = formMessage(conversation, text, at, at % 2 ? "CREATED" : "SUBMITTED");
            return filled(RemoteMessageSecureFormTableViewCell::make<RemoteMessageSecureFormTableViewCell>("remoteUserSecureForm"));
        }
        if (type == Type::remoteUserStructuredContentContainer) {
            message = cardMessage(conversation, ++sequence, text, cardButtons);
            return filled(RemoteMessageStructuredContentContainerCell::make());
        }
        if (type == Type::controller)
            return filled(ControllerMessageTableViewCell::make<ControllerMessageTableViewCell>("controllerMsg"));
        if (type == Type::seperatorSystem)
            return filled(SeperatorSystemMessageTableViewCell::make<SeperatorSystemMessageTableViewCell>("seperatorSystemMsg"));
        return filled(RemoteMessageTableViewCell::make<RemoteMessageTableViewCell>("remote"));
    };
    const struct {
        Type first;
        Type second;
        const char* upperText = "Upper text";  // "": a photo without a caption
        int cardButtons = 1;                   // a card's buttons
    } cases[] = {{Type::user, Type::remoteUser},
                 {Type::userPhoto, Type::remoteUser, ""},
                 {Type::userPhoto, Type::user, ""},
                 {Type::remoteUserPhoto, Type::user, ""},
                 {Type::remoteUser, Type::user},
                 {Type::remoteSystem, Type::user},
                 {Type::remoteUserPhoto, Type::user},
                 {Type::userPhoto, Type::remoteUser},
                 {Type::user, Type::remoteUserPhoto},
                 {Type::remoteUserPhoto, Type::userPhoto},
                 {Type::user, Type::remoteUserSecureForm},
                 {Type::remoteUserSecureForm, Type::user},
                 {Type::remoteUserSecureForm, Type::remoteUserSecureForm},
                 {Type::user, Type::remoteUserStructuredContentContainer},
                 {Type::remoteUserStructuredContentContainer, Type::user},
                 {Type::remoteUserStructuredContentContainer, Type::remoteUserStructuredContentContainer},
                 // Cards whose elements end at other points within a line.
                 {Type::remoteUserStructuredContentContainer, Type::remoteUser, "Upper text", 2},
                 {Type::remoteUserStructuredContentContainer, Type::user, "Upper text", 2},
                 {Type::remoteUserStructuredContentContainer, Type::remoteUser, "Upper text", 3},
                 {Type::remoteUserStructuredContentContainer, Type::remoteUser, "Upper text", 4},
                 {Type::remoteUser, Type::controller},
                 {Type::controller, Type::user},
                 {Type::user, Type::seperatorSystem},
                 {Type::seperatorSystem, Type::remoteUser}};
    for (const auto& each : cases) {
        auto upper = cellFor(each.first, each.upperText, each.cardButtons);
        auto lower = cellFor(each.second, "Lower text", 1);
        const double upperHeight = upper->sizeThatFits({320, 0}).height;
        const double lowerHeight = lower->sizeThatFits({320, 0}).height;
        for (int offset = 0; offset < static_cast<int>(ScreenRenderer::RowHeight); ++offset) {
            SCOPED_TRACE(std::to_string(static_cast<int>(each.first)) + " \"" + each.upperText + "\" (" +
                         std::to_string(each.cardButtons) + ") then " +
                         std::to_string(static_cast<int>(each.second)) + " at +" + std::to_string(offset));
            upper->setFrame({0, 100.0 + offset, 320, upperHeight});
            lower->setFrame({0, 100.0 + offset + upperHeight, 320, lowerHeight});
            // Rows of a list, as the screen's table holds them.
            auto list = std::make_shared<platform::ui::ScrollView>(platform::ui::Rect{0, 0, 320, window->bounds().height()});
            window->addSubview(list);
            list->addSubview(upper);
            list->addSubview(lower);
            platform::ui::RenderPass::run();
            const auto frame = ScreenRenderer::render(platform::ui::Application::shared().windows(), columns, rows);
            list->removeFromSuperview();
            upper->removeFromSuperview();
            lower->removeFromSuperview();
            const auto text = joined(frame.lines);
            // A photo without a caption by its photo's top.
            const auto up = find(frame.lines, *each.upperText ? "Upper" : "┌");
            const auto down = find(frame.lines, "Lower");
            ASSERT_GE(up.first, 0) << text;
            ASSERT_GE(down.first, 0) << text;
            // A bubble's rows, or a line's own row for a line of text across the list.
            const auto rowsOf = [&](std::pair<int, int> at) {
                const auto box = boxAround(frame.lines, at.first, at.second, columns, rows);
                return box.left >= 0 ? std::pair{box.top, box.bottom} : std::pair{at.first, at.first};
            };
            const auto upperBox = rowsOf(up);
            const auto lowerBox = rowsOf(down);
            // The upper message's last drawn row: its edge, or what is drawn right under it.
            int last = upperBox.second;
            while (last + 1 < lowerBox.first && frame.lines[last + 1].find_first_not_of(' ') != std::string::npos)
                ++last;
            EXPECT_EQ(lowerBox.first - last - 1, 1) << text;
        }
    }
}

// A frame's rows with its numbered targets left out ("[3 Gold]", "[4 ⇩]" as blanks): a target is
// drawn in the part of its view in view, on a row a tap reaches however the list cuts the view,
// and which number it gets depends on what else is in view.
std::vector<std::string> withoutTargets(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (auto shown : lines) {
        for (auto at = shown.find('['); at != std::string::npos; at = shown.find('[', at + 1)) {
            const auto end = shown.find(']', at);
            if (end == std::string::npos || at + 1 >= shown.size() || !std::isdigit(static_cast<unsigned char>(shown[at + 1])))
                continue;
            const auto target = shown.substr(at, end + 1 - at);
            shown.replace(at, target.size(), std::string(static_cast<std::size_t>(TerminalCanvas::length(target)), ' '));
        }
        shown.erase(shown.find_last_not_of(' ') + 1);
        out.push_back(std::move(shown));
    }
    return out;
}

// Scrolled by one row, every row the list shows moves by one row: what is drawn of a message (its
// box's edges, its text and caption, a photo, its time and checkmarks on one row) is the same
// whichever of its rows the list's top or bottom edge cuts, at every point the list can be
// scrolled to, with a message of every kind, at the smallest terminal and wider ones.
TEST_F(ConsoleScreenRendererTest, ScrolledByARowEveryRowOfTheListMovesByARowAtEveryOffset) {
    const KeptDisplay kept;
    StructuredContentItemContainer::registerArchiveClasses();
    auto conversation = makeConversation();
    std::int64_t sequence = 0;
    const auto text = [&](Type type, const std::string& words) {
        ++sequence;
        auto message = makeMessage(conversation, words, type, kNow - 900 + static_cast<double>(sequence), sequence);
        message->setStatus(Status::read);
        if (type != Type::user) message->setOwnerUser(agent());
        return message;
    };
    text(Type::remoteUser, "Hi! How can we help you today?");
    text(Type::user, "Hello, I have a question about my order.");
    photoMessage(conversation, "Here is a photo.", Type::remoteUserPhoto, ++sequence, "SYNCED");
    photoMessage(conversation, "", Type::userPhoto, ++sequence, "SYNCED");
    text(Type::remoteUser, "Thanks for your message. An agent is with you.");
    photoMessage(conversation, "Mine, with a caption", Type::userPhoto, ++sequence, "SYNCED");
    formMessage(conversation, "Card details", ++sequence, "CREATED");
    cardMessage(conversation, ++sequence);
    text(Type::controller, "The conversation was moved to another agent.");
    photoMessage(conversation, "", Type::remoteUserPhoto, ++sequence, "SYNCED");
    text(Type::user, "Where is my parcel? It was due on Monday and it has not come yet.");
    save();
    std::ostringstream out;
    console::TerminalScreen terminal(out, true, 40, 12, [] { return 0.0; });
    embedIn(terminal);
    for (const auto& [columns, rows] : {std::pair{40, 12}, {60, 24}, {120, 40}}) {
        SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
        settleAt(terminal, columns, rows);
        const int screenRows = rows - console::TerminalScreen::LinesBelow;
        auto table = screen->tableView();
        const auto drawnAt = [&](double y) {
            table->setContentOffset({0, y});
            // The button to the newest message is not a row of the list.
            screen->scrollButton()->setHidden(true);
            platform::ui::RenderPass::run();
            return withoutTargets(ScreenRenderer::render(terminal.windows(), columns, screenRows).lines);
        };
        const double top = -table->adjustedContentInset().top;
        // Every row measured once: a height estimated until its row comes into view would move
        // the rows under it when it does.
        const auto end = [&] {
            return table->contentSize().height + table->adjustedContentInset().bottom - table->bounds().height();
        };
        for (double y = top; y <= end(); y += table->bounds().height() / 2) drawnAt(y);
        const double bottom = end();
        ASSERT_GT(bottom - top, 20 * ScreenRenderer::RowHeight);
        // The list's rows on the terminal, from its first whole row (the list holds no view for a
        // row above its top, which a row partly in it would show) to the one above the composer.
        const auto list = table->convertRectTo(table->bounds(), nullptr);
        const int first = static_cast<int>(std::ceil(list.minY() / ScreenRenderer::RowHeight));
        const int last = std::min(static_cast<int>(std::ceil(list.maxY() / ScreenRenderer::RowHeight)),
                                  screenRows - ScreenRenderer::ComposerRows) - 1;
        ASSERT_GT(last - first, 3);
        // The list shows its first message at the top.
        ASSERT_GE(find(drawnAt(top), "Hi! How").first, first) << joined(drawnAt(top));

        std::map<int, std::vector<std::string>> frames;
        int failures = 0;
        for (int y = static_cast<int>(std::ceil(top)); y + ScreenRenderer::RowHeight <= bottom && failures < 3; ++y) {
            const int lower = y + static_cast<int>(ScreenRenderer::RowHeight);
            if (!frames.contains(y)) frames[y] = drawnAt(y);
            frames[lower] = drawnAt(lower);
            const auto& before = frames[y];
            const auto& after = frames[lower];
            for (int r = first + 1; r <= last; ++r) {
                if (cellRow(before, r) == cellRow(after, r - 1)) continue;
                ADD_FAILURE() << "row " << r << " at offset " << y << " is row " << r - 1 << " at " << lower << ":\n"
                              << joined(before) << "----\n" << joined(after);
                ++failures;
                break;
            }
            frames.erase(y);
        }
    }
    leave();
}

// While the agent types, the footer under the list is its bubble with the typing dots inside it
// and who types beside it.
TEST_F(ConsoleScreenRendererTest, TheTypingFooterShowsItsDotsInsideItsBubble) {
    auto conversation = makeConversation();
    agentMessage(conversation, 1, kNow - 120);
    save();
    show();
    screen->chatStateDidChange(conversation, "COMPOSING");
    runUntilIdle();
    advance(1);
    ASSERT_TRUE(screen->remoteUserTyping);
    platform::ui::RenderPass::run();
    const auto frame = ScreenRenderer::render(platform::ui::Application::shared().windows(), columns, rows);
    const auto text = joined(frame.lines);
    const auto dots = find(frame.lines, "•••");
    ASSERT_GE(dots.first, 0) << text;
    const auto box = boxAround(frame.lines, dots.first, dots.second, columns, rows);
    ASSERT_GE(box.left, 0) << text;
    expectClosed(frame.lines, box, text);
    EXPECT_GT(find(frame.lines, "typing").second, box.right) << text;
}

// A photo's box keeps one blank cell between it and each side of its bubble, as a text does,
// whichever side the bubble is on and wherever its frame falls within a cell; a caption under the
// photo starts a blank cell after the bubble's left side, as the photo does.
TEST_F(ConsoleScreenRendererTest, APhotosBoxHasOneBlankCellBetweenItAndEachSideOfItsBubble) {
    const TerminalTextLayout cells;
    auto conversation = makeConversation();
    save();
    show();
    std::int64_t sequence = 0;
    for (const auto type : {Type::userPhoto, Type::remoteUserPhoto}) {
        for (const auto* caption : {"", "Look"}) {
            auto message = photoMessage(conversation, caption, type, ++sequence, "SYNCED");
            auto cell = UserPhotoTableViewCell::make<UserPhotoTableViewCell>(type == Type::userPhoto ? "userPhoto" : "remoteUserPhoto");
            cell->setCellWithMessage(message, true);
            const double height = cell->sizeThatFits({320, 0}).height;
            // The cell's width moves a bubble on the right by points, one on the left stays.
            for (int width = 320; width < 320 + static_cast<int>(ScreenRenderer::ColumnWidth); ++width) {
                SCOPED_TRACE(std::string(type == Type::userPhoto ? "yours" : "the agent's") + " caption \"" + caption +
                             "\" at width " + std::to_string(width));
                cell->setFrame({0, 100, static_cast<double>(width), height});
                window->addSubview(cell);
                platform::ui::RenderPass::run();
                const auto frame = ScreenRenderer::render(platform::ui::Application::shared().windows(), columns, rows);
                cell->removeFromSuperview();
                const auto text = joined(frame.lines);
                const auto photo = find(frame.lines, "┌");
                ASSERT_GE(photo.first, 0) << text;
                int photoRight = photo.second + 1;
                while (photoRight < columns && cellAt(frame.lines, photo.first, photoRight) == "─") ++photoRight;
                ASSERT_EQ(cellAt(frame.lines, photo.first, photoRight), "┐") << text;
                // The bubble's sides on the photo's top row.
                int left = photo.second - 1;
                while (left >= 0 && cellAt(frame.lines, photo.first, left) != "│") --left;
                int right = photoRight + 1;
                while (right < columns && cellAt(frame.lines, photo.first, right) != "│") ++right;
                ASSERT_GE(left, 0) << text;
                ASSERT_LT(right, columns) << text;
                EXPECT_EQ(photo.second - left, 2) << text;
                EXPECT_EQ(right - photoRight, 2) << text;
                if (*caption) {
                    EXPECT_EQ(find(frame.lines, caption).second, photo.second) << text;
                }
            }
        }
    }
}

// A photo's box names it in its middle, the name cut to the box and its cut shown.
TEST_F(ConsoleScreenRendererTest, APhotosNameCutToItsBoxEndsInAnEllipsis) {
    makeConversation();
    save();
    show();
    auto photo = platform::ui::ImageView::make();
    photo->setImage(platform::ui::Image::filled({20, 20}, platform::ui::Color::black()).withName("photo"));
    photo->setAccessibilityLabel(std::string("You sent a photo"));
    photo->setFrame({12 * ScreenRenderer::ColumnWidth, 10 * ScreenRenderer::RowHeight, 12 * ScreenRenderer::ColumnWidth,
                     5 * ScreenRenderer::RowHeight});
    window->addSubview(photo);
    platform::ui::RenderPass::run();
    const auto frame = ScreenRenderer::render(platform::ui::Application::shared().windows(), columns, rows);
    const auto text = joined(frame.lines);
    EXPECT_NE(text.find("│You sent …│"), std::string::npos) << text;
}

// The agent's photo, not on the device yet, in a terminal of every width from the smallest: its
// download mark is a numbered target inside the photo's box, which a tap reaches. At 40x12, at the
// end of the list, the photo is cut by the list's top edge: its box is drawn open there (no edge
// of its own at the list's edge, which would look like a photo of its own), and its mark is drawn
// in the part in view.
TEST_F(ConsoleScreenRendererTest, TheAgentsPhotoIsATargetAtEveryWidthAndCutWhereTheListCutsIt) {
    const KeptDisplay kept;
    const ResourceImage downloadMark("downloadButtonImage");
    auto conversation = makeConversation();
    userMessage(conversation, 1, kNow - 200);
    auto message = makeMessage(conversation, "Here is a photo.", Type::remoteUserPhoto, kNow - 100, 2);
    message->setOwnerUser(agent());
    message->setStatus(Status::read);
    auto file = DataManager::instance().createObject<QVFileEntity>(true);
    file->setUid(platform::foundation::UUID().uuidString());
    file->setFileExtension(std::string("JPG"));
    file->setRelativeFilePath(std::string(kBrandID) + "/Photos/" + file->uid() + ".JPG");
    file->setState(QVFileEntity::FileState::NoFile);
    file->thumbnailImage = gradientImage(12, 9);
    message->setFile(file);
    save();
    std::ostringstream out;
    console::TerminalScreen terminal(out, true, 60, 40, [] { return 0.0; });
    embedIn(terminal);
    const auto markTarget = [&](const ScreenRenderer::Frame& frame) -> const ScreenRenderer::Target* {
        for (const auto& target : frame.targets) {
            if (target.kind == ScreenRenderer::Target::Kind::mark && target.title.find("photo") != std::string::npos) return &target;
        }
        return nullptr;
    };
    for (const auto& [columns, rows] : {std::pair{40, 40}, {41, 40}, {42, 40}, {43, 40}, {44, 40}, {40, 12}}) {
        SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
        settleAt(terminal, columns, rows);
        const auto& lines = terminal.frame().lines;
        const auto text = joined(lines);
        const auto* target = markTarget(terminal.frame());
        ASSERT_NE(target, nullptr) << text;
        const auto at = find(lines, "[" + std::to_string(target->number) + " ⇩]");
        ASSERT_GE(at.first, 0) << text;
        // Inside the photo's box: its sides on the mark's row.
        int left = at.second - 1;
        while (left >= 0 && cellAt(lines, at.first, left) != "│") --left;
        int right = at.second + 1;
        while (right < columns && cellAt(lines, at.first, right) != "│") ++right;
        ASSERT_GE(left, 0) << text;
        ASSERT_LT(right, columns) << text;
        int top = at.first;
        while (top > 0 && cellAt(lines, top - 1, left) == "│") --top;
        if (rows == 12) {
            // Cut at the list's top: the photo's side reaches the first row, and no corner is drawn
            // there.
            EXPECT_EQ(top, 0) << text;
            EXPECT_EQ(find(lines, "┌").first, -1) << text;
        } else {
            EXPECT_EQ(cellAt(lines, top - 1, left), "┌") << text;
            EXPECT_EQ(cellAt(lines, top - 1, right), "┐") << text;
        }
        EXPECT_EQ(cellAt(lines, at.first, left - 1), " ") << "the photo's box, inside its bubble's\n" << text;
    }
    // The mark at the smallest size is the photo's own: its tap asks for the download.
    const auto* target = markTarget(terminal.frame());
    ASSERT_NE(target, nullptr);
    auto cell = std::dynamic_pointer_cast<UserPhotoTableViewCell>(screen->tableView()->cellForRow({0, 1}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(target->view.lock(), cell->stateImageView.lock());

    // Wider again, the bubble ends right under its caption's one line: the caption's two lines at
    // 40 columns left no blank row behind.
    settleAt(terminal, 60, 40);
    for (const bool covered : {false, true}) {
        SCOPED_TRACE(covered ? "back from a screen over the list" : "at 60 columns");
        if (covered) {
            terminal.container()->present(std::make_shared<platform::ui::ViewController>(), false);
            runUntilIdle();
            advance(0.5);
            terminal.container()->dismiss(false);
            runUntilIdle();
            advance(0.5);
            terminal.redraw();
        }
        const auto& lines = terminal.frame().lines;
        const auto caption = find(lines, "Here is a photo.");
        ASSERT_GE(caption.first, 0) << joined(lines);
        EXPECT_EQ(cellAt(lines, caption.first + 1, caption.second - 2), "╰") << joined(lines);
    }
    leave();
}

// The photo menu opened by the composer's photo button offers both of its choices at every width
// the terminal takes, the smallest included, each a numbered target.
TEST_F(ConsoleScreenRendererTest, ThePhotoMenuOffersBothChoicesAtEveryWidth) {
    const KeptDisplay kept;
    makeConversation();
    save();
    std::ostringstream out;
    console::TerminalScreen terminal(out, true, 60, 12, [] { return 0.0; });
    embedIn(terminal);
    const auto composer = screen->userInputView();
    ASSERT_TRUE(composer);
    composer->setCameraButtonEnabled(true);
    composer->cameraButton->setUserInteractionEnabled(true);
    ASSERT_TRUE(composer->cameraButton->simulateTap());
    advance(2.0);
    for (const int columns : {40, 60, 120, 40}) {
        SCOPED_TRACE(columns);
        settleAt(terminal, columns, 12);
        const auto text = joined(terminal.frame().lines);
        std::map<std::string, int> drawn;
        for (const auto& target : terminal.frame().targets) drawn[target.title] = target.number;
        for (const char* choice : {"Photo library", "Camera"}) {
            ASSERT_EQ(drawn.count(choice), 1u) << choice << "\n" << text;
            EXPECT_NE(text.find("[" + std::to_string(drawn[choice]) + " " + choice + "]"), std::string::npos) << text;
        }
    }
    leave();
}

// A text typed while the connection failed cannot be sent by the composer's Send (the console
// sends it another way): the composer is emptied as a person empties it, and says again what it
// is for.
TEST_F(ConsoleScreenRendererTest, TheComposerKeepsItsHintAfterATextItCouldNotSend) {
    const KeptDisplay kept;
    auto conversation = makeConversation();
    agentMessage(conversation, 1, kNow - 100, Status::read);
    save();
    std::ostringstream out;
    console::TerminalScreen terminal(out, true, 60, 12, [] { return 0.0; });
    embedIn(terminal);
    terminal.redraw();
    ASSERT_NE(joined(terminal.frame().lines).find("Write a message"), std::string::npos) << joined(terminal.frame().lines);
    screen->connectionStateChanged(ConnectionState::failed);
    runUntilIdle();
    EXPECT_FALSE(console::ScreenActions::typeAndSend(terminal.windows(), "Where is my order?"));
    runUntilIdle();
    advance(0.5);
    terminal.redraw();
    const auto text = joined(terminal.frame().lines);
    EXPECT_NE(text.find("Write a message"), std::string::npos) << text;
    EXPECT_EQ(text.find("Where is my order?"), std::string::npos) << text;
    leave();
}

// At 40x12, scrolled up, a screen is shown over the conversation and closed again: the list is
// filled anew and knows its rows' heights only by their estimates until it shows them. /scroll
// bottom still brings the newest message in by its end, and a text sent then is followed.
TEST_F(ConsoleScreenRendererTest, AfterAScreenOverTheListScrollBottomReachesTheNewestMessage) {
    const KeptDisplay kept;
    auto conversation = makeConversation();
    for (int i = 1; i <= 20; ++i) {
        auto message = makeMessage(conversation, "Thanks for your message. An agent is with you. " + std::to_string(i),
                                   i % 2 ? Type::remoteUser : Type::user, kNow - 1000 + i, i);
        if (i % 2) message->setOwnerUser(agent());
        message->setStatus(Status::read);
    }
    save();
    std::ostringstream out;
    console::TerminalScreen terminal(out, true, 40, 12, [] { return 0.0; });
    embedIn(terminal);
    const auto settle = [&] {
        runUntilIdle();
        advance(0.5);
        terminal.redraw();
        return joined(terminal.frame().lines);
    };
    settle();
    for (int i = 0; i < 4; ++i) {
        console::ScreenActions::scroll(terminal.windows(), console::ConsoleCommand::Scroll::up);
        settle();
    }
    terminal.container()->present(std::make_shared<platform::ui::ViewController>(), false);
    settle();
    terminal.container()->dismiss(false);
    settle();
    console::ScreenActions::scroll(terminal.windows(), console::ConsoleCommand::Scroll::bottom);
    auto text = settle();
    EXPECT_NE(text.find("with you. 20"), std::string::npos) << text;
    EXPECT_TRUE(console::ScreenActions::isScrolledToBottom(terminal.windows())) << text;

    auto sent = makeMessage(conversation, "and again", Type::user, kNow - 10, 21);
    sent->setStatus(Status::pending);
    save();
    text = settle();
    EXPECT_NE(text.find("and again"), std::string::npos) << text;
    leave();
}


// The scroll button's label drawn whole inside its box, a blank cell between it and each side.
void expectScrollLabelInsideWithBlankCells(const std::vector<std::string>& lines, int number, const DrawnBox& box,
                                          const std::string& text) {
    const std::string label = "[" + std::to_string(number) + " Scroll message]";
    const auto at = find(lines, label);
    ASSERT_GE(at.first, 0) << text;
    EXPECT_GE(at.second - box.left, 2) << text;
    EXPECT_GE(box.right - (at.second + TerminalCanvas::length(label) - 1), 2) << text;
    EXPECT_EQ(cellAt(lines, at.first, at.second - 1), " ") << text;
    EXPECT_EQ(cellAt(lines, at.first, at.second + TerminalCanvas::length(label)), " ") << text;
}

// The list's button to the newest message, shown once the reader scrolled up, is a closed box
// at the screen's edge, over what it covers, and a numbered target: the button over it that
// takes the tap.
TEST_F(ConsoleScreenRendererTest, TheScrollButtonIsAClosedBoxAndANumberedTargetThatScrollsDown) {
    auto conversation = makeConversation();
    for (int i = 1; i <= 30; ++i) agentMessage(conversation, i, kNow - 1000 + i);
    save();
    show();
    screen->tableView()->setContentOffset({0, 0});
    screen->updateScrollButton(true);
    ASSERT_TRUE(screen->scrollButton()->isShown);
    advance(1.0);
    // Where the screen puts it over its composer (which this screen shows nowhere): the
    // right edge, its content reaching past it.
    auto button = screen->scrollButton();
    button->setFrame({button->frame().origin.x, 200, button->frame().size.width, button->frame().size.height});
    platform::ui::RenderPass::run();
    const auto frame = ScreenRenderer::render(platform::ui::Application::shared().windows(), columns, rows);
    const auto text = joined(frame.lines);
    const auto target = std::find_if(frame.targets.begin(), frame.targets.end(),
                                     [](const auto& each) { return each.title.starts_with("Scroll to the latest"); });
    ASSERT_NE(target, frame.targets.end()) << text;
    const auto at = find(frame.lines, "[" + std::to_string(target->number) + " Scroll");
    ASSERT_GE(at.first, 0) << text;
    const auto box = boxAround(frame.lines, at.first, at.second, columns, rows);
    ASSERT_GE(box.left, 0) << text;
    expectClosed(frame.lines, box, text);
    for (int r = box.top + 1; r < box.bottom; ++r) EXPECT_EQ(cellAt(frame.lines, r, box.right), "│") << text;
    expectScrollLabelInsideWithBlankCells(frame.lines, target->number, box, text);
    // The target is the button that takes the tap.
    EXPECT_NE(std::dynamic_pointer_cast<platform::ui::Button>(target->view.lock()), nullptr);
}

// Scrolled up ten pages deep, at every size from the smallest and after each new size, the button to
// the newest message is drawn whole at the list's right edge just above the composer: a closed box
// of three rows with its words inside, its right edge on the list's last column and its bottom edge
// on the list's last row.
TEST_F(ConsoleScreenRendererTest, TheScrollButtonIsDrawnWholeAboveTheComposerAtEverySize) {
    const KeptDisplay kept;
    auto conversation = makeConversation();
    for (int i = 1; i <= 60; ++i) agentMessage(conversation, i, kNow - 1000 + i, Status::read);
    save();
    std::ostringstream out;
    console::TerminalScreen terminal(out, true, 40, 12, [] { return 0.0; });
    embedIn(terminal);
    for (int i = 0; i < 10; ++i) {
        console::ScreenActions::scroll(terminal.windows(), console::ConsoleCommand::Scroll::up);
        runUntilIdle();
        advance(0.5);
    }
    for (const auto& [columns, rows] : {std::pair{40, 12}, {40, 20}, {60, 30}, {120, 40}, {60, 30}, {40, 12}}) {
        SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
        settleAt(terminal, columns, rows);
        const auto& lines = terminal.frame().lines;
        const auto text = joined(lines);
        const auto target = std::find_if(terminal.frame().targets.begin(), terminal.frame().targets.end(),
                                         [](const auto& each) { return each.title.starts_with("Scroll to the latest"); });
        ASSERT_NE(target, terminal.frame().targets.end()) << text;
        const auto at = find(lines, "[" + std::to_string(target->number) + " Scroll");
        ASSERT_GE(at.first, 0) << text;
        const int screenRows = rows - console::TerminalScreen::LinesBelow;
        const auto box = boxAround(lines, at.first, at.second, columns, screenRows);
        ASSERT_GE(box.left, 0) << text;
        expectClosed(lines, box, text);
        expectScrollLabelInsideWithBlankCells(lines, target->number, box, text);
        // The list's right edge (the screen's right edge, less the system spacing around the list),
        // and right above the composer's edge.
        const auto list = screen->tableView()->convertRectTo(screen->tableView()->bounds(), nullptr);
        const int listRight = static_cast<int>(std::lround(list.maxX() / ScreenRenderer::ColumnWidth)) - 1;
        EXPECT_EQ(box.right, listRight) << text;
        const int composerEdge = screenRows - ScreenRenderer::ComposerRows;
        EXPECT_EQ(box.bottom, composerEdge - 1) << text;
        // Its words and its edges: three rows, no more of the list's.
        EXPECT_EQ(box.bottom - box.top, 2) << text;
    }
    leave();
}

// In the console the list that holds the scroll button is inset from the window's edges, and the
// button's box reaches past the list's right edge: the box is closed at that edge, whether the
// edge falls inside a cell or on a cell's edge.
TEST_F(ConsoleScreenRendererTest, TheScrollButtonsBoxIsClosedAtTheEdgeOfTheListThatHoldsIt) {
    const KeptDisplay kept;
    makeConversation();
    save();
    show();
    auto button = screen->scrollButton();
    screen->updateScrollButton(true);
    advance(1.0);
    for (const int terminalColumns : {63, 120}) {
        SCOPED_TRACE(terminalColumns);
        const double width = terminalColumns * ScreenRenderer::ColumnWidth;
        const platform::ui::Rect bounds{0, 0, width, 400};
        platform::ui::Screen::main().setBounds(bounds);
        window->setFrame(bounds);
        auto list = std::make_shared<platform::ui::ScrollView>(platform::ui::Rect{8, 8, width - 16, 300});
        window->addSubview(list);
        list->addSubview(button);
        button->setFrame({list->bounds().width() - button->frame().width(), 200, button->frame().width(), button->frame().height()});
        platform::ui::RenderPass::run();
        const auto frame = ScreenRenderer::render(platform::ui::Application::shared().windows(), terminalColumns, 40);
        const auto text = joined(frame.lines);
        const auto target = std::find_if(frame.targets.begin(), frame.targets.end(),
                                         [](const auto& shown) { return shown.title.starts_with("Scroll to the latest"); });
        ASSERT_NE(target, frame.targets.end()) << text;
        const auto at = find(frame.lines, "[" + std::to_string(target->number) + " Scroll");
        ASSERT_GE(at.first, 0) << text;
        const auto box = boxAround(frame.lines, at.first, at.second, terminalColumns, 40);
        ASSERT_GE(box.left, 0) << text;
        expectClosed(frame.lines, box, text);
        EXPECT_LE(box.right * ScreenRenderer::ColumnWidth, list->frame().maxX()) << text;
        expectScrollLabelInsideWithBlankCells(frame.lines, target->number, box, text);
        list->removeFromSuperview();
    }
}

// A photo whose transfer runs shows it inside the photo's box: the percentage of its ring, or ⋯
// while the transfer is being prepared; its state image takes no tap then, so no number is drawn.
// Once the transfer is done the ring goes and the photo is a numbered target again.
TEST_F(ConsoleScreenRendererTest, APhotoInTransferShowsItsProgressAndNoNumberUntilItIsDone) {
    auto conversation = makeConversation();
    save();
    show();
    const struct {
        Type type;
        const char* reuse;
        const char* state;
        double percentage;
        const char* drawn;
    } cases[] = {
        {Type::remoteUserPhoto, "remoteUserPhoto", "PRE_DOWNLOAD", 0, "⋯"},
        {Type::remoteUserPhoto, "remoteUserPhoto", "DOWNLOADING", 0.42, "42%"},
        {Type::userPhoto, "userPhoto", "PRE_UPLOAD", 0, "⋯"},
        {Type::userPhoto, "userPhoto", "UPLOADING", 0.7, "70%"},
    };
    std::int64_t sequence = 0;
    for (const auto& each : cases) {
        SCOPED_TRACE(std::string(each.reuse) + " " + each.state);
        auto message = photoMessage(conversation, "", each.type, ++sequence, each.state);
        auto file = message->file();
        file->downloadPercentage = each.percentage;
        file->uploadPercentage = each.percentage;
        auto cell = UserPhotoTableViewCell::make<UserPhotoTableViewCell>(each.reuse);
        cell->setCellWithMessage(message, true);
        const double height = cell->sizeThatFits({320, 0}).height;
        auto frame = renderAlone(*window, cell, 100, height, columns, rows);
        auto text = joined(frame.lines);
        const auto box = find(frame.lines, "┌");
        const auto sign = find(frame.lines, each.drawn);
        ASSERT_GE(box.first, 0) << text;
        ASSERT_GE(sign.first, 0) << text;
        int bottom = box.first + 1;
        while (bottom < rows && cellAt(frame.lines, bottom, box.second) == "│") ++bottom;
        EXPECT_GT(sign.first, box.first) << text;
        EXPECT_LT(sign.first, bottom) << text;
        EXPECT_GT(sign.second, box.second) << text;
        EXPECT_TRUE(frame.targets.empty()) << text;

        // Done: the photo is the file's own (no transfer under way).
        file->setState(std::string("SYNCED"));
        cell->setCellWithMessage(message, true);
        frame = renderAlone(*window, cell, 100, height, columns, rows);
        text = joined(frame.lines);
        EXPECT_EQ(text.find(each.drawn), std::string::npos) << text;
        EXPECT_EQ(frame.targets.size(), 1u) << text;
    }
}

// The time under a bubble, and the consumer's checkmarks, are on the row right under the bubble's
// box, wherever the row starts within a cell of the terminal: never a blank row between them.
TEST_F(ConsoleScreenRendererTest, TheTimeIsOnTheRowRightUnderItsBubblesBoxAtEveryOffset) {
    const TerminalTextLayout cells;
    auto conversation = makeConversation();
    save();
    show();
    std::int64_t sequence = 0;
    for (const bool fromAgent : {true, false}) {
        auto message = makeMessage(conversation, "Where is my order?", fromAgent ? Type::remoteUser : Type::user,
                                   kNow - 100, ++sequence);
        message->setStatus(Status::distributed);
        std::shared_ptr<MessageTableViewCell> cell;
        std::string time;
        std::string state;  // what the consumer's side shows under the bubble's other end
        if (fromAgent) {
            message->setOwnerUser(agent());
            auto made = RemoteMessageTableViewCell::make<RemoteMessageTableViewCell>("remote");
            made->setCellWithMessage(message, true);
            time = made->timeStampLabel.lock()->dumpText();
            cell = made;
        } else {
            auto made = UserMessageTableViewCell::make<UserMessageTableViewCell>("user");
            made->setCellWithMessage(message, true);
            time = made->timeStampLabel.lock()->dumpText();
            const auto receipt = made->readReceiptLabel.lock();
            state = receipt && !receipt->isHidden() && !receipt->dumpText().empty() ? receipt->dumpText() : "✓";
            cell = made;
        }
        ASSERT_FALSE(time.empty());
        const double height = cell->sizeThatFits({320, 0}).height;
        for (int offset = 0; offset < static_cast<int>(ScreenRenderer::RowHeight); ++offset) {
            SCOPED_TRACE(std::string(fromAgent ? "agent" : "consumer") + " at +" + std::to_string(offset));
            const auto frame = renderAlone(*window, cell, 100.0 + offset, height, columns, rows);
            const auto text = joined(frame.lines);
            const auto at = find(frame.lines, "Where");
            ASSERT_GE(at.first, 0) << text;
            const auto box = boxAround(frame.lines, at.first, at.second, columns, rows);
            ASSERT_GE(box.left, 0) << text;
            const auto timeAt = find(frame.lines, time);
            EXPECT_EQ(timeAt.first, box.bottom + 1) << text;
            if (!fromAgent) {
                EXPECT_EQ(find(frame.lines, state).first, box.bottom + 1) << text;
            }
        }
    }
}

// The failed connection's banner and the time-to-respond banner, each shown over a short
// conversation at its top and over a long one at its end: the banner spans the list at once at
// every width the terminal takes, and hides nothing the list shows: the day heading and the first
// bubble stay in view under it at the top, the newest message at the end.
TEST_F(ConsoleScreenRendererTest, ABannerSpansTheListAtEveryWidthAndHidesNothingOfIt) {
    const KeptDisplay kept;
    const struct {
        const char* words;
        int messages;
        std::function<void(ConversationViewController&)> show;
    } cases[] = {
        {"Failed to connect", 1, [](auto& shown) { shown.connectionStateChanged(ConnectionState::failed); }},
        {"An agent will respond shortly", 1,
         [](auto& shown) { shown.presentTTRShiftNotification(platform::foundation::Date::now().addingTimeInterval(600)); }},
        // Two lines at 40 columns, one at 60.
        {"An agent will respond", 1,
         [](auto& shown) { shown.presentOffHoursNotification(platform::foundation::Date::now().addingTimeInterval(7200)); }},
        // The conversations before this one stay in the store: this one's newest is the list's.
        {"Failed to connect", 30, [](auto& shown) { shown.connectionStateChanged(ConnectionState::failed); }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(std::string(each.words) + " over " + std::to_string(each.messages));
        auto conversation = makeConversation();
        for (int i = 1; i <= each.messages; ++i) agentMessage(conversation, i, kNow - 1000 + i, Status::read);
        save();
        std::ostringstream out;
        console::TerminalScreen terminal(out, true, 60, 20, [] { return 0.0; });
        embedIn(terminal);
        each.show(*screen);
        for (const auto& [columns, rows] : std::vector<std::pair<int, int>>{{60, 20}, {120, 20}, {200, 20}, {40, 20}, {60, 24}, {60, 20}}) {
            SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
            terminal.resize(columns, rows);
            runUntilIdle();
            // Less than the time-to-respond banner's three seconds in all.
            advance(0.5);
            terminal.redraw();
            const auto& lines = terminal.frame().lines;
            const auto text = joined(lines);
            const auto at = find(lines, each.words);
            ASSERT_GE(at.first, 0) << text;
            const auto box = boxAround(lines, at.first, at.second, columns, rows - 2);
            ASSERT_GE(box.left, 0) << text;
            expectClosed(lines, box, text);
            const auto list = screen->tableView()->convertRectTo(screen->tableView()->bounds(), nullptr);
            EXPECT_LE(box.left, static_cast<int>(std::lround(list.minX() / ScreenRenderer::ColumnWidth)) + 1) << text;
            EXPECT_GE(box.right, static_cast<int>(std::lround(list.maxX() / ScreenRenderer::ColumnWidth)) - 2) << text;
            auto table = screen->tableView();
            if (table->contentOffset().y <= -table->adjustedContentInset().top + 0.5) {
                // The list at its top.
                const auto heading = find(lines, "Today");
                ASSERT_GE(heading.first, 0) << text;
                EXPECT_GT(heading.first, box.bottom) << text;
                EXPECT_GT(find(lines, "agent 1").first, box.bottom) << text;
            } else {
                // The list at its end: its newest message, the lowest drawn, under the banner.
                const std::string newest = "agent " + std::to_string(each.messages);
                int lowest = -1;
                for (int r = 0; r < static_cast<int>(lines.size()); ++r) {
                    if (lines[static_cast<std::size_t>(r)].find(newest) != std::string::npos) lowest = r;
                }
                EXPECT_GT(lowest, box.bottom) << text;
                EXPECT_TRUE(console::ScreenActions::isScrolledToBottom(terminal.windows())) << text;
            }
        }
        leave();
        screen.reset();
    }
}

// A time-to-respond banner (a toast) with the words, as the screen puts one up.
std::shared_ptr<Toast> timeToRespondBanner(const std::string& words) {
    const auto objects = platform::ui::Nib::instantiate("Toast", nullptr, bundleIdentifier);
    auto toast = objects.empty() ? nullptr : std::dynamic_pointer_cast<Toast>(objects.front());
    if (!toast) return nullptr;
    toast->setup(std::string("ttr"), Toast::ToastType::ttrToast, words, Toast::ToastPriority::Now, std::nullopt, std::nullopt,
                 platform::ui::Color::white(), platform::ui::Color::black(), 0.9, std::nullopt, std::nullopt);
    return toast;
}

// A banner laid over the top of the list (a toast) is a box of its own across the screen, closed
// at the window's edges, around its text, and covers the bubble under it, wherever its top falls.
TEST_F(ConsoleScreenRendererTest, ABannerIsABoxOfItsOwnAcrossTheScreenOverWhatItCovers) {
    const TerminalTextLayout cells;
    auto conversation = makeConversation();
    agentMessage(conversation, 1, kNow - 120);
    save();
    show();
    const std::string words = "An agent will respond shortly";
    const auto toast = timeToRespondBanner(words);
    ASSERT_TRUE(toast);
    screen->view()->addSubview(toast);
    const double width = screen->view()->bounds().width();
    toast->setFrame({0, 0, width, 44});
    toast->layoutIfNeeded();
    const double height = toast->subviews().front()->frame().height();
    const int windowColumns = static_cast<int>(std::lround(width / ScreenRenderer::ColumnWidth));
    // Every point from the top to past the bubble: its text also lands right under the bubble's foot.
    for (int top = 0; top < 100; ++top) {
        SCOPED_TRACE("at " + std::to_string(top));
        toast->setFrame({0, static_cast<double>(top), width, height});
        platform::ui::RenderPass::run();
        const auto frame = ScreenRenderer::render(platform::ui::Application::shared().windows(), columns, rows);
        const auto text = joined(frame.lines);
        const auto at = find(frame.lines, words);
        ASSERT_GE(at.first, 0) << text;
        const auto box = boxAround(frame.lines, at.first, at.second, columns, rows);
        ASSERT_GE(box.left, 0) << text;
        expectClosed(frame.lines, box, text);
        EXPECT_EQ(box.left, 0) << text;
        EXPECT_EQ(box.right, windowColumns - 1) << text;
        // Nothing of what lies under it shows inside it.
        for (int r = box.top + 1; r < box.bottom; ++r) {
            if (r == at.first) continue;
            for (int c = box.left + 1; c < box.right; ++c) EXPECT_EQ(cellAt(frame.lines, r, c), " ") << r << "," << c << "\n" << text;
        }
    }
}

// A banner that lies partly above what the list shows (sliding out over its top) is drawn whole
// or not at all: never the rows of it left in view, such as its bottom edge alone.
TEST_F(ConsoleScreenRendererTest, ABannerPartlyAboveTheListIsDrawnWholeOrNotAtAll) {
    const TerminalTextLayout cells;
    auto conversation = makeConversation();
    agentMessage(conversation, 1, kNow - 120);
    save();
    show();
    const std::string words = "An agent will respond shortly";
    const auto toast = timeToRespondBanner(words);
    ASSERT_TRUE(toast);
    screen->view()->addSubview(toast);
    const auto shown = screen->view()->bounds();
    const double height = toast->sizeThatFits({shown.width(), 0}).height;
    for (int above = 0; above <= static_cast<int>(std::ceil(height)) + 10; ++above) {
        SCOPED_TRACE("above by " + std::to_string(above));
        toast->setFrame({0, shown.minY() - above, shown.width(), height});
        toast->layoutIfNeeded();
        platform::ui::RenderPass::run();
        const auto frame = ScreenRenderer::render(platform::ui::Application::shared().windows(), columns, rows);
        const auto text = joined(frame.lines);
        const auto at = find(frame.lines, words);
        if (at.first >= 0) {
            const auto box = boxAround(frame.lines, at.first, at.second, columns, rows);
            ASSERT_GE(box.left, 0) << text;
            expectClosed(frame.lines, box, text);
            continue;
        }
        // Nothing of it: its box would begin at the screen's left edge.
        for (int r = 0; r < rows; ++r) {
            const auto cell = cellAt(frame.lines, r, 0);
            EXPECT_TRUE(cell != "╭" && cell != "│" && cell != "╰") << "row " << r << "\n" << text;
        }
    }
}

// The conversation comes to its end as it is shown, and then the composer takes its rows at the
// foot (the screen becomes the first responder once it is shown): the host's window ends above
// the composer, and the list still shows its end.
TEST_F(ConsoleScreenRendererTest, TheNewestMessageStaysInViewWhenTheComposerTakesItsRows) {
    const KeptDisplay kept;
    auto conversation = makeConversation();
    for (int i = 1; i <= 30; ++i) agentMessage(conversation, i, kNow - 1000 + i);
    save();
    std::ostringstream out;
    console::TerminalScreen terminal(out, true, 60, 20, [] { return 0.0; });
    showIn(terminal);
    ASSERT_TRUE(platform::ui::Keyboard::shared().isVisible());
    ASSERT_TRUE(console::ScreenActions::isScrolledToBottom(terminal.windows()));
    terminal.redraw();
    EXPECT_TRUE(console::ScreenActions::isScrolledToBottom(terminal.windows())) << out.str();
    const auto& lines = terminal.frame().lines;
    EXPECT_GE(find(lines, "agent 30").first, 0) << joined(lines);
    terminal.container()->dismiss(false);
    runUntilIdle();
}

// At the bottom when the terminal takes a new size, down to the smallest, the list keeps its newest
// row in view: whole when it fits in the part of the list the window shows, else by its end, so
// that its bubble's last line, the time and the consumer's checkmarks under it are on screen (a
// text that takes more rows than the list has at 40x12 included). Its height changes with the
// width at every size.
TEST_F(ConsoleScreenRendererTest, TheNewestRowStaysInViewByItsEndAcrossAResizeAtTheBottom) {
    const KeptDisplay kept;
    const TerminalTextLayout cells;
    auto conversation = makeConversation();
    for (int i = 1; i <= 20; ++i) agentMessage(conversation, i, kNow - 1000 + 2 * i);
    for (int i = 21; i <= 30; ++i) userMessage(conversation, i, kNow - 1000 + 2 * i);
    const struct {
        bool fromAgent;
        const char* text;
        const char* lastWords;
    } cases[] = {
        {false, "Where is my order?", "order?"},
        {false, "Where is my order? It was due on Monday and it has not come yet.", "yet."},
        {true, "You said: Where is my order? It was due on Monday.", "Monday."},
    };
    std::int64_t sequence = 30;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.text);
        ++sequence;
        auto newest = makeMessage(conversation, each.text, each.fromAgent ? Type::remoteUser : Type::user,
                                  kNow - 1000 + 2 * static_cast<double>(sequence), sequence);
        newest->setStatus(Status::distributed);
        if (each.fromAgent) newest->setOwnerUser(agent());
        save();
        std::ostringstream out;
        console::TerminalScreen terminal(out, true, 60, 32, [] { return 0.0; });
        showIn(terminal);
        terminal.redraw();
        for (const auto& [columns, rows] : {std::pair{40, 12}, {60, 20}, {40, 12}, {41, 13}, {120, 12}, {40, 40}}) {
            SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
            ASSERT_TRUE(console::ScreenActions::isScrolledToBottom(terminal.windows())) << joined(terminal.frame().lines);
            terminal.resize(columns, rows);
            runUntilIdle();
            advance(0.5);
            terminal.redraw();
            const auto& lines = terminal.frame().lines;
            const auto text = joined(lines);
            auto table = screen->tableView();
            const int section = table->numberOfSections() - 1;
            ASSERT_GE(section, 0);
            const platform::ui::IndexPath last{section, table->numberOfRows(section) - 1};
            const auto row = table->rectForRow(last);
            const auto inset = table->adjustedContentInset();
            const double top = table->contentOffset().y + inset.top;
            const double bottom = table->contentOffset().y + table->bounds().height() - inset.bottom;
            EXPECT_LE(row.maxY(), bottom + 1e-6) << text;
            if (row.height() <= bottom - top) {
                EXPECT_GE(row.minY(), top - 1e-6) << text;
            } else {
                EXPECT_NEAR(row.maxY(), bottom, 1e-6) << text;
            }
            // Drawn: the bubble's last line, its edge, then its time (and the consumer's state).
            const auto cell = table->cellForRow(last);
            const auto user = std::dynamic_pointer_cast<UserMessageTableViewCell>(cell);
            const auto remote = std::dynamic_pointer_cast<RemoteMessageTableViewCell>(cell);
            ASSERT_TRUE(user || remote) << text;
            const auto timeLabel = user ? user->timeStampLabel.lock() : remote->timeStampLabel.lock();
            ASSERT_TRUE(timeLabel);
            const auto time = timeLabel->dumpText();
            ASSERT_FALSE(time.empty());
            const auto words = find(lines, each.lastWords);
            ASSERT_GE(words.first, 0) << text;
            ASSERT_LT(static_cast<std::size_t>(words.first + 2), lines.size()) << text;
            const auto& under = lines[static_cast<std::size_t>(words.first + 2)];
            EXPECT_NE(under.find(time), std::string::npos) << text;
            if (user) {
                const auto receipt = user->readReceiptLabel.lock();
                ASSERT_TRUE(receipt && !receipt->dumpText().empty());
                EXPECT_NE(under.find(receipt->dumpText()), std::string::npos) << text;
            }
        }
        terminal.container()->dismiss(false);
        runUntilIdle();
    }
}

// The text inside a box's edges, row after row, runs of blanks as one.
std::string insideOf(const std::vector<std::string>& lines, const DrawnBox& box) {
    std::string text;
    for (int r = box.top + 1; r < box.bottom; ++r) {
        for (int c = box.left + 1; c < box.right; ++c) {
            const auto cell = cellAt(lines, r, c);
            if (cell != " " || (!text.empty() && text.back() != ' ')) text += cell;
        }
        if (!text.empty() && text.back() != ' ') text += ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The library's phone sheet and its "Cannot send email" alert, opened by a finger on a text's
// links at a terminal of 40 and of 60 columns: each is a closed box over the conversation holding
// its texts and its actions, each action whole, and nothing of what lies under it; its actions
// are the only numbered targets while it is up, in their order, and the links behind it show no
// number. Its first action closes it, and the links are numbered again.
TEST_F(ConsoleScreenRendererTest, AnAlertOrSheetIsAClosedBoxOverTheScreenAndItsActionsAloneAreNumbered) {
    const KeptDisplay kept;
    auto conversation = makeConversation();
    makeMessage(conversation, "mail ann@example.com or call +1 415 555 0100", Type::user, kNow - 60, 1)->setStatus(Status::read);
    save();
    const struct {
        const char* link;
        std::vector<std::string> texts;
        std::vector<std::string> actions;
    } cases[] = {
        {"+1 415 555 0100", {}, {"Cancel", "Call +1 415 555 0100", "Send message", "FaceTime Audio"}},
        {"mailto:ann@example.com", {"Cannot send email", "No email account is set up on this device."}, {"OK"}},
    };
    for (const auto& [columns, rows] : {std::pair{40, 16}, std::pair{60, 24}}) {
        std::ostringstream out;
        console::TerminalScreen terminal(out, true, columns, rows, [] { return 0.0; });
        showIn(terminal);
        const auto linkTarget = [&terminal](const std::string& link) -> const ScreenRenderer::Target* {
            for (const auto& target : terminal.frame().targets) {
                if (target.kind == ScreenRenderer::Target::Kind::link && target.title == link) return &target;
            }
            return nullptr;
        };
        for (const auto& each : cases) {
            SCOPED_TRACE(std::to_string(columns) + " columns, " + each.link);
            terminal.redraw();
            const auto* link = linkTarget(each.link);
            ASSERT_TRUE(link) << joined(terminal.frame().lines);
            ASSERT_TRUE(console::ScreenActions::tap(*link));
            runUntilIdle();
            advance(1.0);
            terminal.redraw();
            const auto& frame = terminal.frame();
            const auto text = joined(frame.lines);

            std::vector<std::string> titles;
            for (const auto& target : frame.targets) titles.push_back(target.title);
            EXPECT_EQ(titles, each.actions) << text;
            EXPECT_EQ(text.find("0100["), std::string::npos) << text;
            EXPECT_EQ(text.find("example.com["), std::string::npos) << text;
            // Numbered one after the other; the links' numbers, which the screen under the alert
            // held a moment ago, name nothing meanwhile.
            ASSERT_FALSE(frame.targets.empty()) << text;
            const int base = frame.targets.front().number;
            const auto first = find(frame.lines, "[" + std::to_string(base) + " " + each.actions.front() + "]");
            ASSERT_GE(first.first, 0) << text;
            const auto box = boxAround(frame.lines, first.first, first.second, columns, static_cast<int>(frame.lines.size()));
            ASSERT_GE(box.top, 0) << text;
            expectClosed(frame.lines, box, text);
            std::string expected;
            for (const auto& line : each.texts) expected += line + " ";
            for (std::size_t i = 0; i < each.actions.size(); ++i)
                expected += "[" + std::to_string(base + static_cast<int>(i)) + " " + each.actions[i] + "] ";
            expected.pop_back();
            EXPECT_EQ(insideOf(frame.lines, box), expected) << text;

            ASSERT_TRUE(console::ScreenActions::tap(frame.targets.front()));
            runUntilIdle();
            advance(1.0);
            terminal.redraw();
            EXPECT_FALSE(screen->presentedViewController());
            EXPECT_TRUE(linkTarget(each.link)) << joined(terminal.frame().lines);
        }
        terminal.container()->dismiss(false);
        runUntilIdle();
    }
}

// On a terminal a frame puts in place the rows that changed; when a screen comes or goes (an alert
// over the conversation, and away again) it draws every row again, so that nothing written on the
// terminal beside the frames is left, even on a row the screen did not change.
TEST_F(ConsoleScreenRendererTest, WhenAScreenComesOrGoesEveryRowOfTheTerminalIsDrawnAgain) {
    const KeptDisplay kept;
    makeConversation();
    save();
    std::ostringstream out;
    console::TerminalScreen terminal(out, true, 60, 20, [] { return 0.0; });
    showIn(terminal);
    TerminalEmulator emulator(60, 20);
    const auto draw = [&] {
        terminal.redraw();
        emulator.feed(out.str());
        out.str({});
    };
    draw();
    const std::function<void()> steps[] = {
        [&] {
            auto alert = platform::ui::AlertController::make("Title", "Message", platform::ui::AlertControllerStyle::alert);
            alert->addAction(platform::ui::AlertAction::make("OK", platform::ui::AlertActionStyle::defaultStyle));
            screen->present(alert, false);
        },
        [&] { screen->dismiss(false); },
    };
    for (const auto& step : steps) {
        const auto top = terminal.frame().lines.front();
        emulator.feed("\x1b[1;1Hwritten beside the frame");
        step();
        runUntilIdle();
        advance(0.5);
        draw();
        ASSERT_EQ(terminal.frame().lines.front(), top) << "the screen changed its top row";
        EXPECT_EQ(emulator.line(0), top) << emulator.text();
    }
    EXPECT_TRUE(emulator.takeFaults().empty());
    terminal.container()->dismiss(false);
    runUntilIdle();
}

// /help's panel at any terminal size shows every command and the brand's id, in a closed box as
// wide as the terminal over the top of the screen, no row wider than the terminal.
TEST(HelpPanelTest, ShowsEveryCommandInAClosedBoxAtAnySize) {
    const auto entries = console::ConsoleCommand::helpEntries("brand-demo");
    const console::HelpPanel panel(entries);
    for (const auto& [columns, rows] : {std::pair{40, 10}, std::pair{50, 12}, std::pair{60, 18}, std::pair{120, 38}}) {
        SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
        const std::vector<std::string> screen(static_cast<std::size_t>(rows), std::string(static_cast<std::size_t>(columns), 'x'));
        const auto lines = panel.drawnOver(screen, columns);
        const auto text = joined(lines);
        ASSERT_EQ(lines.size(), screen.size());
        for (const auto& line : lines) EXPECT_LE(TerminalCanvas::length(line), columns) << text;
        for (const auto& entry : entries) EXPECT_NE(text.find(entry.command), std::string::npos) << entry.command << "\n" << text;
        EXPECT_NE(text.find("brand-demo"), std::string::npos) << text;
        const auto box = boxAround(lines, 1, 1, columns, rows);
        EXPECT_EQ(box.left, 0) << text;
        EXPECT_EQ(box.right, columns - 1) << text;
        expectClosed(lines, box, text);
        // What lies under the panel is still there below it.
        EXPECT_EQ(lines.back(), screen.back()) << text;
    }
}

// The help panel's note on the status line ("the next key closes them") goes with the panel; words
// said on the status line after it opened stay.
TEST_F(ConsoleScreenRendererTest, TheHelpPanelsNoteGoesWithThePanel) {
    const KeptDisplay kept;
    std::ostringstream out;
    console::TerminalScreen terminal(out, true, 40, 12, [] { return 0.0; });
    const auto entries = console::ConsoleCommand::helpEntries("brand-demo");
    const std::string note = "the commands; the next key closes them";
    terminal.showHelp(entries, note);
    EXPECT_EQ(terminal.status(), note);
    terminal.redraw();
    terminal.closeHelp();
    EXPECT_EQ(terminal.status(), "");
    terminal.redraw();

    terminal.showHelp(entries, note);
    terminal.setStatus("tapped Yes");
    terminal.closeHelp();
    EXPECT_EQ(terminal.status(), "tapped Yes");
}

// The photo menu's choices, tapped by number, are known as what they are (the console says what it
// does with each); while the system refuses the photo library a photo stops at once, said why,
// rather than waiting for a picker that never comes.
TEST_F(ConsoleScreenRendererTest, ThePhotoMenusChoicesAreKnownAndARefusedLibraryStopsAPhotoAtOnce) {
    struct KeptPermissions {
        ~KeptPermissions() { platform::media::Permissions::shared().reset(); }
    } kept;
    const auto composer = showWithPhotoButton();
    ASSERT_TRUE(composer);
    platform::ui::RenderPass::run();
    ASSERT_TRUE(composer->cameraButton->simulateTap());
    advance(2.0);
    platform::ui::RenderPass::run();
    const auto frame = drawScreen();
    using Choice = console::ScreenActions::PhotoChoice;
    std::map<std::string, Choice> choices;
    for (const auto& target : frame.targets) choices[target.title] = console::ScreenActions::photoChoice(target);
    EXPECT_EQ(choices["Photo library"], Choice::photoLibrary) << joined(frame.lines);
    EXPECT_EQ(choices["Camera"], Choice::camera) << joined(frame.lines);
    // The composer's own button, which opened the menu and closes it now, is none of them.
    const auto close = composer->cameraButton->accessibilityLabel().value_or("");
    ASSERT_EQ(choices.count(close), 1u) << close << "\n" << joined(frame.lines);
    EXPECT_EQ(choices[close], Choice::none);

    using platform::media::AuthorizationStatus;
    const std::pair<AuthorizationStatus, bool> statuses[] = {{AuthorizationStatus::notDetermined, false},
                                                             {AuthorizationStatus::authorized, false},
                                                             {AuthorizationStatus::denied, true},
                                                             {AuthorizationStatus::restricted, true}};
    for (const auto& [status, refused] : statuses) {
        SCOPED_TRACE(static_cast<int>(status));
        platform::media::Permissions::shared().setPhotoLibraryStatus(status);
        EXPECT_EQ(console::ScreenActions::photoLibraryRefused(), refused);
    }
    std::string error;
    EXPECT_EQ(console::ScreenActions::advancePhoto(platform::ui::Application::shared().windows(), "/nowhere/photo.png", false, error),
              console::ScreenActions::PhotoStep::refused);
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
    // The menu's animation runs out, as it would on a screen that stays.
    advance(1.0);
}

}  // namespace
}  // namespace orvanta::testing
