/*
 * Checks the large link-preview item cell: the height it predicts for an item, the image and
 * spinner areas it shows for an image state, the reports it sends to its delegate and what a tap
 * does. A test builds items with the fixture, hands them to one cell through
 * setCellWithCustomItem, then runs the callbacks the cell left on the item or fires its tap
 * recogniser, and reads back constraints, reports and log lines. The preview style lives in the
 * shared ScreenSettings, so it has to be set before a height is asked for.
 */
#include "cells/linkpreview/CustomImageItemCollectionViewCell.h"
#include "cells/linkpreview/LinkPreviewCellHelper.h"
#include "LinkPreviewCellsFixture.h"
#include "platform/ui/views/GestureRecognizer.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

using Cell = CustomImageItemCollectionViewCell;
using platform::ui::GestureRecognizer;

class ItemListener : public CustomImageItemCollectionViewCellDelegate {
public:
    // Keeps the sender's address next to the flag, so a test can tell both who reported and
    // whether a reload was wanted.
    void itemContentWasUpdated(CustomImageItemCollectionViewCell& cell, bool shouldReload) override {
        reports.push_back({&cell, shouldReload});
    }
    std::vector<std::pair<CustomImageItemCollectionViewCell*, bool>> reports;
};

class LargeItemTest : public LinkPreviewCellsTest {
protected:
    void SetUp() override {
        LinkPreviewCellsTest::SetUp();
        ScreenSettings::shared().urlPreviewStyle = QVUrlPreviewStyle::large;
        cell = Cell::make();
        listener = std::make_shared<ItemListener>();
        cell->delegate = listener;
    }
    // Both heights come from the constraint constants and not from frames, so they can be checked
    // right after the cell is filled, with no layout pass.
    double imageHeight() const { return cell->imageViewHeightConstraint->constant(); }
    double spinnerHeight() const { return cell->loadingViewHeightConstraint->constant(); }
    // front() needs a recogniser to be there, so a test fills the cell before it taps.
    void tap() { cell->gestureRecognizers().front()->fire(GestureRecognizer::State::ended, {5, 5}); }

    std::shared_ptr<Cell> cell;
    std::shared_ptr<ItemListener> listener;
};

TEST_F(LargeItemTest, HeightTableForTextsCapsAndPicture) {
    // The texts are measured at 260, which is 40 less than the cell's width. The expected sums
    // match only while the cell measures its labels at that same width.
    const double width = 300, text = width - 40;
    const std::string longText(600, 'w');
    const auto title = [&](const std::string& t) { return LinkPreviewCellHelper::titleLabelHeight(text, t); };
    const auto details = [&](const std::string& t) { return LinkPreviewCellHelper::descriptionLabelHeight(text, t); };
    const auto site = [&](const std::string& t) { return LinkPreviewCellHelper::siteNameLabelHeight(text, t); };
    // The capped case below expects 40 and 70, which proves a cap only if the uncapped texts are
    // taller than that. The third check makes sure that the title rows do not pass with a title
    // height of zero.
    ASSERT_GT(title(longText), 40);
    ASSERT_GT(details(longText), 70);
    ASSERT_GT(title("Title"), 0);
    struct Case {
        const char* name;
        QVUrlPreviewStyle style;
        ItemFields fields;
        double expected;
    };
    const auto small = QVUrlPreviewStyle::small;
    const auto large = QVUrlPreviewStyle::large;
    // A title brings 5 + 2, and the last gap is 12 with a description and 10 without one. So title
    // and site give 5 + 2 + 10 = 17 plus their text heights, and title with description gives 19.
    // A cached picture adds 152 in the large style alone; the value 7 is treated like small. An
    // empty title still counts as present and costs the full 17, unlike an absent one. The
    // spinner's 22 needs the exact upper-case state.
    const Case cases[] = {
        {"title, site, picture", large, {"Title", std::nullopt, "site", std::nullopt, std::nullopt, true},
         title("Title") + site("site") + 5 + 2 + 10 + 152},
        {"same in the slim style", small, {"Title", std::nullopt, "site", std::nullopt, std::nullopt, true},
         title("Title") + site("site") + 17},
        {"other style value", static_cast<QVUrlPreviewStyle>(7), {"Title", std::nullopt, "site", std::nullopt, std::nullopt, true},
         title("Title") + site("site") + 17},
        {"empty title present", large, {"", std::nullopt, std::nullopt}, 5 + 2 + 10},
        {"description without title", large, {std::nullopt, "About", std::nullopt}, details("About") + 12},
        {"title and description", large, {"Title", "About", std::nullopt}, title("Title") + details("About") + 5 + 2 + 12},
        {"capped texts", small, {longText, longText, longText}, 40 + 70 + site(longText) + 5 + 2 + 12},
        {"downloading", large, {"Title", std::nullopt, std::nullopt, "https://img", "DOWNLOADING"}, title("Title") + 17 + 22},
        {"lower-case downloading", large, {"Title", std::nullopt, std::nullopt, "https://img", "downloading"}, title("Title") + 17},
        {"failed", large, {"Title", std::nullopt, std::nullopt, "https://img", "FAILED"}, title("Title") + 17},
    };
    // The capped case adds the site name's height as measured, so this shows that the helper
    // itself keeps that text within 40.
    EXPECT_LE(site(longText), 40);
    EXPECT_LT(site(longText), details(longText));  // two lines at most
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The style is not an argument of getHeightForWidth, so it has to be in the shared
        // settings before the call.
        ScreenSettings::shared().urlPreviewStyle = c.style;
        EXPECT_DOUBLE_EQ(Cell::getHeightForWidth(width, *item(c.fields)), c.expected);
    }
}

TEST_F(LargeItemTest, ImageAreaStatesAndReports) {
    // A picture already stored with the item is shown at once: 152 for the image, nothing for the
    // spinner and, as the count further down shows, no report.
    auto cached = item({"Title", "About", "site", "https://img", std::nullopt, true});
    cell->setCellWithCustomItem(cached);
    EXPECT_EQ(cell->captionTitleLabel.lock()->text(), "Title");
    EXPECT_EQ(cell->siteNameLabel.lock()->text(), "site");
    EXPECT_DOUBLE_EQ(imageHeight(), 152);
    EXPECT_DOUBLE_EQ(spinnerHeight(), 0);
    EXPECT_TRUE(cell->imageView.lock()->image());

    // This item has no description, so the label has to be cleared; otherwise the reused cell
    // would still show "About" from the item before.
    auto loading = item({"Other", std::nullopt, std::nullopt, "https://img", "DOWNLOADING"});
    cell->setCellWithCustomItem(loading);
    EXPECT_EQ(cell->captionDescriptionLabel.lock()->text(), std::nullopt);
    EXPECT_DOUBLE_EQ(imageHeight(), 0);
    EXPECT_DOUBLE_EQ(spinnerHeight(), 22);
    const auto spinner = cell->loadingImageView.lock();
    EXPECT_TRUE(spinner->layer()->animation("rotationAnimation"));
    // Filling the cell with a downloading item leaves callbacks on that item. The assertion stops
    // the test before an empty one could be called.
    ASSERT_TRUE(loading->imageDownloadCompleted);
    // The arriving picture swaps the two areas, image from 0 to 152 and spinner from 22 to 0, and
    // sends the first report.
    loading->imageDownloadCompleted(picture());
    EXPECT_DOUBLE_EQ(imageHeight(), 152);
    EXPECT_DOUBLE_EQ(spinnerHeight(), 0);
    EXPECT_TRUE(spinner->layer()->animation("rotationAnimation"));  // left turning, empty and collapsed
    EXPECT_FALSE(spinner->image());

    auto failing = item({"Third", std::nullopt, std::nullopt, "https://img", "DOWNLOADING"});
    cell->setCellWithCustomItem(failing);
    // The item is already marked as failed when the callback runs, so its state and the error
    // agree at the moment the cell is told.
    failing->setImageState(std::string("FAILED"));
    failing->imageDownloadFailed(platform::foundation::Error("LinkPreviewManager", 5602));
    EXPECT_DOUBLE_EQ(imageHeight(), 0);
    EXPECT_DOUBLE_EQ(spinnerHeight(), 0);
    // One report comes from the finished download and one from the failed one. The three fills
    // above therefore sent none themselves.
    ASSERT_EQ(listener->reports.size(), 2u);
    for (const auto& [reporter, reload] : listener->reports) {
        EXPECT_EQ(reporter, cell.get());
        EXPECT_TRUE(reload);
    }

    // A failed item asks for nothing.
    auto failed = item({"Gone", std::nullopt, std::nullopt, "https://img", "FAILED"});
    cell->setCellWithCustomItem(failed);
    EXPECT_FALSE(failed->imageDownloadCompleted);
}

// With neither an address nor a state there is nothing to wait for, so the fill itself marks the
// item FAILED and reports once. That report asks for a row reload, which fills the cell with the
// same item again; if those fills reported too, the row would reload without end. The stored
// FAILED state is what breaks the circle.
TEST_F(LargeItemTest, ItemWithoutImageAddressFailsOnceAndIsNotReloadedAgain) {
    auto bare = item({"Title", "About", std::nullopt});
    cell->setCellWithCustomItem(bare);
    EXPECT_EQ(bare->imageState(), "FAILED");
    EXPECT_EQ(listener->reports.size(), 1u);
    for (int i = 0; i < 3; ++i) cell->setCellWithCustomItem(bare);  // what the row reload does
    EXPECT_EQ(listener->reports.size(), 1u);
    EXPECT_DOUBLE_EQ(imageHeight(), 0);
}

TEST_F(LargeItemTest, LateImageOfAnEarlierItemStaysOutOfAReusedCell) {
    auto first = item({"First", std::nullopt, std::nullopt, "https://img/1", "DOWNLOADING"});
    auto second = item({"Second", std::nullopt, std::nullopt, "https://img/2", "DOWNLOADING"});
    cell->setCellWithCustomItem(first);
    cell->setCellWithCustomItem(second);
    // The first item still holds the callback from its own fill. The cell has to notice that it
    // now shows another item, or the wrong picture would appear and the row would be reloaded for
    // it.
    first->imageDownloadCompleted(picture());
    EXPECT_DOUBLE_EQ(imageHeight(), 0);
    EXPECT_FALSE(cell->imageView.lock()->image());
    EXPECT_TRUE(listener->reports.empty());
    // The same step with the current item does take effect, so the silence above came from the
    // item being stale and not from dead callbacks.
    second->imageDownloadCompleted(picture());
    EXPECT_DOUBLE_EQ(imageHeight(), 152);
    EXPECT_EQ(listener->reports.size(), 1u);
}

TEST_F(LargeItemTest, TapOpensWebAddressesAndAsksTheHostForOthers) {
    auto& application = platform::ui::Application::shared();
    struct Case {
        std::optional<std::string> url;
        std::string log;  // empty: opened; an address in it shows its scheme and host only
    };
    // Web addresses open without a question. An absent address and ones that do not parse are not
    // opened, and they log one fixed line with <url> in place of the text.
    const Case cases[] = {
        {"https://example.org/page", ""},
        {"http://example.org", ""},
        {std::nullopt, "Failed to open url - invalid url string: <url>"},
        {"https://example.org/a page", "Failed to open url - invalid url string: <url>"},
        {"no scheme", "Failed to open url - invalid url string: <url>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.value_or("nil"));
        // Log and opened addresses are emptied on each round, since the checks compare whole lists
        // and would otherwise see the rounds before.
        logs->clear();
        application.reset();
        ItemFields fields{"Title", std::nullopt, std::nullopt};
        fields.url = c.url;
        auto shown = item(fields);
        cell->setCellWithCustomItem(shown);
        tap();
        if (c.log.empty()) {
            EXPECT_EQ(application.openedURLs(), std::vector<std::string>{*c.url});
        } else {
            EXPECT_TRUE(application.openedURLs().empty());
            EXPECT_EQ(logs->lines(LogLevel::INFO, "Failed to open url"), std::vector<std::string>{c.log});
        }
    }

    application.reset();
    ItemFields phone{"Call", std::nullopt, std::nullopt};
    phone.url = "tel:+15550100";
    auto call = item(phone);
    cell->setCellWithCustomItem(call);
    tap();
    EXPECT_TRUE(application.openedURLs().empty());  // no host confirmation: never opened
    std::vector<std::string> asked;
    // The confirmation captures this by reference, so changing it later changes the answer without
    // installing a new handler.
    bool agree = false;
    CellLinkOpener::setConfirmation([&](const std::string& url, CellLinkOpener::Decision decision) {
        asked.push_back(url);
        // The decision is given inside the call, so the result can be checked as soon as tap()
        // returns.
        decision(agree);
    });
    tap();
    EXPECT_TRUE(application.openedURLs().empty());
    agree = true;
    tap();
    // The host was asked on both taps, but one address was opened: the refusal opened nothing and
    // was not remembered for the second tap.
    EXPECT_EQ(asked, (std::vector<std::string>{"tel:+15550100", "tel:+15550100"}));
    EXPECT_EQ(application.openedURLs(), std::vector<std::string>{"tel:+15550100"});

    application.reset();
    application.setUrlHandler([](const std::string&) { return false; });
    cell->setCellWithCustomItem(item({"Title", std::nullopt, std::nullopt}));
    logs->clear();
    tap();
    EXPECT_EQ(logs->lines(LogLevel::INFO, "Failed to open url"),
              std::vector<std::string>{"Failed to open url - invalid url address: https://example.org"});
    EXPECT_EQ(cell->gestureRecognizers().size(), 1u);  // configured again and again, one recogniser
}

TEST_F(LargeItemTest, TapWithoutItemAndFontsFollowTextSize) {
    cell->setCellWithCustomItem(item({"Title", std::nullopt, std::nullopt}));
    cell->customItem.reset();  // the store let the item go
    tap();
    // A vanished item is logged as nil, which keeps it apart from an item whose address is missing
    // or malformed.
    EXPECT_EQ(logs->lines(LogLevel::INFO, "Failed to open url"),
              std::vector<std::string>{"Failed to open url - invalid url: nil"});
    const auto before = cell->captionTitleLabel.lock()->font().pointSize();
    // The cell is not filled again after the change, so the larger font shows that labels already
    // on screen follow the setting. The site name is compared with the class's font as computed
    // after the change.
    platform::ui::Application::shared().setPreferredContentSizeCategory(
        platform::ui::ContentSizeCategory::accessibilityExtraExtraExtraLarge);
    EXPECT_GT(cell->captionTitleLabel.lock()->font().pointSize(), before);
    EXPECT_EQ(cell->siteNameLabel.lock()->font(), Cell::siteNameLabelFont());
}

}  // namespace
}  // namespace orvanta::testing
