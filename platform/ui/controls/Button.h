/*
 * Declares a control whose look depends on its state. The setters store values per state, the
 * getters for the current state resolve them against the state that Control reports, and the
 * overrides feed layout, accessibility and text dumps from the results. The label and the image
 * view are made when first needed, so a new button starts without either.
 */
#pragma once

#include "platform/ui/Image.h"
#include "platform/ui/controls/Control.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/text/AttributedString.h"

#include <map>
#include <optional>
#include <string>

namespace platform::ui {

// The button code tells just two of these apart. A system button has a 15-point title and a
// minimum height of 30, the others an 18-point title and no minimum; a custom button's title falls
// back to white, the others' to the tint, or to grey when disabled.
enum class ButtonType { custom, system, detailDisclosure, infoLight, infoDark, contactAdd, close };

// A tappable control with a title, title colour, image and background image per control
// state. A state without its own value shows the normal state's.
class Button : public Control {
public:
    explicit Button(ButtonType type = ButtonType::custom);
    explicit Button(const Rect& frame, ButtonType type = ButtonType::custom);

    static std::shared_ptr<Button> make(ButtonType type = ButtonType::custom);

    ButtonType buttonType() const { return type_; }

    void setTitle(std::optional<std::string> title, unsigned state);
    std::optional<std::string> title(unsigned state) const;
    void setTitleColor(std::optional<Color> color, unsigned state);
    std::optional<Color> titleColor(unsigned state) const;
    void setImage(std::optional<Image> image, unsigned state);
    std::optional<Image> image(unsigned state) const;
    void setBackgroundImage(std::optional<Image> image, unsigned state);
    std::optional<Image> backgroundImage(unsigned state) const;
    void setAttributedTitle(std::optional<AttributedString> title, unsigned state);
    std::optional<AttributedString> attributedTitle(unsigned state) const;

    std::optional<std::string> currentTitle() const;
    // The title colour of the current state; without one set, the tint (system buttons,
    // grey when disabled) or white (custom buttons).
    Color currentTitleColor() const;
    std::optional<Image> currentImage() const;
    std::optional<Image> currentBackgroundImage() const;
    std::optional<AttributedString> currentAttributedTitle() const;

    // Asking for either subview creates and attaches it when it does not exist yet, so these calls
    // can change the view tree. The button and the caller share ownership.
    std::shared_ptr<Label> titleLabel();
    std::shared_ptr<ImageView> imageView();

    EdgeInsets contentEdgeInsets;
    EdgeInsets titleEdgeInsets;
    EdgeInsets imageEdgeInsets;

    void layoutSubviews() override;
    Size intrinsicContentSize() const override;
    Size sizeThatFits(const Size& size) const override;

    bool isAccessibilityElement() const override { return accessibilityElementSetting().value_or(true); }
    std::optional<std::string> accessibilityLabel() const override;
    unsigned long long accessibilityTraits() const override;
    std::string dumpText() const override { return currentTitle().value_or(""); }

protected:
    void stateDidChange() override;

private:
    template <class T>
    static std::optional<T> lookup(const std::map<unsigned, T>& values, unsigned state);
    void refresh();
    Size contentSize() const;

    // Set by the constructor and not changed afterwards.
    ButtonType type_;
    // The keys of these maps are ControlState bit sets, with 0 for normal. Passing nullopt to a
    // setter erases the entry, after which the state shows the normal value again.
    std::map<unsigned, std::string> titles_;
    std::map<unsigned, Color> titleColors_;
    std::map<unsigned, Image> images_;
    std::map<unsigned, Image> backgroundImages_;
    std::map<unsigned, AttributedString> attributedTitles_;
    // Null until first asked for; refresh() and layoutSubviews() test each subview before using
    // it.
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<ImageView> imageView_;
};

}  // namespace platform::ui
