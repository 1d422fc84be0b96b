/*
 * Opens the photo viewer over a root controller and checks how it fits, centres, zooms and refits
 * a photo, and how its back button closes it. The fixture pins the main screen to 375 by 647, so
 * the expected numbers can be worked out by hand. Presenting and dismissing are animated, so each
 * is followed by a second of simulated time before the result is read. A viewer's dismissBlock
 * belongs to the back button, and a dismissal by the root leaves it alone.
 */
#include "ViewsTestFixture.h"

#include "platform/ui/Screen.h"
#include "platform/ui/app/Window.h"
#include "foundation/settings/CoreSettings.h"
#include "platform/ui/controls/BarButtonItem.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Toolbar.h"
#include "platform/ui/text/Font.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/ScrollView.h"
#include "views/screens/QVImageViewerViewController.h"

#include <gmock/gmock.h>

namespace orvanta {
namespace {

using platform::ui::Rect;

class ImageViewerTest : public testing::ViewsTest {
protected:
    void SetUp() override {
        // The screen object is shared, so its bounds are saved before they are replaced. The root
        // is shown afterwards, when the test size is already in place.
        ViewsTest::SetUp();
        screen = platform::ui::Screen::main().bounds();
        platform::ui::Screen::main().setBounds(Rect(0, 0, 375, 647));
        showRoot();
    }
    void TearDown() override {
        platform::ui::Screen::main().setBounds(screen);
        ViewsTest::TearDown();
    }
    // An empty optional gives a viewer without a photo, which must still open.
    std::shared_ptr<QVImageViewerViewController> present(std::optional<platform::ui::Image> photo) {
        auto viewer = std::make_shared<QVImageViewerViewController>();
        viewer->image = std::move(photo);
        root->present(viewer, true);
        advance(1.0);
        return viewer;
    }
    Rect screen;
};

TEST_F(ImageViewerTest, PhotoOpensFittedAndCentredWithFourTimesZoom) {
    auto viewer = present(platform::ui::Image::filled({1000, 500}, platform::ui::Color::black()));
    const auto& scroll = *viewer->scrollView;
    EXPECT_DOUBLE_EQ(scroll.minimumZoomScale, 1.0);
    EXPECT_DOUBLE_EQ(scroll.zoomScale(), 1.0);
    EXPECT_DOUBLE_EQ(scroll.maximumZoomScale, 4.0);
    // At the screen's width of 375 a photo twice as wide as high is 187.5 high. Of the 647 points
    // of height 20 are set aside, so (647 - 20 - 187.5) / 2 = 219.75 is left above and below.
    EXPECT_DOUBLE_EQ(viewer->imageView->frame().size.height, 187.5);
    EXPECT_DOUBLE_EQ(scroll.contentInset().top, 219.75);
    EXPECT_DOUBLE_EQ(scroll.contentInset().bottom, 219.75);
    EXPECT_DOUBLE_EQ(scroll.contentInset().left, 0.0);

    // At four times, the photo is 1500 by 750 and larger than the screen both ways, so there is no
    // free room to share out and the insets drop to zero.
    viewer->scrollView->setZoomScale(4.0);
    EXPECT_EQ(scroll.contentInset(), (platform::ui::EdgeInsets{0, 0, 0, 0}));
    viewer->scrollView->setZoomScale(10.0);
    EXPECT_DOUBLE_EQ(scroll.zoomScale(), 4.0);
}

TEST_F(ImageViewerTest, MinimumZoomIsTheScreenWidthOverTheImageViewWidth) {
    auto viewer = std::make_shared<QVImageViewerViewController>();
    // The constraint exists once the view is loaded, so loading is forced first. The width has to
    // be changed before presenting, because the zoom limits are worked out from it: 375 / 250 =
    // 1.5. The maximum stays at 4.0 and is not a multiple of that minimum.
    viewer->loadViewIfNeeded();
    viewer->imageWidthConstraint->setConstant(250);
    viewer->image = platform::ui::Image::filled({500, 500}, platform::ui::Color::black());
    root->present(viewer, true);
    advance(1.0);
    EXPECT_DOUBLE_EQ(viewer->scrollView->minimumZoomScale, 1.5);
    EXPECT_DOUBLE_EQ(viewer->scrollView->zoomScale(), 1.5);
    EXPECT_DOUBLE_EQ(viewer->scrollView->maximumZoomScale, 4.0);
    // Narrower than the screen when zoomed out: centred sideways too.
    viewer->scrollView->minimumZoomScale = 1.0;
    // The minimum is lowered by hand because the scroll view would otherwise hold the scale at
    // 1.5. At 1.0 the photo is 250 wide, which leaves 62.5 on each side.
    viewer->scrollView->setZoomScale(1.0);
    EXPECT_DOUBLE_EQ(viewer->scrollView->contentInset().left, (375 - 250) / 2.0);
}

// The screen taking a new size (a rotation, a resized window) while the viewer shows: its scroll
// view fills it again and the photo is fitted to the new width and centred, at each size.
TEST_F(ImageViewerTest, ANewScreenSizeFitsThePhotoToTheNewWidthAgain) {
    auto viewer = present(platform::ui::Image::filled({1000, 500}, platform::ui::Color::black()));
    // The sizes cover both outcomes. At 812 by 375 the photo is 406 high and does not fit, so the
    // inset is 0; at 200 by 600 it is 100 high and (600 - 20 - 100) / 2 = 240 is left on each
    // side. The last size is the one the test began with.
    for (const Rect bounds : {Rect(0, 0, 812, 375), Rect(0, 0, 200, 600), Rect(0, 0, 375, 647)}) {
        SCOPED_TRACE(bounds.width());
        // Scrolled down as far as it goes at the size before.
        viewer->scrollView->setContentOffset(viewer->scrollView->maximumContentOffset());
        platform::ui::Screen::main().setBounds(bounds);
        window->setFrame(bounds);
        // Forces the layout now, as the fitting to the new size has to be done before the checks
        // read it.
        window->layoutIfNeeded();
        const auto& scroll = *viewer->scrollView;
        EXPECT_EQ(scroll.frame(), bounds);
        EXPECT_DOUBLE_EQ(viewer->imageView->frame().size.width, bounds.width());
        EXPECT_DOUBLE_EQ(viewer->imageView->frame().size.height, bounds.width() / 2);
        // Whatever the scale was, the photo must be back at its smallest size for the new width.
        EXPECT_DOUBLE_EQ(scroll.zoomScale(), scroll.minimumZoomScale);
        const double free = bounds.height() - QVImageViewerViewController::verticalAllowance - bounds.width() / 2;
        EXPECT_DOUBLE_EQ(scroll.contentInset().top, std::max(0.0, free / 2));
        // What is in view is part of the photo, or its centring room.
        EXPECT_LE(scroll.contentOffset().y, scroll.maximumContentOffset().y);
        EXPECT_GE(scroll.contentOffset().y, scroll.minimumContentOffset().y);
    }
}

TEST_F(ImageViewerTest, BackButtonRunsTheDismissBlockOnceAfterTheViewerIsGone) {
    auto viewer = present(platform::ui::Image::filled({10, 10}, platform::ui::Color::black()));
    EXPECT_EQ(viewer->backButton->accessibilityLabel.has_value(), true);
    int runs = 0;
    bool goneWhenRun = false;
    // Whether the viewer is gone is recorded inside the block, since after the wait it would be
    // gone in any case.
    viewer->dismissBlock = [&] {
        ++runs;
        goneWhenRun = root->presentedViewController() == nullptr;
    };
    viewer->backButton->press();
    // Pressing starts an animated dismissal, so the block must not have run yet.
    EXPECT_EQ(runs, 0);
    advance(1.0);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(goneWhenRun);

    auto other = present(std::nullopt);  // no photo: an empty scene
    EXPECT_FALSE(other->imageView->image());
    int otherRuns = 0;
    other->dismissBlock = [&] { ++otherRuns; };
    // Closed from outside and not by the back button, so the block must not run even after the
    // animation.
    root->dismiss(true);
    advance(1.0);
    EXPECT_EQ(otherRuns, 0);
}


// The back button is on screen, in a bar of the viewer, for whatever host draws or reads the view
// tree: inside the viewer's bounds, shown, spoken by its label, in the custom font when one is
// set, and found by a touch there; a tap closes the viewer and then runs its dismissBlock.
TEST_F(ImageViewerTest, TheBackButtonIsShownInABarOfTheViewerAndATapOnItClosesTheViewer) {
    platform::ui::Font::installFont("OrvantaTestSans", "Orvanta Test Sans");
    // The font setting is shared, and a failed ASSERT leaves the test at once; the destructor
    // clears the setting on that way out too.
    struct FontReset {
        ~FontReset() { CoreSettings::shared().customFontNameNonConversationFeed.reset(); }
    } fontReset;
    // The third name is not installed: the button must then appear in another font, not disappear.
    const struct {
        std::optional<std::string> font;
        bool fontShown;
    } cases[] = {{std::nullopt, false}, {"OrvantaTestSans", true}, {"NoSuchFont", false}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.font.value_or("no custom font"));
        CoreSettings::shared().customFontNameNonConversationFeed = each.font;
        auto viewer = present(platform::ui::Image::filled({1000, 500}, platform::ui::Color::black()));
        const auto view = viewer->view();
        std::vector<std::shared_ptr<platform::ui::Button>> buttons;
        for (const auto& found : view->descendantsOfType<platform::ui::Button>()) {
            // The viewer's backButton is a bar item, not a view, so the button drawn for it is
            // found by the spoken label they share. Exactly one match rules out both a missing
            // button and a doubled one.
            if (found->accessibilityLabel() == viewer->backButton->accessibilityLabel) buttons.push_back(found);
        }
        ASSERT_EQ(buttons.size(), 1u);
        const auto button = buttons.front();
        const auto bar = std::dynamic_pointer_cast<platform::ui::Toolbar>(button->superview());
        ASSERT_TRUE(bar);
        EXPECT_TRUE(bar->isDescendant(view.get()));
        EXPECT_FALSE(bar->isDescendant(viewer->scrollView.get())) << "the bar stays put while the photo zooms";
        // The button's frame is relative to its bar, so it is converted before being compared with
        // the viewer's bounds.
        const Rect inViewer = button->convertRectTo(button->bounds(), view.get());
        EXPECT_FALSE(inViewer.isEmpty());
        EXPECT_TRUE(view->bounds().contains(inViewer));
        EXPECT_TRUE(bar->bounds().contains(button->frame()));
        // A hidden or almost transparent ancestor hides the button as well, so the whole chain up
        // to the top is checked.
        for (const platform::ui::View* v = button.get(); v; v = v->superview().get()) {
            EXPECT_FALSE(v->isHidden() || v->alpha() < 0.01) << v->typeName();
        }
        EXPECT_TRUE(button->isEnabled());
        EXPECT_EQ(button->currentTitle(), viewer->backButton->title);
        EXPECT_EQ(button->titleLabel()->font().fontName() == "OrvantaTestSans", each.fontShown);

        const Rect inWindow = button->convertRectTo(button->bounds(), nullptr);
        // The hit must be the button itself, which shows that no other view lies over its centre.
        EXPECT_EQ(window->hitTest(inWindow.center()), button);
        int runs = 0;
        bool goneWhenRun = false;
        viewer->dismissBlock = [&] {
            ++runs;
            goneWhenRun = root->presentedViewController() == nullptr;
        };
        // Tapping through the window takes the full path of a touch, which calling press on the
        // bar item would skip.
        window->tap(inWindow.center());
        advance(1.0);
        EXPECT_EQ(runs, 1);
        EXPECT_TRUE(goneWhenRun);
        // The view is still held here, so it can be asked whether it has really left its window.
        EXPECT_FALSE(view->window());
    }
}

}  // namespace
}  // namespace orvanta
