#pragma once

#include "persistence/messagelist/QVListObject.h"
#include "platform/ui/Geometry.h"

#include <optional>

namespace platform::ui {
class ScrollView;
enum class TableViewScrollPosition;
}

namespace orvanta {

class ConversationViewController;

// The conversation screen's scrolling: to the bottom, back to a saved position, the test of
// whether the end of the list is on screen, the scroll-to-bottom button (its frame, when it shows,
// what it shows and what a tap does) and the table's scroll callbacks.
//
// A fling reports dozens of scroll events a second; the work each one asks for later is
// throttled: the button decision runs 0.3 s after the first event that found none waiting (so
// it follows a long fling while the list still moves, and the last event is always decided),
// and visible messages are marked read once per main-queue turn.
class ConversationScrolling {
public:
    static constexpr int lastRowsToCheck = 3;
    static constexpr double buttonWidth = 124;
    static constexpr double buttonHeight = 40;
    // The button's bottom rests on the composer: a gap under it would leave it over the list's
    // last rows, mid-list on a short screen.
    static constexpr double buttonBottomMargin = buttonHeight;
    static constexpr double buttonDecisionDelay = 0.3;

    explicit ConversationScrolling(ConversationViewController& screen) : screen_(screen) {}

    void scrollToBottom(bool animated);
    // The table's last row at the position given; a row taller than the part of the list in view
    // is brought in by its end instead (its time and checkmarks), which the position would leave
    // out of view. Nothing in an empty table.
    void scrollToLastRow(platform::ui::TableViewScrollPosition position, bool animated);
    // Back to the saved place: the message that was at the top of the list put back where it was
    // on screen, so that what the reader saw stays in view when rows above it were measured anew
    // (a reload estimates the rows never shown) or a banner's room changed; by the saved offset
    // when that message is no longer in the list.
    void scrollToLastPosition(bool animated);
    // Taken at every move of the list, the reader's or the screen's, so the place follows a list
    // moved by its offset alone (a host's page keys) as well as a drag.
    void savePosition();
    bool isAtLeastOneLastCellVisible();

    // Where the button sits: at the list's right edge, its bottom on the composer, or on the
    // list's foot when the composer lies below the list; in the list's content, where the list
    // shows it now.
    platform::ui::Rect scrollButtonFrame();
    // Puts the button there: at each scroll and each layout of the screen (a new size).
    void placeScrollButton();
    // A banner shown (a toast in the list) across the list's width at the top of what it shows,
    // with room for it above the list's content.
    void placeBanners();
    void attachScrollButton();
    void setScrollButton();
    void updateScrollButton(bool show);
    void scrollButtonDidPress();

    void didScroll(platform::ui::ScrollView& scrollView);
    void didEndScrolling(platform::ui::ScrollView& scrollView, bool clearsScrolling);

    // The deferred work of the scroll events, when it falls due.
    void runButtonDecision();
    void runReadMarking();

private:
    // The height of the list's foot that the composer (and the keyboard under it) covers.
    double composerOverList();
    void scheduleButtonDecision();
    void scheduleReadMarking();

    // The message at the top of the list at the last save, and how far its top lay below the top
    // of what the list showed. It belongs to the offset saved with it: a place set otherwise is
    // restored by its offset.
    struct Place {
        QVListObject row;
        double fromTop = 0;
        double savedY = 0;
    };

    ConversationViewController& screen_;
    std::optional<Place> place_;
    bool restoring_ = false;
    bool decisionPending_ = false;
    bool readMarkingPending_ = false;
};

}  // namespace orvanta
