/*
 * Drives the link preview manager end to end against the loopback server of LinkPreviewTest:
 * message boards, live previews, shared image downloads, failures, clearing and folder deletion.
 * Each request writes into an outcome struct through its callbacks, and the test runs the main
 * loop with runUntil until the call count shows that an answer came. Tests that need to see a
 * state midway hold the server's answers, look at the state or set callbacks, and then call
 * release().
 */
#include "linkpreview/LinkPreviewTest.h"
#include "persistence/entities/QVCustomBoardEntity.h"
#include "persistence/entities/QVLinkPreviewEntity.h"
#include "platform/security/Crypto.h"
#include "support/LogCapture.h"

#include <cctype>
#include <filesystem>

namespace orvanta::testing {
namespace {

using platform::foundation::Error;
using platform::ui::Image;
using Boards = LinkPreviewManager::Boards;

class LinkPreviewManagerTest : public LinkPreviewTest {
protected:
    // Collects what getMessageBoards reports. Successes and failures share one counter, so calls
    // == 1 means a single answer of either kind, and a second report would show as 2.
    struct BoardsOutcome {
        std::optional<Boards> boards;
        std::optional<Error> error;
        int calls = 0;
    };

    // The callbacks keep a reference to outcome, so it has to outlive the request. They may run
    // before this returns, as they do when a live preview for the link is at hand, or later while
    // the loop runs.
    void getBoards(const std::string& address, BoardsOutcome& outcome) {
        manager().getMessageBoards(
            address,
            [&outcome](const Boards& boards) {
                ++outcome.calls;
                outcome.boards = boards;
            },
            [&outcome](const std::optional<Error>& error) {
                ++outcome.calls;
                outcome.error = error;
            });
    }

    // Gives the one item of the one board. A failed request, or any other number of boards or
    // items, gives null, so a test's single null check covers all of these.
    static std::shared_ptr<QVLinkPreviewEntity> itemOf(const BoardsOutcome& outcome) {
        if (!outcome.boards || outcome.boards->size() != 1) return nullptr;
        const auto items = outcome.boards->front()->linkPreviewItems();
        return items.size() == 1 ? items.front() : nullptr;
    }

    // The same record for live previews. isNewURL tells a fetched link from a reused preview; it
    // stays false after a failure, so it means something only when preview is set.
    struct PreviewOutcome {
        std::shared_ptr<QVLinkPreview> preview;
        bool isNewURL = false;
        std::optional<Error> error;
        int calls = 0;
    };

    void getPreview(const std::string& address, PreviewOutcome& outcome) {
        manager().getRealTimeLinkPreviewData(
            address,
            [&outcome](const std::shared_ptr<QVLinkPreview>& preview, bool isNewURL) {
                ++outcome.calls;
                outcome.preview = preview;
                outcome.isNewURL = isNewURL;
            },
            [&outcome](const std::optional<Error>& error) {
                ++outcome.calls;
                outcome.error = error;
            });
    }

    // An image is stored under the SHA-256 hex of its full address, without an extension, so two
    // pages that name the same image address share one file.
    static std::filesystem::path imageFile(const std::string& imageURL) {
        return LinkPreviewImagesDirectory::previewImagesDirectoryPath() / platform::security::Crypto::sha256Hex(imageURL);
    }
};

TEST_F(LinkPreviewManagerTest, MessageBoardsCarryThePageAndItsImage) {
    addPage("og", page("Title", "Text", "/image/a.png"));
    // The picture waits until the board was read as downloading: on a loaded machine it could
    // otherwise arrive in the same turn of the loop as the board.
    holdImages = true;
    BoardsOutcome outcome;
    getBoards(url("/page/og"), outcome);
    ASSERT_TRUE(runUntil([&] { return outcome.calls == 1; }));
    auto item = itemOf(outcome);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->captionTitle(), "Title");
    EXPECT_EQ(item->captionDescription(), "Text");
    EXPECT_EQ(item->url(), url("/page/og"));
    // The page gave the relative path /image/a.png; the item holds it resolved against the page's
    // own address.
    EXPECT_EQ(item->imageURL(), url("/image/a.png"));
    EXPECT_EQ(item->ownerCustomBoard(), outcome.boards->front());
    EXPECT_EQ(item->imageState(), "DOWNLOADING");
    release();

    std::optional<Image> shown;
    // The download may be under way or already finished by now, and getImage has to deliver the
    // image in both cases.
    item->getImage([&](const std::optional<Image>& image) { shown = image; }, [](const Error&) { ADD_FAILURE(); });
    ASSERT_TRUE(runUntil([&] { return shown.has_value(); }));
    EXPECT_EQ(item->imageState(), "DOWNLOADED");
    const std::string name = platform::security::Crypto::sha256Hex(url("/image/a.png"));
    EXPECT_EQ(item->relativeImagePath(), name);
    EXPECT_TRUE(std::filesystem::is_regular_file(imageFile(url("/image/a.png"))));
    // One hit shows that getImage used the download already started for the board instead of
    // making its own.
    EXPECT_EQ(hits("/image/a.png"), 1);
    runUntilIdle();
    // Once the loop is idle, the board, its item and the final image state have all been saved.
    EXPECT_FALSE(context->hasChanges());
}

// What a page says is the business of the user whose conversation links to it: along the whole
// road (the page read and parsed, the board saved, its picture fetched, the live preview), no
// log line at any level holds a page's texts, the names it gave its tags, or a link's path or
// query. What was found is logged by its tag and length.
TEST_F(LinkPreviewManagerTest, NoLogLineHoldsWhatAPageSaysOrALinksPath) {
    auto logs = LogCapture::shared();
    // Starts from an empty capture, so the search below covers this test's own lines.
    logs->clear();
    // Each private text contains the word secret, so one search finds a leak of any of them: the
    // texts, the image's path and query, and the names the page chose for its own tags.
    addPage("rich", "<html><head><meta property=\"og:title\" content=\"title-secret\">"
                    "<meta property=\"og:description\" content=\"description-secret\">"
                    "<meta property=\"og:site_name\" content=\"site-secret\">"
                    "<meta property=\"og:image\" content=\"/image/picture-secret.png?sig=query-secret\">"
                    "<meta name=\"chosen-name-secret\" content=\"chosen-content-secret\">"
                    "<meta property=\"chosen:property-secret\" content=\"property-content-secret\">"
                    "</head></html>");
    // The same kinds of facts in plain name tags. The two pages after it have no html or head
    // around their tags, or a title alone, so that the log lines of other page shapes are searched
    // as well.
    addPage("named", "<html><head><meta name=\"title\" content=\"named-title-secret\">"
                     "<meta name=\"description\" content=\"named-description-secret\">"
                     "<meta name=\"site_name\" content=\"named-site-secret\"></head></html>");
    addPage("headless", "<meta property=\"og:title\" content=\"headless-title-secret\">"
                        "<meta property=\"og:description\" content=\"headless-description-secret\">");
    addPage("thin", "<html><head><meta property=\"og:title\" content=\"thin-title-secret\"></head></html>");
    // /page/missing is never added and answers 404, which brings the lines of a failed fetch into
    // the search.
    for (const char* path : {"/page/rich", "/page/named", "/page/headless", "/page/thin", "/page/missing"}) {
        SCOPED_TRACE(path);
        BoardsOutcome outcome;
        // The server looks pages up by path alone, so the query changes nothing in the answer but
        // would show up in a line that logs the whole link.
        getBoards(url(std::string(path) + "?token=link-secret"), outcome);
        ASSERT_TRUE(runUntil([&] { return outcome.calls == 1; }));
        if (const auto item = itemOf(outcome); item && item->imageURL()) {
            bool shown = false;
            // Either callback ends the wait: what matters here is what gets logged on the way, not
            // whether the image came.
            item->getImage([&](const std::optional<Image>&) { shown = true; }, [&](const Error&) { shown = true; });
            ASSERT_TRUE(runUntil([&] { return shown; }));
        }
    }
    PreviewOutcome live;
    getPreview(url("/page/rich?token=live-secret"), live);
    ASSERT_TRUE(runUntil([&] { return live.calls == 1; }));
    ASSERT_NE(live.preview, nullptr);
    runUntilIdle();

    // Guards against an empty success: if nothing had been captured, the search for secrets would
    // find nothing either.
    bool parsed = false;
    for (const auto& record : logs->records()) {
        std::string text = record.text;
        // Lowered first, so a text logged in another case is still found. tolower is undefined for
        // negative values other than EOF, hence the cast to unsigned char.
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(text.find("secret"), std::string::npos) << record.text;
        EXPECT_EQ(text.find("/page/"), std::string::npos) << record.text;
        // One line has to hold all four parts. "title-secret" has 12 characters and "site-secret"
        // 11, and of the image's address only the beginning with the host is looked for.
        if (record.text.find("HTML Parsed with OpenGraph: ") == 0 &&
            record.text.find("\"title\": 12 bytes") != std::string::npos &&
            record.text.find("\"site_name\": 11 bytes") != std::string::npos &&
            record.text.find("\"image\": http://127.0.0.1") != std::string::npos)
            parsed = true;
    }
    EXPECT_TRUE(parsed) << "the tags found are logged with their lengths";
}

TEST_F(LinkPreviewManagerTest, PagesThatSayTooLittleFail) {
    // The title is the only field with content: the image tag is present but empty, and the site
    // name does not make up for the missing description.
    addPage("title-only", R"(<html><head><meta property="og:title" content="T"><meta property="og:image" content="">)"
                          R"(<meta property="og:site_name" content="S"></head></html>)");
    // A title and a description are enough without an image.
    addPage("no-image", page("T", "D"));
    // The title is a single space, but the description and the image still carry the page.
    addPage("empty-title", R"(<html><head><meta name="title" content=" "><meta property="og:description" content="D">)"
                           R"(<meta property="og:image" content="/image/a.png"></head></html>)");
    struct Case {
        const char* path;
        long code;  // 0: boards
    };
    const Case cases[] = {{"/page/title-only", LinkPreviewManager::NOT_ENOUGH_INFO_CODE},
                          {"/page/no-image", 0},
                          {"/page/empty-title", 0},
                          {"/page/missing", 6768}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        BoardsOutcome outcome;
        getBoards(url(c.path), outcome);
        ASSERT_TRUE(runUntil([&] { return outcome.calls == 1; }));
        if (c.code) {
            ASSERT_TRUE(outcome.error.has_value());
            EXPECT_EQ(outcome.error->code(), c.code);
        } else {
            EXPECT_NE(itemOf(outcome), nullptr);
        }
    }
}

TEST_F(LinkPreviewManagerTest, PageWithoutImageTellsTheItemAndStillSavesIt) {
    addPage("no-image", page("T", "D"));
    BoardsOutcome outcome;
    getBoards(url("/page/no-image"), outcome);
    ASSERT_TRUE(runUntil([&] { return outcome.calls == 1; }));
    auto item = itemOf(outcome);
    ASSERT_NE(item, nullptr);
    // Without an image there is no download, so the state stays unset instead of becoming
    // DOWNLOADING or FAILED.
    EXPECT_FALSE(item->imageState().has_value());
    runUntilIdle();
    // The item has to be saved although no image download ever ends for it.
    EXPECT_FALSE(context->hasChanges());
}

TEST_F(LinkPreviewManagerTest, ItemsWaitingForOneImageShareItsDownload) {
    addPage("one", page("One", "First", "/image/shared.png"));
    addPage("two", page("Two", "Second", "/image/shared.png"));
    // Keeps the first download open until both items exist and have their callbacks.
    holdImages = true;
    BoardsOutcome first;
    BoardsOutcome second;
    // One after the other, so that the first item starts the download and the second joins it.
    getBoards(url("/page/one"), first);
    ASSERT_TRUE(runUntil([&] { return first.calls == 1; }));
    getBoards(url("/page/two"), second);
    ASSERT_TRUE(runUntil([&] { return second.calls == 1; }));
    auto a = itemOf(first);
    auto b = itemOf(second);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->imageState(), "DOWNLOADING");
    // The state is set on the item that started the download; the one that joined it has none
    // until the image arrives.
    EXPECT_FALSE(b->imageState().has_value());
    std::vector<std::string> order;
    // Each entry tells which item was called and whether it got an image, so the comparison below
    // checks the order and the results together.
    a->imageDownloadCompleted = [&](const std::optional<Image>& image) { order.push_back(image ? "a" : "a-none"); };
    b->imageDownloadCompleted = [&](const std::optional<Image>& image) { order.push_back(image ? "b" : "b-none"); };
    release();
    ASSERT_TRUE(runUntil([&] { return order.size() == 2; }));
    // Waiting items are told in the order in which they joined the download.
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(hits("/image/shared.png"), 1);
    EXPECT_EQ(a->imageState(), "DOWNLOADED");
    EXPECT_EQ(b->imageState(), "DOWNLOADED");
    EXPECT_EQ(a->relativeImagePath(), b->relativeImagePath());
}

TEST_F(LinkPreviewManagerTest, FailedDownloadFailsEveryWaitingItem) {
    addPage("one", page("One", "First", "/image/missing.png"));
    addPage("two", page("Two", "Second", "/image/missing.png"));
    holdImages = true;
    BoardsOutcome first;
    BoardsOutcome second;
    getBoards(url("/page/one"), first);
    // Sent without waiting for the first: it does not matter here which item starts the download,
    // since both have to fail.
    getBoards(url("/page/two"), second);
    ASSERT_TRUE(runUntil([&] { return first.calls == 1 && second.calls == 1; }));
    auto a = itemOf(first);
    auto b = itemOf(second);
    ASSERT_TRUE(a && b);
    int failures = 0;
    // Set while the answer is still held, so neither failure can arrive before its callback is in
    // place.
    a->imageDownloadFailed = [&](const Error&) { ++failures; };
    b->imageDownloadFailed = [&](const Error&) { ++failures; };
    release();
    ASSERT_TRUE(runUntil([&] { return failures == 2; }));
    EXPECT_EQ(a->imageState(), "FAILED");
    EXPECT_EQ(b->imageState(), "FAILED");
    EXPECT_EQ(hits("/image/missing.png"), 1);
    // A later item with the same image starts a new download.
    BoardsOutcome third;
    getBoards(url("/page/one"), third);
    // Hits add up over the whole test: one from the shared download and one from the new one, so
    // the failure was not remembered for the image.
    ASSERT_TRUE(runUntil([&] { return third.calls == 1 && hits("/image/missing.png") == 2; }));
}

// A page's image of 60 MB, a small picture followed by padding, is refused past the cap every
// picture download has: on the length its server announces, before its body is read, or where it
// passes the cap when none is announced. Either costs next to nothing and leaves no file.
TEST_F(LinkPreviewManagerTest, AnImagePastTheCapIsRefusedCheaplyAndLeavesNoFile) {
    // A preview with its image first: what the first fetch and decode set up stays out of the count.
    addPage("warm", page("Warm", "A small image", "/image/warm.png"));
    BoardsOutcome warm;
    getBoards(url("/page/warm"), warm);
    // Waits for DOWNLOADED and not just for the board, so that the image's fetch and decode are
    // over before anything is measured.
    ASSERT_TRUE(runUntil([&] { return warm.calls == 1 && itemOf(warm) && itemOf(warm)->imageState() == "DOWNLOADED"; }));
    // The word names both the page and the end of the /padded/ route, where it decides whether the
    // server announces a length.
    for (const char* how : {"announced", "chunked"}) {
        const std::string image = std::string("/padded/") + how;
        addPage(how, page("Padded", "A large image", image));
        BoardsOutcome outcome;
        std::shared_ptr<QVLinkPreviewEntity> item;
        // The measured span runs from the page request to the refusal of the image. A failed
        // ASSERT inside returns from the lambda only, so the lines after the measurement still
        // run.
        const std::size_t growth = peakMemoryGrowth([&] {
            getBoards(url(std::string("/page/") + how), outcome);
            ASSERT_TRUE(runUntil([&] { return outcome.calls == 1; })) << how;
            item = itemOf(outcome);
            ASSERT_NE(item, nullptr) << how;
            EXPECT_TRUE(runUntil([&] { return item->imageState() == "FAILED"; })) << how;
        });
        // The shift by 10 turns bytes into KB.
        std::printf("[ measure ] link preview image of 60 MB, %s: %zu KB\n", how, growth >> 10);
        // A refused image is not requested a second time.
        EXPECT_EQ(hits(image), 1) << how;
        // The bound is based on 2 MB (2 << 20), against the 60 MB that keeping the padding in
        // memory would take.
        EXPECT_LT(growth, memoryBound(std::size_t{2} << 20)) << how << ": " << growth << " bytes";
        EXPECT_FALSE(std::filesystem::exists(imageFile(url(image)))) << how;
    }
}

// An image whose answer's length lies, cut where the length says or short of it, is refused and
// nothing of it is kept in the preview folder.
TEST_F(LinkPreviewManagerTest, AnImageWhoseLengthLiesIsRefusedAndNotKept) {
    ASSERT_GT(lyingPicture().size(), 1024u);
    for (const char* how : {"more", "less"}) {
        const std::string image = std::string("/lying/") + how;
        addPage(how, page("Lying", "An image whose length lies", image));
        BoardsOutcome outcome;
        getBoards(url(std::string("/page/") + how), outcome);
        ASSERT_TRUE(runUntil([&] { return outcome.calls == 1; })) << how;
        const auto item = itemOf(outcome);
        ASSERT_NE(item, nullptr) << how;
        EXPECT_TRUE(runUntil([&] { return item->imageState() == "FAILED"; }))
            << how << ": " << item->imageState().value_or("no state");
        EXPECT_EQ(hits(image), 1) << how;
        // With an error code the iterator does not throw: a missing folder gives an empty range,
        // which counts as nothing kept.
        std::error_code ignored;
        // Any entry fails the test whatever its name, so a partial or temporary file left behind
        // is caught as well as one under the image's final name.
        for (const auto& entry :
             std::filesystem::directory_iterator(LinkPreviewImagesDirectory::previewImagesDirectoryPath(), ignored)) {
            ADD_FAILURE() << how << ": " << entry.path().filename() << " kept";
        }
    }
}

TEST_F(LinkPreviewManagerTest, LivePreviewIsReusedForItsLink) {
    addPage("og", page("Live", "Preview", "/image/live.png"));
    PreviewOutcome first;
    getPreview(url("/page/og"), first);
    ASSERT_TRUE(runUntil([&] { return first.calls == 1; }));
    ASSERT_NE(first.preview, nullptr);
    EXPECT_TRUE(first.isNewURL);
    EXPECT_EQ(first.preview->originalURL, url("/page/og"));
    std::optional<Image> arrived;
    first.preview->imageDownloadCompleted = [&](const std::optional<Image>& image) { arrived = image; };
    // The image may have come before the callback was set, in which case the callback is not
    // relied on; a preview that already holds its image ends the wait too.
    ASSERT_TRUE(runUntil([&] { return arrived.has_value() || first.preview->image.has_value(); }));
    EXPECT_EQ(first.preview->relativeImagePath, platform::security::Crypto::sha256Hex(url("/image/live.png")));

    // More typing with the same link: the same preview at once.
    PreviewOutcome again;
    getPreview(url("/page/og"), again);
    // Checked without running the loop: the callback has to have run before the call returned.
    EXPECT_EQ(again.calls, 1);
    // Compares pointers, so it is the very same preview object and not an equal copy.
    EXPECT_EQ(again.preview, first.preview);
    EXPECT_FALSE(again.isNewURL);

    // A message sent with that link: its board at once, image included, no request.
    BoardsOutcome sent;
    getBoards(url("/page/og"), sent);
    EXPECT_EQ(sent.calls, 1);
    auto item = itemOf(sent);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->imageState(), "DOWNLOADED");
    // The new item refers to the file the live preview already stored instead of fetching one for
    // itself.
    EXPECT_EQ(item->relativeImagePath(), first.preview->relativeImagePath);
    // Lets the loop settle before counting, so that a request started on the side has a chance to
    // show.
    runUntilIdle();
    EXPECT_EQ(hits("/page/og"), 1);
    EXPECT_EQ(hits("/image/live.png"), 1);

    // A trailing "/" is another link.
    PreviewOutcome other;
    // The server knows no page named "og/", so this link answers 404 and its preview fails.
    getPreview(url("/page/og/"), other);
    ASSERT_TRUE(runUntil([&] { return other.calls == 1; }));
    EXPECT_TRUE(other.error.has_value());
    // The failure forgets the preview: the first link is fetched again.
    PreviewOutcome refetched;
    getPreview(url("/page/og"), refetched);
    ASSERT_TRUE(runUntil([&] { return refetched.calls == 1; }));
    EXPECT_TRUE(refetched.isNewURL);
    // One hit from the first fetch and one from this one; the reused preview and the sent board
    // added none.
    EXPECT_EQ(hits("/page/og"), 2);
}

TEST_F(LinkPreviewManagerTest, NewLinkCancelsTheEarlierWork) {
    addPage("og", page("New", "Page"));
    PreviewOutcome old;
    getPreview(url("/held/old"), old);
    // Waits until the server has the request, so that the new link cancels work under way and not
    // a fetch that has yet to start.
    ASSERT_TRUE(runUntil([&] { return hits("/held/old") == 1; }));
    PreviewOutcome current;
    getPreview(url("/page/og"), current);
    ASSERT_TRUE(runUntil([&] { return current.calls == 1; }));
    // Lets the server answer the old request. With the loop drained after it, a late report for
    // the old link would have shown in old.calls.
    release();
    runUntilIdle();
    EXPECT_EQ(old.calls, 0);
    ASSERT_NE(current.preview, nullptr);
    EXPECT_EQ(current.preview->title, "New");
}

TEST_F(LinkPreviewManagerTest, ShownItemWithoutADownloadGetsOne) {
    // As after an exit mid-download: the item says DOWNLOADING and nothing brings its image.
    HTMLParsedResponse pageFields{.url = url("/page/x"), .title = "T", .description = "D",
                                  .imageURL = url("/image/late.png")};
    auto item = QVLinkPreviewEntity::createNewCustomItem(QVLinkPreviewEntity::CustomItemType::linkPreview, pageFields);
    ASSERT_NE(item, nullptr);
    // Set by hand, with no download behind it, so getImage cannot just wait and has to start one.
    item->setImageState(std::string("DOWNLOADING"));
    std::optional<Image> shown;
    item->getImage([&](const std::optional<Image>& image) { shown = image; }, [](const Error&) { ADD_FAILURE(); });
    ASSERT_TRUE(runUntil([&] { return shown.has_value(); }));
    EXPECT_EQ(item->imageState(), "DOWNLOADED");

    // A failed one hears at once that nothing comes.
    auto failed = QVLinkPreviewEntity::createNewCustomItem(QVLinkPreviewEntity::CustomItemType::linkPreview, pageFields);
    failed->setImageState(std::string("FAILED"));
    int failures = 0;
    // The failure comes before getImage returns, which is why the count is checked without running
    // the loop. No new download is tried for a FAILED item.
    failed->getImage([](const std::optional<Image>&) { ADD_FAILURE(); }, [&](const Error& error) {
        ++failures;
        EXPECT_EQ(error.code(), LinkPreviewManager::IMAGE_DOWNLOAD_FAILED_CODE);
    });
    EXPECT_EQ(failures, 1);
    // The single hit belongs to the first item; the failed one with the same image address made no
    // request.
    EXPECT_EQ(hits("/image/late.png"), 1);
}

TEST_F(LinkPreviewManagerTest, FolderDeletionReportsOnceEvenWhenClearedMeanwhile) {
    // The folder has to exist so that the first deletion has something to remove.
    std::filesystem::create_directories(LinkPreviewImagesDirectory::previewImagesDirectoryPath());
    // Atomic counters stay correct whichever thread runs the callbacks.
    std::atomic<int> completions = 0;
    std::atomic<int> failures = 0;
    manager().deleteAllPreviewImagesFromDisk([&] { ++completions; }, [&](const Error&) { ++failures; });
    // Clearing drops waiting work, but a deletion already asked for must still finish and report
    // exactly once.
    manager().clearManager();
    ASSERT_TRUE(runUntil([&] { return completions == 1; }));
    EXPECT_EQ(failures, 0);
    EXPECT_FALSE(std::filesystem::exists(LinkPreviewImagesDirectory::previewImagesDirectoryPath()));
    // A missing folder counts as deleted.
    manager().deleteAllPreviewImagesFromDisk([&] { ++completions; }, [&](const Error&) { ++failures; });
    ASSERT_TRUE(runUntil([&] { return completions == 2; }));
    EXPECT_EQ(failures, 0);
}

TEST_F(LinkPreviewManagerTest, ClearingDropsWaitingWork) {
    addPage("og", page("T", "D", "/image/held.png"));
    holdImages = true;
    BoardsOutcome outcome;
    getBoards(url("/page/og"), outcome);
    ASSERT_TRUE(runUntil([&] { return outcome.calls == 1; }));
    auto item = itemOf(outcome);
    ASSERT_NE(item, nullptr);
    int told = 0;
    item->imageDownloadCompleted = [&](const std::optional<Image>&) { ++told; };
    // Waits until the image request has reached the server, so that clearing meets a download in
    // progress.
    ASSERT_TRUE(runUntil([&] { return hits("/image/held.png") == 1; }));
    manager().clearManager();
    release();
    runUntilIdle();
    EXPECT_EQ(told, 0);
    // The dropped download leaves the state as it was, neither DOWNLOADED nor FAILED. A later
    // getImage on an item in this state starts a new download.
    EXPECT_EQ(item->imageState(), "DOWNLOADING");
}

}  // namespace
}  // namespace orvanta::testing
