#pragma once

#include "StructuredContentTestSupport.h"

#include "content/views/StructuredContentPictures.h"
#include "foundation/constants/BundleIdentifier.h"
#include "platform/maps/MapSnapshotService.h"
#include "platform/maps/MapSnapshotter.h"
#include "platform/media/ImageResources.h"
#include "platform/ui/Image.h"
#include "platform/ui/Screen.h"
#include "platform/ui/views/View.h"
#include "support/LogCapture.h"
#include "support/StoreTest.h"
#include "views/settings/ScreenSettings.h"

#include <map>
#include <string>
#include <vector>

namespace orvanta::testing {

// Every descendant of a class, depth first in subview order.
template <class T>
std::vector<std::shared_ptr<T>> viewsOf(const platform::ui::View& root) {
    std::vector<std::shared_ptr<T>> out;
    for (const auto& view : root.descendants([](const platform::ui::View& candidate) {
             return dynamic_cast<const T*>(&candidate) != nullptr;
         }))
        out.push_back(std::dynamic_pointer_cast<T>(view));
    return out;
}

// The image cache as a card sees it: pictures in memory answer at once; other addresses wait
// until the test finishes their download or fails it, and every request made for an address in
// the meantime is answered by that one download, as the real cache joins them.
struct FakePictureCache {
    using Waiting = std::pair<StructuredContentPictures::Completion, StructuredContentPictures::Failure>;
    std::map<std::string, platform::ui::Image> memory;
    std::vector<std::string> loads;
    std::map<std::string, std::vector<Waiting>> waiting;

    void load(const std::string& url, StructuredContentPictures::Completion completion,
              StructuredContentPictures::Failure failure) {
        loads.push_back(url);
        if (auto it = memory.find(url); it != memory.end()) {
            completion(it->second, false);
            return;
        }
        waiting[url].emplace_back(std::move(completion), std::move(failure));
    }
    void finish(const std::string& url, const platform::ui::Image& image) {
        auto answers = std::move(waiting.at(url));
        waiting.erase(url);
        memory[url] = image;
        for (auto& answer : answers) answer.first(image, true);
    }
    void fail(const std::string& url) {
        auto answers = std::move(waiting.at(url));
        waiting.erase(url);
        for (auto& answer : answers) answer.second();
    }
};

// The map provider: one colour, or an error.
struct FakeMapService : platform::maps::MapSnapshotService {
    std::optional<platform::foundation::Error> error;
    platform::ui::Color colour = platform::ui::Color::fromRgb255(0, 128, 0);
    std::vector<platform::maps::MapSnapshotOptions> requests;
    void snapshot(const platform::maps::MapSnapshotOptions& options, Answer answer) override {
        requests.push_back(options);
        if (error) {
            answer(std::nullopt, error);
            return;
        }
        answer(platform::ui::Image::filled(options.size, colour, options.scale), std::nullopt);
    }
};

// A card view test: the store (for messages), a log tap, the loader and broken pictures, the
// fake cache and map, and the settings put back after each test.
class CardViewsTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        logs = LogCapture::shared();
        logs->clear();
        platform::ui::Image::setNamedLoader([this](const std::string& name, const std::string&) {
            std::optional<platform::ui::Image> image;
            if (name == "broken_img" && !brokenMissing)
                image = platform::ui::Image::filled({40, 20}, platform::ui::Color::gray()).withName(name);
            else if (name == "loader_light_small" || name == "remoteUserAvatarIcon")
                image = platform::ui::Image::filled({10, 10}, platform::ui::Color::black()).withName(name);
            return image;
        });
        StructuredContentPictures::setLoader(
            [this](const std::string& url, auto completion, auto failure) { cache.load(url, completion, failure); });
        platform::maps::MapSnapshotter::setService(maps);
        platform::ui::Screen::main().reset();
    }
    void TearDown() override {
        StructuredContentPictures::setLoader({});
        platform::maps::MapSnapshotter::setService(nullptr);
        ScreenSettings::shared().reset();
        platform::media::ImageResources::installNamedLoader();
        logs->clear();
        StoreTest::TearDown();
    }

    static platform::ui::Image picture(double width, double height) {
        return platform::ui::Image::filled({width, height}, platform::ui::Color::white()).withName("picture");
    }

    std::shared_ptr<LogCapture> logs;
    FakePictureCache cache;
    std::shared_ptr<FakeMapService> maps = std::make_shared<FakeMapService>();
    bool brokenMissing = false;
};

}  // namespace orvanta::testing
