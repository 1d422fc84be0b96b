#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "support/StoreTest.h"
#include "views/markers/ErrorMsgView.h"

#include <gtest/gtest.h>

namespace orvanta {
namespace {

using platform::ui::Rect;

class ErrorMarkerTest : public testing::StoreTest {};

// The marker inside a bubble of a cell: a tap anywhere on it finds the marker, never a
// hidden one, and the marker offers the message it was bound to last.
TEST_F(ErrorMarkerTest, HitTestingFindsTheBoundMarkerThroughItsContent) {
    auto cell = platform::ui::View::make(Rect(0, 0, 300, 60));
    auto marker = std::make_shared<ErrorMsgView>(Rect(260, 20, 24, 24));
    auto icon = platform::ui::ImageView::make();
    icon->setFrame(Rect(0, 0, 24, 24));
    auto text = platform::ui::Label::make("!", Rect(4, 4, 16, 16));
    marker->addSubview(icon);
    marker->addSubview(text);
    cell->addSubview(marker);
    EXPECT_FALSE(marker->associatedMessage);

    const auto first = makeMessage(nullptr, QVMessageEntity::MessageStatus::error);
    const auto second = makeMessage(nullptr, QVMessageEntity::MessageStatus::error);
    marker->associatedMessage = first;
    auto hit = std::dynamic_pointer_cast<ErrorMsgView>(cell->hitTest({270, 30}));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->associatedMessage, first);

    marker->associatedMessage = second;  // the cell is reused for another failed message
    EXPECT_EQ(std::dynamic_pointer_cast<ErrorMsgView>(cell->hitTest({262, 22}))->associatedMessage, second);

    marker->setHidden(true);  // the message has since been sent
    EXPECT_FALSE(std::dynamic_pointer_cast<ErrorMsgView>(cell->hitTest({270, 30})));
}

}  // namespace
}  // namespace orvanta
