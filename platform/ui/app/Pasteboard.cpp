/*
 * Holds text, image and URL in separate slots, so setting one leaves the others as they were.
 * Every setter raises the change count, even when the new value equals the old one.
 */
#include "platform/ui/app/Pasteboard.h"

namespace platform::ui {

Pasteboard& Pasteboard::general() {
    static Pasteboard& board = *new Pasteboard();  // Never destroyed: objects that go at exit may still use it.
    return board;
}

std::optional<std::string> Pasteboard::string() const {
    if (strings_.empty()) return std::nullopt;
    return strings_.front();
}

// Replaces the whole list, so earlier strings are lost; nullopt leaves it empty, and string() then
// returns nullopt.
void Pasteboard::setString(std::optional<std::string> text) {
    strings_.clear();
    if (text) strings_.push_back(std::move(*text));
    ++changeCount_;
}

void Pasteboard::setStrings(std::vector<std::string> strings) {
    strings_ = std::move(strings);
    ++changeCount_;
}

void Pasteboard::setImage(std::optional<Image> image) {
    image_ = std::move(image);
    ++changeCount_;
}

void Pasteboard::setUrl(std::optional<std::string> url) {
    url_ = std::move(url);
    ++changeCount_;
}

void Pasteboard::clear() {
    strings_.clear();
    image_.reset();
    url_.reset();
    ++changeCount_;
}

}  // namespace platform::ui
