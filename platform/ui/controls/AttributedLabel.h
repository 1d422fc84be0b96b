#pragma once

#include "platform/ui/controls/Label.h"
#include "platform/ui/text/TextAttributes.h"
#include "platform/ui/text/Utf16.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class AttributedLabel;

class AttributedLabelDelegate {
public:
    virtual ~AttributedLabelDelegate() = default;
    virtual void attributedLabelDidSelectLink(AttributedLabel&, const std::optional<std::string>& /*url*/) {}
    virtual void attributedLabelDidSelectPhoneNumber(AttributedLabel&, const std::string& /*phoneNumber*/) {}
};

// Kinds of text that a label can detect (the platform's checking-type bits).
enum TextCheckingType : unsigned {
    TextCheckingTypeDate = 1u << 3,
    TextCheckingTypeAddress = 1u << 4,
    TextCheckingTypeLink = 1u << 5,
    TextCheckingTypePhoneNumber = 1u << 11,
};

// A label with links: links come from the attributed text's link attributes, from
// addLink / addLinkToPhoneNumber, and from detection of the enabled kinds (links, phone
// numbers) by the system's detection (LinkDetection.h) or a detector installed in its place. Links are drawn with the link attributes
// and, while pressed, the active-link attributes. A tap on a link calls the delegate; a
// tap elsewhere goes on to the views below. Text can be aligned to the top, centre or
// bottom, with a line-height multiple.
class AttributedLabel : public Label {
public:
    enum class VerticalAlignment { center, top, bottom };

    struct Link {
        enum class Kind { url, phoneNumber };
        TextRange range;
        Kind kind = Kind::url;
        std::string value;

        friend bool operator==(const Link&, const Link&) = default;
    };

    using Detector = std::function<std::vector<Link>(const std::string& text, unsigned types)>;
    // The detection used by every attributed label (none: the system's own, detectLinks).
    static void setDetector(Detector detector);
    // A display that draws a mark after each link (a terminal numbers its links for a tap to
    // reach them) has every label lay the mark's room out with its text: a link's last
    // character takes this many points more, so the label is measured, wrapped and sized with
    // its marks. Zero (the default): no room. Set before any text is laid out.
    static void setLinkMarkWidth(double width);
    static double linkMarkWidth();

    AttributedLabel();
    explicit AttributedLabel(const Rect& frame);

    static std::shared_ptr<AttributedLabel> make(const Rect& frame = {});

    void setText(std::optional<std::string> text) override;
    void setAttributedText(std::optional<AttributedString> text) override;

    unsigned enabledTextCheckingTypes() const { return checkingTypes_; }
    void setEnabledTextCheckingTypes(unsigned types);
    TextAttributes linkAttributes;
    TextAttributes activeLinkAttributes;
    TextAttributes inactiveLinkAttributes;
    VerticalAlignment verticalAlignment = VerticalAlignment::center;
    double lineHeightMultiple = 0.0;
    double lineSpacing = 0.0;
    EdgeInsets textInsets;
    std::weak_ptr<AttributedLabelDelegate> delegate;

    const std::vector<Link>& links() const { return links_; }
    void addLink(const std::string& url, TextRange range);
    void addLinkToPhoneNumber(const std::string& phoneNumber, TextRange range);
    // The link under a point of the label, if any.
    std::optional<Link> linkAt(const Point& point) const;
    // The link being pressed (drawn with the active attributes).
    const std::optional<Link>& activeLink() const { return activeLink_; }
    void setActiveLink(std::optional<Link> link);
    // Reports a tap on the link to the delegate (what a tap on it does).
    void selectLink(const Link& link);

    AttributedString displayText() const override;
    Rect textRect(const Rect& bounds, int numberOfLines) const override;
    bool touchEnded(const Point& point) override;

    // The edit menu can be shown for the label: it becomes first responder and copies its
    // whole text to the general pasteboard.
    bool canBecomeFirstResponder() const override { return true; }
    bool canPerformAction(const std::string& action, const std::any& sender) const override;
    bool performAction(const std::string& action, const std::any& sender) override;

private:
    void detect();

    unsigned checkingTypes_ = 0;
    std::vector<Link> links_;
    std::vector<Link> addedLinks_;
    std::optional<Link> activeLink_;
};

}  // namespace platform::ui
