/*
 * Builds stored link-preview items and boards from short field lists, so that a test writes down
 * just the values it cares about. Items are made first, then grouped by board(), which can also
 * hang the group on a message before a cell is filled with it. A subclass with its own TearDown
 * has to call this one, or its shared settings would reach the next test.
 */
#pragma once

#include "CellsTestFixture.h"
#include "cells/CellLinkOpener.h"
#include "persistence/entities/QVCustomBoardEntity.h"
#include "persistence/entities/QVLinkPreviewEntity.h"
#include "persistence/stack/DataManager.h"
#include "platform/ui/app/Application.h"

#include <memory>
#include <optional>
#include <string>

namespace orvanta::testing {

// Link-preview items and boards in the store, with the preview settings, the application's
// opened addresses and the link confirmation put back after each test.
class LinkPreviewCellsTest : public CellsTest {
protected:
    void TearDown() override {
        ScreenSettings::shared().reset();
        CellLinkOpener::setConfirmation({});
        platform::ui::Application::shared().reset();
        CellsTest::TearDown();
    }

    // Filled by position, so the order of the members matters to the tests. The first three have
    // no written default; leaving out the rest gives an item with a web address but no image. An
    // absent text and an empty one are different cases.
    struct ItemFields {
        std::optional<std::string> title, description, siteName;
        std::optional<std::string> imageURL = std::nullopt;
        std::optional<std::string> imageState = std::nullopt;
        bool cachedImage = false;
        std::optional<std::string> url = std::string("https://example.org/page");
    };

    std::shared_ptr<QVLinkPreviewEntity> item(const ItemFields& fields) {
        auto made = DataManager::instance().createObject<QVLinkPreviewEntity>(true);
        made->setCaptionTitle(fields.title);
        made->setCaptionDescription(fields.description);
        made->setCaptionSiteName(fields.siteName);
        made->setImageURL(fields.imageURL);
        made->setUrl(fields.url);
        if (fields.cachedImage) made->setImage(picture(), std::string("picture.jpg"));
        // Comes after the picture, so a state named by the test is the one that stands.
        if (fields.imageState) made->setImageState(fields.imageState);
        return made;
    }

    std::shared_ptr<QVCustomBoardEntity> board(const std::vector<std::shared_ptr<QVLinkPreviewEntity>>& items,
                                               const std::shared_ptr<QVMessageEntity>& owner = nullptr) {
        auto made = DataManager::instance().createObject<QVCustomBoardEntity>(true);
        for (const auto& entry : items) made->addLinkPreviewItem(entry);
        // Without an owner the board exists in the store but belongs to no message.
        if (owner) owner->addCustomBoard(made);
        return made;
    }

    static platform::ui::Image picture() { return platform::ui::Image::filled({40, 30}, platform::ui::Color::white()); }
};

}  // namespace orvanta::testing
