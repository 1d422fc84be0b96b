#include "files/images/ImagesManager.h"

#include "files/images/DownloadImageOperation.h"
#include "files/images/ImageFetchRules.h"
#include "files/support/FilesTest.h"
#include "files/transport/GlobalTransportManager.h"
#include "persistence/security/EncryptionManager.h"
#include "platform/foundation/ApplicationContainer.h"
#include "platform/media/MediaTestSupport.h"
#include "platform/net/HttpClient.h"
#include "platform/operation/OperationQueue.h"
#include "session/support/ReadyServer.h"
#include "support/HttpsTestServer.h"
#include "support/LogCapture.h"
#include "support/TestCertificates.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <span>
#include <string>
#include <vector>

using namespace orvanta;
using orvanta::testing::HttpsTestServer;
using orvanta::testing::LogCapture;
using platform::ui::Image;

namespace {

class ImagesManagerTest : public orvanta::testing::FilesTest {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        platform::net::HttpClient::shared().setCaFile(orvanta::testing::TestCertificates::shared().caFile);
        server.server().Get(R"(/img/(.*))", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.set_content(std::string(png.begin(), png.end()), "image/png");
        });
        server.server().Get(R"(/big/(\d+))", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            res.set_content(std::string(bigPng().begin(), bigPng().end()), "image/png");
        });
        server.server().Get(R"(/status/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            ++hits;
            res.status = std::stoi(req.matches[1]);
            res.set_content("<html>not here</html>", "text/html");
        });
        // A small picture followed by 60 MB of zeros, its length announced or not.
        server.server().Get(R"(/padded/(announced|chunked))", [this](const httplib::Request& req, httplib::Response& res) {
            orvanta::testing::answerPadded(res, smallJpeg, padding, "image/jpeg", req.matches[1] == "announced");
        });
        // A picture whose answer announces less than it sends, or more.
        server.server().Get(R"(/lying/(more|less))", [this](const httplib::Request& req, httplib::Response& res) {
            ++hits;
            orvanta::testing::answerMisannounced(res, lyingPicture(), req.matches[1] == "more", "image/jpeg");
        });
        // A small picture padded to just under the cap.
        server.server().Get("/near-cap", [this](const httplib::Request&, httplib::Response& res) {
            ++hits;
            orvanta::testing::answerPadded(res, smallJpeg, nearCapBytes() - smallJpeg.size(), "image/jpeg", true);
        });
        orvanta::testing::startReady(server);
        // The test server is on loopback.
        ImageFetchRules::shared().allowNonPublicAddressesForTesting = true;
    }

    void TearDown() override {
        ImageFetchRules::shared().allowNonPublicAddressesForTesting = false;
        images().clearManager();
        FilesTest::TearDown();
    }

    static ImagesManager& images() { return ImagesManager::instance(); }

    struct Answers {
        std::vector<std::string> order;
        std::vector<bool> downloaded;
        int failures = 0;
    };

    void load(const std::string& url, Answers& answers, const std::string& name, std::optional<bool> encrypt = false) {
        images().loadImageFromURL(
            url, encrypt,
            [&answers, name](const Image&, bool downloaded) {
                EXPECT_TRUE(platform::dispatch::isMainThread());
                answers.order.push_back(name);
                answers.downloaded.push_back(downloaded);
            },
            [&answers, name] {
                EXPECT_TRUE(platform::dispatch::isMainThread());
                answers.order.push_back(name);
                ++answers.failures;
            });
    }

    bool awaitAnswers(const Answers& answers, std::size_t count) {
        return runUntil([&] { return answers.order.size() >= count; });
    }

    // A picture of 3000 x 3000: megabytes once decoded even at the size shown, small as a file.
    static const std::vector<std::uint8_t>& bigPng() {
        static const auto bytes = platform::media::ImageCodec::encode(
            orvanta::testing::solidImage(3000, 3000, 90, 120, 150), platform::media::ImageFormat::png).data;
        return bytes;
    }

    static const std::vector<std::uint8_t>& lyingPicture() { return orvanta::testing::fewKilobytesJpeg(); }

    static constexpr std::size_t padding = std::size_t{60} << 20;
    std::size_t paddedBytes() const { return smallJpeg.size() + padding; }
    static constexpr std::size_t nearCapBytes() { return ImageFetchRules::MAX_IMAGE_BYTES - (std::size_t{16} << 10); }

    HttpsTestServer server;
    std::atomic<int> hits{0};
    const std::vector<std::uint8_t> smallJpeg = platform::media::ImageCodec::encode(
        orvanta::testing::gradientImage(64, 48), platform::media::ImageFormat::jpeg, 0.9).data;
    const std::vector<std::uint8_t> png = platform::media::ImageCodec::encode(
        orvanta::testing::gradientImage(32, 24), platform::media::ImageFormat::png).data;
};

TEST_F(ImagesManagerTest, NetworkThenDiskThenMemory) {
    const std::string url = server.url("/img/avatar.png");
    Answers answers;
    load(url, answers, "network");
    EXPECT_TRUE(answers.order.empty());  // a download answers later
    ASSERT_TRUE(awaitAnswers(answers, 1));
    EXPECT_EQ(answers.downloaded, std::vector<bool>{true});
    EXPECT_EQ(hits.load(), 1);
    ASSERT_TRUE(images().getImageByURL(url).has_value());
    EXPECT_EQ(ImagesManager::getImageDiskPath(url).parent_path(), ImagesManager::imagesContainerDiskPath());

    // Memory: at once, no I/O even with the file gone.
    std::filesystem::remove(ImagesManager::getImageDiskPath(url));
    load(url, answers, "memory");
    EXPECT_EQ(answers.order.size(), 2u);
    EXPECT_FALSE(answers.downloaded.back());

    // Disk: a new run (memory empty) with the file left by an earlier one.
    images().clearManager();
    EXPECT_FALSE(images().getImageByURL(url).has_value());
    const int before = hits.load();
    Answers second;
    load(url, second, "network again");
    ASSERT_TRUE(awaitAnswers(second, 1));
    EXPECT_EQ(hits.load(), before + 1);
    images().clearManager();
    // The folder is gone after a clear: put the file back as an earlier run left it.
    auto fromEarlierRun = ImagesManager::getImageDiskPath(url);
    writeBytes(fromEarlierRun, png);
    load(url, second, "disk");
    EXPECT_EQ(second.order.size(), 2u);
    EXPECT_FALSE(second.downloaded.back());
    EXPECT_TRUE(images().getImageByURL(url).has_value());
    EXPECT_EQ(hits.load(), before + 1);
}

TEST_F(ImagesManagerTest, JoinedRequestsShareOneDownloadAndAreAnsweredInOrderOnMain) {
    LogCapture::shared()->clear();
    const std::string url = server.url("/img/card.png");
    Answers answers;
    load(url, answers, "first", true);
    load(url, answers, "second", false);
    load(url, answers, "third", true);
    ASSERT_TRUE(awaitAnswers(answers, 3));
    EXPECT_EQ(answers.order, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(answers.downloaded, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(hits.load(), 1);
    EXPECT_EQ(LogCapture::shared()->count(LogLevel::DEBUG, "Image URL is has already pending request for URL: "), 2u);
    // Kept encrypted, as the request that started the download asked.
    const auto stored = readBytes(ImagesManager::getImageDiskPath(url));
    EXPECT_NE(stored, png);
    const auto plain = EncryptionManager::instance().decryptData(stored);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(*plain, png);
}

// Pictures pass through memory, the least recently used going first: the pixels held stay
// under the bound however many large pictures come.
TEST_F(ImagesManagerTest, MemoryStaysUnderItsBoundAfterManyLargePictures) {
    const std::string first = server.url("/big/0");
    std::size_t largest = 0;
    for (int i = 0; i < 12; ++i) {
        Answers answers;
        load(server.url("/big/" + std::to_string(i)), answers, "picture");
        ASSERT_TRUE(awaitAnswers(answers, 1));
        ASSERT_EQ(answers.failures, 0);
        largest = std::max(largest, images().memoryBytes());
        // The first stays in use: it is the one kept while others come and go.
        if (i % 2 == 0) {
            EXPECT_TRUE(images().getImageByURL(first).has_value()) << i;
        }
    }
    EXPECT_LE(largest, ImagesManager::MEMORY_CACHE_BYTES);
    EXPECT_GT(images().memoryBytes(), 0u);
    EXPECT_TRUE(images().getImageByURL(server.url("/big/11")).has_value());
    EXPECT_FALSE(images().getImageByURL(server.url("/big/1")).has_value());
}

// A card's picture comes in a message: its address shows in the log as scheme and host only,
// whether the download works or fails.
TEST_F(ImagesManagerTest, NoLogLineHoldsThePicturesPathOrQuery) {
    LogCapture::shared()->clear();
    Answers answers;
    load(server.url("/img/private-card.png?sig=picture-secret"), answers, "picture", true);
    load(server.url("/status/404?sig=missing-secret"), answers, "missing");
    ASSERT_TRUE(awaitAnswers(answers, 2));
    EXPECT_EQ(answers.failures, 1);
    EXPECT_GT(LogCapture::shared()->count(LogLevel::DEBUG, "Performing download image for url: "), 0u);
    for (const auto& record : LogCapture::shared()->records()) {
        for (const char* part : {"private-card", "picture-secret", "/status/", "missing-secret"}) {
            EXPECT_EQ(record.text.find(part), std::string::npos) << record.text;
        }
    }
}

// An answer outside 2xx fails every waiting request in order, stores nothing, and the next load
// downloads again.
TEST_F(ImagesManagerTest, ErrorStatusFailsEveryWaitingRequestAndStoresNothing) {
    const std::string url = server.url("/status/404");
    Answers answers;
    load(url, answers, "a");
    load(url, answers, "b");
    ASSERT_TRUE(awaitAnswers(answers, 2));
    EXPECT_EQ(answers.failures, 2);
    EXPECT_EQ(answers.order, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(std::filesystem::exists(ImagesManager::getImageDiskPath(url)));
    EXPECT_FALSE(images().getImageByURL(url).has_value());
    load(url, answers, "c");
    ASSERT_TRUE(awaitAnswers(answers, 3));
    EXPECT_EQ(hits.load(), 2);

    Answers empty;
    load("", empty, "empty");
    images().loadImageFromURL(std::nullopt, false, nullptr, [&] { ++empty.failures; });
    EXPECT_EQ(empty.failures, 2);  // before the calls returned
}

// A card image that cannot be kept encrypted is not kept at all: never in clear on disk.
TEST_F(ImagesManagerTest, EncryptionThatFailsFailsTheLoadAndLeavesNoClearBytes) {
    GlobalTransportManager::instance().setDownloadEncryptor([](std::span<std::uint8_t>) { return false; });
    const std::string url = server.url("/img/secret.png");
    Answers answers;
    load(url, answers, "card", true);
    ASSERT_TRUE(awaitAnswers(answers, 1));
    GlobalTransportManager::instance().setDownloadEncryptor({});
    EXPECT_EQ(answers.failures, 1);
    EXPECT_TRUE(filesBelow(ImagesManager::imagesContainerDiskPath()).empty());
    EXPECT_FALSE(images().getImageByURL(url).has_value());
}

// Each URL has a file of its own named by its hash: no shared files, nothing outside the folder.
TEST_F(ImagesManagerTest, HostileAndLookAlikeURLsStayInsideTheCacheFolder) {
    for (const std::string& url : {std::string("https://h/.."), std::string("https://h/a?x=/../../y"),
                                  std::string("https://h/a/"), std::string("https://x/a/"), std::string("..")}) {
        const auto path = ImagesManager::getImageDiskPath(url);
        EXPECT_EQ(path.parent_path(), ImagesManager::imagesContainerDiskPath()) << url;
        EXPECT_EQ(path.filename().string().size(), 64u);
    }
    EXPECT_NE(ImagesManager::getImageDiskPath("https://h/a/"), ImagesManager::getImageDiskPath("https://x/a/"));

    const auto outside = ImagesManager::imagesContainerDiskPath().parent_path();
    const auto before = filesBelow(storeFolder.path()).size();
    Answers answers;
    load(server.url("/img/.."), answers, "dots");
    load(server.url("/img/a?x=/../../y"), answers, "query");
    ASSERT_TRUE(awaitAnswers(answers, 2));
    const auto cached = filesBelow(ImagesManager::imagesContainerDiskPath()).size();
    EXPECT_EQ(cached, 2u - static_cast<std::size_t>(answers.failures));
    EXPECT_EQ(filesBelow(storeFolder.path()).size(), before + cached);
}

// A received image declaring more pixels than the limits is refused before it is decoded.
TEST_F(ImagesManagerTest, OversizedImageOnDiskIsNotDecodedAndIsDownloadedAgain) {
    const std::string url = server.url("/img/bomb.png");
    std::vector<std::uint8_t> bomb = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                      0x00, 0x01, 0x86, 0xA0, 0x00, 0x01, 0x86, 0xA0, 8, 6, 0, 0, 0, 0, 0, 0, 0};
    writeBytes(ImagesManager::getImageDiskPath(url), bomb);
    Answers answers;
    load(url, answers, "bomb");
    EXPECT_TRUE(answers.order.empty());
    ASSERT_TRUE(awaitAnswers(answers, 1));
    EXPECT_EQ(answers.downloaded, std::vector<bool>{true});
}

// A card's picture or an avatar of 60 MB, a small picture followed by padding: downloaded, it is
// refused on the length its server announces, or where it passes the cap when none is announced,
// at next to no cost and leaving no file; found in the cache folder, past the cap any download
// has, it is refused on its size without being read, and downloaded again.
TEST_F(ImagesManagerTest, ASixtyMegabytePictureCostsLittleWhetherDownloadedOrCached) {
    // A picture downloaded first: what the first download and decode set up stays out of the count.
    Answers warm;
    load(server.url("/img/warm.png"), warm, "warm");
    ASSERT_TRUE(awaitAnswers(warm, 1));
    ASSERT_EQ(warm.failures, 0);
    for (const char* how : {"announced", "chunked"}) {
        const std::string url = server.url(std::string("/padded/") + how);
        Answers answers;
        const std::size_t growth = orvanta::testing::peakMemoryGrowth([&] {
            load(url, answers, how);
            EXPECT_TRUE(awaitAnswers(answers, 1)) << how;
        });
        std::printf("[ measure ] picture of 60 MB downloaded, %s: %zu KB\n", how, growth >> 10);
        EXPECT_EQ(answers.failures, 1) << how;
        EXPECT_LT(growth, orvanta::testing::memoryBound(std::size_t{2} << 20)) << how << ": " << growth << " bytes";
        EXPECT_FALSE(std::filesystem::exists(ImagesManager::getImageDiskPath(url))) << how;
        EXPECT_FALSE(images().getImageByURL(url).has_value()) << how;
    }

    const std::string url = server.url("/img/cached-with-padding.jpg");
    const auto path = ImagesManager::getImageDiskPath(url);
    writeBytes(path, smallJpeg);
    std::filesystem::resize_file(path, paddedBytes());
    const int before = hits.load();
    Answers answers;
    const std::size_t growth = orvanta::testing::peakMemoryGrowth([&] {
        load(url, answers, "cached");
        ASSERT_TRUE(awaitAnswers(answers, 1));
    });
    std::printf("[ measure ] picture of 60 MB in the cache folder: %zu KB\n", growth >> 10);
    ASSERT_EQ(answers.downloaded, std::vector<bool>{true});
    EXPECT_EQ(hits.load(), before + 1);
    EXPECT_EQ(images().getImageByURL(url)->pixelWidth(), 32);
    EXPECT_EQ(readBytes(path), png);
    EXPECT_LT(growth, orvanta::testing::memoryBound(std::size_t{10} << 20)) << "cached: " << growth << " bytes";
}

// A picture kept encrypted must be whole in memory to be encrypted after its download and to be
// decrypted when it is read back: each costs about the file once, never its growth copies.
// Measured in a process of its own.
TEST_F(ImagesManagerTest, AnEncryptedPictureNearTheCapCostsAboutItsSizeToDownloadAndToOpen) {
    if (!std::getenv("ORVANTA_MEMORY_CHILD")) {
        EXPECT_EQ(orvanta::testing::runTestInChild(
                      "ImagesManagerTest.AnEncryptedPictureNearTheCapCostsAboutItsSizeToDownloadAndToOpen",
                      "ORVANTA_MEMORY_CHILD"),
                  0);
        return;
    }
    // An encrypted picture downloaded and read first: what the key, the threads and the codecs set
    // up stays out of the count.
    Answers warm;
    load(server.url("/img/warm.png"), warm, "warm", true);
    ASSERT_TRUE(awaitAnswers(warm, 1));
    ASSERT_EQ(warm.failures, 0);
    const std::size_t bound = orvanta::testing::memoryBound(nearCapBytes() * 3 / 2);

    const std::string url = server.url("/near-cap");
    Answers downloaded;
    const std::size_t downloading = orvanta::testing::peakMemoryGrowth([&] {
        load(url, downloaded, "downloaded", true);
        ASSERT_TRUE(awaitAnswers(downloaded, 1));
    });
    std::printf("[ measure ] encrypted picture of %zu KB downloaded: %zu KB\n", nearCapBytes() >> 10,
                downloading >> 10);
    ASSERT_EQ(downloaded.downloaded, std::vector<bool>{true});
    EXPECT_LT(downloading, bound) << downloading << " bytes";

    // Read back as a new run reads it: memory empty, the encrypted file in the cache folder.
    const auto path = ImagesManager::getImageDiskPath(url);
    const auto kept = storeFolder.path() / "kept";
    std::filesystem::copy_file(path, kept);
    images().clearManager();
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::rename(kept, path);
    Answers opened;
    const std::size_t opening = orvanta::testing::peakMemoryGrowth([&] { load(url, opened, "opened", true); });
    std::printf("[ measure ] encrypted picture of %zu KB opened: %zu KB\n", nearCapBytes() >> 10, opening >> 10);
    ASSERT_EQ(opened.downloaded, std::vector<bool>{false});
    EXPECT_EQ(images().getImageByURL(url)->pixelWidth(), 64);
    EXPECT_LT(opening, bound) << opening << " bytes";
}

// A picture the library refuses is never kept, whichever road brought it: an answer whose length
// lies (the picture cut where the length says, or the connection closed short of it), and a file
// in the cache folder past the cap every download has or that does not decode, plain or encrypted.
TEST_F(ImagesManagerTest, ARefusedPictureIsNotKept) {
    const struct {
        const char* path;
        bool encrypt;
    } answers[] = {{"/lying/more", false}, {"/lying/less", false}, {"/lying/more", true}};
    ASSERT_GT(lyingPicture().size(), 1024u);
    for (const auto& c : answers) {
        SCOPED_TRACE(std::string(c.path) + (c.encrypt ? " encrypted" : " plain"));
        const std::string url = server.url(c.path);
        Answers answered;
        load(url, answered, "lying", c.encrypt);
        ASSERT_TRUE(awaitAnswers(answered, 1));
        EXPECT_EQ(answered.failures, 1);
        EXPECT_FALSE(images().getImageByURL(url).has_value());
        EXPECT_TRUE(filesBelow(ImagesManager::imagesContainerDiskPath()).empty());
    }

    auto cut = lyingPicture();
    cut.resize(cut.size() / 2);
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::size_t size;  // 0: as the bytes are
        bool encrypt;
    } files[] = {
        {"plain past the cap", smallJpeg, paddedBytes(), false},
        {"encrypted past the cap", *EncryptionManager::instance().encryptData(smallJpeg), paddedBytes(), true},
        {"plain cut", cut, 0, false},
        {"encrypted cut", *EncryptionManager::instance().encryptData(cut), 0, true},
    };
    for (std::size_t i = 0; i < std::size(files); ++i) {
        const auto& c = files[i];
        SCOPED_TRACE(c.name);
        // Its server no longer has it: a refused file cannot be replaced by a new download.
        const std::string url = server.url("/status/404?case=" + std::to_string(i));
        const auto path = ImagesManager::getImageDiskPath(url);
        writeBytes(path, c.bytes);
        if (c.size != 0) std::filesystem::resize_file(path, c.size);
        Answers answered;
        load(url, answered, c.name, c.encrypt);
        ASSERT_TRUE(awaitAnswers(answered, 1));
        EXPECT_EQ(answered.failures, 1);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

class DownloadImageOperationTest : public ImagesManagerTest {
protected:
    struct Outcome {
        std::atomic<int> calls{0};
        std::optional<Image> image;
        std::optional<platform::foundation::Error> error;
        std::atomic<bool> progressOffMain{true};
    };

    std::shared_ptr<DownloadImageOperation> operation(const std::string& url, const std::filesystem::path& path,
                                                      Outcome& outcome) {
        return std::make_shared<DownloadImageOperation>(
            url, path.string(),
            [&outcome](const std::optional<Image>& image) {
                EXPECT_TRUE(platform::dispatch::isMainThread());
                outcome.image = image;
                ++outcome.calls;
            },
            [&outcome](double) {
                if (platform::dispatch::isMainThread()) outcome.progressOffMain = false;
            },
            [&outcome](const platform::foundation::Error& error) {
                EXPECT_TRUE(platform::dispatch::isMainThread());
                outcome.error = error;
                ++outcome.calls;
            });
    }

    std::shared_ptr<platform::operation::OperationQueue> queue = platform::operation::OperationQueue::create();
};

TEST_F(DownloadImageOperationTest, DownloadsReplacesAndFailsWithTheStatusOfAnErrorPage) {
    const auto path = storeFolder.path() / "previews" / "one.img";
    writeBytes(path, {'o', 'l', 'd'});
    Outcome good;
    auto first = operation(server.url("/img/p.png"), path, good);
    queue->addOperation(first);
    ASSERT_TRUE(runUntil([&] { return first->isFinished(); }));
    EXPECT_EQ(good.calls.load(), 1);
    ASSERT_TRUE(good.image.has_value());
    EXPECT_EQ(good.image->pixelWidth(), 32);
    EXPECT_EQ(readBytes(path), png);
    EXPECT_TRUE(good.progressOffMain.load());

    Outcome page;
    const auto pagePath = storeFolder.path() / "previews" / "two.img";
    auto second = operation(server.url("/status/500"), pagePath, page);
    queue->addOperation(second);
    ASSERT_TRUE(runUntil([&] { return second->isFinished(); }));
    EXPECT_EQ(page.calls.load(), 1);
    ASSERT_TRUE(page.error.has_value());
    EXPECT_EQ(page.error->code(), 500);
    EXPECT_FALSE(std::filesystem::exists(pagePath));
}

TEST_F(DownloadImageOperationTest, CancelledOperationReportsToNobodyAndFinishes) {
    Outcome outcome;
    auto op = operation(server.url("/img/p.png"), storeFolder.path() / "c.img", outcome);
    op->cancel();
    queue->addOperation(op);
    ASSERT_TRUE(runUntil([&] { return op->isFinished(); }));
    runUntilIdle();
    EXPECT_EQ(outcome.calls.load(), 0);
}

// A message names the pictures: one on a host's own network is never fetched, by address or
// by a name that resolves into it.
TEST_F(DownloadImageOperationTest, PicturesOnNonPublicAddressesAreNeverFetched) {
    ImageFetchRules::shared().allowNonPublicAddressesForTesting = false;
    Answers answers;
    load(server.url("/img/avatar.png"), answers, "loopback");
    load("https://localhost:" + std::to_string(server.port()) + "/img/card.png", answers, "by name");
    ASSERT_TRUE(awaitAnswers(answers, 2));
    EXPECT_EQ(answers.failures, 2);
    EXPECT_EQ(hits.load(), 0);
    Outcome outcome;
    queue->addOperation(operation(server.url("/img/p.png"), storeFolder.path() / "p.img", outcome));
    ASSERT_TRUE(runUntil([&] { return outcome.calls.load() > 0; }));
    EXPECT_TRUE(outcome.error.has_value());
    EXPECT_EQ(hits.load(), 0);
}

}  // namespace
