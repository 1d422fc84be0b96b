/*
 * Checks the view helpers: corner radius, border, class tags, subtree selection, spin and
 * half-turn animations, navigation bar constraints, and properties set by key. Plain tests work on
 * bare views, while the animation tests use a fixture with a manual clock, so that they can step
 * to just before and just after an animation's end. Several tests read the layer itself beside the
 * helper's getter, so a setter and getter that agree with each other but miss the layer would
 * still fail.
 */
#include "UikitTestSupport.h"
#include "foundation/uikit/InterfaceBuilderSupport.h"
#include "foundation/uikit/TopAlignedLabel.h"
#include "foundation/uikit/UIReplaceSegue.h"
#include "foundation/uikit/ViewAdditions.h"
#include "platform/ui/animation/BasicAnimation.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/layers/Layer.h"
#include "platform/ui/views/View.h"

#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

namespace {

using orvanta::InterfaceBuilderSupport;
using orvanta::ViewAdditions;
using platform::ui::Color;
using platform::ui::LayoutAttribute;
using platform::ui::Rect;
using platform::ui::View;

TEST(ViewAdditionsTest, CornerRadiusBelowOneIsAFractionOfTheWidth) {
    struct Case {
        double set;
        double radius;
        bool clips;
    };
    // With a width of 40, 0.5 gives 20 and 0.25 gives 10, while 1.0 is already taken as a radius
    // of 1. The height of 60 differs from the width, so a fraction of the wrong side would show:
    // 0.5 would give 30.
    const Case cases[] = {{0.5, 20.0, true}, {0.25, 10.0, true}, {1.0, 1.0, true}, {25.0, 25.0, true}, {0.0, 0.0, false}};
    for (const Case& c : cases) {
        auto view = View::make(Rect(0, 0, 40, 60));
        ViewAdditions::setCornerRadius(*view, c.set);
        EXPECT_DOUBLE_EQ(view->layer()->cornerRadius(), c.radius) << c.set;
        EXPECT_DOUBLE_EQ(ViewAdditions::cornerRadius(*view), c.radius) << c.set;
        EXPECT_EQ(view->layer()->masksToBounds(), c.clips) << c.set;
    }
    // Turning it back to 0 stops the clipping.
    auto view = View::make(Rect(0, 0, 40, 40));
    // The radius is set first so that clipping is on; on a fresh view the check below could pass
    // without any reset.
    ViewAdditions::setCornerRadius(*view, 0.5);
    ViewAdditions::setCornerRadius(*view, 0.0);
    EXPECT_FALSE(view->layer()->masksToBounds());
}

TEST(ViewAdditionsTest, CornerRadiusLaysTheViewOutFirst) {
    // A view that takes its size in layout: the fraction applies to the laid-out width.
    class SizesItself : public View {
    public:
        // The width of 80 exists only once layout has run, so the expected radius of 40 shows that
        // setCornerRadius laid the view out before it read the width.
        void layoutSubviews() override { setFrame(Rect(0, 0, 80, 80)); }
    };
    auto view = std::make_shared<SizesItself>();
    view->setNeedsLayout();
    ViewAdditions::setCornerRadius(*view, 0.5);
    EXPECT_DOUBLE_EQ(view->layer()->cornerRadius(), 40.0);
}

TEST(ViewAdditionsTest, BorderGoesThroughTheLayer) {
    auto view = View::make(Rect(0, 0, 10, 10));
    // Read before anything is set: a fresh view reports a black border.
    EXPECT_EQ(ViewAdditions::borderColor(*view), Color::black());
    ViewAdditions::setBorderWidth(*view, 2.5);
    ViewAdditions::setBorderColor(*view, Color(0.2, 0.4, 0.6));
    EXPECT_DOUBLE_EQ(view->layer()->borderWidth(), 2.5);
    EXPECT_EQ(view->layer()->borderColor(), Color(0.2, 0.4, 0.6));
    EXPECT_DOUBLE_EQ(ViewAdditions::borderWidth(*view), 2.5);
    EXPECT_EQ(ViewAdditions::borderColor(*view), Color(0.2, 0.4, 0.6));
}

TEST(ViewAdditionsTest, ViewsAreFoundByAnyOfTheirClassTags) {
    auto root = View::make();
    auto tagged = View::make();
    auto spaced = View::make();
    auto prefix = View::make();
    auto untagged = View::make();
    ViewAdditions::setClassName(*root, "label");
    ViewAdditions::setClassName(*tagged, "label bubble");
    // Extra spaces at the ends and between tags make no difference; this view still has the tags
    // bubble and label.
    ViewAdditions::setClassName(*spaced, "  bubble  label ");
    // Neither tag equals "label": the first only begins with it and the second differs in case.
    ViewAdditions::setClassName(*prefix, "labels Label");
    // The root is tagged label too but is missing from the expected lists, since the search covers
    // the views below the one it starts from.
    for (const auto& v : {tagged, spaced, prefix, untagged}) root->addSubview(v);

    EXPECT_EQ(ViewAdditions::className(*untagged), "");
    EXPECT_EQ(ViewAdditions::className(*tagged), "label bubble");
    struct Case {
        std::string tag;
        std::vector<std::shared_ptr<View>> expected;
    };
    // Tags match whole and by exact case, and the results come in subview order. An empty tag
    // matches nothing, not even the view without tags.
    const Case cases[] = {
        {"label", {tagged, spaced}},
        {"bubble", {tagged, spaced}},
        {"lab", {}},
        {"LABEL", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ViewAdditions::getViewsByClass(*root, c.tag), c.expected) << "'" << c.tag << "'";
    }
}

TEST(ViewAdditionsTest, SelectViewsPutsEachSubtreeBeforeTheMatchingChildren) {
    auto root = View::make();
    auto a = View::make();
    auto a1 = View::make();
    auto a1x = View::make();
    auto b = View::make();
    root->addSubview(a);
    a->addSubview(a1);
    a1->addSubview(a1x);
    root->addSubview(b);
    // The tree is root > a > a1 > a1x, with b beside a. Deeper views come before their ancestors,
    // and the root is left out although the predicate accepts every view.
    const auto all = ViewAdditions::selectViews(*root, [](const View&) { return true; });
    EXPECT_EQ(all, (std::vector<std::shared_ptr<View>>{a1x, a1, a, b}));
    // Rejecting a1 leaves out a1 alone: its child a1x is still visited, so a view that fails the
    // predicate does not hide its subtree.
    const auto some = ViewAdditions::selectViews(*root, [&](const View& v) { return &v != a1.get(); });
    EXPECT_EQ(some, (std::vector<std::shared_ptr<View>>{a1x, a, b}));
}

class ViewAnimationAdditionsTest : public orvanta::testing::UikitTest {};

TEST_F(ViewAnimationAdditionsTest, RotateAddsOneSpinUntilStopped) {
    auto view = View::make(Rect(0, 0, 20, 20));
    ViewAdditions::rotate(*view, 1.0, 1e9f);
    // Comes while the first spin is still on the layer and must change nothing: one key remains,
    // and its duration stays 1.0 instead of becoming 2.0.
    ViewAdditions::rotate(*view, 2.0, 3.0f);
    ASSERT_EQ(view->layer()->animationKeys(), std::vector<std::string>{"rotationAnimation"});
    const auto spin = view->layer()->animation("rotationAnimation");
    EXPECT_EQ(spin->keyPath, "transform.rotation");
    EXPECT_DOUBLE_EQ(spin->duration, 1.0);
    EXPECT_EQ(std::get<double>(*spin->fromValue), 0.0);
    // A full turn, 2 pi, compared in float precision because the expected constant is a float and
    // the stored value a double.
    EXPECT_FLOAT_EQ(static_cast<float>(std::get<double>(*spin->toValue)), 6.2831855f);

    // Stopping removes every animation of the layer, not only the spin.
    view->layer()->addAnimation(platform::ui::BasicAnimation::make("opacity"), "fade");
    ViewAdditions::stopRotate(*view);
    EXPECT_TRUE(view->layer()->animationKeys().empty());
    // With the old spin gone a new one is accepted, this time with its own duration of 2.0.
    ViewAdditions::rotate(*view, 2.0, 1.0f);
    EXPECT_DOUBLE_EQ(view->layer()->animation("rotationAnimation")->duration, 2.0);
}

TEST_F(ViewAnimationAdditionsTest, HalfTurnCompletesOnlyWhenItFinishes) {
    int completions = 0;
    // Without an image view the completion is not called, even well past the 0.3 seconds.
    ViewAdditions::animateRotation(nullptr, 0.3, [&] { ++completions; });
    advance(1.0);
    EXPECT_EQ(completions, 0);

    auto imageView = platform::ui::ImageView::make();
    ViewAdditions::animateRotation(imageView, 0.3, [&] { ++completions; });
    // 0.29 falls short of the duration of 0.3 and 0.31 lies past it, which ties the completion to
    // the end of the animation.
    advance(0.29);
    EXPECT_EQ(completions, 0);
    advance(0.02);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(imageView->transform(), platform::ui::AffineTransform::identity().rotatedBy(3.141592653589793));

    ViewAdditions::animateRotation(imageView, 0.3, [&] { ++completions; });
    advance(0.1);
    // Cut off 0.1 seconds in, the second turn never finishes, so the count stays at 1.
    imageView->layer()->removeAllAnimations();
    advance(1.0);
    EXPECT_EQ(completions, 1);
}

TEST(ViewAdditionsTest, NavigationBarConstraintsAreHeightThenWidth) {
    auto view = View::make();
    // The size gives the width first, 36 by 28, but the height is installed first: index 0 carries
    // 28 and index 1 carries 36.
    ViewAdditions::applyNavigationBarConstraints(view, {36, 28});
    const auto& installed = view->constraints();
    ASSERT_EQ(installed.size(), 2u);
    EXPECT_EQ(installed[0]->firstAttribute(), LayoutAttribute::height);
    EXPECT_DOUBLE_EQ(installed[0]->constant(), 28.0);
    EXPECT_EQ(installed[1]->firstAttribute(), LayoutAttribute::width);
    EXPECT_DOUBLE_EQ(installed[1]->constant(), 36.0);
    EXPECT_TRUE(installed[0]->isActive() && installed[1]->isActive());
}

TEST(ViewAdditionsTest, InterfaceResourcesSetPropertiesByKeyAndFindClassesByModuleName) {
    InterfaceBuilderSupport::registerAll();
    auto view = View::make(Rect(0, 0, 50, 50));
    EXPECT_TRUE(view->setValueForKey("cornerRadius", 0.5));
    // Passed as an int and read back below as a double, so the keyed setter has to convert the
    // number.
    EXPECT_TRUE(view->setValueForKey("borderWidth", 2));
    EXPECT_TRUE(view->setValueForKey("borderColor", Color::white()));
    EXPECT_TRUE(view->setValueForKey("className", std::string("label")));
    // The key follows the same rule as setCornerRadius: 0.5 of a width of 50 reads back as 25, not
    // as the 0.5 that was set.
    EXPECT_DOUBLE_EQ(std::any_cast<double>(view->valueForKey("cornerRadius")), 25.0);
    EXPECT_DOUBLE_EQ(std::any_cast<double>(view->valueForKey("borderWidth")), 2.0);
    EXPECT_EQ(std::any_cast<Color>(view->valueForKey("borderColor")), Color::white());
    EXPECT_EQ(std::any_cast<std::string>(view->valueForKey("className")), "label");

    const auto label = InterfaceBuilderSupport::makeView("OrvantaMessaging.TopAlignedLabel", Rect(0, 0, 10, 10));
    EXPECT_TRUE(std::dynamic_pointer_cast<orvanta::TopAlignedLabel>(label));
    EXPECT_EQ(label->frame(), Rect(0, 0, 10, 10));
    // Both lookups give null: a class is found under its module-qualified name only, and a segue
    // class is not handed out as a view.
    EXPECT_FALSE(InterfaceBuilderSupport::makeView("TopAlignedLabel"));
    EXPECT_FALSE(InterfaceBuilderSupport::makeView("OrvantaMessaging.UIReplaceSegue"));
    const auto segue = InterfaceBuilderSupport::makeSegue("OrvantaMessaging.UIReplaceSegue", "replace", nullptr, nullptr);
    EXPECT_TRUE(std::dynamic_pointer_cast<orvanta::UIReplaceSegue>(segue));
    EXPECT_EQ(segue->identifier(), "replace");
}

}  // namespace
