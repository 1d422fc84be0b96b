/*
 * Drives touches through a window and checks which view they hit, which gesture recognizers or
 * controls respond, and what a label's links report. The fixture lays two overlapping views in a
 * window, so a point such as {60, 60} lies in both and shows which one wins. Gestures are played
 * as touchDown, advance for the time held, then moveTo or lift, while callbacks are counted or
 * recorded on the way.
 */
#include "UiTestSupport.h"

#include "platform/ui/controls/AttributedLabel.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/views/LongPressGestureRecognizer.h"
#include "platform/ui/views/PanGestureRecognizer.h"
#include "platform/ui/views/TapGestureRecognizer.h"

#include <gmock/gmock.h>

using namespace platform::ui;
using State = GestureRecognizer::State;

namespace {

class GestureTest : public orvanta::testing::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        window = showWindow();
        below = View::make({0, 0, 200, 200});
        above = View::make({50, 50, 100, 100});
        // Added last, above lies in front of below; it covers 50 to 150 both ways, inside the 0 to
        // 200 of below.
        window->addSubview(below);
        window->addSubview(above);
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<View> below;
    std::shared_ptr<View> above;
};

TEST_F(GestureTest, HitTestingSkipsHiddenTransparentAndNonInteractiveViews) {
    // The two alpha rows bracket the cutoff: at 0.005 the view is passed over, at 0.02 it is still
    // hit.
    struct Case {
        const char* name;
        std::function<void(View&)> change;
        bool aboveWins;
    } cases[] = {
        {"visible", [](View&) {}, true},
        {"hidden", [](View& v) { v.setHidden(true); }, false},
        {"transparent", [](View& v) { v.setAlpha(0.005); }, false},
        {"faint but visible", [](View& v) { v.setAlpha(0.02); }, true},
        {"interaction off", [](View& v) { v.setUserInteractionEnabled(false); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same view serves every row, so the change of the row before is undone first.
        above->setHidden(false);
        above->setAlpha(1);
        above->setUserInteractionEnabled(true);
        c.change(*above);
        EXPECT_EQ(window->hitTest({60, 60}), c.aboveWins ? above : below);
    }
    // A subview outside its superview's bounds cannot be hit through it.
    auto outside = View::make({150, 150, 100, 100});
    // The frame is in above's coordinates: 50 + 150 puts its corner at {200, 200} in the window,
    // past the edge of below too, so a miss falls to the window itself.
    above->addSubview(outside);
    EXPECT_EQ(window->hitTest({205, 205}), window);
    // Hidden views hide their subviews too.
    above->setHidden(true);
    EXPECT_EQ(window->hitTest({210, 210}), window);
}

TEST_F(GestureTest, HitTestingFollowsTransformsAndScrollOffsets) {
    // Nested origins add up: the child covers 50 + 10 = 60 to 80 in the window, so {65, 65} is in
    // it.
    auto child = View::make({10, 10, 20, 20});
    above->addSubview(child);
    EXPECT_EQ(window->hitTest({65, 65}), child);
    above->setBounds({0, 10, 100, 100});  // content scrolled up by 10
    // With the bounds origin at y 10 the child moves up to 50 to 70 in the window: y 75, inside it
    // before, now hits above, and y 52 hits the child.
    EXPECT_EQ(window->hitTest({65, 75}), above);
    EXPECT_EQ(window->hitTest({65, 52}), child);
    EXPECT_EQ(child->convertPointTo({0, 0}, nullptr), (Point{60, 50}));
    above->setBounds({0, 0, 100, 100});
    // Doubling spreads above over 0 to 200. The child's corner was at 60, 40 short of the centre;
    // now it is 80 short, hence 100 - 80 = 20.
    above->setTransform(AffineTransform::scale(2, 2));  // about its centre (100, 100)
    EXPECT_EQ(child->convertPointTo({0, 0}, nullptr), (Point{20, 20}));
    EXPECT_EQ(window->hitTest({25, 25}), child);
}

TEST_F(GestureTest, ATapOnAHiddenViewReachesTheViewBelow) {
    int belowTaps = 0, aboveTaps = 0;
    below->addGestureRecognizer(TapGestureRecognizer::make([&](GestureRecognizer&) { ++belowTaps; }));
    above->addGestureRecognizer(TapGestureRecognizer::make([&](GestureRecognizer&) { ++aboveTaps; }));
    window->tap({60, 60});
    EXPECT_EQ(aboveTaps, 1);
    EXPECT_EQ(belowTaps, 0);
    above->setHidden(true);
    window->tap({60, 60});
    EXPECT_EQ(aboveTaps, 1);
    EXPECT_EQ(belowTaps, 1);
}

TEST_F(GestureTest, LongPressReportsBeganAfterItsDurationThenEnded) {
    std::vector<State> states;
    auto press = LongPressGestureRecognizer::make([&](GestureRecognizer& g) { states.push_back(g.state()); });
    press->minimumPressDuration = 0.3;
    int taps = 0;
    auto tap = TapGestureRecognizer::make([&](GestureRecognizer&) { ++taps; });
    above->addGestureRecognizer(press);
    above->addGestureRecognizer(tap);

    auto touch = window->touchDown({70, 70});
    // Stops 0.01 short of the 0.3 minimum, so the next step lands on it and must be enough.
    advance(0.29);
    EXPECT_TRUE(states.empty());
    advance(0.01);
    EXPECT_EQ(states, (std::vector<State>{State::began}));
    EXPECT_EQ(press->location(above.get()), (Point{20, 20}));
    touch->moveTo({72, 71});
    touch->lift();
    EXPECT_EQ(states, (std::vector<State>{State::began, State::changed, State::ended}));
    EXPECT_EQ(taps, 0);  // the press won the touch

    // Lifting early is a tap, and the press fails without a callback.
    states.clear();
    touch = window->touchDown({70, 70});
    advance(0.1);
    touch->lift();
    // Runs well past the 0.3 minimum to show that the lifted touch leaves no pending press to
    // fire.
    advance(1);
    EXPECT_TRUE(states.empty());
    EXPECT_EQ(press->state(), State::failed);
    EXPECT_EQ(taps, 1);
}

TEST_F(GestureTest, PanReportsTranslationInItsView) {
    std::vector<std::pair<State, Point>> seen;
    auto pan = PanGestureRecognizer::make([&](GestureRecognizer& g) {
        auto& p = static_cast<PanGestureRecognizer&>(g);
        seen.emplace_back(p.state(), p.translation(p.view().get()));
    });
    above->addGestureRecognizer(pan);
    auto touch = window->touchDown({100, 100});
    touch->moveTo({103, 104});  // inside the hysteresis: nothing yet
    EXPECT_TRUE(seen.empty());
    // 40 up passes the hysteresis. The translation counts from where the finger went down, so
    // began already carries the full -40, and the move to y 140 gives 40 rather than the 80 since
    // the last move.
    touch->moveTo({100, 60});
    touch->moveTo({100, 140});
    touch->lift();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(State::began, Point{0, -40}));
    EXPECT_EQ(seen[1], std::make_pair(State::changed, Point{0, 40}));
    EXPECT_EQ(seen[2].first, State::ended);

    // Fired directly, as the toast tests of later screens do.
    seen.clear();
    // simulate runs the callback without a touch, with the state and translation it is given.
    pan->simulate(State::began, {0, 0});
    pan->simulate(State::changed, {0, -40});
    pan->simulate(State::ended, {0, -40});
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].second, (Point{0, -40}));
    pan->setTranslation({0, 0}, above.get());
    EXPECT_EQ(pan->translation(above.get()), (Point{0, 0}));
}

// Answers one way whether its recognizer may be recognized together with another.
class Simultaneity : public GestureRecognizerDelegate {
public:
    explicit Simultaneity(bool together) : together_(together) {}
    bool shouldRecognizeSimultaneously(GestureRecognizer&, GestureRecognizer&) override { return together_; }

private:
    bool together_;
};

// Two recognizers of one touch (the screen's own and a host's, added after it): the first to
// recognize fails the other unless either one's delegate allows them together. A tap won by the
// first tap, and a long press that wins before the finger lifts.
TEST_F(GestureTest, ARecognizerFailsTheOthersOfItsTouchUnlessEitherDelegateAllowsThemTogether) {
    // With none the recognizer has no delegate, which the rows show to count the same as no.
    enum class Answer { none, no, yes };
    struct Case {
        bool press;
        Answer first;
        Answer second;
        bool secondFires;
    };
    const auto delegateFor = [](Answer answer) -> std::shared_ptr<GestureRecognizerDelegate> {
        if (answer == Answer::none) return nullptr;
        return std::make_shared<Simultaneity>(answer == Answer::yes);
    };
    for (const Case& c : {Case{false, Answer::none, Answer::none, false}, Case{false, Answer::none, Answer::yes, true},
                          Case{false, Answer::yes, Answer::none, true}, Case{false, Answer::no, Answer::yes, true},
                          Case{false, Answer::no, Answer::no, false}, Case{true, Answer::no, Answer::none, false},
                          Case{true, Answer::no, Answer::yes, true}}) {
        SCOPED_TRACE(::testing::Message() << (c.press ? "press" : "tap") << ", delegates "
                                          << static_cast<int>(c.first) << "/" << static_cast<int>(c.second));
        int firstFired = 0;
        int secondFired = 0;
        std::shared_ptr<GestureRecognizer> first;
        if (c.press) {
            auto press = LongPressGestureRecognizer::make([&](GestureRecognizer& g) {
                // A press reports its end as well, so only began is counted to get one per touch.
                if (g.state() == State::began) ++firstFired;
            });
            press->minimumPressDuration = 0.3;
            first = press;
        } else {
            first = TapGestureRecognizer::make([&](GestureRecognizer&) { ++firstFired; });
        }
        auto second = TapGestureRecognizer::make([&](GestureRecognizer&) { ++secondFired; });
        const auto firstDelegate = delegateFor(c.first);
        const auto secondDelegate = delegateFor(c.second);
        first->delegate = firstDelegate;
        second->delegate = secondDelegate;
        above->addGestureRecognizer(first);
        above->addGestureRecognizer(second);

        auto touch = window->touchDown({70, 70});
        // 0.5 is past the press's 0.3 minimum, so it wins with the finger still down; 0.05 leaves
        // a plain tap, decided at the lift.
        advance(c.press ? 0.5 : 0.05);
        touch->lift();
        EXPECT_EQ(firstFired, 1);
        EXPECT_EQ(secondFired, c.secondFires ? 1 : 0);

        // The callbacks refer to counters local to this pass, and above outlives it, so both
        // recognizers must go before the next touch.
        above->removeGestureRecognizer(first.get());
        above->removeGestureRecognizer(second.get());
    }
}

class RefusingDelegate : public GestureRecognizerDelegate {
public:
    bool begin = false;
    bool gestureRecognizerShouldBegin(GestureRecognizer&) override { return begin; }
};

TEST_F(GestureTest, DelegateCanRefuseAndTouchesPassToControlsWhenNotCancelled) {
    auto button = Button::make();
    // In the window the button covers 60 to 110 by 60 to 90, so {70, 70} is on it as well as on
    // above.
    button->setFrame({10, 10, 50, 30});
    above->addSubview(button);
    int pressed = 0, tapped = 0;
    button->addAction([&](Control&) { ++pressed; }, ControlEventTouchUpInside);
    auto tap = TapGestureRecognizer::make([&](GestureRecognizer&) { ++tapped; });
    above->addGestureRecognizer(tap);

    window->tap({70, 70});  // on the button, the tap recognizer of its superview takes it
    EXPECT_EQ(tapped, 1);
    EXPECT_EQ(pressed, 0);

    // Now the recognizer still fires but the button keeps its touch too, so both counters rise.
    tap->cancelsTouchesInView = false;
    window->tap({70, 70});
    EXPECT_EQ(tapped, 2);
    EXPECT_EQ(pressed, 1);

    // A refused recognizer does not take the touch, so the button is pressed even with cancelling
    // switched back on.
    auto refusing = std::make_shared<RefusingDelegate>();
    tap->delegate = refusing;
    tap->cancelsTouchesInView = true;
    window->tap({70, 70});
    EXPECT_EQ(tapped, 2);
    EXPECT_EQ(pressed, 2);

    button->setEnabled(false);
    window->tap({70, 70});
    EXPECT_EQ(pressed, 2);
}

class LinkSink : public AttributedLabelDelegate {
public:
    std::vector<std::string> links;
    std::vector<std::string> phones;
    void attributedLabelDidSelectLink(AttributedLabel&, const std::optional<std::string>& url) override {
        links.push_back(url.value_or("(none)"));
    }
    void attributedLabelDidSelectPhoneNumber(AttributedLabel&, const std::string& number) override {
        phones.push_back(number);
    }
};

TEST_F(GestureTest, TapsOnLinksOfAnAttributedLabelReachItsDelegate) {
    // The detector is set on the class, not on this label, which is why the test clears it at the
    // end. It reports the number's offset and its length of 8, and only when phone numbers are
    // among the types asked for.
    AttributedLabel::setDetector([](const std::string& text, unsigned types) {
        std::vector<AttributedLabel::Link> out;
        const auto at = text.find("555-0100");
        if ((types & TextCheckingTypePhoneNumber) && at != std::string::npos) {
            out.push_back({{at, 8}, AttributedLabel::Link::Kind::phoneNumber, "555-0100"});
        }
        return out;
    });
    auto label = AttributedLabel::make({50, 50, 300, 40});
    // Puts the text at the label's top edge, so that taps at y 55, 5 below that edge, land on it.
    label->verticalAlignment = AttributedLabel::VerticalAlignment::top;
    label->setEnabledTextCheckingTypes(TextCheckingTypeLink | TextCheckingTypePhoneNumber);
    label->setText("call 555-0100 or see site");
    // The range is an offset and a length in the text set above: site begins at 21 and is 4 long.
    label->addLink("https://example.com", {21, 4});
    auto sink = std::make_shared<LinkSink>();
    label->delegate = sink;
    window->addSubview(label);
    // The taps count characters as equally wide, so index + 0.5 times the advance is the middle of
    // one: 7.5 falls in the number at 5 to 12, 22.5 in site at 21 to 24. This local hides the
    // fixture's advance() from here on.
    const double advance = Font::systemFont(17).graphemeAdvance();

    window->tap({50 + advance * 7.5, 55});  // inside "555-0100"
    window->tap({50 + advance * 22.5, 55});  // inside "site"
    window->tap({50 + advance * 1.5, 55});   // "call": no link, goes on
    EXPECT_EQ(sink->phones, (std::vector<std::string>{"555-0100"}));
    EXPECT_EQ(sink->links, (std::vector<std::string>{"https://example.com"}));
    // Links are drawn with the link attributes.
    EXPECT_EQ(label->displayText().attributes(22).underlineStyle, UnderlineStyleSingle);
    EXPECT_FALSE(label->displayText().attributes(2).underlineStyle.has_value());
    AttributedLabel::setDetector(nullptr);
}

}  // namespace
