/*
 * Drives the animation classes with a test clock, so timing is checked without real waiting. A
 * change inside an animation block reaches the model at once, while the presentation layer shows
 * the value for the current clock time. Tests therefore set a value, call advance, and compare the
 * two. Completions come later, from the clock or the run loop, and their flag says whether the
 * animation ran to its end. Springs, display links, explicit layer animations, transactions and
 * image sequences are checked in the same way.
 */
#include "UiTestSupport.h"

#include "platform/ui/animation/BasicAnimation.h"
#include "platform/ui/animation/DisplayLink.h"
#include "platform/ui/animation/SpringAnimation.h"
#include "platform/ui/animation/Transaction.h"
#include "platform/ui/animation/ViewAnimation.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/layers/ShapeLayer.h"

#include <gmock/gmock.h>

#include <cmath>

using namespace platform::ui;

namespace {

class AnimationTest : public orvanta::testing::UiTest {
public:
    std::shared_ptr<View> view = View::make({0, 0, 100, 100});
    std::vector<bool> completions;
    // Collects the finished flag of each call, so a test can check both how often a completion ran
    // and with what result. The callback points at the fixture and must not run after it is gone.
    ViewAnimation::Completion record() {
        return [this](bool finished) { completions.push_back(finished); };
    }
};

TEST_F(AnimationTest, EndStateAtOnceCompletionAfterTheDurationOfClockTime) {
    // Set outside a block, this takes effect without animation and gives the fade its start value
    // of 0.
    view->setAlpha(0);
    ViewAnimation::animate(0.3, [&] { view->setAlpha(1); }, record());
    EXPECT_DOUBLE_EQ(view->alpha(), 1.0);  // the model holds the end state
    EXPECT_NEAR(view->layer()->presentation()->opacity(), 0.0, 1e-9);
    advance(0.15);
    const double halfway = view->layer()->presentation()->opacity();
    // The block uses the default curve, so the check allows a wide band around the middle instead
    // of an exact 0.5.
    EXPECT_GT(halfway, 0.2);
    EXPECT_LT(halfway, 0.8);
    // This brings the clock to 0.2999, just short of the end. The next step of 0.0001 completes
    // the animation, which pins the end time closely.
    advance(0.1499);
    EXPECT_TRUE(completions.empty());
    advance(0.0001);
    EXPECT_EQ(completions, (std::vector<bool>{true}));
    EXPECT_DOUBLE_EQ(view->layer()->presentation()->opacity(), 1.0);
    EXPECT_TRUE(view->layer()->animationKeys().empty());
    // More time must not run the completion again.
    advance(10);
    EXPECT_EQ(completions.size(), 1u);
}

TEST_F(AnimationTest, InterruptedAnimationsCompleteOnceUnfinished) {
    // Each case ends a running fade in its own way and must give the same result: one completion,
    // with false.
    struct Case {
        const char* name;
        std::function<void(AnimationTest&)> interrupt;
    } cases[] = {
        {"all animations removed", [](AnimationTest& t) { t.view->layer()->removeAllAnimations(); }},
        {"replaced by a later block",
         [](AnimationTest& t) { ViewAnimation::animate(0.3, [&] { t.view->setAlpha(0.5); }); }},
        {"layer gone", [](AnimationTest& t) { t.view.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        completions.clear();
        // Each case needs a new view, at full alpha and without animations left over from the case
        // before.
        view = View::make({0, 0, 100, 100});
        ViewAnimation::animate(0.3, [&] { view->setAlpha(0); }, record());
        advance(0.1);
        c.interrupt(*this);
        runUntilIdle();
        EXPECT_EQ(completions, (std::vector<bool>{false}));
        // The clock now passes the original end at 0.3, where a completion that was still
        // scheduled would be delivered a second time.
        advance(1);
        EXPECT_EQ(completions.size(), 1u);
    }
}

TEST_F(AnimationTest, ZeroDurationAndEmptyBlocksKeepTheirTiming) {
    ViewAnimation::animate(0, [&] { view->setAlpha(0.2); }, record());
    EXPECT_TRUE(completions.empty());  // never inside the call
    runUntilIdle();
    EXPECT_EQ(completions, (std::vector<bool>{true}));
    EXPECT_TRUE(view->layer()->animationKeys().empty());

    completions.clear();
    // The block changes nothing, yet its completion waits for delay plus duration: 0.1 + 0.4 =
    // 0.5.
    ViewAnimation::animate(0.4, 0.1, 0, [] {}, record());
    advance(0.49);
    EXPECT_TRUE(completions.empty());
    advance(0.01);
    EXPECT_EQ(completions, (std::vector<bool>{true}));

    // Two changes of one property in one block make one animation that finishes.
    completions.clear();
    // The second change takes the place of the first within the block. That must not count as an
    // interruption, which would report false.
    ViewAnimation::animate(0.2, [&] {
        view->setFrame({0, 0, 50, 50});
        view->setFrame({0, 0, 10, 10});
    }, record());
    advance(0.2);
    EXPECT_EQ(completions, (std::vector<bool>{true}));
}

TEST_F(AnimationTest, DelayedAnimationHoldsItsStartValueUntilItBegins) {
    // The frame puts the centre at 50, and motion runs from 0.5 to 0.7. At 0.4 the layer still
    // shows 50, at 0.6 half the way gives 50 + 100 / 2 = 100, and at 0.7 it completes.
    ViewAnimation::animate(0.2, 0.5, AnimationOptionCurveLinear, [&] { view->setCenter({150, 50}); }, record());
    EXPECT_EQ(view->center(), (Point{150, 50}));
    advance(0.4);
    EXPECT_EQ(view->layer()->presentation()->position(), (Point{50, 50}));
    advance(0.2);  // halfway through, linear
    EXPECT_NEAR(view->layer()->presentation()->position().x, 100, 1e-3);
    advance(0.1);
    EXPECT_EQ(completions, (std::vector<bool>{true}));
}

TEST_F(AnimationTest, SpringsOvershootAndSettleOnTheSameClock) {
    ViewAnimation::animateWithSpring(0.4, 0, 0.5, 0, 0, [&] { view->setCenter({50, 250}); }, record());
    double highest = 0;
    // Forty steps of 0.01 cover the whole 0.4 seconds. The peak has to be sampled on the way,
    // since the value ends at 250 again.
    for (int i = 0; i < 40; ++i) {
        advance(0.01);
        highest = std::max(highest, view->layer()->presentation()->position().y);
    }
    EXPECT_GT(highest, 250.0);  // damping 0.5 overshoots
    EXPECT_EQ(completions, (std::vector<bool>{true}));
    EXPECT_DOUBLE_EQ(view->layer()->presentation()->position().y, 250.0);

    auto layer = Layer::make();
    auto spring = SpringAnimation::make("position.y");
    spring->fromValue = 0.0;
    spring->toValue = 100.0;
    // Critical damping is 2 * sqrt(stiffness * mass) = 2 * sqrt(100) = 20, so the spring reaches
    // 100 without passing it. That is why the check below can use 100 as an upper bound.
    spring->damping = 20;  // critically damped for mass 1, stiffness 100
    // The settling time depends on the damping, so it is read after that is set.
    spring->duration = spring->settlingDuration();
    layer->addAnimation(spring, "drop");
    advance(spring->duration / 2);
    const double mid = std::get<double>(layer->presentation()->value("position.y"));
    EXPECT_GT(mid, 50);
    EXPECT_LE(mid, 100);
}

TEST_F(AnimationTest, DisplayLinkTicksOnTheClockUntilInvalidated) {
    std::vector<double> stamps;
    auto link = DisplayLink::make([&](DisplayLink& l) { stamps.push_back(l.timestamp()); });
    link->addToMainRunLoop();
    const double start = clock->now();
    // Six ticks at 60 per second take 0.1 seconds. The extra half millisecond keeps rounding from
    // pushing the sixth one out.
    advance(0.1005);
    EXPECT_EQ(stamps.size(), 6u);
    EXPECT_NEAR(stamps.front() - start, 1.0 / 60, 1e-6);
    link->setPaused(true);
    advance(0.1);
    EXPECT_EQ(stamps.size(), 6u);
    // The link is resumed before it is invalidated, so the silence that follows comes from the
    // invalidation and not from the pause.
    link->setPaused(false);
    link->invalidate();
    advance(0.1);
    EXPECT_EQ(stamps.size(), 6u);
    EXPECT_FALSE(link->isValid());
}

TEST_F(AnimationTest, ExplicitLayerAnimationsAndTransactions) {
    auto ring = ShapeLayer::make();
    // The angles span a full turn starting at the top, so strokeEnd is the part of the circle that
    // is drawn.
    ring->setPath(BezierPath::arc({20, 20}, 18, -M_PI / 2, 3 * M_PI / 2, true));
    auto step = BasicAnimation::make("strokeEnd");
    step->fromValue = 0.0;
    step->toValue = 0.3;
    step->duration = 0.2;
    // These two settings go together: the animation stays on the layer after its end, and its last
    // value keeps showing.
    step->fillMode = FillMode::forwards;
    step->isRemovedOnCompletion = false;

    // A completion block set after the animation was added covers nothing: it runs at
    // the commit.
    int early = 0;
    Transaction::begin();
    ring->addAnimation(step, "drawCircleAnimation");
    Transaction::setCompletionBlock([&] { ++early; });
    Transaction::commit();
    EXPECT_EQ(early, 1);

    // Set first, it waits for the animation.
    int late = 0;
    Transaction::begin();
    Transaction::setCompletionBlock([&] { ++late; });
    // The second step starts where the first one ends, so the ring grows on without a jump.
    // Halfway between 0.3 and 0.6 gives the 0.45 checked below.
    step->fromValue = 0.3;
    step->toValue = 0.6;
    ring->addAnimation(step, "drawCircleAnimation");  // replaces the running step
    Transaction::commit();
    EXPECT_EQ(late, 0);
    advance(0.1);
    EXPECT_NEAR(std::get<double>(ring->presentation()->value("strokeEnd")), 0.45, 1e-4);
    advance(0.1);
    EXPECT_EQ(late, 1);
    // Kept after its end, holding the end value; the model value never changed.
    EXPECT_NEAR(std::get<double>(ring->presentation()->value("strokeEnd")), 0.6, 1e-4);
    // An animation changes only what is shown. The layer's own strokeEnd still has its initial
    // value of 1.
    EXPECT_DOUBLE_EQ(ring->strokeEnd(), 1.0);
    EXPECT_NE(ring->animation("drawCircleAnimation"), nullptr);

    // A breathing animation that repeats for ever never completes.
    auto breath = BasicAnimation::make("transform.scale");
    breath->fromValue = 1.0;
    breath->toValue = 1.15;
    breath->duration = 0.3;
    // One round goes up for 0.3 seconds and back for 0.3, so the scale is 1.15 at 0.3 and 1.0
    // again at 0.6.
    breath->autoreverses = true;
    breath->repeatCount = 2147483648.0;
    bool stopped = false;
    // The flag turns true only for a stop that reports unfinished, which is what removing the
    // animation below must give.
    breath->didStop = [&](bool finished) { stopped = !finished; };
    ring->addAnimation(breath, "scaleSmallAnimation");
    advance(0.3);
    EXPECT_NEAR(std::get<double>(ring->presentation()->value("transform.scale")), 1.15, 1e-4);
    advance(0.3);
    EXPECT_NEAR(std::get<double>(ring->presentation()->value("transform.scale")), 1.0, 1e-4);
    // More than 160 rounds pass without a stop being reported.
    advance(100);
    EXPECT_FALSE(stopped);
    // Removes the ring step too, which had been kept after its end, so no keys remain.
    ring->removeAllAnimations();
    runUntilIdle();
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(ring->animationKeys().empty());
}

}  // namespace

namespace platform::ui {
namespace {

class ImageViewAnimationTest : public orvanta::testing::UiTest {};

TEST_F(ImageViewAnimationTest, FramesShareTheDurationAndStopAfterTheLastRound) {
    auto view = ImageView::make(Image::filled({4, 4}, Color::black()));
    for (int i = 0; i < 3; ++i) view->animationImages.push_back(Image::filled({4, 4}, Color::fromWhite(i / 3.0)));
    // Three images share 0.3 seconds, 0.1 each, and two rounds take 0.6.
    view->animationDuration = 0.3;
    view->animationRepeatCount = 2;
    EXPECT_EQ(view->currentAnimationFrame(), -1);
    view->startAnimating();
    std::vector<int> seen;
    for (int step = 0; step < 7; ++step) {
        // The frame is read before the clock moves, so the samples fall at 0, 0.1 and so on up to
        // 0.6, where the last round is over and the answer is -1.
        seen.push_back(view->currentAnimationFrame());
        advance(0.1);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 0, 1, 2, -1}));
    EXPECT_FALSE(view->isAnimating());
    // After the last round the view shows its still image again, not the last frame.
    EXPECT_EQ(view->displayedImage(), view->image());
}

}  // namespace
}  // namespace platform::ui
