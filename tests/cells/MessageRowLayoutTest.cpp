/*
 * Lays out real message rows and checks that what they show stays inside the height they ask for
 * and on the proper side. The path is the same throughout: shown() makes a message, fillAndLayOut
 * fills the cell, asks for its height, applies it and lays the row out, and inCell then gives
 * positions that can be compared. The first test sweeps row kinds, widths and text lengths; the
 * second compares bubbles, labels and the avatar with one another.
 */
#include "CellsTestFixture.h"
#include "cells/LocalSystemMessageTableViewCell.h"
#include "cells/RemoteMessageTableViewCell.h"
#include "cells/RemoteSystemMessageTableViewCell.h"
#include "cells/UserMessageTableViewCell.h"
#include "cells/UserPhotoTableViewCell.h"
#include "platform/foundation/Date.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvanta::testing {
namespace {

using platform::ui::Rect;
using platform::ui::TableViewCell;
using platform::ui::View;

const std::string shortText = "Hi";
// Has to be long enough to wrap in the widest row tested, 480, because the sweep expects a taller
// row than for the short text at both widths.
const std::string longText =
    "My order arrived yesterday but the parcel was open and two of the three items I paid for were "
    "missing; could you tell me what happens next and whether I need to send anything back?";

class MessageRowLayoutTest : public CellsTest {
protected:
    struct Kind {
        std::string name;
        std::string type;
        std::function<std::shared_ptr<TableViewCell>()> make;
    };

    // The sweep covers exactly the rows listed here, so a new row class is checked only once it
    // has an entry. The type string goes into the message and has to suit the cell that make()
    // returns.
    static std::vector<Kind> kinds() {
        return {
            {"consumer text", "userMsg", [] { return UserMessageTableViewCell::make<UserMessageTableViewCell>("userMsg"); }},
            {"agent text", "remoteUserMsg",
             [] { return RemoteMessageTableViewCell::make<RemoteMessageTableViewCell>("remoteUserMsg"); }},
            {"brand notice", "remoteSystemMsg", [] { return RemoteSystemMessageTableViewCell::make("remoteSystemMsg"); }},
            {"local notice", "localSystemMsg",
             [] { return LocalSystemMessageTableViewCell::make<LocalSystemMessageTableViewCell>("localSystemMsg"); }},
            {"photo with caption", "userPhoto",
             [] { return UserPhotoTableViewCell::make<UserPhotoTableViewCell>("userPhoto"); }},
        };
    }

    // The time and the read status are filled in so that the small labels under the bubble have
    // something to show and take part in the checks.
    std::shared_ptr<QVMessageEntity> shown(const std::string& type, const std::string& text) {
        auto made = message(type, std::string("read"));
        made->setContent(text);
        made->setTimestamp(platform::foundation::Date::now());
        return made;
    }

    // Fills the row, gives it the height it asks for at the width and lays it out.
    static double fillAndLayOut(TableViewCell& cell, const std::shared_ptr<QVMessageEntity>& message, double width) {
        // The cast is to a reference, so a cell that lacks the protocol throws here and does not
        // go on unfilled.
        dynamic_cast<QVUITableViewCellProtocol&>(cell).setCellWithMessage(message, true);
        // The height depends on the content, so the cell is filled before it is asked. The width
        // is the given limit; the 0 is not one, as the answer is the height the row needs.
        const double height = cell.sizeThatFits({width, 0}).height;
        cell.setFrame(Rect{0, 0, width, height});
        cell.layoutIfNeeded();
        return height;
    }

    // A view's frame is relative to its own parent. Converting its bounds to the cell puts nested
    // views into one coordinate system, which the comparisons rely on.
    static Rect inCell(const View& view, const TableViewCell& cell) { return view.convertRectTo(view.bounds(), &cell); }
};

// The table places rows by the height they report: whatever a row shows must lie inside it, or
// it is drawn over its neighbours.
TEST_F(MessageRowLayoutTest, EveryViewOfARowLiesInsideTheHeightItReports) {
    for (const auto& kind : kinds()) {
        for (const double width : {320.0, 480.0}) {
            double shortHeight = 0;
            // The short text has to come first, since its height is what the long text is compared
            // with in the second round.
            for (const auto& text : {shortText, longText}) {
                auto cell = kind.make();
                const double height = fillAndLayOut(*cell, shown(kind.type, text), width);
                SCOPED_TRACE(kind.name + ", " + std::to_string(static_cast<int>(width)) + " wide, " +
                             std::to_string(text.size()) + " characters");
                for (const auto& view : cell->descendants([](const View& v) { return !v.isHidden(); })) {
                    const Rect frame = inCell(*view, *cell);
                    // A view without area draws nothing, so it cannot reach into a neighbouring
                    // row and its position does not matter.
                    if (frame.isEmpty()) continue;
                    // Half a point of tolerance leaves room for rounding: in a row of height 60, a
                    // view may end at 60.5 but not at 61.
                    EXPECT_GE(frame.minY(), -0.5) << view->debugDescription();
                    EXPECT_LE(frame.maxY(), height + 0.5) << view->debugDescription();
                    EXPECT_GE(frame.minX(), -0.5) << view->debugDescription();
                    EXPECT_LE(frame.maxX(), width + 0.5) << view->debugDescription();
                }
                if (text == shortText) {
                    shortHeight = height;
                } else {
                    EXPECT_GT(height, shortHeight) << "a long text wraps onto more lines";
                }
            }
        }
    }
}

TEST_F(MessageRowLayoutTest, BubblesHugTheirTextOnTheirSideAndSmallTextsSitUnderThem) {
    constexpr double width = 480;
    auto consumer = UserMessageTableViewCell::make<UserMessageTableViewCell>("userMsg");
    fillAndLayOut(*consumer, shown("userMsg", longText), width);
    // This is a copy of the numbers, so it keeps the long text's bubble after the same cell is
    // filled again.
    const Rect wide = inCell(*consumer->bubble.lock(), *consumer);
    // Filled again with a short text, the reused row shrinks to it.
    fillAndLayOut(*consumer, shown("userMsg", shortText), width);
    // A reused row must not keep the old size, so both width and height have to shrink while the
    // trailing edge stays put.
    const Rect narrow = inCell(*consumer->bubble.lock(), *consumer);
    EXPECT_LT(narrow.width(), wide.width());
    EXPECT_LT(narrow.height(), wide.height());
    EXPECT_DOUBLE_EQ(narrow.maxX(), wide.maxX()) << "the consumer's bubbles share their trailing edge";
    EXPECT_LT(wide.maxX(), width);
    // The text's frame is taken after the second fill, so it is compared with the bubble of that
    // same fill.
    const Rect text = inCell(*consumer->label.lock(), *consumer);
    EXPECT_TRUE(narrow.contains(text));
    for (const auto& under : std::vector<std::shared_ptr<View>>{consumer->timeStampLabel.lock(), consumer->readReceiptLabel.lock()})
        EXPECT_GE(inCell(*under, *consumer).minY(), narrow.maxY());
    EXPECT_GE(inCell(*consumer->readReceiptLabel.lock(), *consumer).minX(), inCell(*consumer->timeStampLabel.lock(), *consumer).maxX())
        << "the time and the read text do not overlap";

    auto agent = RemoteMessageTableViewCell::make<RemoteMessageTableViewCell>("remoteUserMsg");
    // The long text is used here, so the avatar has to follow the foot of a tall bubble and cannot
    // pass by staying at the top.
    fillAndLayOut(*agent, shown("remoteUserMsg", longText), width);
    const Rect bubble = inCell(*agent->bubble.lock(), *agent);
    const Rect avatar = inCell(*agent->remoteUserView.lock(), *agent);
    EXPECT_GE(bubble.minX(), avatar.maxX()) << "the agent's bubble comes after the avatar";
    EXPECT_DOUBLE_EQ(avatar.maxY(), bubble.maxY()) << "the avatar sits at the bubble's foot";
    EXPECT_GE(inCell(*agent->timeStampLabel.lock(), *agent).minY(), bubble.maxY());

    // One photo class serves both sides; the agent's prototype lines its bubble up with the agent's.
    auto agentPhoto = UserPhotoTableViewCell::make<UserPhotoTableViewCell>("remoteUserPhoto");
    // The identifier tells the two sides apart within one class: this photo must start where the
    // agent's text bubble starts.
    fillAndLayOut(*agentPhoto, shown("remoteUserPhoto", shortText), width);
    EXPECT_DOUBLE_EQ(inCell(*agentPhoto->bubble.lock(), *agentPhoto).minX(), bubble.minX());
    auto ownPhoto = UserPhotoTableViewCell::make<UserPhotoTableViewCell>("userPhoto");
    fillAndLayOut(*ownPhoto, shown("userPhoto", shortText), width);
    // The consumer's photo is compared at its trailing edge, which is where bubbles of different
    // widths on that side meet.
    EXPECT_DOUBLE_EQ(inCell(*ownPhoto->bubble.lock(), *ownPhoto).maxX(), narrow.maxX());
}

}  // namespace
}  // namespace orvanta::testing
