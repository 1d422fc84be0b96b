/*
 * Exercises a scroll view with its zoom and refresh control, then a collection view with a flow
 * layout. Delegate objects write callbacks to plain lists, which the tests compare with the exact
 * order or selection expected. The collection test changes its data source by hand and then tells
 * the view, because the view compares its old item count with the new one and throws when the
 * reported changes don't explain the difference.
 */
#include "UiTestSupport.h"

#include "platform/ui/InternalInconsistencyException.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/RefreshControl.h"
#include "platform/ui/controls/ScrollView.h"
#include "platform/ui/lists/CollectionView.h"

#include <gmock/gmock.h>

using namespace platform::ui;

namespace {

class ScrollLog : public ScrollViewDelegate {
public:
    // Callbacks are appended in the order they arrive, so comparing the whole list checks order as
    // well as content. Offsets are cut to whole numbers to keep the strings short.
    std::vector<std::string> events;
    std::shared_ptr<View> zoomed;
    void scrollViewDidScroll(ScrollView& v) override { events.push_back("scroll " + std::to_string(int(v.contentOffset().y))); }
    void scrollViewWillBeginDragging(ScrollView&) override { events.push_back("drag"); }
    void scrollViewDidEndDragging(ScrollView&, bool d) override { events.push_back(d ? "release+" : "release"); }
    void scrollViewDidEndDecelerating(ScrollView&) override { events.push_back("stopped"); }
    void scrollViewDidEndScrollingAnimation(ScrollView&) override { events.push_back("animated"); }
    // While this is null the scroll view has nothing to zoom; the zoom part of the test sets it to
    // the image view first.
    std::shared_ptr<View> viewForZooming(ScrollView&) override { return zoomed; }
    void scrollViewDidZoom(ScrollView& v) override { events.push_back("zoom " + std::to_string(v.zoomScale())); }
};

class ScrollAndCollectionTest : public orvanta::testing::UiTest {};

TEST_F(ScrollAndCollectionTest, ScrollViewsReportOffsetsDragsAndZoom) {
    auto scroll = std::make_shared<ScrollView>(Rect{0, 0, 375, 647});
    auto log = std::make_shared<ScrollLog>();
    scroll->delegate = log;
    scroll->setContentSize({375, 2000});
    scroll->setContentInset({0, 0, 50, 0});
    // The bottom inset adds to the scrollable range: 2000 + 50 - 647 = 1403.
    EXPECT_EQ(scroll->maximumContentOffset(), (Point{0, 2000 + 50 - 647}));
    scroll->simulateDrag({0, 300}, true);
    scroll->setContentOffset({0, 500}, true);
    // Time has to pass before the animated offset change and the deceleration report their ends,
    // which is why both come last in the expected list.
    advance(1);
    EXPECT_EQ(log->events, (std::vector<std::string>{"drag", "scroll 300", "release+", "scroll 500", "animated", "stopped"}));

    // The image viewer's zoom: a 375-wide image view fitted to a 375-point screen.
    log->events.clear();
    auto image = ImageView::make(Image(Size{1000, 500}));
    image->setFrame({0, 0, 375, 187.5});
    scroll->addSubview(image);
    log->zoomed = image;
    scroll->minimumZoomScale = 1.0;
    scroll->maximumZoomScale = 4.0;
    scroll->setZoomScale(2.0);
    // Zooming scales the frame of the zoomed view and the content size follows it: 375 x 187.5 at
    // scale 2 is 750 x 375, replacing the 2000-point height set earlier.
    EXPECT_EQ(image->frame(), (Rect{0, 0, 750, 375}));
    EXPECT_EQ(scroll->contentSize(), (Size{750, 375}));
    // A scale outside the limits is clamped, not refused, so 9 becomes the maximum of 4.
    scroll->setZoomScale(9.0);
    EXPECT_DOUBLE_EQ(scroll->zoomScale(), 4.0);

    auto refresh = RefreshControl::make();
    int pulls = 0;
    refresh->addAction([&](Control&) { ++pulls; }, ControlEventValueChanged);
    scroll->setRefreshControl(refresh);
    refresh->beginRefreshing();  // from code: no event
    // A control that is already refreshing doesn't accept a pull. The final count of 1 shows that
    // neither this call nor beginRefreshing fired the action.
    EXPECT_FALSE(refresh->simulatePull());
    refresh->endRefreshing();
    EXPECT_TRUE(refresh->simulatePull());
    EXPECT_EQ(pulls, 1);
    EXPECT_TRUE(refresh->isRefreshing());
}

class Boards : public CollectionViewDataSource, public CollectionViewDelegateFlowLayout {
public:
    std::vector<int> items{5};
    std::vector<IndexPath> selected;
    int numberOfSections(CollectionView&) override { return static_cast<int>(items.size()); }
    int numberOfItems(CollectionView&, int s) override { return items[static_cast<std::size_t>(s)]; }
    std::shared_ptr<CollectionViewCell> cellForItem(CollectionView& cv, const IndexPath& p) override {
        return cv.dequeueReusableCell("board", p);
    }
    std::optional<Size> sizeForItem(CollectionView&, CollectionViewFlowLayout&, const IndexPath& p) override {
        // One item is twice as high as the others, so the first line has a height of 80 and the
        // placing of lower items within it can be seen.
        return p.row == 1 ? Size{100, 80} : Size{100, 40};
    }
    void didSelectItem(CollectionView&, const IndexPath& p) override { selected.push_back(p); }
};

TEST_F(ScrollAndCollectionTest, FlowLayoutWrapsItemsAndBatchesAreChecked) {
    auto layout = CollectionViewFlowLayout::make();
    layout->sectionInset = {10, 10, 10, 10};
    layout->minimumInteritemSpacing = 10;
    layout->minimumLineSpacing = 5;
    auto cv = CollectionView::make({0, 0, 340, 200}, layout);
    cv->registerCell("board", [](const std::string&) { return std::make_shared<CollectionViewCell>(); });
    auto boards = std::make_shared<Boards>();
    cv->dataSource = boards;
    cv->setDelegate(boards);
    EXPECT_EQ(cv->dequeueReusableCell("unknown", {0, 0}), nullptr);
    cv->reloadData();
    // Width 320 inside the insets: three items of 100 per row with 10 between.
    EXPECT_EQ(cv->layoutAttributesForItem({0, 0})->frame, (Rect{10, 30, 100, 40}));  // centred on the 80-high row
    // Three items and two gaps take 3 * 100 + 2 * 10 = 320, exactly the free width, so the fourth
    // item wraps. The 40-high items of the first line start at 10 + (80 - 40) / 2 = 30. The second
    // line starts at 10 + 80 + 5 = 95 and ends at 135, and the bottom inset brings the content to
    // 145.
    EXPECT_EQ(cv->layoutAttributesForItem({0, 1})->frame, (Rect{120, 10, 100, 80}));
    EXPECT_EQ(cv->layoutAttributesForItem({0, 3})->frame, (Rect{10, 95, 100, 40}));
    EXPECT_EQ(cv->collectionViewLayout()->collectionViewContentSize(), (Size{340, 145}));
    EXPECT_EQ(cv->indexPathsForVisibleItems().size(), 5u);
    cv->simulateTapOnItem({0, 4});
    EXPECT_EQ(boards->selected, (std::vector<IndexPath>{{0, 4}}));

    boards->items[0] = 6;
    // The model says 6 while the view still counts 5, and an empty batch explains no difference.
    // The view keeps its 5 after the throw, so the insertion below adds up: 5 + 1 = 6.
    EXPECT_THROW(cv->performBatchUpdates([] {}), InternalInconsistencyException);
    cv->insertItems({{0, 5}});
    EXPECT_EQ(cv->numberOfItems(0), 6);
    try {
        // One deletion from 6 leaves 5, but the model now says 4, so the call must throw before
        // the failure line is reached.
        boards->items[0] = 4;
        cv->deleteItems({{0, 0}});
        ADD_FAILURE();
    } catch (const InternalInconsistencyException& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("invalid number of items in section 0"));
    }
}

}  // namespace
