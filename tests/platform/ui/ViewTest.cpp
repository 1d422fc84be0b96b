/*
 * Exercises the view toolkit from plain geometry values up to layers, constraints, layout,
 * controls and accessibility. The tests build small view trees without a window and call
 * layoutIfNeeded themselves before reading computed frames. Most expectations are worked-out
 * numbers, so changing a size or constant in a setup means recomputing the results below it. The
 * fixture resets shared state, such as the posted accessibility notifications, between tests.
 */
#include "UiTestSupport.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Color.h"
#include "platform/ui/InternalInconsistencyException.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/layers/ShapeLayer.h"
#include "platform/ui/views/StackView.h"
#include "platform/ui/views/ViewDump.h"

#include <gmock/gmock.h>

#include <cmath>
#include <numbers>

using namespace platform::ui;

namespace {

class ViewTest : public orvanta::testing::UiTest {};

TEST_F(ViewTest, ColoursAndGeometryAreValues) {
    EXPECT_EQ(Color(1, 1, 1), Color::white());
    EXPECT_EQ(Color::black().withAlpha(0.4).alpha, 0.4);
    EXPECT_EQ(Color(2, -1, 0.5, 7), Color(1, 0, 0.5, 1));  // clamped
    // The text is red, green, blue and alpha as two hex digits each: 122 is 7a, and the alpha left
    // out of the call shows as ff.
    EXPECT_EQ(Color::fromRgb255(0, 122, 255).debugDescription(), "#007affff");
    EXPECT_TRUE(Color::clear().isClear());
    const Rect r{10, 20, 100, 50};
    // The insets run top, left, bottom, right: x = 10 + 10, y = 20 + 5, width = 100 - 20, height =
    // 50 - 10.
    EXPECT_EQ(r.inset({5, 10, 5, 10}), (Rect{20, 25, 80, 40}));
    EXPECT_TRUE(r.contains(Point{10, 20}));
    EXPECT_FALSE(r.contains(Point{110, 20}));  // far edges are outside
    // r ends at x = 110 and y = 70, so a rectangle starting at (100, 60) shares just 10 by 10 with
    // it.
    EXPECT_EQ(r.intersection({100, 60, 50, 50}), (Rect{100, 60, 10, 10}));
    EXPECT_TRUE(r.intersection({200, 200, 5, 5}).isEmpty());
    // The smaller scale wins: 800 / 4000 = 0.2 against 800 / 3000 = 0.27, which gives 800 by 600.
    EXPECT_EQ((Size{4000, 3000}).aspectFit({800, 800}), (Size{800, 600}));
    // A negative size is turned positive by moving the origin: 0 - 10 = -10 on both axes, covering
    // the same area.
    EXPECT_EQ((Rect{0, 0, -10, -10}).standardized(), (Rect{-10, -10, 10, 10}));
}

TEST_F(ViewTest, PathsKeepTheirElementsForRoundedCornersArcsAndCurves) {
    // The bubble outline the cells draw: per-corner radii, built by hand.
    constexpr double pi = std::numbers::pi;
    const Rect r{0, 0, 100, 40};
    const double tl = 4, tr = 16, bl = 16, br = 0;
    BezierPath p;
    // The outline starts in the middle of the top edge and runs right, down, left and up. Since y
    // grows downward, angle -pi / 2 points to the top and 0 to the right, so rising angles follow
    // the same direction.
    p.moveTo({r.midX(), r.minY()});
    p.addLineTo({r.maxX() - tr, r.minY()});
    p.addArc({r.maxX() - tr, r.minY() + tr}, tr, -pi / 2, 0, true);
    p.addLineTo({r.maxX(), r.maxY() - br});
    // With br = 0 this arc has no length, yet it stays in the element list; the expected kinds
    // below count four arcs.
    p.addArc({r.maxX() - br, r.maxY() - br}, br, 0, pi / 2, true);
    p.addLineTo({r.minX() + bl, r.maxY()});
    p.addArc({r.minX() + bl, r.maxY() - bl}, bl, pi / 2, pi, true);
    p.addLineTo({r.minX(), r.minY() + tl});
    // The end angle is smaller than the start: -pi / 2 - pi = -3 pi / 2, and adding a full turn
    // gives the wanted sweep of pi / 2. Without that wrap the corner would go round the wrong way.
    p.addArc({r.minX() + tl, r.minY() + tl}, tl, pi, -pi / 2, true);
    p.close();
    using T = BezierPath::ElementType;
    std::vector<T> kinds;
    for (const auto& e : p.elements()) kinds.push_back(e.type);
    EXPECT_EQ(kinds, (std::vector<T>{T::moveTo, T::lineTo, T::arc, T::lineTo, T::arc, T::lineTo, T::arc, T::lineTo,
                                     T::arc, T::close}));
    EXPECT_NEAR(BezierPath::sweep(pi, -pi / 2, true), pi / 2, 1e-12);  // a quarter, not three
    EXPECT_NEAR(p.bounds().width(), 100, 1e-6);
    EXPECT_NEAR(p.bounds().height(), 40, 1e-6);
    EXPECT_TRUE(p.contains({50, 20}));
    // The corner's centre is (84, 16), so this point lies about 21.9 away, beyond the radius of
    // 16.
    EXPECT_FALSE(p.contains({99.5, 0.5}));   // cut off by the 16-point corner
    EXPECT_TRUE(p.contains({99.5, 39.5}));   // the square corner

    BezierPath panel;  // the elastic panel's top edge
    panel.moveTo({0, 20});
    // Halfway along, the curve is at y = 0.25 * 20 + 0.5 * 60 + 0.25 * 20 = 40; the control point
    // at 60 is never reached. At x = 10 it is near y = 22.6, which puts (10, 25) just inside.
    panel.addQuadCurveTo({300, 20}, {150, 60});
    panel.addLineTo({300, 200});
    panel.addLineTo({0, 200});
    panel.close();
    EXPECT_TRUE(panel.contains({150, 45}));  // the curve bulges down to y = 40 in the middle
    EXPECT_FALSE(panel.contains({150, 35}));
    EXPECT_TRUE(panel.contains({10, 25}));

    // Half of the 40-point side is the largest radius that fits, so the shape becomes a circle
    // around (20, 20). The point (1, 1) is about 26.9 from that centre and falls outside.
    const auto rounded = BezierPath::roundedRect({0, 0, 40, 40}, 100);  // radius cut to 20
    EXPECT_TRUE(rounded.contains({20, 20}));
    EXPECT_FALSE(rounded.contains({1, 1}));
}

TEST_F(ViewTest, LayersCarryCornersBordersMasksAndShapes) {
    auto view = View::make({0, 0, 40, 40});
    EXPECT_EQ(view->layer()->borderColor(), Color::black());  // layers start with opaque black
    view->layer()->setCornerRadius(20);
    view->layer()->setMasksToBounds(true);
    // The view's clipping flag and the layer's mask setting are one state: setting it on the layer
    // shows through the view.
    EXPECT_TRUE(view->clipsToBounds());
    auto mask = ShapeLayer::make();
    mask->setPath(BezierPath::roundedRect(view->bounds(), RectCornerTopLeft | RectCornerBottomRight, {10, 10}));
    view->layer()->setMask(mask);
    auto border = ShapeLayer::make();
    border->setPath(mask->path());
    // Removing the fill leaves the stroke as the one operation that the drawing check below
    // expects.
    border->setFillColor(std::nullopt);
    border->setStrokeColor(Color::gray());
    border->setLineWidth(2);
    view->layer()->addSublayer(border);
    auto child = View::make({0, 0, 10, 10});
    view->addSubview(child);
    // Subview layers follow the sublayers added before them.
    ASSERT_EQ(view->layer()->sublayers().size(), 2u);
    EXPECT_EQ(view->layer()->sublayers()[1], child->layer());
    // Moving a subview to the back moves its layer as well, here even behind the border, which is
    // a plain sublayer and not a subview.
    view->sendSubviewToBack(child.get());
    EXPECT_EQ(view->layer()->sublayers()[0], child->layer());
    border->displayIfNeeded();
    // The layer is marked dirty and drawn a second time to show that a redraw replaces the
    // recorded operations; if it appended, the count below would be 2.
    border->setNeedsDisplay();
    border->displayIfNeeded();
    ASSERT_EQ(border->drawing().size(), 1u);  // stroke only
    EXPECT_EQ(border->drawing()[0].kind, GraphicsContext::Operation::Kind::strokePath);
}

TEST_F(ViewTest, ConstraintsAreNamedValuesInstalledOnTheirCommonAncestor) {
    auto parent = View::make({0, 0, 300, 100});
    auto label = std::make_shared<Label>();
    auto other = View::make();
    parent->addSubview(label);
    parent->addSubview(other);
    auto width = label->widthAnchor().equalToConstant(80);
    width->identifier = "labelWidthConstraint";
    // This reads as label.trailing = other.leading - 8, an 8-point gap between the two siblings.
    auto spacing = label->trailingAnchor().equalTo(other->leadingAnchor(), -8);
    EXPECT_FALSE(width->isActive());
    LayoutConstraint::activate({width, spacing});
    // A constraint on one view is held by that view; one between siblings is held by their parent.
    // The label is still affected by both, so constraintsAffecting counts 2 while its own list has
    // just the width.
    EXPECT_EQ(width->installedOn(), label);
    EXPECT_EQ(spacing->installedOn(), parent);
    EXPECT_EQ(label->constraintWithIdentifier("labelWidthConstraint"), width);
    EXPECT_EQ(label->constraintsAffecting().size(), 2u);
    // The pending layout is cleared first, so that the later needsLayout can come only from
    // setConstant.
    parent->layoutIfNeeded();
    EXPECT_FALSE(label->needsLayout());
    width->setConstant(120);  // asks the views for layout
    EXPECT_TRUE(parent->needsLayout());
    width->setActive(false);
    EXPECT_TRUE(label->constraints().empty());
    // The stranger is in no tree with the label, so there is no common ancestor to hold the
    // constraint and activation throws.
    auto stranger = View::make();
    EXPECT_THROW(label->leadingAnchor().equalTo(stranger->leadingAnchor())->setActive(true),
                 InternalInconsistencyException);
}

// A view tied to all four edges of its superview (a screen in a host's container) keeps its
// distance to each when the superview's size changes; tied by fewer, it stays where its layout
// code put it.
TEST_F(ViewTest, AViewTiedToItsSuperviewsFourEdgesFollowsItsSize) {
    auto container = View::make({0, 0, 300, 200});
    auto screen = View::make({8, 8, 284, 184});
    auto loose = View::make({10, 10, 50, 50});
    container->addSubview(screen);
    container->addSubview(loose);
    screen->translatesAutoresizingMaskIntoConstraints = false;
    loose->translatesAutoresizingMaskIntoConstraints = false;
    LayoutConstraint::activate({
        screen->leadingAnchor().equalTo(container->leadingAnchor(), 8),
        screen->trailingAnchor().equalTo(container->trailingAnchor(), -8),
        screen->topAnchor().equalTo(container->topAnchor(), 8),
        screen->bottomAnchor().equalTo(container->bottomAnchor(), -8),
        loose->leadingAnchor().equalTo(container->leadingAnchor(), 10),
        loose->topAnchor().equalTo(container->topAnchor(), 10),
    });
    // The 8-point margins stay on both sides: 720 - 16 = 704 and 380 - 16 = 364. The loose view is
    // tied by two edges and keeps its 50 by 50 size.
    container->setFrame({0, 0, 720, 380});
    container->layoutIfNeeded();
    EXPECT_EQ(screen->frame(), (Rect{8, 8, 704, 364}));
    EXPECT_EQ(loose->frame(), (Rect{10, 10, 50, 50}));
    // Shrinking follows the same rule: 240 - 16 = 224 and 100 - 16 = 84.
    container->setFrame({0, 0, 240, 100});
    container->layoutIfNeeded();
    EXPECT_EQ(screen->frame(), (Rect{8, 8, 224, 84}));
}

// Stands for a view with hand-written layout: it sizes its child from a constraint's constant, or
// uses 10 while height is null. The caller has to add top as a subview.
class Column : public View {
public:
    using View::View;
    std::shared_ptr<LayoutConstraint> height;
    std::shared_ptr<View> top = View::make();
    void layoutSubviews() override {
        // Layout code reads its constraint.
        top->setFrame({0, 0, bounds().width(), height ? height->constant() : 10});
    }
};

TEST_F(ViewTest, LayoutRunsFromTheTopmostViewThatNeedsIt) {
    auto column = std::make_shared<Column>(Rect{0, 0, 100, 200});
    column->addSubview(column->top);
    column->height = column->top->heightAnchor().equalToConstant(30);
    column->height->setActive(true);
    column->layoutIfNeeded();
    EXPECT_EQ(column->top->frame(), (Rect{0, 0, 100, 30}));
    // The count is taken after a finished layout, so an unchanged value proves that layoutIfNeeded
    // did not run layoutSubviews again.
    const int before = column->layoutCount();
    column->layoutIfNeeded();
    EXPECT_EQ(column->layoutCount(), before);  // nothing pending
    column->height->setConstant(50);
    // The child's height is set by the column's layoutSubviews, so laying out the child alone
    // would leave it at 30.
    column->top->layoutIfNeeded();  // starts at the column, which waits for layout too
    EXPECT_EQ(column->top->frame().height(), 50);

    auto stack = std::make_shared<StackView>(Rect{0, 0, 300, 40});
    stack->setAxis(StackAxis::horizontal);
    stack->setDistribution(StackDistribution::fillEqually);
    stack->setSpacing(10);
    auto a = View::make(), b = View::make(), c = View::make();
    for (const auto& v : {a, b, c}) stack->addArrangedSubview(v);
    // A hidden view takes neither width nor spacing: (300 - 10) / 2 = 145, and c starts at 145 +
    // 10 = 155. Counting b would give three widths of about 93.
    b->setHidden(true);
    stack->layoutIfNeeded();
    EXPECT_EQ(a->frame(), (Rect{0, 0, 145, 40}));
    EXPECT_EQ(c->frame(), (Rect{155, 0, 145, 40}));
}

TEST_F(ViewTest, DumpShowsTypeFrameStateTextAndAccessibility) {
    auto root = View::make({0, 0, 320, 100});
    auto title = Label::make("Hello", {8, 8, 100, 20});
    auto button = Button::make(ButtonType::system);
    button->setFrame({8, 40, 60, 30});
    button->setTitle("Send", ControlStateNormal);
    button->setAccessibilityLabel(std::string("Send message"));
    auto hidden = ImageView::make();
    hidden->setHidden(true);
    hidden->setAlpha(0.5);
    root->addSubview(title);
    root->addSubview(button);
    root->addSubview(hidden);
    // Each level is indented by two spaces. The expected lines end in a newline, so an extra
    // attribute, such as an alpha on the label, would fail the match.
    const std::string dump = ViewDump::describe(*root);
    EXPECT_THAT(dump, ::testing::HasSubstr("View (0 0; 320 100)\n"));
    EXPECT_THAT(dump, ::testing::HasSubstr("  Label (8 8; 100 20) text=\"Hello\"\n"));
    EXPECT_THAT(dump, ::testing::HasSubstr("  Button (8 40; 60 30) text=\"Send\" a11y=\"Send message\"\n"));
    // Four spaces mean two levels down: the label belongs to the button, not to the root.
    EXPECT_THAT(dump, ::testing::HasSubstr("    Label "));  // the button's title label
    EXPECT_THAT(dump, ::testing::HasSubstr("  ImageView (0 0; 0 0) hidden alpha=0.5\n"));
    ViewDump::Options visibleOnly;
    visibleOnly.includeHidden = false;
    EXPECT_THAT(ViewDump::describe(*root, visibleOnly), ::testing::Not(::testing::HasSubstr("ImageView")));
}

TEST_F(ViewTest, ButtonsKeepTitlesAndColoursPerState) {
    auto button = Button::make(ButtonType::custom);
    button->setTitle("Send", ControlStateNormal);
    button->setTitleColor(Color::systemBlue(), ControlStateNormal);
    button->setTitleColor(Color::gray(), ControlStateDisabled);
    EXPECT_EQ(button->currentTitleColor(), Color::systemBlue());
    button->setEnabled(false);
    EXPECT_EQ(button->currentTitle(), "Send");  // falls back to the normal title
    EXPECT_EQ(button->currentTitleColor(), Color::gray());
    // The title label follows the state change by itself; nothing sets its colour here.
    EXPECT_EQ(button->titleLabel()->textColor(), Color::gray());
    EXPECT_TRUE(button->accessibilityTraits() & AccessibilityTraitNotEnabled);
    int taps = 0;
    button->addAction([&](Control&) { ++taps; }, ControlEventTouchUpInside);
    // A tap on a disabled button reports false and runs no action, which is why the count after
    // the second tap is 1 and not 2.
    EXPECT_FALSE(button->simulateTap());
    button->setEnabled(true);
    EXPECT_TRUE(button->simulateTap());
    EXPECT_EQ(taps, 1);
    // An empty optional removes the normal title, and with no other state's title set there is
    // nothing to fall back to.
    button->setTitle(std::nullopt, ControlStateNormal);
    EXPECT_FALSE(button->currentTitle().has_value());
}

TEST_F(ViewTest, AccessibilityPropertiesAndPostedNotifications) {
    auto label = Label::make("Agent is typing");
    EXPECT_TRUE(label->isAccessibilityElement());
    EXPECT_EQ(label->accessibilityLabel(), "Agent is typing");
    EXPECT_TRUE(label->accessibilityTraits() & AccessibilityTraitStaticText);
    auto footer = View::make();
    EXPECT_FALSE(footer->isAccessibilityElement());
    footer->setIsAccessibilityElement(true);
    footer->setAccessibilityLabel(std::string("Typing"));

    int voiceOverChanges = 0;
    auto token = platform::foundation::NotificationCenter::defaultCenter().addObserver(
        "UIAccessibilityVoiceOverStatusDidChangeNotification",
        [&](const platform::foundation::Notification&) { ++voiceOverChanges; });
    Accessibility::setVoiceOverRunning(true);
    // Setting the same value again posts nothing; the notification marks a change, not a call.
    Accessibility::setVoiceOverRunning(true);
    EXPECT_EQ(voiceOverChanges, 1);
    // Posting a layout change with a view makes it the focused element. The announcement after it
    // carries text and leaves that focus alone.
    Accessibility::post(AccessibilityNotification::layoutChanged, footer);
    Accessibility::post(AccessibilityNotification::announcement, std::string("New message"));
    ASSERT_EQ(Accessibility::posted().size(), 2u);
    EXPECT_EQ(Accessibility::focusedElement(), footer);
    EXPECT_EQ(Accessibility::lastAnnouncement(), "New message");
    // The observer captures a local counter by reference, so it must be removed before the test
    // returns.
    platform::foundation::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(ViewTest, ValuesByKeyForInterfaceResources) {
    // The accessors are registered on View itself, not on one instance. The setter's any_cast
    // needs exactly a double: 6.0 works, while an int 6 would throw.
    View::registerKey(
        "cornerRadius", [](View& v, const std::any& value) { v.layer()->setCornerRadius(std::any_cast<double>(value)); },
        [](const View& v) { return std::any(v.layer()->cornerRadius()); });
    auto view = View::make({0, 0, 40, 40});
    EXPECT_TRUE(view->setValueForKey("cornerRadius", 6.0));
    EXPECT_EQ(std::any_cast<double>(view->valueForKey("cornerRadius")), 6.0);
    EXPECT_FALSE(view->setValueForKey("unknownKey", 1.0));
    // The value is wrapped in std::string because any_cast matches the stored type exactly; a bare
    // literal would not come back as a string. The lookup returns a pointer, so it is checked for
    // null before use.
    view->setAssociatedValue("className", std::string("label bubble"));
    ASSERT_NE(view->associatedValue("className"), nullptr);
    EXPECT_EQ(std::any_cast<std::string>(*view->associatedValue("className")), "label bubble");
}

}  // namespace
