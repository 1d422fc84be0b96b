#include "cells/linkpreview/CustomBoardCollectionViewCell.h"
#include "cells/linkpreview/CustomSmallImageItemCollectionViewCell.h"
#include "LinkPreviewCellsFixture.h"

#include <gtest/gtest.h>

namespace orvanta::testing {
namespace {

using platform::ui::IndexPath;

class BoardListener : public CustomBoardCollectionViewCellDelegate {
public:
    void boardContentWasUpdated(CustomBoardCollectionViewCell& cell, bool shouldReload) override {
        reports.push_back({&cell, shouldReload});
    }
    std::vector<std::pair<CustomBoardCollectionViewCell*, bool>> reports;
};

class ItemListener : public CustomImageItemCollectionViewCellDelegate {
public:
    void itemContentWasUpdated(CustomImageItemCollectionViewCell&, bool shouldReload) override {
        reports.push_back(shouldReload);
    }
    std::vector<bool> reports;
};

class BoardTest : public LinkPreviewCellsTest {
protected:
    void SetUp() override {
        LinkPreviewCellsTest::SetUp();
        boardCell = CustomBoardCollectionViewCell::make();
        listener = std::make_shared<BoardListener>();
        boardCell->delegate = listener;
    }
    std::shared_ptr<platform::ui::CollectionView> items() const { return boardCell->customItemsCollectionView.lock(); }
    std::shared_ptr<CustomImageItemCollectionViewCell> itemAt(int row) {
        return std::dynamic_pointer_cast<CustomImageItemCollectionViewCell>(
            boardCell->cellForItem(*items(), IndexPath::of(row, 0)));
    }
    std::shared_ptr<CustomBoardCollectionViewCell> boardCell;
    std::shared_ptr<BoardListener> listener;
};

TEST_F(BoardTest, OutlineRoundsTheSendersBottomCornerAndKeepsOneBorder) {
    auto& config = ScreenSettings::shared();
    config.linkPreviewBorderWidth = 0;
    struct Case {
        std::optional<std::string> ownerType;
        bool bottomLeftRounded, bottomRightRounded;
    };
    const Case cases[] = {
        {"userStructuredContent", true, false},
        {"remoteUserStructuredContent", false, true},
        {"userMsg", false, false},
        {std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ownerType.value_or("no owner"));
        auto owner = c.ownerType ? message(*c.ownerType, std::nullopt) : nullptr;
        auto shown = board({item({"T", std::nullopt, std::nullopt})}, owner);
        boardCell->setCellWithCustomBoard(shown, 80);
        boardCell->setCellWithCustomBoard(shown, 80);
        const auto layer = items()->layer();
        const auto& sublayers = layer->sublayers();
        ASSERT_EQ(boardCell->shapeLayers.size(), 1u);
        EXPECT_EQ(std::count(sublayers.begin(), sublayers.end(), boardCell->shapeLayers.front()), 1);
        const auto border = boardCell->shapeLayers.front();
        EXPECT_DOUBLE_EQ(border->lineWidth(), 0.0);
        EXPECT_EQ(border->strokeColor(), config.linkPreviewBorderColor);
        auto mask = std::dynamic_pointer_cast<platform::ui::ShapeLayer>(layer->mask());
        ASSERT_TRUE(mask);
        const auto size = boardCell->frame().size;
        EXPECT_NE(mask->path()->contains({0.5, size.height - 0.5}), c.bottomLeftRounded);
        EXPECT_NE(mask->path()->contains({size.width - 0.5, size.height - 0.5}), c.bottomRightRounded);
        EXPECT_TRUE(mask->path()->contains({0.5, 0.5}));
        EXPECT_TRUE(mask->path()->contains({size.width - 0.5, 0.5}));
    }
}

TEST_F(BoardTest, ItemCellsByStyleSizesAndReports) {
    auto shown = board({item({"One", std::nullopt, std::nullopt}), item({"Two", std::nullopt, std::nullopt})});
    EXPECT_EQ(boardCell->numberOfItems(*items(), 0), 0);  // no board yet
    boardCell->setCellWithCustomBoard(shown, 77);
    EXPECT_EQ(boardCell->numberOfSections(*items()), 1);
    EXPECT_EQ(boardCell->numberOfItems(*items(), 0), 2);
    platform::ui::CollectionViewFlowLayout layout;
    EXPECT_EQ(boardCell->sizeForItem(*items(), layout, IndexPath::of(1, 0)),
              (platform::ui::Size{boardCell->contentView()->frame().size.width, 77}));

    struct Case {
        QVUrlPreviewStyle style;
        bool slim;
    };
    for (const auto& c : {Case{QVUrlPreviewStyle::large, false}, Case{QVUrlPreviewStyle::small, true},
                          Case{static_cast<QVUrlPreviewStyle>(3), true}}) {
        ScreenSettings::shared().urlPreviewStyle = c.style;
        auto cell = itemAt(1);
        ASSERT_TRUE(cell);
        EXPECT_EQ(std::dynamic_pointer_cast<CustomSmallImageItemCollectionViewCell>(cell) != nullptr, c.slim);
        EXPECT_EQ(cell->captionTitleLabel.lock()->text(), "Two");
        EXPECT_EQ(cell->delegate.lock().get(), static_cast<CustomImageItemCollectionViewCellDelegate*>(boardCell.get()));
    }

    auto cell = itemAt(0);
    listener->reports.clear();  // the items, having no image address, reported their failed pictures
    cell->delegate.lock()->itemContentWasUpdated(*cell, true);
    cell->delegate.lock()->itemContentWasUpdated(*cell, false);
    ASSERT_EQ(listener->reports.size(), 2u);
    EXPECT_EQ(listener->reports[0], std::make_pair(boardCell.get(), true));
    EXPECT_EQ(listener->reports[1], std::make_pair(boardCell.get(), false));
    listener.reset();
    cell->delegate.lock()->itemContentWasUpdated(*cell, true);  // nobody listens: nothing happens
}

TEST_F(BoardTest, SlimPictureColumnAndHeight) {
    auto slim = CustomSmallImageItemCollectionViewCell::make();
    auto itemListener = std::make_shared<ItemListener>();
    slim->delegate = itemListener;
    EXPECT_DOUBLE_EQ(slim->imageViewHeightConstraint->constant(), 60);

    auto loading = item({"Title", std::nullopt, std::nullopt, "https://img", "DOWNLOADING"});
    slim->setCellWithCustomItem(loading);
    EXPECT_DOUBLE_EQ(slim->captionTitleLabelTrailingConstraint->constant(), 20);
    EXPECT_DOUBLE_EQ(slim->imageViewTrailingConstraint->constant(), -60);
    EXPECT_TRUE(itemListener->reports.empty());
    loading->imageDownloadCompleted(picture());
    EXPECT_DOUBLE_EQ(slim->captionTitleLabelTrailingConstraint->constant(), 6);
    EXPECT_DOUBLE_EQ(slim->imageViewTrailingConstraint->constant(), 10);
    EXPECT_EQ(itemListener->reports, std::vector<bool>{false});
    EXPECT_DOUBLE_EQ(slim->imageViewHeightConstraint->constant(), 60);  // never the large picture's height

    auto failing = item({"Title", std::nullopt, std::nullopt, "https://img"});
    slim->setCellWithCustomItem(failing);
    failing->imageDownloadFailed(platform::foundation::Error("LinkPreviewManager", 5602));
    EXPECT_DOUBLE_EQ(slim->captionTitleLabelTrailingConstraint->constant(), 20);
    EXPECT_FALSE(slim->imageView.lock()->image());
    EXPECT_EQ(itemListener->reports.size(), 1u);

    ScreenSettings::shared().urlPreviewStyle = QVUrlPreviewStyle::small;
    auto tiny = item({"T", std::nullopt, std::nullopt});
    auto wordy = item({std::string(300, 'w'), std::string(300, 'w'), "site"});
    using Slim = CustomSmallImageItemCollectionViewCell;
    EXPECT_DOUBLE_EQ(Slim::getHeightForWidth(300, *tiny, true), 70);
    EXPECT_DOUBLE_EQ(Slim::getHeightForWidth(300, *tiny, false), CustomImageItemCollectionViewCell::getHeightForWidth(300, *tiny));
    EXPECT_DOUBLE_EQ(Slim::getHeightForWidth(300, *wordy, true), CustomImageItemCollectionViewCell::getHeightForWidth(230, *wordy));
    EXPECT_GT(Slim::getHeightForWidth(300, *wordy, true), 70);
}

}  // namespace
}  // namespace orvanta::testing
