/*
 * Exercises a single toast view loaded from its nib, without the queue that normally shows it. The
 * helpers load and configure a toast; the cases then change its text or feed its gesture
 * recognizers and read the label, the two constraints and the callbacks. A drag works through two
 * constraints, label height and top, and its end reaches the delegate after a short release
 * animation, so those cases move the clock before they look.
 */
#include "ViewsTestFixture.h"

#include "platform/ui/app/UiNotifications.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/text/AttributedString.h"
#include "platform/ui/views/PanGestureRecognizer.h"
#include "platform/ui/views/TapGestureRecognizer.h"
#include "views/toast/Toast.h"

#include <gmock/gmock.h>

namespace orvanta {
namespace {

using platform::ui::Color;
using State = platform::ui::GestureRecognizer::State;

struct Dismisser : ToastDelegate {
    int ended = 0;
    void toastUITranslationEnded(Toast&) override { ++ended; }
};

class ToastViewTest : public testing::ViewsTest {
protected:
    // Gives a toast straight from the nib, before setup. A first object of another class would
    // make the cast return null.
    std::shared_ptr<Toast> load() {
        auto objects = platform::ui::Nib::instantiate("Toast", nullptr, bundleIdentifier);
        return std::dynamic_pointer_cast<Toast>(objects.at(0));
    }
    // Fixes what the cases have in common, among it a duration of 3 s and an opacity of 0.5, and
    // leaves the minimum height and underline to the caller.
    std::shared_ptr<Toast> made(const std::string& text, std::optional<double> minHeight = {},
                                std::optional<platform::ui::TextRange> underline = {}) {
        auto toast = load();
        toast->setup("name", Toast::ToastType::offlineToast, text, Toast::ToastPriority::Now, std::nullopt, 3.0,
                     Color::systemRed(), Color::white(), 0.5, minHeight, underline);
        return toast;
    }
    // One underlined character is enough for a yes. A label without attributed text counts as not
    // underlined.
    bool underlined(const Toast& toast) {
        const auto& attributed = toast.label->attributedText();
        if (!attributed) return false;
        for (std::size_t i = 0; i < attributed->length(); ++i) {
            if (attributed->attributes(i).underlineStyle.value_or(0) == 1) return true;
        }
        return false;
    }
};

// A raw number outside the enumeration gives an empty optional instead of a value no switch would
// handle: 3 is the last state, so 4 already gives nothing.
TEST_F(ToastViewTest, RawValuesOutsideTheirRangesGiveNothing) {
    EXPECT_EQ(Toast::typeFromRaw(3), Toast::ToastType::inappNotificationToast);
    EXPECT_FALSE(Toast::typeFromRaw(5));
    EXPECT_FALSE(Toast::typeFromRaw(-1));
    EXPECT_EQ(Toast::stateFromRaw(3), Toast::ToastState::Dead);
    EXPECT_FALSE(Toast::stateFromRaw(4));
}

TEST_F(ToastViewTest, SetupConfiguresTextColoursAndState) {
    auto toast = made("Offline");
    EXPECT_EQ(toast->description(), "Offline");
    EXPECT_EQ(toast->name, "name");
    EXPECT_EQ(toast->type, Toast::ToastType::offlineToast);
    EXPECT_EQ(toast->state, Toast::ToastState::Created);
    EXPECT_EQ(toast->duration, 3.0);
    // The opacity goes to the background view alone. The label stays at 1.0, so the text does not
    // fade with it.
    EXPECT_EQ(toast->backgroundView->alpha(), 0.5);
    EXPECT_EQ(toast->label->alpha(), 1.0);
    EXPECT_EQ(toast->label->textColor(), Color::white());
    EXPECT_FALSE(underlined(*toast));
    EXPECT_FALSE(toast->tapGestureRecognizer.lock()->cancelsTouchesInView);

    auto empty = load();
    EXPECT_EQ(empty->description(), "(empty toast)");
}

TEST_F(ToastViewTest, DurationIsKeptWhenNoneIsGiven) {
    auto toast = made("a");
    // A missing duration keeps the 3 s of the first setup, while a missing name clears the old
    // one. Reusing a toast therefore carries over its time but not its name.
    toast->setup({}, Toast::ToastType::genericToast, "b", Toast::ToastPriority::LastInList, std::nullopt,
                 std::nullopt, Color::systemRed(), Color::white(), 1.0, std::nullopt, std::nullopt);
    EXPECT_EQ(toast->duration, 3.0);
    EXPECT_FALSE(toast->name);
}

TEST_F(ToastViewTest, UnderlineOnlyWithTextAndRangeAndChangeTextDropsIt) {
    auto toast = made("Tap to retry", std::nullopt, platform::ui::TextRange{0, 3});
    EXPECT_TRUE(underlined(*toast));
    toast->changeText("Still connecting");
    EXPECT_FALSE(underlined(*toast));
    EXPECT_EQ(toast->description(), "Still connecting");

    auto blank = load();
    // Without a text there is nothing to underline, and the call must not create an attributed
    // text.
    blank->underline(platform::ui::TextRange{0, 3});
    EXPECT_FALSE(blank->label->attributedText());
}

TEST_F(ToastViewTest, UnderlineRangeNotFoundOrPastTheTextIsIgnored) {
    using platform::ui::TextRange;
    // The text has 12 characters. {10, 5} would end at 15 and {12, 1} at 13, so both are dropped
    // whole, not shortened; {7, 5} further down ends exactly at 12 and is accepted. The text
    // itself is set in either case.
    for (const auto& range : {TextRange{TextRange::notFound, 5}, TextRange{10, 5}, TextRange{12, 1}, TextRange{20, 0}}) {
        auto toast = made("Tap to retry", std::nullopt, range);
        EXPECT_FALSE(underlined(*toast)) << range.location << "," << range.length;
        EXPECT_EQ(toast->label->text(), "Tap to retry");
    }
    EXPECT_TRUE(underlined(*made("Tap to retry", std::nullopt, TextRange{7, 5})));
}

TEST_F(ToastViewTest, LabelHeightIsTheLargerOfTheMinimumAndTheText) {
    auto small = made("One line", 100.0);
    EXPECT_EQ(small->labelHeightConstraint->constant(), 100.0);
    auto tall = made("One line", 1.0);
    const double oneLine = tall->labelHeightConstraint->constant();
    // The height of 1e6 stands for no limit, so the answer is what the text needs when wrapped at
    // the label's width.
    EXPECT_GE(oneLine, tall->label->sizeThatFits({tall->label->frame().size.width, 1e6}).height);
    EXPECT_GT(oneLine, 1.0);

    // A longer text on the same toast gets a label tall enough for it.
    std::string longText;
    for (int i = 0; i < 40; ++i) longText += "a much longer notice ";
    tall->changeText(longText);
    const double fitting = tall->label->sizeThatFits({tall->label->frame().size.width, 1e6}).height;
    EXPECT_GT(fitting, oneLine);
    EXPECT_EQ(tall->labelHeightConstraint->constant(), fitting);
    EXPECT_GE(tall->label->frame().size.height, fitting);
}

TEST_F(ToastViewTest, DragMovesTheContentUpAndStretchesTheLabelDown) {
    struct Case {
        std::vector<double> translations;
        double labelDelta;
        double topDelta;
    };
    // Each change is compared with the one before. While the total translation is above 0, the
    // label takes half the difference; at 0 or below, the top takes all of it. For {0, 20, 0} the
    // first change adds 20 / 2 = 10 to the label, then the step of -20 ends at 0 and goes to the
    // top, which leaves 10 and -20.
    for (const Case& c : {Case{{0, -40}, 0, -40}, Case{{0, 40}, 20, 0}, Case{{0, 20, 10}, 5, 0},
                          Case{{0, 20, 0}, 10, -20}, Case{{0, -10, 30}, 20, -10}}) {
        // A new toast for each case, because a drag leaves its constraints moved.
        auto toast = made("Drag me");
        auto pan = toast->panGestureRecognizer.lock();
        const double label0 = toast->labelHeightConstraint->constant();
        const double top0 = toast->topConstraint->constant();
        pan->simulate(State::began, {0, c.translations[0]});
        for (std::size_t i = 1; i < c.translations.size(); ++i) pan->simulate(State::changed, {0, c.translations[i]});
        EXPECT_DOUBLE_EQ(toast->labelHeightConstraint->constant() - label0, c.labelDelta);
        EXPECT_DOUBLE_EQ(toast->topConstraint->constant() - top0, c.topDelta);
    }
}

TEST_F(ToastViewTest, EveryEndOfADragTellsTheDelegateAfterTheRelease) {
    // A cancelled drag has to report as well, or a toast interrupted half way would stay where the
    // finger left it.
    for (State end : {State::ended, State::cancelled}) {
        auto toast = made("Drag me");
        auto delegate = std::make_shared<Dismisser>();
        toast->toastDelegate = delegate;
        auto pan = toast->panGestureRecognizer.lock();
        pan->simulate(State::began, {0, 0});
        pan->simulate(State::changed, {0, -15});
        pan->simulate(end, {0, -15});
        // Not yet told: the release takes 0.1 s, and the delegate hears of it afterwards, exactly
        // once.
        EXPECT_EQ(delegate->ended, 0);
        advance(0.1);
        runUntilIdle();
        EXPECT_EQ(delegate->ended, 1);
        EXPECT_EQ(toast->labelHeightConstraint->constant(), 0.0);
    }
}

TEST_F(ToastViewTest, TapRunsTheActionAndTextSizeChangesTheFont) {
    auto toast = made("Tap");
    int taps = 0;
    // No action is set yet, so this tap must pass without effect; the count below comes from the
    // second one.
    toast->tapGestureRecognizer.lock()->fire(State::ended, {1, 1});
    toast->didTap = [&taps] { ++taps; };
    toast->tapGestureRecognizer.lock()->fire(State::ended, {1, 1});
    EXPECT_EQ(taps, 1);

    const double before = toast->label->font().pointSize();
    // The change is made on the application, not on the toast, which has to pick up the larger
    // font without another setup.
    platform::ui::Application::shared().setPreferredContentSizeCategory(
        platform::ui::ContentSizeCategory::accessibilityExtraExtraExtraLarge);
    EXPECT_GT(toast->label->font().pointSize(), before);
}

}  // namespace
}  // namespace orvanta
