#pragma once

#include "views/settings/ScreenSettings.h"
#include "platform/media/ImageResources.h"
#include "platform/ui/Image.h"
#include "support/LogCapture.h"
#include "support/StoreTest.h"

#include <set>
#include <string>

namespace orvanta::testing {

// The store, a log tap and named images that exist for the names a test lists; the appearance
// settings the cells read are put back after each test.
class CellsTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        logs = LogCapture::shared();
        logs->clear();
        saved = Saved::capture();
        availableImages = {"sent", "received"};
        platform::ui::Image::setNamedLoader([this](const std::string& name, const std::string&) {
            std::optional<platform::ui::Image> image;
            if (availableImages.count(name))
                image = platform::ui::Image::filled({10, 10}, platform::ui::Color::black()).withName(name);
            return image;
        });
    }
    void TearDown() override {
        saved.restore();
        platform::media::ImageResources::installNamedLoader();
        logs->clear();
        StoreTest::TearDown();
    }

    std::shared_ptr<QVMessageEntity> message(const std::string& type, const std::optional<std::string>& status) {
        auto made = makeMessage(nullptr, QVMessageEntity::MessageStatus::created);
        made->setMessageType(type);
        made->setStatusRaw(status);
        return made;
    }

    struct Saved {
        CheckmarksState checkmarkVisibility;
        bool enableOverlay;
        ScreenSettings::OptionalString email, url, phone;
        static Saved capture() {
            const auto& c = ScreenSettings::shared();
            return {c.checkmarkVisibility, c.enableBubblesOverlayOnLongPress, c.bubbleEmailLinksRegex,
                    c.bubbleUrlLinksRegex, c.bubblePhoneLinksRegex};
        }
        void restore() const {
            auto& c = ScreenSettings::shared();
            c.checkmarkVisibility = checkmarkVisibility;
            c.enableBubblesOverlayOnLongPress = enableOverlay;
            c.bubbleEmailLinksRegex = email;
            c.bubbleUrlLinksRegex = url;
            c.bubblePhoneLinksRegex = phone;
        }
    } saved{};

    std::shared_ptr<LogCapture> logs;
    std::set<std::string> availableImages;
};

}  // namespace orvanta::testing
