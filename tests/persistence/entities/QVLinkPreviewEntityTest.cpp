/*
 * Checks link preview items and the boards that hold them: when a parsed page yields an item, how
 * its image is read from disk, kept in memory or waited for, and which image state is recorded. An
 * item holds a file name relative to the preview folder, so the cases write the file and set the
 * name separately. savedImage() reads that file, setImage() records the outcome of a download, and
 * getImage() either answers at once or leaves its callbacks in the item for the download to call.
 * State changes show in memory at once but are saved on the idle loop, so stored counts need
 * runUntilIdle() first.
 */
#include "persistence/entities/QVCustomBoardEntity.h"
#include "persistence/entities/QVLinkPreviewEntity.h"
#include "persistence/entities/QVMessageEntity.h"
#include "persistence/entities/StoredModelFixture.h"
#include "persistence/services/HTMLParsedResponse.h"
#include "persistence/services/LinkPreviewImagesDirectory.h"
#include "platform/foundation/UUID.h"
#include "platform/media/ImageCodec.h"
#include "platform/store/Key.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

namespace orvanta::testing {
namespace {

using platform::ui::Image;
using ItemType = QVLinkPreviewEntity::CustomItemType;

class LinkPreviewEntityTest : public StoredModelTest {
protected:
    // Title and description are both set so that the page is rich enough with or without an image
    // address. A title alone would give a null item.
    std::shared_ptr<QVLinkPreviewEntity> makeItem(std::optional<std::string> imageURL = std::nullopt) {
        HTMLParsedResponse page;
        page.title = "Title";
        page.description = "Description";
        page.imageURL = std::move(imageURL);
        auto item = QVLinkPreviewEntity::createNewCustomItem(ItemType::linkPreview, page);
        // This is EXPECT and not ASSERT because a failing ASSERT does a plain return, which does
        // not compile in a function that returns a value.
        EXPECT_NE(item, nullptr);
        return item;
    }

    // Writes bytes as an image file of the preview folder.
    void writeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const auto folder = LinkPreviewImagesDirectory::previewImagesDirectoryPath();
        std::filesystem::create_directories(folder);
        // Binary mode stops newline translation, which would alter PNG bytes on platforms that do
        // it.
        std::ofstream out(folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // A failing ASSERT leaves this helper but not the calling test, which then goes on without the
    // file. The width of 3 differs from the height of 2, so a test can tell the two apart.
    void writePng(const std::string& name) {
        auto encoded = platform::media::ImageCodec::encode(
            Image::filled({3, 2}, platform::ui::Color(1, 0, 0, 1)), platform::media::ImageFormat::png);
        ASSERT_TRUE(encoded.ok());
        writeFile(name, encoded.data);
    }

    // Pending changes are left out so that a state set in memory but not yet saved is not counted.
    // A failed count also reads as 0.
    std::size_t storedItemsInState(const std::string& state) {
        platform::store::FetchRequest request("QVLinkPreviewEntity");
        request.predicate = platform::store::key("imageState") == state;
        request.includesPendingChanges = false;
        return context->count(request).valueOr(0);
    }
};

TEST_F(LinkPreviewEntityTest, ItemsAreMadeOnlyFromRichEnoughPages) {
    struct Case {
        ItemType type;
        HTMLParsedResponse page;
        bool made;
    };
    // For a link preview, a title alone or an address with a site name is too little, while a
    // description with a title or with an image address is enough. Presence counts, not length:
    // the fourth row passes with two empty strings. Buttons and maps skip this check, so an empty
    // page makes a button and a title alone makes a map.
    const Case cases[] = {
        {ItemType::linkPreview, {.title = "T"}, false},
        {ItemType::linkPreview, {.url = "u", .siteName = "s"}, false},
        {ItemType::linkPreview, {.title = "T", .description = "D"}, true},
        {ItemType::linkPreview, {.description = "", .imageURL = ""}, true},
        {ItemType::button, {}, true},
        {ItemType::map, {.title = "T"}, true},
    };
    for (const auto& c : cases) {
        // Counting around the call shows that a refused page leaves no half-made item behind in
        // the context.
        const auto before = liveCount("QVLinkPreviewEntity");
        auto item = QVLinkPreviewEntity::createNewCustomItem(c.type, c.page);
        EXPECT_EQ(item != nullptr, c.made);
        EXPECT_EQ(liveCount("QVLinkPreviewEntity"), before + (c.made ? 1 : 0));
    }
}

TEST_F(LinkPreviewEntityTest, ItemCopiesOnlyThePresentFields) {
    auto button = QVLinkPreviewEntity::createNewCustomItem(ItemType::button, {});
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->type(), "button");
    ASSERT_TRUE(button->uid().has_value());
    EXPECT_TRUE(platform::foundation::UUID::parse(*button->uid()).has_value());
    for (auto value : {button->url(), button->captionTitle(), button->captionDescription(), button->imageURL(),
                       button->captionSiteName(), button->imageState(), button->relativeImagePath()}) {
        EXPECT_FALSE(value.has_value());
    }

    // The empty description and the absent image address must stay different: the first is copied
    // as an empty string, the second stays nullopt.
    HTMLParsedResponse page{.url = "https://example.test/p", .title = "T", .description = "",
                            .imageURL = std::nullopt, .siteName = "Site"};
    auto item = QVLinkPreviewEntity::createNewCustomItem(ItemType::linkPreview, page);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->type(), "linkPreview");
    EXPECT_EQ(item->url(), "https://example.test/p");
    EXPECT_EQ(item->captionTitle(), "T");
    EXPECT_EQ(item->captionDescription(), "");
    EXPECT_FALSE(item->imageURL().has_value());
    EXPECT_EQ(item->captionSiteName(), "Site");
    // A missing state prints as nil, while the title and the page address stay out of the text.
    EXPECT_EQ(item->description(), "<QVLinkPreviewEntity uid: " + *item->uid() + ", type: linkPreview, imageState: nil>");
}

TEST_F(LinkPreviewEntityTest, BoardsAndItemsGetDistinctUidsAndKeepTheirOrder) {
    auto board = QVCustomBoardEntity::createNewCustomBoard();
    ASSERT_NE(board, nullptr);
    // The board's uid goes into the same set as those of the three items, so 1 + 3 = 4 distinct
    // values also rules out a board sharing a uid with an item.
    std::set<std::string> uids{*board->uid()};
    std::vector<std::shared_ptr<QVLinkPreviewEntity>> items;
    for (int i = 0; i < 3; ++i) {
        items.push_back(makeItem());
        items.back()->setOwnerCustomBoard(board);
        uids.insert(*items.back()->uid());
    }
    EXPECT_EQ(uids.size(), 4u);
    // 36 is the length of a UUID in text form: 32 hex digits and 4 hyphens.
    for (const auto& uid : uids) EXPECT_EQ(uid.size(), 36u);

    auto message = DataManager::instance().createObject<QVMessageEntity>(true);
    board->setOwnerMessage(message);
    save();
    // The order is compared after a save and a refresh, so it has to survive the store and not
    // just the calls that built it.
    context->refreshAllObjects();
    EXPECT_EQ(board->linkPreviewItems(), items);
    EXPECT_EQ(items[1]->ownerCustomBoard(), board);
    EXPECT_EQ(board->ownerMessage(), message);
    EXPECT_EQ(storedCount("QVCustomBoardEntity"), 1u);
}

TEST_F(LinkPreviewEntityTest, SavedImageLoadsTheFileOnceAndRecordsItAsDownloaded) {
    auto item = makeItem("https://example.test/i.png");
    save();
    writePng("image-1");
    item->setRelativeImagePath("image-1");

    auto image = item->savedImage();
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->pixelWidth(), 3);
    EXPECT_EQ(item->imageState(), "DOWNLOADED");
    // The item already reads DOWNLOADED, yet the store counts 0 because savedImage() leaves saving
    // to the idle loop. After that loop has run, the count is 1.
    EXPECT_EQ(storedItemsInState("DOWNLOADED"), 0u);
    runUntilIdle();
    EXPECT_EQ(storedItemsInState("DOWNLOADED"), 1u);

    // From memory now: the file is not read again.
    std::filesystem::remove(LinkPreviewImagesDirectory::previewImagesDirectoryPath() / "image-1");
    EXPECT_EQ(item->getImageFromCache(), image);
}

TEST_F(LinkPreviewEntityTest, SavedImageWithoutAFileGivesNothingAndChangesNothing) {
    auto item = makeItem("https://example.test/i.png");
    save();
    // First there is no name, then a name without a file. Neither may mark the item FAILED or
    // leave a change to save, unlike a file that is present but does not decode.
    EXPECT_FALSE(item->savedImage().has_value());
    item->setRelativeImagePath("missing");
    save();
    EXPECT_FALSE(item->savedImage().has_value());
    EXPECT_FALSE(item->imageState().has_value());
    EXPECT_FALSE(context->hasChanges());
}

TEST_F(LinkPreviewEntityTest, AFileThatDoesNotDecodeMarksTheItemFailed) {
    auto item = makeItem("https://example.test/i.png");
    // Starting from DOWNLOADING shows that a failed decode replaces a state that is already set.
    item->setImageState("DOWNLOADING");
    item->setRelativeImagePath("broken");
    save();
    writeFile("broken", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});

    EXPECT_FALSE(item->savedImage().has_value());
    EXPECT_EQ(item->imageState(), "FAILED");
    runUntilIdle();
    EXPECT_EQ(storedItemsInState("FAILED"), 1u);

    // Every read tries the file again: once it is an image, the item has it.
    writePng("broken");
    EXPECT_TRUE(item->savedImage().has_value());
    EXPECT_EQ(item->imageState(), "DOWNLOADED");
}

TEST_F(LinkPreviewEntityTest, FileNamesThatLeaveTheFolderAreNotRead) {
    // An image in the Library folder, one level above the preview folder.
    auto encoded = platform::media::ImageCodec::encode(Image::filled({1, 1}, platform::ui::Color(0, 0, 0, 1)),
                                                       platform::media::ImageFormat::png);
    const auto outside = LinkPreviewImagesDirectory::previewImagesDirectoryPath().parent_path() / "outside.png";
    std::filesystem::create_directories(outside.parent_path());
    std::ofstream(outside, std::ios::binary)
        .write(reinterpret_cast<const char*>(encoded.data.data()), static_cast<std::streamsize>(encoded.data.size()));

    auto item = makeItem("https://example.test/i.png");
    // The first and last names both lead to outside.png: "a/../../outside.png" enters a, steps
    // back, then goes up one more level. The other three name folders, not files. As the outside
    // file is an encoded image, an empty result comes from refusing the name, and the state stays
    // absent as it does for a missing file.
    for (const char* name : {"../outside.png", "..", ".", "", "a/../../outside.png"}) {
        item->setRelativeImagePath(std::string(name));
        EXPECT_FALSE(item->savedImage().has_value()) << name;
    }
    EXPECT_FALSE(item->imageState().has_value());
}

TEST_F(LinkPreviewEntityTest, SetImageRecordsDownloadedOrFailed) {
    auto item = makeItem("https://example.test/i.png");
    // Saving first means that the changes seen afterwards come from setImage(), which must get
    // them saved by itself once the loop is idle.
    save();
    item->setImage(Image::filled({2, 2}, platform::ui::Color(0, 1, 0, 1)), "name");
    EXPECT_EQ(item->imageState(), "DOWNLOADED");
    EXPECT_EQ(item->relativeImagePath(), "name");
    runUntilIdle();
    EXPECT_FALSE(context->hasChanges());

    auto other = makeItem("https://example.test/j.png");
    // A missing image stands for a failed download: the state becomes FAILED and nothing is
    // cached, although a name was given.
    other->setImage(std::nullopt, "other");
    EXPECT_EQ(other->imageState(), "FAILED");
    EXPECT_FALSE(other->getImageFromCache().has_value());
}

TEST_F(LinkPreviewEntityTest, GetImageAnswersAtOnceWhenTheImageIsKnown) {
    auto item = makeItem("https://example.test/i.png");
    const Image known = Image::filled({2, 2}, platform::ui::Color(0, 0, 1, 1));
    item->setImage(known, "known");
    std::optional<Image> got;
    bool failed = false;
    // With the image in memory, the callback runs inside getImage(). Nothing may be left in
    // imageDownloadCompleted, or a later download could call the same caller again.
    item->getImage([&](const std::optional<Image>& image) { got = image; }, [&](const auto&) { failed = true; });
    EXPECT_EQ(got, known);
    EXPECT_FALSE(failed);
    EXPECT_FALSE(item->imageDownloadCompleted);
}

TEST_F(LinkPreviewEntityTest, GetImageWaitsForTheDownloadAndOnlyTheLastCallersHear) {
    auto item = makeItem("https://example.test/i.png");
    std::vector<std::string> calls;
    // There is neither a cached image nor a file, so both calls wait. The item has one slot for
    // each outcome, and the second call overwrites what the first one left there.
    item->getImage([&](const auto&) { calls.push_back("first-done"); },
                   [&](const auto&) { calls.push_back("first-failed"); });
    item->getImage([&](const std::optional<Image>& image) { calls.push_back(image ? "second-done" : "second-nil"); },
                   [&](const platform::foundation::Error& error) {
                       calls.push_back("second-failed:" + std::to_string(error.code()));
                   });
    EXPECT_TRUE(calls.empty());
    ASSERT_TRUE(item->imageDownloadCompleted);
    ASSERT_TRUE(item->imageDownloadFailed);

    logs->clear();
    // The test plays the downloader and calls both slots itself. The failure slot still works
    // after the completion one, so completing does not empty it.
    item->imageDownloadCompleted(Image::filled({1, 1}, platform::ui::Color(0, 0, 0, 1)));
    item->imageDownloadFailed(platform::foundation::Error("LinkPreviewManager", 5602, {}));
    EXPECT_EQ(calls, (std::vector<std::string>{"second-done", "second-failed:5602"}));
    EXPECT_EQ(logs->lines(LogLevel::DEBUG, "Custom Item image download completed fired with image: ").size(), 1u);
    EXPECT_EQ(logs->lines(LogLevel::DEBUG, "Custom Item image download failed").size(), 1u);
    // The outcome may be logged, but the image address may not.
    EXPECT_FALSE(logs->mentions("example.test"));
}

TEST_F(LinkPreviewEntityTest, GetImageWithoutImageAddressFailsAtOnceWith5601) {
    // Without an image address there is nothing to wait for, so the error arrives inside the call.
    // Its domain and code 5601 tell it from a downloader's error, such as 5602 above.
    auto item = makeItem();
    std::optional<platform::foundation::Error> failure;
    item->getImage([](const auto&) { FAIL() << "no image expected"; },
                   [&](const platform::foundation::Error& error) { failure = error; });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->domain(), "QVLinkPreviewEntity");
    EXPECT_EQ(failure->code(), 5601);
    EXPECT_EQ(failure->stringValue("Message"), "LinkPreview has no imageURL");
}

TEST_F(LinkPreviewEntityTest, ImageStatesAndKindsHaveExactRawTexts) {
    EXPECT_EQ(fromRaw<QVLinkPreviewEntity::ImageState>("DOWNLOADING"), QVLinkPreviewEntity::ImageState::downloading);
    EXPECT_FALSE(fromRaw<QVLinkPreviewEntity::ImageState>("downloading").has_value());
    EXPECT_EQ(fromRaw<ItemType>("linkPreview"), ItemType::linkPreview);
    EXPECT_FALSE(fromRaw<ItemType>("LinkPreview").has_value());
}

}  // namespace
}  // namespace orvanta::testing
