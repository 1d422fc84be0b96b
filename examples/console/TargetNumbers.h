#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/IndexPath.h"

namespace platform::ui {
class View;
}  // namespace platform::ui

namespace orvanta::console {

// The numbers the screen's targets are drawn with, kept from one frame to the next: a target
// drawn in the last frame keeps its number while it is drawn, whatever comes or goes around it
// (a banner over the list, a message with a link), so that a /tap typed from the screen as it was
// names what the person saw. A new target takes the lowest number that no target of the last
// frame and none of this one has: a number that just went names nothing for a frame rather than
// another target at once.
//
// A target is its view (and, for a link, its place among its label's links) where it was. A list
// reuses its rows' views for other rows: in the conversation's table a target is the one of the
// same title (or view) in the row of the same message, wherever the table now lays it out and
// whatever rows came or went around it (two rows may show the same words); in a table whose rows
// name no message, the one in the row at the same index path showing the same words; in another
// list, a row at the same place, or showing the same words wherever it now lies. What a list
// holds that is no row of it (a banner over it, its scroll button) stays where the list shows it
// however the list moves: it is the same target while it is drawn, whichever view draws it (a
// banner shown again with the same words is the one the person saw). Main thread.
class TargetNumbers {
public:
    // Starts a frame: what the last one drew is what keeps its number.
    void beginFrame();
    // The number of the view's target (part: which of its links), the same all through the frame.
    // title: what the target shows (a banner's words), which tells a target drawn by a new view
    // from another.
    int number(const platform::ui::View& view, std::size_t part, const std::string& title);
    // Ends the frame: the targets drawn with these numbers keep them in the next. covered: a
    // screen presented over the others (the photo viewer, an alert) hides their targets; they
    // keep their numbers, which no other target takes, for when it has gone.
    void endFrame(const std::vector<int>& drawn, bool covered = false);

private:
    struct Held {
        std::weak_ptr<const platform::ui::View> view;
        std::size_t part = 0;
        std::string title;
        // What kind of view draws it, and in what: a target outside the list's rows drawn by
        // another view is the same one when these are.
        std::string kind;
        std::weak_ptr<const platform::ui::View> parent;
        // Whether the target lies in a row of a list, and that row's top in the list.
        bool inRow = false;
        double rowTop = 0;
        // The words the row shows, without their spacing (a new width wraps them anew).
        std::string rowWords;
        // The message the row shows (its cell's identifier), wherever the table lays it out;
        // empty for a row that names none. A message is named so in its own table alone.
        std::string message;
        std::weak_ptr<const platform::ui::View> list;
        // The row of a table holding it, where the row names no message.
        std::optional<platform::ui::IndexPath> row;
        int number = 0;
    };

    static Held describe(const platform::ui::View& view, std::size_t part, const std::string& title);
    // Whether the target kept from the last frame is the one described.
    static bool same(const Held& kept, const Held& now);
    bool taken(int number) const;

    std::vector<Held> kept_;
    std::vector<Held> given_;
    // The targets hidden under a screen presented over theirs.
    std::vector<Held> covered_;
};

}  // namespace orvanta::console
