/*
 * Keeps titles, colours and images per state and pushes those of the current state into a label
 * and an image view made on demand. The setters change a map and then call refresh(), and so does
 * stateDidChange(), so the subviews follow both new values and new states. Sizes come from
 * contentSize(), which counts image and title side by side, and layoutSubviews() places them that
 * way, image first.
 */
#include "platform/ui/controls/Button.h"

#include <algorithm>

namespace platform::ui {

Button::Button(ButtonType type) : Button(Rect{}, type) {}

Button::Button(const Rect& frame, ButtonType type) : Control(frame), type_(type) {}

std::shared_ptr<Button> Button::make(ButtonType type) { return std::make_shared<Button>(type); }

template <class T>
std::optional<T> Button::lookup(const std::map<unsigned, T>& values, unsigned state) {
    // The match is on the whole bit set, not on single bits: with values for 0 and 1
    // (highlighted), state 5 (highlighted and selected) has no entry of its own and gets the value
    // for 0.
    if (auto it = values.find(state); it != values.end()) return it->second;
    if (auto it = values.find(ControlStateNormal); it != values.end()) return it->second;
    return std::nullopt;
}

void Button::setTitle(std::optional<std::string> title, unsigned state) {
    if (title) {
        titles_[state] = std::move(*title);
        // Makes sure there is a label to show the title. The map is filled first because a newly
        // made label is refreshed from it at once.
        titleLabel();
    } else {
        titles_.erase(state);
    }
    refresh();
}

std::optional<std::string> Button::title(unsigned state) const { return lookup(titles_, state); }

void Button::setTitleColor(std::optional<Color> color, unsigned state) {
    if (color) {
        titleColors_[state] = *color;
    } else {
        titleColors_.erase(state);
    }
    refresh();
}

std::optional<Color> Button::titleColor(unsigned state) const { return lookup(titleColors_, state); }

void Button::setImage(std::optional<Image> image, unsigned state) {
    if (image) {
        images_[state] = std::move(*image);
        imageView();
    } else {
        // An image view made earlier stays in place; refresh() hands it the normal state's image,
        // or nullopt when there is none.
        images_.erase(state);
    }
    refresh();
}

std::optional<Image> Button::image(unsigned state) const { return lookup(images_, state); }

void Button::setBackgroundImage(std::optional<Image> image, unsigned state) {
    if (image) {
        backgroundImages_[state] = std::move(*image);
    } else {
        backgroundImages_.erase(state);
    }
    refresh();
}

std::optional<Image> Button::backgroundImage(unsigned state) const { return lookup(backgroundImages_, state); }

void Button::setAttributedTitle(std::optional<AttributedString> title, unsigned state) {
    if (title) {
        attributedTitles_[state] = std::move(*title);
        titleLabel();
    } else {
        attributedTitles_.erase(state);
    }
    refresh();
}

std::optional<AttributedString> Button::attributedTitle(unsigned state) const {
    return lookup(attributedTitles_, state);
}

std::optional<std::string> Button::currentTitle() const {
    // An attributed title wins over a plain one, even when it comes from the normal state and the
    // plain title was set for the current state.
    if (auto attributed = currentAttributedTitle()) return attributed->string();
    return title(state());
}

Color Button::currentTitleColor() const {
    // The lookup falls back to the normal state, so a colour set there is also used when disabled
    // and the gray below is not reached.
    if (auto color = titleColor(state())) return *color;
    if (type_ == ButtonType::custom) return Color::white();
    return isEnabled() ? tintColor() : Color::gray();
}

std::optional<Image> Button::currentImage() const { return image(state()); }

std::optional<Image> Button::currentBackgroundImage() const { return backgroundImage(state()); }

std::optional<AttributedString> Button::currentAttributedTitle() const {
    return attributedTitle(state());
}

std::shared_ptr<Label> Button::titleLabel() {
    if (!titleLabel_) {
        titleLabel_ = std::make_shared<Label>();
        // contentSize() measures with these same font sizes while there is no label; keep the two
        // in step.
        titleLabel_->setFont(Font::systemFont(type_ == ButtonType::system ? 15.0 : 18.0));
        addSubview(titleLabel_);
        // titleLabel_ is already set and attached here, which lets refresh() fill it with the
        // current title and colour.
        refresh();
    }
    return titleLabel_;
}

std::shared_ptr<ImageView> Button::imageView() {
    if (!imageView_) {
        imageView_ = std::make_shared<ImageView>();
        addSubview(imageView_);
        refresh();
    }
    return imageView_;
}

void Button::stateDidChange() { refresh(); }

void Button::refresh() {
    if (titleLabel_) {
        if (auto attributed = currentAttributedTitle()) {
            titleLabel_->setAttributedText(*attributed);
        } else {
            titleLabel_->setText(currentTitle());
        }
        titleLabel_->setTextColor(currentTitleColor());
    }
    if (imageView_) imageView_->setImage(currentImage());
    // Done on each refresh, since another state can bring a title or image of another size.
    invalidateIntrinsicContentSize();
}

// Widths add up and the larger height counts: a 40 x 18 title beside a 20 x 20 image, without
// insets, needs 60 x 20. Content insets totalling 20 across make that 80 x 20. Without a label the
// title is measured directly, so asking for the size creates no subview.
Size Button::contentSize() const {
    Size title;
    if (titleLabel_) {
        title = titleLabel_->intrinsicContentSize();
    } else if (const auto text = currentTitle(); text && !text->empty()) {
        const Size s = TextMetrics::measure(*text, Font::systemFont(type_ == ButtonType::system ? 15.0 : 18.0));
        title = {s.width, s.height};
    }
    title.width += titleEdgeInsets.horizontal();
    title.height += titleEdgeInsets.vertical();
    Size image;
    if (const auto img = currentImage()) {
        image = img->size();
        image.width += imageEdgeInsets.horizontal();
        image.height += imageEdgeInsets.vertical();
    }
    return {title.width + image.width + contentEdgeInsets.horizontal(),
            std::max(title.height, image.height) + contentEdgeInsets.vertical()};
}

Size Button::intrinsicContentSize() const {
    Size s = contentSize();
    // A system button is at least 30 points high: a content height of 22 becomes 30, while 36
    // stays.
    if (type_ == ButtonType::system) s.height = std::max(s.height, 30.0);
    return s;
}

Size Button::sizeThatFits(const Size&) const { return intrinsicContentSize(); }

void Button::layoutSubviews() {
    const Rect area = bounds().inset(contentEdgeInsets);
    Size image;
    if (const auto img = currentImage()) image = img->size();
    Size title = titleLabel_ ? titleLabel_->intrinsicContentSize() : Size{};
    // The image keeps its full width and the title gets the rest, never less than zero: in an area
    // 100 wide with an image of 30, a title of 90 is cut to 70.
    title.width = std::min(title.width, std::max(0.0, area.width() - image.width));
    const double total = image.width + title.width;
    // Centring is the default, and fill gets it too. With a total of 60 in an area from 0 to 100,
    // x is 20 when centred, 0 for left or leading and 40 for right or trailing.
    double x = area.minX() + (area.width() - total) / 2.0;
    if (contentHorizontalAlignment == ContentHorizontalAlignment::left ||
        contentHorizontalAlignment == ContentHorizontalAlignment::leading) {
        x = area.minX();
    } else if (contentHorizontalAlignment == ContentHorizontalAlignment::right ||
               contentHorizontalAlignment == ContentHorizontalAlignment::trailing) {
        x = area.maxX() - total;
    }
    if (imageView_) {
        imageView_->setFrame(Rect{x, area.midY() - image.height / 2.0, image.width, image.height}.inset(imageEdgeInsets));
    }
    if (titleLabel_) {
        titleLabel_->setFrame(
            Rect{x + image.width, area.midY() - title.height / 2.0, title.width, title.height}.inset(titleEdgeInsets));
    }
}

std::optional<std::string> Button::accessibilityLabel() const {
    // A label set on the view itself wins over the shown title.
    if (auto explicitLabel = View::accessibilityLabel()) return explicitLabel;
    return currentTitle();
}

unsigned long long Button::accessibilityTraits() const {
    return Control::accessibilityTraits() | AccessibilityTraitButton;
}

}  // namespace platform::ui
