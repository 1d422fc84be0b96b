/*
 * Finds links in a label's text, styles them, and reports a tap on one to the delegate. detect()
 * rebuilds the link list from the attributed text's own links, then detected ones, then those
 * added by hand; displayText() styles that list and linkAt() searches it backwards, so the order
 * decides which link wins. Setting the text drops the links added by hand, so they must be added
 * after it. The detector and the link mark width are shared by all labels.
 */
#include "platform/ui/controls/AttributedLabel.h"

#include "platform/ui/app/Pasteboard.h"
#include "platform/ui/controls/LinkDetection.h"
#include "platform/ui/text/TextMetrics.h"

#include <algorithm>
#include <mutex>

namespace platform::ui {

namespace {

std::mutex& detectorMutex() {
    static std::mutex m;
    return m;
}

// Every access must hold detectorMutex().
AttributedLabel::Detector& detectorSlot() {
    // Never destroyed: objects that go at exit may still use it.
    static AttributedLabel::Detector& detector = *new AttributedLabel::Detector();
    return detector;
}

// Set once by the host, before any layout: read on the main thread only.
double& linkMarkWidthSlot() {
    static double width = 0;
    return width;
}

}  // namespace

// A negative width counts as 0, which turns the extra room after links off.
void AttributedLabel::setLinkMarkWidth(double width) { linkMarkWidthSlot() = std::max(width, 0.0); }

double AttributedLabel::linkMarkWidth() { return linkMarkWidthSlot(); }

// Labels keep the links they have until their next detect(). An empty detector brings back the
// built-in detectLinks().
void AttributedLabel::setDetector(Detector detector) {
    std::lock_guard lock(detectorMutex());
    detectorSlot() = std::move(detector);
}

AttributedLabel::AttributedLabel() : AttributedLabel(Rect{}) {}

AttributedLabel::AttributedLabel(const Rect& frame) : Label(frame) {
    // Links are tapped, so the label takes touches.
    setUserInteractionEnabled(true);
    linkAttributes.underlineStyle = UnderlineStyleSingle;
    linkAttributes.foregroundColor = Color::systemBlue();
    // Laid over linkAttributes in displayText(), so a pressed link keeps its underline and only
    // its colour changes.
    activeLinkAttributes.foregroundColor = Color::systemRed();
}

std::shared_ptr<AttributedLabel> AttributedLabel::make(const Rect& frame) {
    return std::make_shared<AttributedLabel>(frame);
}

void AttributedLabel::setText(std::optional<std::string> text) {
    // The base text has to change first, because detect() reads it. The added links and the
    // pressed one go, since their ranges refer to the old text.
    Label::setText(std::move(text));
    addedLinks_.clear();
    activeLink_.reset();
    detect();
}

void AttributedLabel::setAttributedText(std::optional<AttributedString> text) {
    Label::setAttributedText(std::move(text));
    addedLinks_.clear();
    activeLink_.reset();
    detect();
}

void AttributedLabel::setEnabledTextCheckingTypes(unsigned types) {
    // With 0 no detection runs, but links from the attributed text and those added by hand stay.
    checkingTypes_ = types;
    detect();
}

void AttributedLabel::detect() {
    links_.clear();
    if (const auto& attributed = attributedText()) {
        for (const auto& [range, url] : attributed->links()) links_.push_back({range, Link::Kind::url, url});
    }
    static const std::string none;
    // A reference: a message can be long, and detection reads only its start.
    const std::string& text = this->text() ? *this->text() : none;
    if (checkingTypes_ != 0 && !text.empty()) {
        Detector detector;
        {
            std::lock_guard lock(detectorMutex());
            // Copied under the lock and called after it is released, so a slow detector blocks no
            // one and one that calls setDetector() does not deadlock.
            detector = detectorSlot();
        }
        {
            // The display text counted its length once; counting a long text again costs as much.
            const std::size_t total = Label::displayText().length();
            for (Link link : detector ? detector(text, checkingTypes_) : detectLinks(text, checkingTypes_)) {
                // A detector may return a range past the end of the text; it is cut to the text,
                // and dropped if nothing is left.
                link.range = link.range.clamped(total);
                if (link.range.length > 0) links_.push_back(link);
            }
        }
    }
    // Last, because linkAt() searches from the back.
    for (const Link& link : addedLinks_) links_.push_back(link);
    setNeedsDisplay();
}

void AttributedLabel::addLink(const std::string& url, TextRange range) {
    // Ranges count UTF-16 units. Without text the limit is 0, so the range becomes empty and the
    // link is ignored.
    const TextRange r = range.clamped(text() ? utf16::length(*text()) : 0);
    if (r.length == 0) return;
    // Kept in two lists: links_ is the one in use, and addedLinks_ lets detect() put the link back
    // when the checking types change.
    addedLinks_.push_back({r, Link::Kind::url, url});
    links_.push_back(addedLinks_.back());
    setNeedsDisplay();
}

void AttributedLabel::addLinkToPhoneNumber(const std::string& phoneNumber, TextRange range) {
    const TextRange r = range.clamped(text() ? utf16::length(*text()) : 0);
    if (r.length == 0) return;
    // The kind decides which delegate method selectLink() calls; styling and hit testing treat
    // both kinds alike.
    addedLinks_.push_back({r, Link::Kind::phoneNumber, phoneNumber});
    links_.push_back(addedLinks_.back());
    setNeedsDisplay();
}

AttributedString AttributedLabel::displayText() const {
    AttributedString out = Label::displayText();
    if (lineHeightMultiple > 0 || lineSpacing > 0) {
        TextAttributes paragraph;
        ParagraphStyle style;
        style.lineHeightMultiple = lineHeightMultiple;
        style.lineSpacing = lineSpacing;
        // The label's line break mode and alignment are copied in, because the new paragraph style
        // would otherwise carry default values for them.
        style.lineBreakMode = lineBreakMode();
        style.alignment = textAlignment();
        paragraph.paragraphStyle = style;
        out.addAttributes(paragraph, {0, out.length()});
    }
    // Link by link, in one pass over the runs for all the links up to the pressed one.
    std::vector<TextRange> linked;
    linked.reserve(links_.size());
    for (const Link& link : links_) {
        linked.push_back(link.range);
        // With links a, b and c and b pressed, a and b get the link attributes, b then gets the
        // active ones, and c is styled after the loop. The order matters where links overlap,
        // since later attributes are laid over earlier ones.
        if (activeLink_ && *activeLink_ == link) {
            out.addAttributes(linkAttributes, linked);
            linked.clear();
            out.addAttributes(activeLinkAttributes, link.range);
        }
    }
    out.addAttributes(linkAttributes, linked);
    if (const double mark = linkMarkWidth(); mark > 0) {
        for (const Link& link : links_) {
            // The room goes after the link's last character, which keeps it on the link's line.
            const auto characters = TextMetrics::graphemes(utf16::substring(out.string(), link.range));
            if (characters.empty()) continue;
            // The last character may take several UTF-16 units. For a link ending at 20 whose last
            // character is a two-unit emoji, the kern goes on the range from 18 with length 2.
            const std::size_t last = utf16::length(characters.back());
            // A character two cells wide in a grid advances by its kern twice.
            const int cells = Font::usesCells() ? std::max(1, Font::cellWidth(characters.back())) : 1;
            TextAttributes room;
            // With a mark of 8 and a character two cells wide the kern is 4, which applied twice
            // gives 8.
            room.kern = mark / cells;
            out.addAttributes(room, TextRange{link.range.end() - last, last});
        }
    }
    return out;
}

Rect AttributedLabel::textRect(const Rect& bounds, int) const {
    const Rect inner = bounds.inset(textInsets);
    const auto layout = textLayout(inner.width(), false);
    // Capped at the inner height, so text that is too tall starts at the top edge whichever
    // alignment is set.
    const double h = std::min(layout->size.height, inner.height());
    switch (verticalAlignment) {
    case VerticalAlignment::top: return {inner.minX(), inner.minY(), inner.width(), h};
    case VerticalAlignment::bottom: return {inner.minX(), inner.maxY() - h, inner.width(), h};
    case VerticalAlignment::center: break;
    }
    // Half the spare height goes above the text: 40 high in 100 starts 30 down.
    return {inner.minX(), inner.minY() + (inner.height() - h) / 2.0, inner.width(), h};
}

std::optional<AttributedLabel::Link> AttributedLabel::linkAt(const Point& point) const {
    if (links_.empty()) return std::nullopt;
    // The point is made relative to the aligned text area, so a tap in the insets or the spare
    // space is not taken for one on the first line.
    const Rect area = textRect(bounds(), numberOfLines());
    const auto layout = textLayout(area.width());
    const auto index = layout->characterIndexAt({point.x - area.minX(), point.y - area.minY()});
    if (!index) return std::nullopt;
    // Later links (added by hand) win over detected ones on the same text.
    for (auto it = links_.rbegin(); it != links_.rend(); ++it) {
        if (it->range.contains(*index)) return *it;
    }
    return std::nullopt;
}

void AttributedLabel::setActiveLink(std::optional<Link> link) {
    activeLink_ = std::move(link);
    setNeedsDisplay();
}

void AttributedLabel::selectLink(const Link& link) {
    // The delegate may drop the last reference to this label during the call; keep holds it until
    // the call returns.
    auto keep = shared_from_this();
    auto d = delegate.lock();
    if (!d) return;
    if (link.kind == Link::Kind::phoneNumber) {
        d->attributedLabelDidSelectPhoneNumber(*this, link.value);
    } else {
        // An empty value is handed over as no value, so the delegate need not test for an empty
        // string.
        d->attributedLabelDidSelectLink(*this, link.value.empty() ? std::nullopt : std::optional<std::string>(link.value));
    }
}

bool AttributedLabel::touchEnded(const Point& point) {
    const auto link = linkAt(point);
    // False tells the caller that the touch hit no link. A hit returns true even when there is no
    // delegate to hear of it.
    if (!link) return false;
    selectLink(*link);
    return true;
}

bool AttributedLabel::canPerformAction(const std::string& action, const std::any&) const {
    return action == "copy:" && text() && !text()->empty();
}

bool AttributedLabel::performAction(const std::string& action, const std::any& sender) {
    // This check also guarantees that text() has a value for the dereference below.
    if (!canPerformAction(action, sender)) return false;
    Pasteboard::general().setString(*text());
    return true;
}

}  // namespace platform::ui
