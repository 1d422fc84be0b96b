#include "examples/console/ScreenRenderer.h"

#include "examples/console/TargetNumbers.h"
#include "examples/console/TerminalCanvas.h"

#include "platform/ui/app/Keyboard.h"
#include "platform/ui/app/Window.h"
#include "platform/ui/controllers/ViewController.h"
#include "platform/ui/controls/AttributedLabel.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/Control.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/controls/ScrollView.h"
#include "platform/ui/controls/TextView.h"
#include "platform/ui/text/Utf16.h"
#include "platform/ui/views/View.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <span>

namespace orvanta::console {

namespace {

using platform::ui::Rect;
using platform::ui::View;

// The title of a banner's target (a failed connection's Retry), as the host names it.
constexpr const char* BannerTitle = "banner";

int column(double x) { return static_cast<int>(std::floor(x / ScreenRenderer::ColumnWidth + 0.5)); }
int row(double y) { return static_cast<int>(std::floor(y / ScreenRenderer::RowHeight)); }

// The cells a clipping rectangle leaves to draw in.
struct CellClip {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom excluded
    static CellClip of(const Rect& rect) {
        return {column(rect.minX()), row(rect.minY()), column(rect.maxX()),
                static_cast<int>(std::ceil(rect.maxY() / ScreenRenderer::RowHeight - 1e-9))};
    }
    CellClip intersection(const CellClip& other) const {
        return {std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
                std::min(bottom, other.bottom)};
    }
    bool contains(int r, int c) const { return r >= top && r < bottom && c >= left && c < right; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    // The cells in points: a clip of whole cells, so that whether a view is in view is told by
    // the cells it is drawn in, not by the points of its frame.
    Rect points() const {
        return {left * ScreenRenderer::ColumnWidth, top * ScreenRenderer::RowHeight,
                std::max(0, right - left) * ScreenRenderer::ColumnWidth, std::max(0, bottom - top) * ScreenRenderer::RowHeight};
    }
};

// What the checkmarks and a photo's state images show.
std::string glyphOfImage(const std::string& name) {
    if (name == "sent") return "✓";
    if (name == "received") return "✓✓";
    if (name == "downloadButtonImage") return "⇩";
    if (name == "downloadErrorImage" || name == "brokenImage") return "⚠";
    // A secure form's picture and the mark of where it stands.
    if (name == "pci_form" || name == "pci_form_with_status") return "▤";
    if (name == "pci_form_submitted_icon") return "✓";
    if (name == "pci_form_error_icon") return "⚠";
    if (name == "pci_form_no_access_icon") return "⊘";
    // A secure form's loader, while its fill-form button waits.
    if (name == "loader_white") return "⋯";
    // The agent's typing bubble: its dots.
    if (name.starts_with("typing_")) return "•••";
    return {};
}

// Whether a touch on the view does something of its own (a photo's state image, a banner): it
// takes touches and has a gesture recognizer.
bool answersTaps(const View& view) { return view.isUserInteractionEnabled() && !view.gestureRecognizers().empty(); }

// Whether the view is the ring that fills as a photo's transfer goes.
bool showsProgress(const View& view) { return view.typeName() == "QVRadialProgressBar"; }

// Whether a subview shown is such a ring: what lies beside it waits for its work (a photo's
// state image takes no tap during its transfer).
bool holdsProgress(const View& view) {
    return std::any_of(view.subviews().begin(), view.subviews().end(),
                       [](const auto& subview) {
                           return !subview->isHidden() && subview->alpha() >= 0.01 && showsProgress(*subview);
                       });
}

// What a ring is drawn by before it shows a percentage of its own.
constexpr const char* ProgressWaiting = "⋯";

// Where the screen presented last in the window (an alert, a sheet, the photo viewer) lies among
// the window's subviews, when one is shown there: as on a device it takes every tap, so nothing
// under it (the subviews before it) is a target. The window's count of subviews when none is.
std::size_t presentedViewIndex(const platform::ui::Window& window) {
    std::shared_ptr<platform::ui::ViewController> top;
    std::vector<std::shared_ptr<platform::ui::ViewController>> pending;
    if (auto root = window.rootViewController()) pending.push_back(std::move(root));
    while (!pending.empty()) {
        auto controller = pending.back();
        pending.pop_back();
        if (auto presented = controller->presentedViewController()) {
            top = presented;
            pending.push_back(std::move(presented));
        }
        for (const auto& child : controller->children()) pending.push_back(child);
    }
    const auto& subviews = window.subviews();
    auto view = top ? top->viewIfLoaded() : nullptr;
    while (view && view->superview() && view->superview().get() != &window) view = view->superview();
    const auto at = std::find(subviews.begin(), subviews.end(), view);
    return static_cast<std::size_t>(at - subviews.begin());
}

}  // namespace

class ScreenRenderer::Painter {
public:
    Painter(TerminalCanvas& canvas, Frame& frame, TargetNumbers& numbers) : canvas_(canvas), frame_(frame), numbers_(numbers) {}

    void paintWindow(const std::shared_ptr<platform::ui::Window>& window) {
        window_ = window.get();
        origin_ = window->frame().origin;
        windowWidth_ = window->bounds().width();
        windowSize_ = window->bounds().size;
        if (window->rootViewController()) {
            // A window with a screen of its own covers what lies below it (the composer's window
            // has none: it only adds the composer).
            const CellClip covered = CellClip::of(window->frame());
            for (int r = covered.top; r < covered.bottom; ++r) {
                for (int c = covered.left; c < covered.right; ++c) canvas_.put(r, c, " ");
            }
        }
        // A screen presented over the others is drawn on top of all that lies under it, which is
        // drawn whole first and numbers nothing: the boxes and buttons under it shape nothing of it.
        const std::size_t count = window->subviews().size();
        const std::size_t presented = presentedViewIndex(*window);
        inert_ = presented < count;
        paintLayer(0, presented);
        inert_ = false;
        if (presented < count) paintLayer(presented, count);
    }

private:
    // The window with its subviews from first to end (excluded).
    void paintLayer(std::size_t first, std::size_t end) {
        const Rect clip = CellClip::of(Rect{origin_, windowSize_}).points();
        const std::size_t firstTarget = frame_.targets.size();
        layer_ = {first, end};
        claimIconButtons(*window_, clip);
        paint(*window_, clip);
        // Buttons last: a title taken from an icon's description is wider than the icon, and
        // must not be covered by the texts beside it.
        for (const auto& button : buttons_) {
            snapY_ = button.snap;
            paintButton(*button.view, button.rect, button.clip);
        }
        buttons_.clear();
        for (const auto& mark : marks_) {
            snapY_ = mark.snap;
            paintMark(*mark.view, mark.rect, mark.clip);
        }
        marks_.clear();
        // Banners last of all: they lie over the list, whole, whatever its rows hold under them
        // (a card's buttons among them).
        const std::size_t underBanners = frame_.targets.size();
        for (const auto& banner : banners_) {
            snapY_ = banner.snap;
            paintingBanner_ = banner.view;
            paint(*banner.view, banner.clip);
        }
        paintingBanner_ = nullptr;
        banners_.clear();
        // A tap cannot reach what a banner covers: a target where a finger on it would come down
        // under a banner is none.
        std::size_t kept = firstTarget;
        for (std::size_t i = firstTarget; i < frame_.targets.size(); ++i) {
            const auto anchor = anchors_.find(i);
            const bool covered = i < underBanners && anchor != anchors_.end() &&
                                 std::any_of(bannerCells_.begin(), bannerCells_.end(), [&anchor](const CellClip& cells) {
                                     return cells.contains(anchor->second.first, anchor->second.second);
                                 });
            if (covered) continue;
            if (kept != i) frame_.targets[kept] = std::move(frame_.targets[i]);
            ++kept;
        }
        frame_.targets.resize(kept);
        anchors_.clear();
        bannerCells_.clear();
        snapY_ = 0;
        claims_.clear();
        pictures_.clear();
        boxes_.clear();
        edges_.clear();
    }

    // The subviews of the view that the layer painted holds.
    std::span<const std::shared_ptr<View>> inLayer(const View& view) const {
        std::span<const std::shared_ptr<View>> all = view.subviews();
        if (&view != window_) return all;
        const std::size_t first = std::min(layer_.first, all.size());
        return all.subspan(first, std::min(layer_.second, all.size()) - first);
    }

    // A button that shows an icon and no title is named by its accessibility label; when the label
    // does not fit the icon's cells, the button is drawn by the label's first and last words, what
    // it does and to what ("Share a photo" reads "[1 Share photo]", "Close link preview" "[2 Close
    // preview]"), in cells reaching past the icon: rightwards, or leftwards from the screen's edge.
    // The claims are made before anything is drawn, so that a text beside the button starts after it.
    void claimIconButtons(const View& view, const Rect& clip) {
        if (view.isHidden() || view.alpha() < 0.01) return;
        const RowSnap snapped(*this, view);
        const Rect rect = frameOf(view);
        if (const auto* button = dynamic_cast<const platform::ui::Button*>(&view)) {
            if (!clip.intersects(rect) || !button->isEnabled() || !button->dumpText().empty()) return;
            const std::string label = buttonLabel(*button);
            const CellClip bounds = CellClip::of(clip);
            const CellClip cells = CellClip::of(rect).intersection(bounds);
            // Room for a number of two digits.
            if (cells.isEmpty() || TerminalCanvas::length("[99 " + label + "]") <= cells.right - cells.left) return;
            const std::string words = shortLabel(label);
            if (words.empty()) return;
            const int length = TerminalCanvas::length("[99 " + words + "]");
            const int left = std::max(bounds.left, std::min(cells.left, bounds.right - length));
            const int right = std::min(bounds.right, left + length);
            claims_.push_back({button, words, CellClip{left, cells.top, std::max(right, cells.right), cells.bottom}});
            return;
        }
        const bool clips = view.clipsToBounds() || dynamic_cast<const platform::ui::ScrollView*>(&view) != nullptr;
        const Rect inner = clips ? clip.intersection(CellClip::of(rect).points()) : clip;
        if (clips && inner.isEmpty()) return;
        for (const auto& subview : inLayer(view)) claimIconButtons(*subview, inner);
    }

    // A label's first and last words (the one word of a label of one).
    static std::string shortLabel(const std::string& label) {
        std::vector<std::string> words;
        std::string word;
        for (const char c : label + " ") {
            if (c != ' ' && c != '.') {
                word += c;
            } else if (!word.empty()) {
                words.push_back(std::move(word));
                word.clear();
            }
        }
        if (words.size() < 2) return words.empty() ? std::string() : words.front();
        return words.front() + " " + words.back();
    }

    // The first column right of the icon buttons' cells that a text starting at the cell leaves
    // free (the cell's own column when none is there).
    int pastClaims(int r, int c) const {
        for (const auto& claim : claims_) {
            if (claim.cells.contains(r, c)) c = claim.cells.right;
        }
        return c;
    }
    void paint(const View& view, const Rect& clip) {
        if (view.isHidden() || view.alpha() < 0.01) return;
        if (isBanner(view) && paintingBanner_ != &view) {
            banners_.push_back({&view, clip, snapY_});
            return;
        }
        // A banner is drawn whole or not at all: one sliding out over the list's top would leave
        // its last rows (its bottom edge alone) over the list's first.
        if (paintingBanner_ == &view) {
            const CellClip cells = CellClip::of(clip);
            const auto box = boxCells(view, frameOf(view), cells);
            if (box && (box->top < cells.top || box->bottom >= cells.bottom)) return;
        }
        const RowSnap snapped(*this, view);
        const Rect rect = frameOf(view);
        // A photo's state mark is drawn while any of its photo is in view; a small text drawn right
        // under its bubble while that row is, wherever its frame lies.
        const auto* label = dynamic_cast<const platform::ui::Label*>(&view);
        const std::optional<Rect> labelRect = label ? std::optional(underBox(view, rect)) : std::nullopt;
        const bool shown = clip.intersects(rect) || (answersTaps(view) && overPictureInView(rect)) ||
                           (labelRect && clip.intersects(*labelRect));
        const CellClip cells = CellClip::of(clip);
        if (const auto* button = dynamic_cast<const platform::ui::Button*>(&view)) {
            if (shown) buttons_.push_back({button, rect, cells, snapY_});
            return;
        }
        if (showsProgress(view)) {
            if (shown) paintProgress(view, rect, cells);
            return;
        }
        std::optional<Rect> interior;
        // A failed message's mark, which a tap answers with the resend.
        if (view.typeName() == "ErrorMsgView") {
            if (shown) marks_.push_back({&view, rect, cells, snapY_});
            return;
        }
        if (shown) {
            if (label) {
                paintLabel(*label, *labelRect, cells);
            } else if (const auto* text = dynamic_cast<const platform::ui::TextView*>(&view)) {
                paintText(text->dumpText(), rect, cells, platform::ui::TextAlignment::left, text->font().lineHeight(), 0);
            } else if (const auto* image = dynamic_cast<const platform::ui::ImageView*>(&view)) {
                paintImage(*image, underBox(view, rect), cells);
            } else {
                interior = paintBackground(view, rect, cells);
            }
        } else if (!label && !dynamic_cast<const platform::ui::TextView*>(&view) &&
                   !dynamic_cast<const platform::ui::ImageView*>(&view)) {
            noteBoxOutOfView(view, rect, cells);
        }
        const bool clips = view.clipsToBounds() || dynamic_cast<const platform::ui::ScrollView*>(&view) != nullptr;
        Rect inner = clips ? clip.intersection(CellClip::of(rect).points()) : clip;
        // What a box holds stays inside its edges.
        if (interior) inner = inner.intersection(*interior);
        if (clips && inner.isEmpty()) return;
        const auto outerBox = box_;
        const bool outerBusy = busy_;
        if (interior) box_ = Box{&view, rect, CellClip::of(*interior), photoRows(view, rect)};
        busy_ = busy_ || holdsProgress(view);
        for (const auto& subview : inLayer(view)) paint(*subview, inner);
        box_ = outerBox;
        busy_ = outerBusy;
        if (shown) paintAccessibilityWords(view, rect, cells);
        // A banner that a tap answers (a failed connection's Retry): a numbered target at the
        // end of its text's last row, inside its box.
        if (shown && !inert_ && isBanner(view) && answersTaps(view)) {
            const CellClip inside = CellClip::of(interior ? *interior : rect).intersection(cells);
            // Numbered by its words: a banner put up again as it was is the one the person saw.
            const std::string mark = "[" + std::to_string(numbers_.number(view, 0, visibleText(view))) + "]";
            const auto text = textCells(view, true);
            const int r = text && !text->isEmpty() ? text->bottom - 1 : row(rect.midY());
            const int c = inside.right - TerminalCanvas::length(mark);
            if (const auto at = place(r, c, mark, inside)) {
                addTarget(Target::Kind::mark, BannerTitle, view, drawnAt(*at, c, mark));
                anchorLast(*at, c);
            }
        }
    }

    // A banner across the screen (a toast), over the list.
    static bool isBanner(const View& view) { return view.typeName() == "Toast"; }

    // Whether the rect's middle lies over a picture drawn as a box with some of its inside in view.
    bool overPictureInView(const Rect& rect) const {
        return std::any_of(pictures_.begin(), pictures_.end(), [&rect](const DrawnPicture& picture) {
            return picture.frame.contains(rect.center()) && !picture.inside.isEmpty();
        });
    }

    // A ring that fills as its work goes (a photo's transfer): the percentage it shows, or ⋯
    // while its work is being prepared, in its middle and clear of what is written there (the
    // photo's name).
    void paintProgress(const View& view, const Rect& rect, const CellClip& clip) {
        std::string shown = visibleText(view);
        if (shown.empty()) shown = ProgressWaiting;
        CellClip inside = clip;
        if (box_) inside = inside.intersection(box_->inside);
        place(row(rect.midY()), column(rect.midX()) - TerminalCanvas::length(shown) / 2, shown, inside);
    }

    // The first text drawn in the view (not hidden, not faded out), empty when none is.
    static std::string visibleText(const View& view) {
        if (view.isHidden() || view.alpha() < 0.01) return {};
        if (const auto* label = dynamic_cast<const platform::ui::Label*>(&view)) return label->dumpText();
        for (const auto& subview : view.subviews()) {
            if (auto text = visibleText(*subview); !text.empty()) return text;
        }
        return {};
    }

    // A small text or mark laid out right under a box's frame (a bubble's time, its checkmarks)
    // is drawn on the row right under the box's bottom edge: a box drawn around its text rather
    // than on its frame would leave a blank row between them at some offsets within a row.
    // Only a box inside the same view counts (beside it, or held by what is beside it, as a
    // card's bordered frame in its bubble): a banner's text over the list is not the time of a
    // bubble that ends above it.
    Rect underBox(const View& view, const Rect& rect) const {
        if (rect.height() > 2 * ScreenRenderer::RowHeight) return rect;
        const auto parent = view.superview();
        for (const auto& edge : edges_) {
            if (!parent || !isWithin(edge.parent, parent.get())) continue;
            const double below = rect.minY() - edge.frame.maxY();
            if (below < -1e-6 || below >= ScreenRenderer::RowHeight) continue;
            if (column(rect.maxX()) <= edge.left || column(rect.minX()) > edge.right) continue;
            // Up from a row further down, or down from the edge's own row (a photo's bubble ends
            // right under its caption, above the foot of its frame).
            const int rowsUnder = row(rect.midY()) - (edge.bottom + 1);
            return rowsUnder != 0 ? rect.offsetBy(0, -rowsUnder * ScreenRenderer::RowHeight) : rect;
        }
        return rect;
    }

    static bool isWithin(const View* view, const View* ancestor) {
        for (const View* at = view; at; at = at->superview().get()) {
            if (at == ancestor) return true;
        }
        return false;
    }

    // Writes a short mark at the cell if its cells there are free, else on the nearest row below
    // or above that has them free, inside the clip; nowhere when none has. The row it took.
    std::optional<int> place(int r, int c, const std::string& mark, const CellClip& clip) {
        const int length = TerminalCanvas::length(mark);
        if (c < clip.left || c + length > clip.right) return std::nullopt;
        for (const int candidate : {r, r + 1, r - 1, r + 2, r - 2}) {
            if (candidate < clip.top || candidate >= clip.bottom) continue;
            bool free = true;
            for (int k = c; k < c + length && free; ++k) free = canvas_.isBlank(candidate, k);
            if (!free) continue;
            canvas_.write(candidate, c, mark, clip.right);
            return candidate;
        }
        return std::nullopt;
    }

    // The middle of the cells a mark was written in, in the window's points: where a finger on
    // it comes down.
    platform::ui::Point drawnAt(int r, int c, const std::string& mark) const {
        return {(c + TerminalCanvas::length(mark) / 2.0) * ScreenRenderer::ColumnWidth - origin_.x,
                (r + 0.5) * ScreenRenderer::RowHeight - origin_.y - snapY_};
    }

    // A row of a list (a cell, a section's heading, its footer) is drawn as if it began on a row
    // of the terminal, for as long as the object lives: the list puts its rows at any point, and
    // what a row holds, rounded to rows where it lies, would take more or fewer rows as its offset
    // within a row goes (two blank rows between two messages at some offsets, none at others).
    struct RowSnap {
        RowSnap(Painter& painter, const View& view) : snap(painter.snapY_), kept(painter.snapY_) {
            const auto parent = view.superview();
            if (!parent || !dynamic_cast<const platform::ui::ScrollView*>(parent.get())) return;
            // A row spans the list; a banner over it is no row.
            const bool acrossTheList =
                view.frame().minX() < 0.5 && std::abs(view.frame().width() - parent->bounds().width()) < 0.5;
            if (!acrossTheList || view.typeName() == "Toast") return;
            const double top = painter.frameOf(view).minY();
            // To the row where a text message's line would fall anyway (its bubble 5 points
            // down the row, its text 8 more, the line's middle 5 more): texts keep their rows.
            constexpr double textLineMiddle = 5 + 8 + 5 - ScreenRenderer::RowHeight;
            snap += std::floor((top + textLineMiddle) / ScreenRenderer::RowHeight) * ScreenRenderer::RowHeight - top;
        }
        ~RowSnap() { snap = kept; }
        RowSnap(const RowSnap&) = delete;
        RowSnap& operator=(const RowSnap&) = delete;
        double& snap;
        double kept;
    };

    // The view's frame on the canvas, in points, moved as the list row holding it is drawn.
    Rect frameOf(const View& view) const {
        return view.convertRectTo(view.bounds(), window_).offsetBy(origin_.x, origin_.y + snapY_);
    }

    // A view read out by its label alone, whose views show no text: its words follow what it
    // shows on its middle row, inside its frame.
    void paintAccessibilityWords(const View& view, const Rect& rect, const CellClip& clip) {
        // Controls, texts and images say what they are by what they show.
        if (!view.isAccessibilityElement() || dynamic_cast<const platform::ui::Control*>(&view) ||
            dynamic_cast<const platform::ui::Label*>(&view) || dynamic_cast<const platform::ui::TextView*>(&view) ||
            dynamic_cast<const platform::ui::ImageView*>(&view))
            return;
        const auto words = view.accessibilityLabel();
        if (!words || words->empty() || showsText(view) || namesAButton(view)) return;
        const CellClip cells = CellClip::of(rect).intersection(clip);
        if (cells.isEmpty()) return;
        const int r = row(rect.midY());
        if (r < cells.top || r >= cells.bottom) return;
        int start = cells.left;
        for (int c = cells.right - 1; c >= cells.left; --c) {
            if (!canvas_.isBlank(r, c)) {
                start = c + 2;
                break;
            }
        }
        canvas_.write(r, start, TerminalCanvas::fitted(*words, cells.right - start), cells.right);
    }

    // What a button showing no title is read out by: its accessibility label, or the label of
    // the element read out as a button that it makes up (the list's scroll button: a view read
    // as one button, whose tap is a button of no label of its own laid over it).
    static std::string buttonLabel(const platform::ui::Button& button) {
        if (auto label = button.accessibilityLabel(); label && !label->empty()) return *label;
        for (auto view = button.superview(); view; view = view->superview()) {
            if (!view->isAccessibilityElement()) continue;
            if ((view->accessibilityTraits() & platform::ui::AccessibilityTraitButton) == 0) return {};
            return view->accessibilityLabel().value_or("");
        }
        return {};
    }

    // Whether the element's label is what a button in it is drawn by: the words go with the
    // button's number, not twice.
    static bool namesAButton(const View& view) {
        return (view.accessibilityTraits() & platform::ui::AccessibilityTraitButton) != 0 && holdsUnlabelledButton(view);
    }
    static bool holdsUnlabelledButton(const View& view) {
        for (const auto& subview : view.subviews()) {
            if (subview->isHidden() || subview->alpha() < 0.01) continue;
            if (const auto* button = dynamic_cast<const platform::ui::Button*>(subview.get())) {
                if (button->dumpText().empty() && button->accessibilityLabel().value_or("").empty()) return true;
            } else if (!subview->isAccessibilityElement() && holdsUnlabelledButton(*subview)) {
                return true;
            }
        }
        return false;
    }

    static bool showsText(const View& view) {
        if (const auto* label = dynamic_cast<const platform::ui::Label*>(&view)) return !label->dumpText().empty();
        if (const auto* text = dynamic_cast<const platform::ui::TextView*>(&view)) return !text->dumpText().empty();
        for (const auto& subview : view.subviews()) {
            if (!subview->isHidden() && showsText(*subview)) return true;
        }
        return false;
    }

    // The cells inside a box drawn, in points.
    std::optional<Rect> paintBackground(const View& view, const Rect& rect, const CellClip& clip) {
        if (view.typeName() == "InputTextView") {
            // The composer covers the rows of the list that scroll under it, and starts with an edge.
            const CellClip covered = CellClip::of(rect);
            for (int r = covered.top; r < covered.bottom; ++r) {
                for (int c = covered.left; c < covered.right; ++c) {
                    if (clip.contains(r, c)) canvas_.put(r, c, r == covered.top ? "─" : " ");
                }
            }
            return std::nullopt;
        }
        const auto box = boxCells(view, rect, clip);
        if (!box) return std::nullopt;
        const auto [top, left, bottom, right] = *box;
        drawBox(top, left, bottom, right, clip, RoundedCorners);
        if (paintingBanner_ == &view) bannerCells_.push_back(CellClip{left, top, right + 1, bottom + 1}.intersection(clip));
        boxes_.push_back({&view, CellClip{left + 1, top + 1, right, bottom}});
        edges_.push_back({rect, bottom, left, right, view.superview().get()});
        const double cw = ScreenRenderer::ColumnWidth;
        const double rh = ScreenRenderer::RowHeight;
        return Rect{(left + 1) * cw, (top + 1) * rh, std::max(0, right - left - 1) * cw, std::max(0, bottom - top - 1) * rh};
    }

    // A box out of view is not drawn, but what is laid out right under it (its time, its
    // checkmarks) is drawn on the row under its edge all the same.
    void noteBoxOutOfView(const View& view, const Rect& rect, const CellClip& clip) {
        if (const auto box = boxCells(view, rect, clip)) edges_.push_back({rect, box->bottom, box->left, box->right, view.superview().get()});
    }

    // The cells of the box drawn for a view (its edges included): a bubble, a card, a banner.
    // None when the view is drawn as no box.
    struct BoxCells {
        int top = 0, left = 0, bottom = 0, right = 0;
    };
    std::optional<BoxCells> boxCells(const View& view, const Rect& rect, const CellClip& clip) const {
        if (view.typeName() == "InputTextView") return std::nullopt;
        // A banner (a toast) lies across the screen over the list, its colour on a view of its
        // own: a box on its frame and around its text, what lay under it covered.
        const bool banner = view.typeName() == "Toast";
        if (!banner) {
            const auto color = view.backgroundColor();
            // Rounded by its corners or by a mask of its shape.
            const bool rounded = view.cornerRadius() > 0 || view.layer()->mask() != nullptr;
            const bool filled = color && !color->isClear() && rounded;
            // A card is drawn by its border, in a bubble of no colour.
            const bool bordered = view.layer()->borderWidth() > 0 && !view.layer()->borderColor().isClear();
            if (!filled && !bordered) return std::nullopt;
            if (rect.width() >= windowWidth_ * 0.95) return std::nullopt;
            // An avatar's disc or a dot: too small for a box.
            if (rect.width() < 6 * ScreenRenderer::ColumnWidth || rect.height() < 2 * ScreenRenderer::RowHeight)
                return std::nullopt;
        }
        // A bubble, a toast, a card: a box on its frame, what lay under it covered.
        int left = column(rect.minX());
        int right = std::max(left + 1, column(rect.maxX()) - 1);
        int top = row(rect.minY());
        int bottom = std::max(top + 1, row(rect.maxY() - 1e-6));
        if (banner) {
            if (const auto text = textCells(view, true); text && !text->isEmpty()) {
                top = std::min(top, text->top - 1);
                bottom = std::max(bottom, text->bottom);
            }
        } else if (const auto text = textCells(view); text && !text->isEmpty()) {
            // A box of texts is drawn around the rows they take, an edge row above and below,
            // and as far from them on the right as on the left: its frame's rounding to cells
            // would leave a blank row on one side or the other, or the text on its edge.
            // A box wider than its text (a bubble's least width) keeps its width.
            const int padding = std::max(2, text->left - left);
            left = text->left - padding;
            const int columns = static_cast<int>(std::floor(rect.width() / ScreenRenderer::ColumnWidth + 1e-9));
            right = std::max(text->right - 1 + padding, left + columns - 1);
            top = text->top - 1;
            bottom = text->bottom;
        } else if (const auto picture = pictureColumns(view, rect)) {
            // A box around a photo (a photo's bubble) keeps one blank cell between the photo's box
            // and each of its sides, as a text's does: its frame's rounding to cells would leave
            // it on one side and not on the other.
            left = picture->first - 2;
            right = picture->second + 2;
            if (const auto rows = photoRows(view, rect)) {
                top = rows->top;
                bottom = rows->bottom;
            }
        }
        // A box reaching past a side of its window, or of the list that holds it (the list's
        // scroll button, slid in from the edge), is closed at it.
        const int leftmost = std::max(column(origin_.x), clip.left);
        left = std::max(left, leftmost);
        const int rightmost = std::min(column(origin_.x + windowWidth_), clip.right) - 1;
        right = std::min(right, rightmost);
        if (right <= left) return std::nullopt;
        if (!banner) holdClaimedWords(view, top, bottom, right, leftmost, rightmost, left);
        keepInsideBox(rect, top, left, bottom, right);
        return BoxCells{top, left, bottom, right};
    }

    // A box under an icon's button drawn by its words (the list's scroll button, over its
    // background) is wide enough for them, a number of two digits and a blank cell on each side:
    // it grows leftwards, from the edge of the screen it is at, as far as the leftmost column, and
    // its right edge is where the element read as the button ends (the list's edge, for the
    // scroll button), whatever the background's own frame. It is the words' row with an edge
    // above and below, at the foot of its frame: the frame's rows would lay it over more of the
    // list than it shows.
    void holdClaimedWords(const View& view, int& top, int& bottom, int& right, int leftmost, int rightmost,
                          int& left) const {
        const auto parent = view.superview();
        for (const auto& claim : claims_) {
            if (!claim.button->isDescendant(parent ? parent.get() : &view)) continue;
            if (claim.cells.bottom <= top || claim.cells.top > bottom) continue;
            for (auto holder = claim.button->superview(); holder; holder = holder->superview()) {
                if (!holder->isAccessibilityElement()) continue;
                right = std::max(right, std::min(rightmost, column(frameOf(*holder).maxX()) - 1));
                break;
            }
            const int needed = TerminalCanvas::length("[99 " + claim.word + "]") + 2;
            if (right - left - 1 < needed) left = std::max(leftmost, right - needed - 1);
            if (textCells(view)) continue;
            // At the foot of its frame, where the frame's box would end.
            top = std::max(top, bottom - 2);
            claim.row = top + 1;
        }
    }

    // The rows of a photo's bubble, laid out from its caption's first row (where the caption's
    // text falls, as any text does): the photo's box right above it, as many rows as the photo is
    // tall, the bubble's edges right around the two. Rounding each frame to rows on its own would
    // put a blank row inside the bubble, or one too many or too few around it, as the bubble's
    // offset within a row goes; this way it takes the rows a text of its height would.
    struct PhotoRows {
        double pictureFoot = 0;  // in points
        int top = 0, pictureTop = 0, pictureBottom = 0, bottom = 0;
    };
    std::optional<PhotoRows> photoRows(const View& box, const Rect& boxRect) const {
        const auto picture = heldPicture(box, boxRect);
        if (!picture) return std::nullopt;
        PhotoRows rows;
        rows.pictureFoot = picture->maxY();
        std::optional<int> first;
        int lines = 0;
        for (const auto& subview : box.subviews()) {
            const auto* label = dynamic_cast<const platform::ui::Label*>(subview.get());
            if (!label || label->isHidden() || label->alpha() < 0.01) continue;
            const Rect rect = frameOf(*label);
            if (rect.minY() < rows.pictureFoot - 1e-6) continue;
            if (label->dumpText().empty()) {
                // An empty caption still marks where the bubble's text would begin.
                if (!first) first = row(rect.minY() + ScreenRenderer::RowHeight / 2);
                continue;
            }
            const CellClip frame = CellClip::of(rect);
            const auto wrapped = TerminalCanvas::wrap(markedText(*label, !inert_), frame.right - frame.left);
            const auto text = textRows(rect, label->font().lineHeight(), label->numberOfLines(), wrapped.size());
            if (!first) first = text.first;
            lines += static_cast<int>(text.count);
        }
        if (lines == 0) {
            // Without a caption the bubble takes the rows of its frame, its foot rounded to the
            // nearest row as a text's bubble ends on the row of its last line: laid out from where
            // a caption would begin, or to the row its frame ends in, it would take the row of its
            // time, and the time the blank row under it.
            rows.top = row(boxRect.minY());
            rows.bottom = std::max(rows.top + 3, static_cast<int>(std::lround(boxRect.maxY() / ScreenRenderer::RowHeight)) - 1);
            rows.pictureTop = rows.top + 1;
            rows.pictureBottom = rows.bottom - 1;
            return rows;
        }
        const int caption = first.value_or(row(picture->maxY() - 1) + 1);
        const int pictureRows = std::max(1, static_cast<int>(std::lround(picture->height() / ScreenRenderer::RowHeight)));
        rows.pictureBottom = caption - 1;
        rows.pictureTop = rows.pictureBottom - pictureRows;
        rows.top = rows.pictureTop - 1;
        rows.bottom = caption + lines;
        return rows;
    }

    // The frame of a picture drawn as a box that the box holds with room on both sides (a photo in
    // its bubble; a card's picture from edge to edge has none).
    std::optional<Rect> heldPicture(const View& box, const Rect& boxRect) const {
        for (const auto& subview : box.subviews()) {
            const auto* image = dynamic_cast<const platform::ui::ImageView*>(subview.get());
            if (!image || image->isHidden() || image->alpha() < 0.01) continue;
            const Rect rect = frameOf(*image);
            if (!drawnAsBox(*image, rect) || rect.minX() <= boxRect.minX() || rect.maxX() >= boxRect.maxX()) continue;
            return rect;
        }
        return std::nullopt;
    }

    // Whether a picture is drawn as a box (a photo, a card's picture; not a mark or an icon).
    static bool drawnAsBox(const platform::ui::ImageView& view, const Rect& rect) {
        return view.image() && rect.width() >= 48 && rect.height() >= 40;
    }

    // The columns of the box drawn for a picture that the box holds with room on both sides (a
    // photo in its bubble; a card's picture from edge to edge has none), its left and right edges.
    std::optional<std::pair<int, int>> pictureColumns(const View& box, const Rect& boxRect) const {
        if (const auto rect = heldPicture(box, boxRect)) {
            const int left = column(rect->minX());
            return std::pair{left, std::max(left + 1, column(rect->maxX())) - 1};
        }
        return std::nullopt;
    }

    void paintLabel(const platform::ui::Label& label, const Rect& rect, const CellClip& clip) {
        const std::string text = markedText(label, !inert_);
        if (const auto* links = inert_ ? nullptr : dynamic_cast<const platform::ui::AttributedLabel*>(&label)) {
            for (std::size_t i = 0; i < links->links().size(); ++i) {
                addTarget(Target::Kind::link, links->links()[i].value, label, std::nullopt, i);
                frame_.targets.back().linkIndex = i;
                frame_.targets.back().point = linkPoint(*links, links->links()[i]);
                const Rect on = label.convertRectTo(Rect{frame_.targets.back().point, {0, 0}}, window_).offsetBy(origin_.x, origin_.y + snapY_);
                anchorLast(row(on.minY()), static_cast<int>(std::floor(on.minX() / ScreenRenderer::ColumnWidth)));
            }
        }
        paintText(text, rect, clip, label.textAlignment(), label.font().lineHeight(), label.numberOfLines());
    }

    // A label's text as drawn: each link followed by its number ("help[4]") (none under a
    // presented screen: numbered is false). The label laid the numbers' room out with its text
    // (AttributedLabel::setLinkMarkWidth), so the text keeps its lines.
    std::string markedText(const platform::ui::Label& label, bool numbered) const {
        std::string text = label.dumpText();
        const auto* links = dynamic_cast<const platform::ui::AttributedLabel*>(&label);
        if (!links || !numbered) return text;
        std::vector<std::pair<std::size_t, std::string>> marks;
        for (std::size_t i = 0; i < links->links().size(); ++i) {
            const auto end = platform::ui::utf16::byteOffset(text, links->links()[i].range.end());
            marks.emplace_back(end, "[" + std::to_string(numbers_.number(label, i, links->links()[i].value)) + "]");
        }
        // From the last place on, so that the places before stay where they are.
        std::stable_sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& [at, mark] : marks) text.insert(std::min(at, text.size()), mark);
        return text;
    }

    // A point of the label on the link, found by asking the label (it lays its text out).
    static platform::ui::Point linkPoint(const platform::ui::AttributedLabel& label,
                                         const platform::ui::AttributedLabel::Link& link) {
        const Rect bounds = label.bounds();
        for (double y = bounds.minY() + 1; y < bounds.maxY(); y += 2) {
            for (double x = bounds.minX() + 1; x < bounds.maxX(); x += 2) {
                if (const auto found = label.linkAt({x, y}); found && *found == link) return {x, y};
            }
        }
        return bounds.center();
    }

    // The rows a text of so many lines is drawn on in its frame: a row a line (the toolkit laid
    // the text out in cells), from the row of the first one's middle, as many as the frame has
    // rows.
    struct TextRows {
        int first = 0;
        std::size_t count = 0;
    };
    static TextRows textRows(const Rect& rect, double fontLineHeight, int numberOfLines, std::size_t lines) {
        const CellClip frame = CellClip::of(rect);
        const double lineHeight = std::max(fontLineHeight, 1.0);
        const int frameLines = numberOfLines == 1 ? 1 : std::max(1, static_cast<int>(std::lround(rect.height() / lineHeight)));
        const double textHeight = static_cast<double>(std::min<std::size_t>(lines, frameLines)) * lineHeight;
        const double top = rect.minY() + std::max(0.0, (rect.height() - textHeight) / 2.0);
        const int first = std::max(frame.top, row(top + std::min(lineHeight, rect.height()) / 2.0));
        const int rowsLeft = frame.bottom - first;
        return {first, std::min<std::size_t>(lines, static_cast<std::size_t>(std::max(1, numberOfLines == 1 ? 1 : rowsLeft)))};
    }

    // The cells that the texts a box holds are drawn in, when it holds texts alone (a text's
    // bubble): the rows their lines take, the columns of their widest lines. None when it holds
    // anything else, or no text.
    // besidesBlankViews: views that show nothing (a banner's colour) do not count as anything else.
    std::optional<CellClip> textCells(const View& box, bool besidesBlankViews = false) const {
        std::optional<CellClip> cells;
        for (const auto& subview : box.subviews()) {
            if (subview->isHidden() || subview->alpha() < 0.01) continue;
            std::string text;
            double lineHeight = 0;
            int numberOfLines = 0;
            auto alignment = platform::ui::TextAlignment::left;
            if (const auto* label = dynamic_cast<const platform::ui::Label*>(subview.get())) {
                text = markedText(*label, !inert_);
                lineHeight = label->font().lineHeight();
                numberOfLines = label->numberOfLines();
                alignment = label->textAlignment();
            } else if (const auto* textView = dynamic_cast<const platform::ui::TextView*>(subview.get())) {
                text = textView->dumpText();
                lineHeight = textView->font().lineHeight();
            } else if (besidesBlankViews && !showsText(*subview) && subview->subviews().empty()) {
                continue;
            } else {
                return std::nullopt;
            }
            if (text.empty()) continue;
            const Rect rect = frameOf(*subview);
            const CellClip frame = CellClip::of(rect);
            const int width = frame.right - frame.left;
            const auto lines = TerminalCanvas::wrap(text, width);
            const auto rows = textRows(rect, lineHeight, numberOfLines, lines.size());
            // The columns its lines are drawn in (a link's number may take less than the room
            // kept for it).
            int widest = 0;
            for (std::size_t i = 0; i < rows.count; ++i) widest = std::max(widest, std::min(width, TerminalCanvas::length(lines[i])));
            int start = frame.left;
            if (alignment == platform::ui::TextAlignment::right) start = frame.right - widest;
            if (alignment == platform::ui::TextAlignment::center) start = frame.left + (width - widest) / 2;
            const CellClip taken{start, rows.first, start + widest, rows.first + static_cast<int>(rows.count)};
            cells = !cells ? taken
                           : CellClip{std::min(cells->left, taken.left), std::min(cells->top, taken.top),
                                      std::max(cells->right, taken.right), std::max(cells->bottom, taken.bottom)};
        }
        return cells;
    }

    void paintText(const std::string& text, const Rect& rect, const CellClip& clip, platform::ui::TextAlignment alignment,
                   double fontLineHeight, int numberOfLines) {
        if (text.empty()) return;
        // The text stays in its frame's cells, wrapped and cut by the cells its characters take.
        const CellClip frame = CellClip::of(rect);
        const CellClip cells = frame.intersection(clip);
        if (cells.isEmpty()) return;
        const int width = frame.right - frame.left;
        auto lines = TerminalCanvas::wrap(text, width);
        const auto [first, shown] = textRows(rect, fontLineHeight, numberOfLines, lines.size());
        if (shown < lines.size()) {
            // What does not fit is cut, and the cut shows.
            lines[shown - 1] = TerminalCanvas::fitted(lines[shown - 1] + " …", width);
            lines.resize(shown);
        }
        const bool alignedRight = alignment == platform::ui::TextAlignment::right;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const int r = first + static_cast<int>(i);
            std::string line = TerminalCanvas::fitted(lines[i], width);
            const int length = TerminalCanvas::length(line);
            int start = frame.left;
            if (alignedRight) start = frame.right - length;
            if (alignment == platform::ui::TextAlignment::center) start = frame.left + (width - length) / 2;
            if (r < cells.top || r >= cells.bottom) continue;
            // A text beginning where an icon's button is drawn wider than its icon starts after it.
            if (const int past = pastClaims(r, start); past != start) {
                if (past >= frame.right) continue;
                start = past;
                line = TerminalCanvas::fitted(lines[i], frame.right - start);
            }
            // Cells left of the clip are skipped, not shifted.
            int c = start;
            for (const auto& character : TerminalCanvas::characters(line)) {
                const int taken = TerminalCanvas::width(character);
                if (c >= cells.left && c + taken <= cells.right) canvas_.put(r, c, character);
                c += taken;
            }
        }
    }

    void paintButton(const platform::ui::Button& button, const Rect& rect, const CellClip& clip) {
        std::string title = button.dumpText();
        if (title.empty()) title = buttonLabel(button);
        if (title.empty()) return;
        CellClip cells = CellClip::of(rect).intersection(clip);
        if (cells.isEmpty()) return;
        // What the button is drawn by: its title, or the words claimed for an icon's button.
        std::string shownTitle = title;
        std::optional<int> claimedRow;
        for (const auto& claim : claims_) {
            if (claim.button != &button) continue;
            cells = claim.cells;
            shownTitle = claim.word;
            claimedRow = claim.row;
        }
        const int r = std::clamp(claimedRow.value_or(row(rect.midY())), cells.top, cells.bottom - 1);
        // A button laid over a box drawn before it (its background, a sibling of it) keeps inside
        // the box's edges, a blank cell from each of them, or none when its title is whole only
        // then (a form's button across a narrow bubble). Only such a box: a bubble the button is
        // laid over elsewhere in the list (the list's scroll button over the agent's text) would
        // cut its title.
        const bool numbered = button.isEnabled() && !inert_;
        const int needed = TerminalCanvas::length(numbered ? "[" + std::to_string(numbers_.number(button, 0, title)) + " " + shownTitle + "]"
                                                           : "[" + shownTitle + "]");
        for (const auto& [owner, box] : boxes_) {
            const auto holder = owner->superview();
            if (!holder || !button.isDescendant(holder.get())) continue;
            if (r < box.top || r >= box.bottom || cells.left < box.left - 1 || cells.left > box.right) continue;
            const CellClip padded = cells.intersection(CellClip{box.left + 1, box.top, box.right - 1, box.bottom});
            const CellClip inside = cells.intersection(box);
            const bool wholeOnlyInside = padded.right - padded.left < needed && inside.right - inside.left >= needed;
            cells = wholeOnlyInside ? inside : padded;
        }
        if (cells.isEmpty()) return;
        // An enabled button is a target by its number; its title as much as its frame holds.
        const int width = cells.right - cells.left;
        std::string shown;
        if (numbered) {
            const std::string number = std::to_string(addTarget(Target::Kind::button, title, button));
            const int room = width - 3 - TerminalCanvas::length(number);
            shown = room >= 2 ? "[" + number + " " + TerminalCanvas::fitted(shownTitle, room) + "]" : "[" + number + "]";
        } else {
            shown = "[" + TerminalCanvas::fitted(shownTitle, std::max(1, width - 2)) + "]";
        }
        shown = TerminalCanvas::fitted(shown, width);
        const int start = std::max(cells.left, column(rect.midX()) - TerminalCanvas::length(shown) / 2);
        const int begin = std::min(start, std::max(cells.left, cells.right - TerminalCanvas::length(shown)));
        canvas_.write(r, begin, shown, cells.right);
        if (numbered) anchorLast(r, begin);
    }

    void paintMark(const View& view, const Rect& rect, const CellClip& clip) {
        const int r = row(rect.midY());
        if (r < clip.top || r >= clip.bottom) return;
        const std::string shown = inert_ ? std::string("[") + ErrorMarkTitle + "]"
                                         : "[" + std::to_string(numbers_.number(view, 0, ErrorMarkTitle)) + " " + ErrorMarkTitle + "]";
        const int start = std::max(clip.left, column(rect.maxX()) - TerminalCanvas::length(shown));
        if (!inert_) {
            addTarget(Target::Kind::mark, ErrorMarkTitle, view, drawnAt(r, start, shown));
            anchorLast(r, start);
        }
        canvas_.write(r, start, shown, clip.right);
    }

    // A box drawn for a view that lies inside the box drawn around it keeps to that box's inside
    // cells: a padding of less than a cell (a bubble's under its photo) would otherwise round the
    // inner edge onto the outer one at some offsets, and the outer box would cut the inner one.
    // A view reaching out of its box (in points) is left as it is, cut where it leaves.
    void keepInsideBox(const Rect& rect, int& top, int& left, int& bottom, int& right) const {
        if (!box_) return;
        constexpr double slack = 1e-6;
        const Rect& outer = box_->rect;
        if (rect.minX() < outer.minX() - slack || rect.maxX() > outer.maxX() + slack ||
            rect.minY() < outer.minY() - slack || rect.maxY() > outer.maxY() + slack)
            return;
        const CellClip& inside = box_->inside;
        top = std::max(top, inside.top);
        left = std::max(left, inside.left);
        bottom = std::min(bottom, inside.bottom - 1);
        right = std::min(right, inside.right - 1);
    }

    // The corners of a box: top left, top right, bottom left, bottom right.
    using Corners = std::array<const char*, 4>;
    static constexpr Corners RoundedCorners{"╭", "╮", "╰", "╯"};
    static constexpr Corners SquareCorners{"┌", "┐", "└", "┘"};

    // A box on the cells from (top, left) to (bottom, right), what lay under it covered.
    void drawBox(int top, int left, int bottom, int right, const CellClip& clip, const Corners& corners) {
        for (int r = top; r <= bottom; ++r) {
            for (int c = left; c <= right; ++c) {
                if (!clip.contains(r, c)) continue;
                const bool edgeRow = r == top || r == bottom;
                const bool edgeColumn = c == left || c == right;
                if (edgeRow && edgeColumn) {
                    canvas_.put(r, c, corners[(r == top ? 0 : 2) + (c == left ? 0 : 1)]);
                } else if (edgeRow) {
                    canvas_.put(r, c, "─");
                } else if (edgeColumn) {
                    canvas_.put(r, c, "│");
                } else {
                    canvas_.put(r, c, " ");
                }
            }
        }
    }

    // The first row of the texts a box holds right of the rect and level with some of it, when
    // it holds any.
    std::optional<int> firstTextRowBeside(const View& box, const Rect& rect) const {
        std::optional<int> first;
        for (const auto& subview : box.subviews()) {
            const auto* label = dynamic_cast<const platform::ui::Label*>(subview.get());
            if (!label || label->isHidden() || label->alpha() < 0.01 || label->dumpText().empty()) continue;
            const Rect frame = frameOf(*label);
            if (frame.minX() < rect.maxX() || frame.minY() >= rect.maxY() || frame.maxY() <= rect.minY()) continue;
            const CellClip cells = CellClip::of(frame);
            const auto lines = TerminalCanvas::wrap(markedText(*label, !inert_), cells.right - cells.left);
            const int top = textRows(frame, label->font().lineHeight(), label->numberOfLines(), lines.size()).first;
            first = std::min(first.value_or(top), top);
        }
        return first;
    }

    void paintImage(const platform::ui::ImageView& view, const Rect& rect, const CellClip& clip) {
        // A view a tap answers is a target even when it shows nothing: a downloaded photo's state
        // image, whose tap opens the photo. Not while a transfer's ring beside it shows that the
        // photo is busy: the tap waits for the transfer's end.
        const bool target = answersTaps(view) && !busy_ && !inert_;
        if (!view.image() && !target) return;
        int top = row(rect.minY());
        int bottom = row(rect.maxY() - 1);
        if (box_ && box_->photo && std::abs(rect.maxY() - box_->photo->pictureFoot) < 1e-6) {
            top = box_->photo->pictureTop;
            bottom = box_->photo->pictureBottom;
        }
        int left = column(rect.minX());
        int right = std::max(left + 1, column(rect.maxX())) - 1;
        keepInsideBox(rect, top, left, bottom, right);
        if (!drawnAsBox(view, rect) || bottom <= top || right <= left + 1) {
            auto glyph = view.image() ? glyphOfImage(view.image()->name()) : std::string();
            // A photo's state image that a tap answers (download, open, retry) is a target.
            const std::string title = view.accessibilityLabel().value_or("photo");
            if (target) glyph = "[" + std::to_string(numbers_.number(view, 0, title)) + (glyph.empty() ? "" : " " + glyph) + "]";
            // Inside its box, never over what is written there (the photo's name).
            CellClip inside = clip;
            if (box_) inside = inside.intersection(box_->inside);
            int r = row(rect.midY());
            // A picture taller than a row beside a text of its box (a form's picture beside where
            // the form stands) is drawn on the text's first row: on its middle row it would stand
            // beside the text's last line or under it, as the text is centred beside it.
            if (box_ && rect.height() > ScreenRenderer::RowHeight) {
                if (const auto first = firstTextRowBeside(*box_->view, rect)) r = *first;
            }
            // Over a photo cut by the list, in the part of it in view.
            for (const auto& picture : pictures_) {
                if (!picture.frame.contains(rect.center())) continue;
                inside = inside.intersection(picture.inside);
                if (!inside.isEmpty()) r = std::clamp(r, inside.top, inside.bottom - 1);
            }
            const int c = column(rect.minX());
            if (const auto at = glyph.empty() ? std::nullopt : place(r, c, glyph, inside); at && target) {
                addTarget(Target::Kind::mark, title, view, drawnAt(*at, c, glyph));
                anchorLast(*at, c);
            }
            return;
        }
        // A photo or a card's picture: a box with what it is in its middle (so that where the name
        // is tells which part is in view). One reaching past its window (a photo in the viewer,
        // taller than the screen) is closed at the window's edges: the part in view is drawn whole.
        // One inside a box of its own (a photo in its bubble) is cut where the list cuts its
        // bubble: an edge drawn at the list's edge would look like a whole photo.
        const int middle = (top + bottom) / 2;
        if (!box_) {
            const CellClip window = CellClip::of(Rect{origin_, windowSize_});
            top = std::max(top, window.top);
            left = std::max(left, window.left);
            bottom = std::min(bottom, window.bottom - 1);
            right = std::min(right, window.right - 1);
        }
        if (bottom <= top || right <= left + 1) return;
        drawBox(top, left, bottom, right, clip, SquareCorners);
        pictures_.push_back({rect, CellClip{left + 1, top + 1, right, bottom}.intersection(clip)});
        // A photo in the viewer whose middle is out of view keeps its name on the row nearest
        // that middle: a box with nothing in it would not say what is shown.
        const int nameRow = box_ ? middle : std::clamp(middle, top + 1, std::max(top + 1, bottom - 1));
        if (nameRow <= top || nameRow >= bottom) return;
        // Its name cut to the box shows the cut.
        const std::string name = TerminalCanvas::fitted(view.accessibilityLabel().value_or("photo"), right - left - 1);
        const int length = TerminalCanvas::length(name);
        if (nameRow >= clip.top && nameRow < clip.bottom) {
            canvas_.write(nameRow, std::max(clip.left, left + 1 + (right - left - 1 - length) / 2), name,
                          std::min(clip.right, right));
        }
    }

    // The cell where the target added last is drawn (where a finger on it comes down).
    void anchorLast(int r, int c) { anchors_[frame_.targets.size() - 1] = {r, c}; }

    // part: which of the view's links.
    int addTarget(Target::Kind kind, const std::string& title, const View& view,
                  std::optional<platform::ui::Point> drawn = std::nullopt, std::size_t part = 0) {
        Target target;
        target.number = numbers_.number(view, part, title);
        target.kind = kind;
        target.title = title;
        target.drawnAt = drawn;
        target.view = std::const_pointer_cast<View>(std::dynamic_pointer_cast<const View>(view.shared_from_this()));
        frame_.targets.push_back(std::move(target));
        return frame_.targets.back().number;
    }

    // The box drawn around the views being painted: its view's frame and the cells inside its edges.
    struct Box {
        const View* view = nullptr;
        Rect rect;
        CellClip inside;
        std::optional<PhotoRows> photo;
    };

    struct PendingButton {
        const platform::ui::Button* view;
        Rect rect;
        CellClip clip;
        double snap = 0;
    };
    struct IconClaim {
        const platform::ui::Button* button;
        std::string word;
        CellClip cells;
        // The row its words go on when a box is drawn around them alone.
        mutable std::optional<int> row;
    };
    struct PendingMark {
        const View* view;
        Rect rect;
        CellClip clip;
        double snap = 0;
    };
    struct PendingBanner {
        const View* view;
        Rect clip;
        double snap = 0;
    };

    TerminalCanvas& canvas_;
    Frame& frame_;
    TargetNumbers& numbers_;
    std::vector<PendingButton> buttons_;
    std::vector<PendingMark> marks_;
    std::vector<PendingBanner> banners_;
    // The banner painted now, over all else, and the cells of the banners' boxes drawn.
    const View* paintingBanner_ = nullptr;
    std::vector<CellClip> bannerCells_;
    // Where the targets of the layer are drawn, by their place in the frame's targets.
    std::map<std::size_t, std::pair<int, int>> anchors_;
    std::vector<IconClaim> claims_;
    // The rounded boxes drawn in the window: the view each was drawn for and the cells inside it.
    std::vector<std::pair<const View*, CellClip>> boxes_;
    // The rounded boxes drawn in the window: the frame each was drawn for, and the cells of its
    // bottom edge.
    struct DrawnBox {
        Rect frame;
        int bottom = 0, left = 0, right = 0;
        const View* parent = nullptr;
    };
    std::vector<DrawnBox> edges_;
    // The pictures drawn as boxes in the window: the frame each was drawn for, and the cells in
    // view inside its edges.
    struct DrawnPicture {
        Rect frame;
        CellClip inside;
    };
    std::vector<DrawnPicture> pictures_;
    const platform::ui::Window* window_ = nullptr;
    platform::ui::Point origin_;
    // How far the list row being painted is moved to begin on a row of the terminal.
    double snapY_ = 0;
    double windowWidth_ = 0;
    platform::ui::Size windowSize_;
    std::optional<Box> box_;
    // Painting beside a ring whose work runs.
    bool busy_ = false;
    // The window's subviews painted now (first, end): those under a presented screen, then it and
    // those over it.
    std::pair<std::size_t, std::size_t> layer_{0, SIZE_MAX};
    // Painting under a presented screen: nothing is numbered.
    bool inert_ = false;
};

namespace {

bool holdsComposer(const View& root) {
    if (root.typeName() == "InputTextView") return !root.isHidden();
    for (const auto& subview : root.subviews()) {
        if (holdsComposer(*subview)) return true;
    }
    return false;
}

}  // namespace

bool ScreenRenderer::composerIsCovered() {
    if (!platform::ui::Keyboard::shared().accessoryView()) return false;
    // The composer's screen: the first controller along the first responder's chain, where the
    // keyboard finds the composer.
    std::shared_ptr<platform::ui::ViewController> owner;
    int guard = 0;
    for (auto r = platform::ui::Responder::currentFirstResponder(); r && !owner && guard < 256; r = r->nextResponder(), ++guard)
        owner = std::dynamic_pointer_cast<platform::ui::ViewController>(r);
    if (!owner) return false;
    // It presents through its outermost container.
    while (auto parent = owner->parent()) owner = std::move(parent);
    return owner->presentedViewController() != nullptr;
}

platform::ui::Size ScreenRenderer::screenSize(int columns, int rows) {
    return {std::max(columns, 1) * ColumnWidth, std::max(rows, 1) * RowHeight};
}

ScreenRenderer::Frame ScreenRenderer::render(const std::vector<std::shared_ptr<platform::ui::Window>>& windows,
                                             int columns, int rows, TargetNumbers* numbers) {
    Frame frame;
    TerminalCanvas canvas(columns, rows);
    // Without numbers kept from an earlier frame the targets are numbered in the order drawn.
    TargetNumbers fresh;
    TargetNumbers& given = numbers ? *numbers : fresh;
    given.beginFrame();
    Painter painter(canvas, frame, given);
    const bool composerCovered = composerIsCovered();
    for (const auto& window : windows) {
        if (!window || window->isHidden()) continue;
        window->layoutIfNeeded();
        if (window->rootViewController() || !holdsComposer(*window)) {
            painter.paintWindow(window);
            continue;
        }
        // The composer belongs to its screen, not to one presented over it.
        if (composerCovered) continue;
        // The composer at its height in points, then its edge and what it shows at the foot (its
        // window may reach below the screen, its top at the edge drawn).
        const int reach = static_cast<int>(std::ceil(window->frame().maxY() / RowHeight - 1e-9));
        TerminalCanvas composer(columns, std::max(rows, reach));
        Painter composerPainter(composer, frame, given);
        composerPainter.paintWindow(window);
        const auto lines = composer.lines();
        std::vector<std::size_t> shown;
        for (std::size_t r = 0; r < lines.size(); ++r) {
            if (!lines[r].empty()) shown.push_back(r);
        }
        if (shown.size() > static_cast<std::size_t>(ComposerRows)) {
            shown.erase(shown.begin() + 1, shown.end() - (ComposerRows - 1));
        }
        int r = rows - static_cast<int>(shown.size());
        for (const auto line : shown) {
            for (int c = 0; c < columns; ++c) canvas.put(r, c, " ");
            canvas.write(r++, 0, lines[line], columns);
        }
    }
    frame.lines = canvas.lines();
    std::vector<int> drawn;
    for (const auto& target : frame.targets) drawn.push_back(target.number);
    given.endFrame(drawn, composerCovered);
    return frame;
}

}  // namespace orvanta::console
