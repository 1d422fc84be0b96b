// What a process that ended mid-download leaves: its files in progress lie inside the library's
// container, and the next start removes them, and nothing else.
#include "facade/FacadeFixture.h"

#include "files/images/ImageFetchRules.h"
#include "files/images/ImagesManager.h"
#include "linkpreview/LinkPreviewFetchRules.h"
#include "linkpreview/LinkPreviewManager.h"
#include "persistence/services/LinkPreviewImagesDirectory.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/HttpClient.h"
#include "platform/security/Crypto.h"
#include "session/support/ReadyServer.h"
#include "support/HttpsTestServer.h"
#include "support/TestCertificates.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvanta::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kChildVariable = "ORVANTA_KILLED_DOWNLOAD_CHILD";
constexpr const char* kRootVariable = "ORVANTA_KILLED_DOWNLOAD_ROOT";

// The files of the HTTP client's downloads in progress below folder.
std::vector<fs::path> downloadsBelow(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(folder, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        if (it->is_regular_file() && it->path().filename().string().rfind("orvanta-download-", 0) == 0) {
            found.push_back(it->path());
        }
    }
    return found;
}

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) found.push_back(entry.path());
    return found;
}

std::uintmax_t bytesOf(const std::vector<fs::path>& files) {
    std::uintmax_t total = 0;
    std::error_code ignored;
    for (const auto& file : files) {
        const auto size = fs::file_size(file, ignored);
        if (!ignored) total += size;
    }
    return total;
}

std::string listing(const fs::path& folder) {
    std::string text;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(folder, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        if (it->is_regular_file()) text += "\n  " + fs::relative(it->path(), folder).string();
    }
    return text.empty() ? " nothing" : text;
}

class UnfinishedDownloadsTest : public FacadeTest {
protected:
    void TearDown() override {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        stalled.notify_all();
        servers.reset();
        FacadeTest::TearDown();
    }

    // In the child: a card's picture and a link preview's image under way, their servers
    // stalled after the first piece of each; the process is killed once both have bytes on disk.
    void downloadAndDie(const fs::path& root) {
        platform::foundation::ApplicationContainer::shared().setRoot(root);
        HttpsTestServer& server = servers.emplace();
        const auto stall = [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("image/jpeg", [this, sent = false](std::size_t, httplib::DataSink& sink) mutable {
                if (!sent) {
                    sent = true;
                    static const std::string piece(256 << 10, 'x');
                    return sink.write(piece.data(), piece.size());
                }
                std::unique_lock lock(mutex);
                stalled.wait(lock, [this] { return released; });
                return false;
            });
        };
        server.server().Get("/card.jpg", stall);
        server.server().Get("/preview.jpg", stall);
        server.server().Get("/page", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><head><meta property=\"og:title\" content=\"Page\">"
                            "<meta property=\"og:description\" content=\"A page\">"
                            "<meta property=\"og:image\" content=\"/preview.jpg\"></head></html>",
                            "text/html");
        });
        startReady(server);
        platform::net::HttpClient::shared().setCaFile(TestCertificates::shared().caFile);
        ImageFetchRules::shared().allowNonPublicAddressesForTesting = true;
        auto& previewRules = LinkPreviewFetchRules::shared();
        previewRules.allowNonPublicAddressesForTesting = true;
        // The download stays under way however slowly this machine gets its first piece in.
        previewRules.totalTimeout = HangGuard;
        previewRules.connectTimeout = HangGuard;
        messaging = create();
        ASSERT_NE(messaging, nullptr);
        ImagesManager::instance().loadImageFromURL(server.url("/card.jpg"), false, nullptr, nullptr);
        LinkPreviewManager::instance().getMessageBoards(server.url("/page"), nullptr, nullptr);
        const auto previews = LinkPreviewImagesDirectory::previewImagesDirectoryPath();
        // Files tell no run loop when they change: advanceUntil looks again in short turns.
        ASSERT_TRUE(advanceUntil(
            [&] { return bytesOf(downloadsBelow(root)) > 0 && bytesOf(filesIn(previews)) > 0; }, 0.0))
            << "in the container:" << listing(root);
        std::raise(SIGKILL);
    }

    std::mutex mutex;
    std::condition_variable stalled;
    bool released = false;
    // Stopped after the stalled answers are released.
    std::optional<HttpsTestServer> servers;
};

TEST_F(UnfinishedDownloadsTest, WhatAKilledProcessWasDownloadingLiesInTheContainerAndGoesAtTheNextStart) {
    if (std::getenv(kChildVariable)) {
        downloadAndDie(std::getenv(kRootVariable));
        return;
    }
    const fs::path root = folder.path() / "app";
    ::setenv(kRootVariable, root.c_str(), 1);
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    EXPECT_EQ(runTestInChild(std::string(test->test_suite_name()) + "." + test->name(), kChildVariable), -1)
        << "the child is killed mid-download";
    ::unsetenv(kRootVariable);

    const auto downloads = downloadsBelow(root);
    ASSERT_EQ(downloads.size(), 1u) << "in the container:" << listing(root);
    EXPECT_GT(bytesOf(downloads), 0u);
    const auto previews = LinkPreviewImagesDirectory::previewImagesDirectoryPath();
    const auto previewParts = filesIn(previews);
    ASSERT_EQ(previewParts.size(), 1u) << "in the container:" << listing(root);

    // Beside them, what the library did not leave half-written: a host's file, a whole preview image.
    const auto hostFile = downloads.front().parent_path() / "host-notes.txt";
    writeFile(hostFile, "the host's");
    const auto wholeImage = previews / platform::security::Crypto::sha256Hex("https://example.com/whole.png");
    writeFile(wholeImage, "a preview image");

    // The next start reads the settings the killed process left, not those this one read before.
    platform::foundation::UserDefaults::resetSharedSuites();
    messaging = create();
    ASSERT_NE(messaging, nullptr);
    EXPECT_TRUE(advanceUntil([&] { return downloadsBelow(root).empty() && !fs::exists(previewParts.front()); }, 0.0))
        << "in the container:" << listing(root);
    EXPECT_TRUE(fs::exists(hostFile));
    EXPECT_TRUE(fs::exists(wholeImage));
}

}  // namespace
}  // namespace orvanta::testing
