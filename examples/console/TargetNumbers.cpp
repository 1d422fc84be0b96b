#include "examples/console/TargetNumbers.h"

#include "platform/ui/controls/ScrollView.h"
#include "platform/ui/lists/TableView.h"
#include "platform/ui/lists/TableViewCell.h"
#include "platform/ui/views/View.h"
#include "views/MessagingViewIdentifiers.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace orvanta::console {

namespace {

std::shared_ptr<const platform::ui::View> shared(const platform::ui::View& view) {
    return std::dynamic_pointer_cast<const platform::ui::View>(view.shared_from_this());
}

bool sameObject(const std::weak_ptr<const platform::ui::View>& a, const std::weak_ptr<const platform::ui::View>& b) {
    return !a.owner_before(b) && !b.owner_before(a);
}

// The words the view and the views in it show, without white space.
void collectWords(const platform::ui::View& view, std::string& words) {
    if (view.isHidden() || view.alpha() < 0.01) return;
    for (const char c : view.dumpText()) {
        if (!std::isspace(static_cast<unsigned char>(c))) words += c;
    }
    for (const auto& subview : view.subviews()) collectWords(*subview, words);
}

}  // namespace

void TargetNumbers::beginFrame() { given_.clear(); }

TargetNumbers::Held TargetNumbers::describe(const platform::ui::View& view, std::size_t part, const std::string& title) {
    Held held;
    held.view = shared(view);
    held.part = part;
    held.title = title;
    held.kind = view.typeName();
    if (auto parent = view.superview()) held.parent = parent;
    // The row of a list holding it: the view right inside the nearest scrolling view, when it
    // spans the list. A banner or the scroll button there lies over the rows, where the list
    // shows them, not among them.
    const platform::ui::View* inside = &view;
    for (auto holder = view.superview(); holder; inside = holder.get(), holder = holder->superview()) {
        if (!dynamic_cast<const platform::ui::ScrollView*>(holder.get())) continue;
        const auto& frame = inside->frame();
        const bool acrossTheList = frame.minX() < 0.5 && std::abs(frame.width() - holder->bounds().width()) < 0.5;
        held.inRow = acrossTheList && inside->typeName() != "Toast";
        held.rowTop = frame.minY();
        if (held.inRow) collectWords(*inside, held.rowWords);
        const auto* table = dynamic_cast<const platform::ui::TableView*>(holder.get());
        const auto* cell = dynamic_cast<const platform::ui::TableViewCell*>(inside);
        if (held.inRow && cell) {
            const auto& identifier = cell->accessibilityIdentifier;
            if (identifier && identifier->rfind(orvanta::MessagingViewIdentifiers::messageRowPrefix, 0) == 0) {
                held.message = *identifier;
                held.list = holder;
            }
        }
        if (held.inRow && table && cell) held.row = table->indexPathForCell(*cell);
        break;
    }
    return held;
}

bool TargetNumbers::same(const Held& kept, const Held& now) {
    if (kept.part != now.part || kept.inRow != now.inRow) return false;
    if (!kept.message.empty() && !now.message.empty()) {
        // The row of the same message, wherever the table lays it out now: a row put in above it
        // or taken away (the unread divider) moves its index path, not what it is.
        if (kept.message != now.message || !sameObject(kept.list, now.list) || now.list.expired()) return false;
        return sameObject(kept.view, now.view) || kept.title == now.title;
    }
    if (kept.row && now.row) {
        // A table's row is the same row wherever it now lies; the words it shows say nothing of
        // which of two rows alike it is. A row that was another one before (one put in above it)
        // shows other words.
        if (kept.row != now.row) return false;
        const bool sameWords = kept.rowWords == now.rowWords || std::abs(kept.rowTop - now.rowTop) < 0.5;
        if (sameObject(kept.view, now.view)) return sameWords;
        return sameWords && kept.title == now.title;
    }
    const bool inPlace = !now.inRow || std::abs(kept.rowTop - now.rowTop) < 0.5;
    // A row moved is the same row when it shows the same words (a view the list reuses for
    // another row shows that row's).
    const bool sameRow = inPlace || (!now.rowWords.empty() && kept.rowWords == now.rowWords);
    if (sameObject(kept.view, now.view)) return sameRow;
    // The list drew the row with another of its views (it reuses them for the rows in view): the
    // same target is the one of the same title in the same row.
    if (now.inRow) return sameRow && kept.title == now.title;
    // Over the list or outside it, a view made anew for what the person sees as the same target
    // (a banner put up again with its words) takes the place of the one before.
    return kept.title == now.title && kept.kind == now.kind && !now.parent.expired() && sameObject(kept.parent, now.parent);
}

bool TargetNumbers::taken(int number) const {
    const auto holds = [number](const Held& held) { return held.number == number; };
    return std::any_of(kept_.begin(), kept_.end(), holds) || std::any_of(given_.begin(), given_.end(), holds) ||
           std::any_of(covered_.begin(), covered_.end(), holds);
}

int TargetNumbers::number(const platform::ui::View& view, std::size_t part, const std::string& title) {
    const auto self = shared(view);
    for (const auto& held : given_) {
        if (held.part == part && sameObject(held.view, self)) return held.number;
    }
    Held now = describe(view, part, title);
    for (const auto* earlier : {&kept_, &covered_}) {
        for (const auto& held : *earlier) {
            if (now.number != 0 || !same(held, now)) continue;
            // A number is one target's in a frame, whatever the list did to its rows.
            const bool given = std::any_of(given_.begin(), given_.end(), [&held](const Held& g) { return g.number == held.number; });
            if (!given) now.number = held.number;
        }
    }
    if (now.number == 0) {
        now.number = 1;
        while (taken(now.number)) ++now.number;
    }
    given_.push_back(std::move(now));
    return given_.back().number;
}

void TargetNumbers::endFrame(const std::vector<int>& drawn, bool covered) {
    if (covered) {
        // What the last frame drew and this one could not is kept aside until the cover goes.
        for (auto& held : kept_) {
            const bool drawnNow = std::find(drawn.begin(), drawn.end(), held.number) != drawn.end();
            if (!drawnNow && !held.view.expired()) covered_.push_back(std::move(held));
        }
    } else {
        // Drawn again, each took its number back in this frame (and keeps it among the kept).
        covered_.clear();
    }
    kept_.clear();
    for (auto& held : given_) {
        if (std::find(drawn.begin(), drawn.end(), held.number) != drawn.end()) kept_.push_back(std::move(held));
    }
    given_.clear();
}

}  // namespace orvanta::console
