/*
 * Runs a small HTTP server on its own thread for link preview tests, with routes for pages,
 * images, held answers, redirects, and oversized or misannounced bodies. SetUp resets the
 * settings, the fetch rules and the manager, adds the routes and waits until the server runs.
 * Handlers count their request first and then answer, some of them only after release(). The hit
 * counts and the release flag are shared between the test and the handlers under mutex_.
 */
#pragma once

#include "foundation/settings/CoreSettings.h"
#include "linkpreview/LinkPreviewFetchRules.h"
#include "linkpreview/LinkPreviewManager.h"
#include "platform/dispatch/Queue.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/MediaTestSupport.h"
#include "support/HttpsTestServer.h"
#include "support/StoreTest.h"

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace orvanta::testing {

// Fixture pages and images on a plain HTTP server on loopback, which link previews reach
// only through the test allowance, with the store in a temporary container.
class LinkPreviewTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        CoreSettings::shared().reset();
        auto& rules = LinkPreviewFetchRules::shared();
        rules = LinkPreviewFetchRules{};
        rules.allowNonPublicAddressesForTesting = true;
        // Only a guard: a held answer ends when the test releases it, and under a sanitizer on a
        // loaded machine the server may take seconds to read a request, so a shorter limit would
        // end fetches the test still counts on (a page failed, a cancel that came after the report).
        rules.totalTimeout = HangGuard;
        LinkPreviewManager::instance().clearManager();

        auto& s = server;
        s.Get(R"(/page/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            count(req.path);
            std::lock_guard lock(mutex_);
            const auto found = pages.find(req.matches[1]);
            if (found == pages.end()) {
                res.status = 404;
                return;
            }
            res.set_content(found->second, "text/html; charset=utf-8");
        });
        s.Get(R"(/image/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            count(req.path);
            {
                std::unique_lock lock(mutex_);
                // Holds the answer only while holdImages is set and release() has not been called.
                // The lock lives in its own block, so it is free again while the picture is
                // prepared.
                held_.wait(lock, [this] { return !holdImages || released_; });
            }
            // Checked after the wait, so a failing image can be held as well, which lets several
            // items gather on a download that then fails.
            if (req.matches[1] == "missing.png") {
                res.status = 404;
                return;
            }
            const auto png = pngBytes();
            res.set_content(std::string(png.begin(), png.end()), "image/png");
        });
        // Held until release() whatever holdImages says, then answered without a body.
        s.Get("/slow", [this](const httplib::Request& req, httplib::Response&) {
            count(req.path);
            std::unique_lock lock(mutex_);
            held_.wait(lock, [this] { return released_; });
        });
        s.Get(R"(/held/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            count(req.path);
            {
                std::unique_lock lock(mutex_);
                held_.wait(lock, [this] { return released_; });
            }
            res.set_content(page("Held " + std::string(req.matches[1]), "Held page"), "text/html");
        });
        s.Get(R"(/redirect/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            count(req.path);
            const int left = std::stoi(req.matches[1]);
            // Counts down to the page: /redirect/2 leads to /redirect/1, /redirect/0 and then
            // /page/og, so a number n makes n + 1 redirects.
            res.set_redirect(left > 0 ? "/redirect/" + std::to_string(left - 1) : "/page/og", 302);
        });
        s.Get("/to-file", [this](const httplib::Request& req, httplib::Response& res) {
            count(req.path);
            // Leads from HTTP to a file address, for a fetch that has to deal with a change of
            // scheme.
            res.set_redirect("file:///etc/passwd", 302);
        });
        s.Get("/huge", [this](const httplib::Request& req, httplib::Response& res) {
            count(req.path);
            // 50 MB: meta tags first, then a head that never closes.
            const std::size_t total = 50u << 20;
            // Called repeatedly with the offset reached so far. Only the first piece carries the
            // tags; each piece is filled with spaces up to the length asked for, at most 64 KB. A
            // failed write returns false and ends the answer, so hugeBytesSent shows roughly how
            // much was produced before the client stopped reading.
            res.set_content_provider(total, "text/html", [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                std::string chunk;
                if (offset == 0) chunk = "<html><head><meta property=\"og:title\" content=\"Huge\">"
                                         "<meta property=\"og:description\" content=\"Big page\">";
                chunk.resize(std::min<std::size_t>(length, 64 * 1024), ' ');
                {
                    std::lock_guard lock(mutex_);
                    hugeBytesSent += chunk.size();
                }
                return sink.write(chunk.data(), chunk.size());
            });
        });
        s.Get(R"(/padded/(announced|chunked))", [this](const httplib::Request& req, httplib::Response& res) {
            count(req.path);
            // A small picture followed by 60 MB of zeros, its length announced or not.
            orvanta::testing::answerPadded(res, pngBytes(), padding, "image/png", req.matches[1] == "announced");
        });
        s.Get(R"(/lying/(more|less))", [this](const httplib::Request& req, httplib::Response& res) {
            count(req.path);
            // A picture whose answer announces less than it sends, or more.
            answerMisannounced(res, lyingPicture(), req.matches[1] == "more", "image/jpeg");
        });
        // Any free port will do, so test processes can run side by side. Binding here, before the
        // thread starts, makes port known for url().
        port = s.bind_to_any_port("127.0.0.1");
        // Listening blocks, so it gets its own thread. The thread uses the member server, which
        // outlives it because TearDown joins the thread.
        thread_ = std::thread([&s] { s.listen_after_bind(); });
        while (!s.is_running()) std::this_thread::yield();
    }

    void TearDown() override {
        // Held handlers have to return before the join below can end, so they are let go first.
        // The loop is drained after the join because handlers post to the main queue through
        // count().
        release();
        LinkPreviewManager::instance().clearManager();
        server.stop();
        if (thread_.joinable()) thread_.join();
        runUntilIdle();
        LinkPreviewFetchRules::shared() = LinkPreviewFetchRules{};
        CoreSettings::shared().reset();
        std::error_code ignored;
        // The error code form does not throw, so StoreTest::TearDown is still reached if the
        // removal fails.
        std::filesystem::remove_all(LinkPreviewImagesDirectory::previewImagesDirectoryPath(), ignored);
        StoreTest::TearDown();
    }

    // An empty image leaves the tag out altogether instead of writing an empty one. The texts go
    // in unescaped, so a double quote in them would end the attribute early.
    static std::string page(const std::string& title, const std::string& description,
                            const std::string& image = {}) {
        std::string metas = "<meta property=\"og:title\" content=\"" + title + "\">" +
                             "<meta property=\"og:description\" content=\"" + description + "\">";
        if (!image.empty()) metas += "<meta property=\"og:image\" content=\"" + image + "\">";
        return "<html><head>" + metas + "</head><body>body</body></html>";
    }

    // Takes the lock because a handler may be reading pages. Adding a name again replaces its
    // page.
    void addPage(const std::string& name, std::string html) {
        std::lock_guard lock(mutex_);
        pages[name] = std::move(html);
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

    // Counts by path without the query, and gives 0 for a path never requested. The lookup inserts
    // a missing entry, so the method cannot be const.
    int hits(const std::string& path) {
        std::lock_guard lock(mutex_);
        return hits_[path];
    }

    // Lets held answers go for the rest of the test, as the flag is not cleared again. Setting it
    // under the mutex keeps a handler from missing the wake-up between its check and its sleep.
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        held_.notify_all();
    }

    // Encoded once, on first use. Handlers may get here from server threads, and the
    // initialization of a local static is thread-safe.
    static std::vector<std::uint8_t> pngBytes() {
        static const auto bytes =
            platform::media::ImageCodec::encode(solidImage(4, 3, 10, 20, 30),
                                                platform::media::ImageFormat::png)
                .data;
        return bytes;
    }

    static const std::vector<std::uint8_t>& lyingPicture() { return fewKilobytesJpeg(); }

    // 60 MB, or 62,914,560 bytes.
    static constexpr std::size_t padding = std::size_t{60} << 20;

    static LinkPreviewManager& manager() { return LinkPreviewManager::instance(); }

    httplib::Server server;
    int port = 0;
    bool holdImages = false;  // image answers wait for release()
    std::size_t hugeBytesSent = 0;
    // Maps the part of the path after /page/ to the HTML served there.
    std::map<std::string, std::string> pages;

private:
    // Handlers call this before any waiting, so a test can see that a request arrived while its
    // answer is still held.
    void count(const std::string& path) {
        {
            std::lock_guard lock(mutex_);
            ++hits_[path];
        }
        // The main run loop looks at a test's condition again when work arrives.
        platform::dispatch::Queue::main().async([] {});
    }

    std::mutex mutex_;
    std::condition_variable held_;
    bool released_ = false;
    std::map<std::string, int> hits_;
    std::thread thread_;
};

}  // namespace orvanta::testing
